#pragma once

// One game in the library's picker row: its cover (kept crisp) and its name. The picked tile is
// outlined in the game's accent colour with a short bar under the name, the running game's tile
// carries the live dot on its cover, the tile under the mouse is brightened. A left click (counted
// on release inside the tile) reports the tile's mode to the page. GUI thread only.

#include <QPixmap>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QWidget>
#include <functional>
#include <string>

namespace ostrel::qtui::library {

// The tile's frame (its rectangle inset by 1 px) and its cover box: the frame's width less 16,
// 16:9 but at most the frame's height less 52, 8 px in from the frame's top-left corner.
QRectF tile_frame(const QSizeF& size);
QRectF tile_cover_box(const QSizeF& size);

class GameTile : public QWidget {
public:
    using Pick = std::function<void(const std::string& mode)>;
    static constexpr int HEIGHT = 150;

    // `pick` is the page's pick with its default animation.
    GameTile(Pick pick, std::string mode, int index);

    const std::string mode;
    const int index;
    const QString name;   // the game's title
    const QPixmap pix;    // null when the game has no cover
    bool picked = false;  // the page sets it and repaints
    bool hover = false;
    bool playing = false;

    // Whether the tile's game is the one the window runs (the live dot).
    void update_state(const std::string& current);

protected:
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    Pick pick_;
};

}  // namespace ostrel::qtui::library
