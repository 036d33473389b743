#pragma once

// Stand-ins for the window pieces that later subsystems build: the dialogs.
// Each keeps the real piece's call shape, so the start-up sequence never changes when the real one
// replaces it.

#include <filesystem>
#include <string>

#include "ostrel/util/json.hpp"

class QWidget;

namespace ostrel::qtui::standin {

// The dialogs: title and text go to the error output ("<title>: <text>\n"); confirm answers no.
void info(QWidget* parent, const std::string& title, const std::string& text);
void error(QWidget* parent, const std::string& title, const std::string& text);
bool confirm(QWidget* parent, const std::string& title, const std::string& text, const std::string& ok = "OK",
             const std::string& cancel = "Cancel", bool warn = false, bool default_ok = true);

}  // namespace ostrel::qtui::standin
