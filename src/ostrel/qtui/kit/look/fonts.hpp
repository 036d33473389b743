#pragma once

#include <QFont>
#include <filesystem>

namespace ostrel::qtui::look {

// Registers every "*.ttf" file directly in `folder` with the application's font database
// (a QGuiApplication must exist). Returns how many were taken; a missing folder or an unreadable
// file is skipped.
int register_font_folder(const std::filesystem::path& folder);

// A font of the interface family at `px` pixels; a non-zero `spacing` is absolute letter spacing.
QFont ui_font(int px, QFont::Weight weight = QFont::Normal, double spacing = 0.0);

}  // namespace ostrel::qtui::look
