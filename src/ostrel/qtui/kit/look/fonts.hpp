#pragma once

#include <filesystem>

namespace ostrel::qtui::look {

// Registers every "*.ttf" file directly in `folder` with the application's font database
// (a QGuiApplication must exist). Returns how many were taken; a missing folder or an unreadable
// file is skipped.
int register_font_folder(const std::filesystem::path& folder);

}  // namespace ostrel::qtui::look
