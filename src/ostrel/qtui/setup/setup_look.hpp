#pragma once

// The setup guide's look as functions of the window's size, its current screen and its flow: the
// crown's place per screen, the column, the dots strip, the ring's place, the painted backdrop
// (used when there is no OpenGL light), the screen dots, and the text styles and page layouts of
// the screens. The window's members call these, and tests call them without a window. GUI thread.

#include <QMargins>
#include <QRect>
#include <QSize>
#include <QString>
#include <initializer_list>
#include <string_view>
#include <utility>
#include <vector>

#include "ostrel/qtui/kit/motion/roots.hpp"

class QBoxLayout;
class QLabel;
class QPainter;
class QVBoxLayout;
class QWidget;

namespace ostrel::qtui::setup_look {

// The crown's placement on each screen, in the backdrop's placement system (window heights from
// the centre, y upwards). Unknown names get the "tiktok" row.
CrownPlacement crown_at(std::string_view screen);

// Whether animations may run now (asked afresh each time).
bool motion();

struct CrownPx {
    double cx = 0.0;
    double cy = 0.0;
    double size = 0.0;
};

// The target crown placement of `screen` in pixels of a window of `size`.
CrownPx crown_px(QSize size, std::string_view screen);
// The content column: at most 620 wide, at least 32 px of margin, from 40 % down to 98 % or 8 px
// above the dots strip, whichever is higher.
QRect column_rect(QSize size);
// The guide's starting size.
inline constexpr QSize START_SIZE{1180, 760};
// Where a window that asks for `wanted` opens on a screen's available area `area`, given the
// window manager's frame around it: the whole frame no larger than the area, centred on it. The
// result is the window's own (client) rectangle.
QRect place_on(QSize wanted, const QRect& area, const QMargins& frame);
// The dots strip across the bottom.
QRect dots_rect(QSize size);
// The ring: 1.25 times the crown, centred on it, 2 % of its size higher.
QRect ring_rect(QSize size, std::string_view screen);

// The still backdrop: a flat night fill and two glows around the crown's place.
void paint_backdrop(QPainter& p, QSize size, std::string_view screen);
// One dot per screen name, 22 px apart on the strip's middle line; the current one brighter and
// larger.
void paint_dots(QPainter& p, int width, const std::vector<std::string>& names, std::string_view current);

// A big thin title from rich text.
QLabel* title(const QString& html);
// One word in the serif italic accent, inserted unchanged: callers escape outside text.
QString accent(const QString& word);
// A muted sub-line; markup shows as rich text and links open in the system browser.
QLabel* sub(const QString& text);
// A new empty page: a translucent widget with a vertical layout (spacing 14).
std::pair<QWidget*, QVBoxLayout*> screen();
// Appends a row of `widgets` centred between two stretches to `lay`.
void center(QBoxLayout* lay, std::initializer_list<QWidget*> widgets, int spacing = 10);

}  // namespace ostrel::qtui::setup_look
