#include "ostrel/qtui/entry/standins.hpp"

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>


namespace ostrel::qtui::standin {

namespace {

void say(const std::string& title, const std::string& text) {
    const std::string line = title + ": " + text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace

void info(QWidget*, const std::string& title, const std::string& text) { say(title, text); }

void error(QWidget*, const std::string& title, const std::string& text) { say(title, text); }

bool confirm(QWidget*, const std::string& title, const std::string& text, const std::string&,
             const std::string&, bool, bool) {
    say(title, text);
    return false;
}

}  // namespace ostrel::qtui::standin
