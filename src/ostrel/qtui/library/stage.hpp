#pragma once

// The library's cover stage: the picked game as a lit scene. A soft copy of its cover fills the
// stage as coloured light, a dark fade lies over it (darkest at the left, where the page puts its
// texts, and along the bottom), and the cover itself stands on the right, tilted 3 degrees, over
// a soft shadow inside a thin light border. Picking another game cross-fades in 460 ms while the
// new cover slides in from the right and the old one drifts left; at rest nothing moves. The
// stage looks the same in every theme, paints no text and takes no input. GUI thread only.
//
//   auto* stage = new Stage;       // the page's layout adopts it
//   stage->show_game("survival");  // the first game shows at once
//   stage->show_game("dropper");   // cross-fades when visible and motion is allowed

#include <QPixmap>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QWidget>
#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

class QPainter;
class QVariantAnimation;

namespace ostrel::qtui::library {

// The mode's cover art as a picture, decoded anew; null when the mode has none or it does not load.
QPixmap _cover(std::string_view mode);

// The soft copy of pm covering `size` (scaled down to 28 × 16 and up again, all smooth; no blur
// filter); null when pm is null or size is empty.
QPixmap _blurred(const QPixmap& pm, const QSize& size);

// The size _blurred gives for a stage of `size`: 112 : 64 grown until it covers it.
QSize soft_copy_size(const QSize& size);
// Where a soft copy of `copy` is drawn on a stage of `stage`: centred, cut by the stage.
QRectF soft_copy_rect(const QSizeF& stage, const QSizeF& copy);

// One game layer's cover geometry on a stage of `stage` with the cover moved `slide` px right.
// The box and the shadow's rectangles are in the tilted coordinates around `centre`.
struct LayerGeometry {
    QSizeF cover;                   // 16:9, 44 % of the width, at most 74 % of the height
    QPointF centre;                 // (0.73 × W + slide, 0.5 × H)
    QRectF box;                     // the cover, centred on the origin
    std::array<QRectF, 10> shadow;  // grown by 3, 6, ... 30 px and 18 px down
    static double shadow_radius(int i) { return 18.0 + 3.0 + 3.0 * i; }
};
LayerGeometry layer_geometry(const QSizeF& stage, double slide);

class Stage : public QWidget {
public:
    static constexpr int HEIGHT = 420;
    static constexpr int FADE_MS = 460;
    static constexpr double RADIUS = 22.0;
    static constexpr const char* GROUND = "#0B0720";

    Stage();

    // Shows a game mode: nothing for the mode already shown; a cross-fade when `animate`, a game
    // was shown before, the stage is visible and motion is allowed; else at once.
    void show_game(const std::string& mode, bool animate = true);

    // The cached cover of the mode, and its cached soft copy for the current size (the first miss
    // after a resize drops the copies of every other size).
    QPixmap pix(const std::string& mode);
    QPixmap blur(const std::string& mode);

    const std::optional<std::string>& mode() const { return mode_; }
    const std::optional<std::string>& prev() const { return prev_; }
    double k() const { return k_; }
    QVariantAnimation& anim() { return *anim_; }
    // Cache sizes (tests).
    std::size_t pix_count() const { return pix_.size(); }
    std::size_t blur_count() const { return blur_.size(); }
    bool blur_cached(const std::string& mode, QSize size) const {
        return blur_.count({mode, size.width(), size.height()}) > 0;
    }

    // Paints one game's layer at opacity `alpha` with its cover moved `slide` px right.
    void _paint_game(QPainter& p, const std::string& mode, double alpha, double slide);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    void _step(const QVariant& v);

    std::optional<std::string> mode_;
    std::optional<std::string> prev_;
    double k_ = 1.0;
    std::map<std::string, QPixmap, std::less<>> pix_;
    std::map<std::tuple<std::string, int, int>, QPixmap> blur_;
    QVariantAnimation* anim_;
};

}  // namespace ostrel::qtui::library
