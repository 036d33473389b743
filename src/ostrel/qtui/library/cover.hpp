#pragma once

// One game's pixel-art cover as a widget: the whole width at a 16:9 height, rounded corners, the
// picture scaled by nearest pixel so the art stays crisp, and a 3 % zoom while hovered. It does
// not follow the pointer itself: whoever shows it calls hover(true) on enter and hover(false) on
// leave. GUI thread only.

#include <QPixmap>
#include <QRectF>
#include <QSizeF>
#include <QWidget>
#include <string_view>

class QVariantAnimation;

namespace ostrel::qtui::library {

// w × 9 / 16, an exact half going to the even neighbour.
int cover_height(int w);

// Where the picture is drawn in a widget of `size` at `zoom`: that size times zoom, centred.
QRectF cover_draw_rect(const QSizeF& size, double zoom);

class Cover : public QWidget {
public:
    static constexpr double HOVER_ZOOM = 1.03;
    static constexpr int ZOOM_MS = 160;
    static constexpr double RADIUS = 12.0;

    explicit Cover(std::string_view mode);

    // Runs the zoom from where it stands towards 1.03 (on) or 1.0 (off), always over 160 ms.
    void hover(bool on);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override { return cover_height(w); }

    const QPixmap& pix() const { return pix_; }
    double zoom() const { return zoom_; }
    QVariantAnimation& anim() { return *anim_; }

protected:
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void _set_zoom(const QVariant& v);

    QPixmap pix_;
    double zoom_ = 1.0;
    QVariantAnimation* anim_;
};

}  // namespace ostrel::qtui::library
