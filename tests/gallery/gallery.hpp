#pragma once

// The gallery's sections. A section builds one widget for a theme table; the gallery shows it on
// a backdrop of the theme's page colour and saves <section>_<theme>.png.

#include <QSize>
#include <QString>
#include <functional>
#include <vector>

#include "ostrel/qtui/kit/look/theme.hpp"

class QFrame;
class QPainter;
class QRect;
class QWidget;

namespace ostrel::qtui::dialogs {
class Dialog;
}

namespace ostrel::gallery {

struct Section {
    QString name;
    QSize size;
    // Builds the section's content as a child of `parent` (already styled by the theme).
    std::function<void(QWidget* parent, const qtui::theme::ThemeTable& table)> build;
    // Runs after the window is shown, before it is grabbed (focus, hover states).
    std::function<void(QWidget* root)> after_show;
    // Paints extra light into the backdrop (which the night glass blurs), over the page colour.
    std::function<void(QPainter& p, QRect r)> backdrop;
};

std::vector<Section>& sections();

// A frame that paints the night glass when its object name is "Card" or "Tile", as the widget
// kit's card does.
QFrame* glass_frame(const char* object_name);

// `w` over a centred muted caption (a cell of a contact sheet).
QWidget* captioned(QWidget* w, const char* text);

// Shows a dialog over root (a window of its own) and lays its picture where it stands: where the
// night dialog centred itself, else in the middle of root.
void place_dialog(QWidget* root, qtui::dialogs::Dialog* dialog);

// The page a dialog section shows behind its dialog: a heading, a subtitle and, when card_title
// is given, one glass card of at least card_min with that title and a muted line.
void dialog_page(QWidget* parent, const char* title, const char* subtitle, const char* card_title = nullptr,
                 const char* card_text = nullptr, QSize card_min = {0, 300});

// Sections register themselves at start-up: static GallerySection x{{...}};
struct GallerySection {
    explicit GallerySection(Section s) { sections().push_back(std::move(s)); }
};

}  // namespace ostrel::gallery
