#pragma once

// The SAVE ME window ("Velmora SAVE ME") of Parkour, Dropper, the horror mode and Playrooms:
// while a SAVE ME countdown runs, "RESET IN", the seconds, the saving gift's picture, "SAVE ME!"
// and the gift to send ("ON HOLD", the greyed seconds and why, while the engine holds it);
// "SAVED!" for 3 s after a save; else only its background. What it paints
// is the pure save_me_layout; the wall clock (the notes carry wall-clock times) and the picture
// loader are given, the system's in the program.

#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "ostrel/qtui/stream/overlay_window.hpp"

namespace ostrel::qtui::stream {

struct SaveMeElement {
    enum Kind { FILL, FRAME, TEXT, PICTURE };
    Kind kind = FILL;
    QRectF rect;
    QString text;
    int px = 0;
    QColor color;
};

// The window's elements in drawing order for the summary `pk`, the background's chroma flag, the
// wall clock `now` (seconds since the epoch), the loaded picture's size (none: no picture) and the
// window's width.
std::vector<SaveMeElement> save_me_layout(const Json& pk, bool chroma, double now,
                                          std::optional<QSizeF> picture_size, double width = 380.0);
// The figure: remaining + 0.999 with the fraction dropped, never below 0.
QString save_me_figure(double remaining);

// The window's own picture loader: the gift picture at `path` when it is a regular file of at most
// PICTURE_FILE_MB that decodes; else a null image, with one WARNING giving the reader's text for a
// file it refuses (a folder, a FIFO, a device, a larger file). Never blocks on what is no file.
QImage load_gift_picture(const QString& path);

class SaveMeWindow : public OverlayWindow {
public:
    using WallClock = std::function<double()>;
    using Loader = std::function<QImage(const QString& path)>;
    static constexpr const char* TITLE = "Velmora SAVE ME";

    // `wall` and `load` default to the system clock and load_gift_picture.
    explicit SaveMeWindow(WindowServices& services, QWidget* owner = nullptr, WallClock wall = {},
                          Loader load = {});

    // The layout of the next frame (loads a newly named picture first).
    std::vector<SaveMeElement> layout();
    const QString& icon_path() const { return icon_path_; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    // Loads the gift's picture when its path changed.
    void take_icon();

    WallClock wall_;
    Loader load_;
    QString icon_path_;
    QImage icon_;
};

}  // namespace ostrel::qtui::stream
