/*
 * Paints one selectable tile from three independent flags: `picked`, which the page sets, `hover`,
 * which follows the mouse, and `playing`, which update_state() derives from the running mode. The
 * tile never marks itself as picked: a click goes out through the callback and the page changes
 * the flags of its tiles. Frame and cover box come from free functions of the size, so the
 * painting keeps no geometry of its own.
 */
#include "ostrel/qtui/library/game_tile.hpp"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <algorithm>
#include <cmath>

#include "ostrel/qtui/kit/look/theme_manager.hpp"
#include "ostrel/qtui/kit/look/tokens.hpp"
#include "ostrel/qtui/library/look.hpp"
#include "ostrel/qtui/library/stage.hpp"
#include "ostrel/qtui/shell/tables.hpp"

namespace ostrel::qtui::library {

namespace {

// An id without an entry in the mode table is shown as it stands, so the tile has a name in either
// case.
QString title_of(const std::string& mode) {
    const shell::ModeInfo* info = shell::mode_info(mode);
    return info ? QString::fromUtf8(info->title.data(), static_cast<qsizetype>(info->title.size()))
                : QString::fromStdString(mode);
}

}  // namespace

QRectF tile_frame(const QSizeF& size) {
    return QRectF(0, 0, size.width(), size.height()).adjusted(1, 1, -1, -1);
}

QRectF tile_cover_box(const QSizeF& size) {
    const QRectF r = tile_frame(size);
    const double cw = r.width() - 16;
    // The 52 px are 8 above the cover, 8 below it and 36 for the name. In a 160 × 150 tile the box
    // is 142 × 79.875; at 260 × 150 the 16:9 height would be 136.125, so it is held at 96.
    const double ch = std::min(cw * 9 / 16, r.height() - 52);
    return {r.left() + 8, r.top() + 8, cw, ch};
}

// `name` and `pix` read the member `mode`, since the parameter has been moved from by then. This
// depends on `mode` being declared before them in the class.
GameTile::GameTile(Pick pick, std::string mode_, int index_)
    : QWidget(nullptr),
      mode(std::move(mode_)),
      index(index_),
      name(title_of(mode)),
      pix(_cover(mode)),
      pick_(std::move(pick)) {
    setCursor(Qt::PointingHandCursor);
    setMinimumWidth(120);
    setFixedHeight(HEIGHT);
    setToolTip(name);
    setAccessibleName(name);
}

void GameTile::update_state(const std::string& current) {
    playing = mode == current;
    update();
}

void GameTile::enterEvent(QEnterEvent* e) {
    hover = true;
    update();
    QWidget::enterEvent(e);
}

void GameTile::leaveEvent(QEvent* e) {
    hover = false;
    update();
    QWidget::leaveEvent(e);
}

void GameTile::mouseReleaseEvent(QMouseEvent* e) {
    // A click counts on release, and only where it started to mean this tile.
    const QPointF at = e->position();
    // Rounded to whole pixels before the test: in a tile 120 px wide, x = 119.6 becomes 120 and
    // falls outside, as the last pixel is 119.
    const QPoint point(static_cast<int>(std::nearbyint(at.x())), static_cast<int>(std::nearbyint(at.y())));
    if (e->button() == Qt::LeftButton && rect().contains(point) && pick_) pick_(mode);
}

void GameTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QSizeF size(this->size());
    const QRectF r = tile_frame(size);
    const QColor acc = tokens::qc(look(mode).acc);
    p.setBrush(QColor(255, 255, 255, picked || hover ? 22 : 10));
    p.setPen(picked ? QPen(acc, 1.4) : QPen(QColor(255, 255, 255, 26), 1));
    p.drawRoundedRect(r, 14, 14);

    const QRectF box = tile_cover_box(size);
    if (!pix.isNull()) {
        // Saved and restored so that the rounded clip applies to the cover alone; the name, the
        // bar and the outline's neighbours lie outside it.
        p.save();
        QPainterPath clip;
        clip.addRoundedRect(box, 9, 9);
        p.setClipPath(clip);
        p.drawPixmap(box, pix, QRectF(pix.rect()));
        p.restore();
    }

    QFont f = font();
    f.setPixelSize(13);
    f.setBold(true);
    p.setFont(f);
    p.setPen(theme::tok("text"));
    // Placed from the cover's bottom edge, so the name moves up when a narrow tile makes the cover
    // lower. With the cover at its full 96 px it runs from 113 to 149, the frame's bottom.
    p.drawText(QRectF(box.left(), box.bottom() + 8, box.width(), 36),
               Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, name);

    // Independent of `picked`: the running game keeps its dot while another tile is chosen.
    if (playing) {
        p.setPen(Qt::NoPen);
        p.setBrush(theme::tok("live"));
        p.drawEllipse(QPointF(box.right() - 9, box.top() + 9), 4.5, 4.5);
    }
    if (picked) p.fillRect(QRectF(box.left(), r.bottom() - 9, 48, 2), acc);
}

}  // namespace ostrel::qtui::library
