#include "ostrel/qtui/entry/standins.hpp"

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "ostrel/server/server_proc.hpp"
#include "ostrel/server/setup_checks.hpp"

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

SetupWindow::SetupWindow(const Json& cfg) : server_dir_(setup::server_folder(cfg)) {}

bool SetupWindow::run() {
    namespace fs = std::filesystem;
    std::string missing;
    if (!server_proc::find_java()) missing += "\n- Java 21 (64-bit) or newer";
    const fs::path& dir = server_dir_;
    std::error_code ec;
    if (!fs::is_regular_file(dir / "paper.jar", ec))
        missing += "\n- the server program " + (dir / "paper.jar").string();
    if (!fs::is_regular_file(dir / "eula.txt", ec) || setup::needed_eula(dir))
        missing += "\n- the accepted EULA (eula=true in " + (dir / "eula.txt").string() + ")";
    say("Setup", "Velmora is not ready to run the game server. Missing:" + missing);
    return false;
}

}  // namespace ostrel::qtui::standin
