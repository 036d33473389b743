#pragma once

// The gallery's sections. A section builds one widget for a theme table; the gallery shows it on
// a backdrop of the theme's page colour and saves <section>_<theme>.png.

#include <QSize>
#include <QString>
#include <functional>
#include <vector>

#include "ostrel/qtui/kit/look/theme.hpp"

class QWidget;

namespace ostrel::gallery {

struct Section {
    QString name;
    QSize size;
    // Builds the section's content as a child of `parent` (already styled by the theme).
    std::function<void(QWidget* parent, const qtui::theme::ThemeTable& table)> build;
    // Runs after the window is shown, before it is grabbed (focus, hover states).
    std::function<void(QWidget* root)> after_show;
};

std::vector<Section>& sections();

// Sections register themselves at start-up: static GallerySection x{{...}};
struct GallerySection {
    explicit GallerySection(Section s) { sections().push_back(std::move(s)); }
};

}  // namespace ostrel::gallery
