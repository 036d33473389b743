/*
 * Paints a card's glass in layers: a blurred piece of the window's backdrop, a translucent
 * gradient, an edge and a highlight. The blurred pictures sit in one cache shared by all cards,
 * keyed by backdrop root. The first card to paint after a size change or an invalidation takes the
 * new picture, and later cards reuse it. Without a usable backdrop the card still gets its other
 * layers.
 */
#include "ostrel/qtui/kit/look/cardstyle.hpp"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QWidget>
#include <algorithm>
#include <vector>

namespace ostrel::qtui::cardstyle {

namespace {

constexpr QRgb GLASS_TOP = qRgba(245, 240, 255, 51);
constexpr QRgb GLASS_BOTTOM = qRgba(245, 240, 255, 26);
constexpr QRgb EDGE = qRgba(255, 255, 255, 71);
constexpr QRgb HIGHLIGHT = qRgba(255, 255, 255, 102);
constexpr QRgb HIGHLIGHT_END = qRgba(255, 255, 255, 0);
// Half of the 1 px edge stroke falls outside the outline, so 0.6 keeps it just within the widget.
constexpr double INSET = 0.6;
constexpr double HIGHLIGHT_Y = 1.2;
// Blur comes from shrinking by this factor and scaling back up: a 1400 px wide grab passes through
// 100 px.
constexpr int BLUR_SHRINK = 14;

struct Entry {
    // Turns null when the widget is destroyed, so a new widget at the same address cannot match an
    // old entry.
    QPointer<QWidget> root;
    QImage image;  // blurred, device pixels
    double scale = 1.0;
    QSize size;  // the root's logical size when taken
};

std::vector<Entry>& cache() {
    static std::vector<Entry>* entries = new std::vector<Entry>;  // one per backdrop, for the whole run
    return *entries;
}

// The returned pointer holds only until the cache vector next changes.
Entry* find_entry(QWidget* root) {
    auto& c = cache();
    // Drop the entries of roots that were destroyed.
    c.erase(std::remove_if(c.begin(), c.end(), [](const Entry& e) { return e.root.isNull(); }), c.end());
    for (auto& e : c) {
        if (e.root == root) return &e;
    }
    return nullptr;
}

QWidget* backdrop_root(QWidget* win) {
    auto* holder = dynamic_cast<RootHolder*>(win);
    return holder ? holder->root() : nullptr;
}

struct Snapshot {
    const QImage* image = nullptr;
    QWidget* root = nullptr;
    double scale = 1.0;
};

// The image pointer in the result refers into the cache, so use it before anything adds or drops
// entries. An empty result means there is nothing to draw behind the glass.
Snapshot backdrop(QWidget* card) {
    QWidget* root = backdrop_root(card->window());
    auto* source = dynamic_cast<BackdropSource*>(root);
    if (!root || !source) return {};
    QSize size(root->width(), root->height());
    Entry* entry = find_entry(root);
    if (!entry || entry->size != size) {
        QImage grabbed = source->grab_backdrop();
        // A failed grab is not stored, so the next paint tries again.
        if (grabbed.isNull()) return {};
        QImage small = grabbed.scaled(std::max(1, grabbed.width() / BLUR_SHRINK),
                                      std::max(1, grabbed.height() / BLUR_SHRINK), Qt::IgnoreAspectRatio,
                                      Qt::SmoothTransformation);
        QImage blurred =
            small.scaled(grabbed.width(), grabbed.height(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // Device pixels per logical pixel, taken from the width and used for both axes: a 1500 px
        // grab of a 1000 wide root gives 1.5.
        double scale = double(grabbed.width()) / double(std::max(1, size.width()));
        if (!entry) {
            cache().push_back({root, {}, 1.0, {}});
            // Taken after push_back, which may move the entries.
            entry = &cache().back();
        }
        entry->image = std::move(blurred);
        entry->scale = scale;
        entry->size = size;
    }
    return {&entry->image, root, entry->scale};
}

}  // namespace

void paint(QWidget* card) {
    QPainter p(card);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = card->width();
    const double h = card->height();
    QRectF r = QRectF(0, 0, w, h).adjusted(INSET, INSET, -INSET, -INSET);
    QPainterPath outline;
    outline.addRoundedRect(r, RADIUS, RADIUS);

    Snapshot snap = backdrop(card);
    if (snap.image) {
        // The card's origin in root coordinates selects its part of the picture: at (100, 50) with
        // scale 1.5, a 200 x 80 card reads 300 x 120 pixels from (150, 75).
        QPoint o = snap.root->mapFromGlobal(card->mapToGlobal(QPoint(0, 0)));
        p.save();
        p.setClipPath(outline);
        p.drawImage(QRectF(0, 0, w, h), *snap.image,
                    QRectF(o.x() * snap.scale, o.y() * snap.scale, w * snap.scale, h * snap.scale));
        p.restore();
    }

    QLinearGradient glass(r.topLeft(), r.bottomLeft());
    glass.setColorAt(0, QColor::fromRgba(GLASS_TOP));
    glass.setColorAt(1, QColor::fromRgba(GLASS_BOTTOM));
    p.fillPath(outline, glass);

    p.setPen(QPen(QColor::fromRgba(EDGE), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(outline);

    QLinearGradient highlight(QPointF(r.left(), 0), QPointF(r.right(), 0));
    highlight.setColorAt(0, QColor::fromRgba(HIGHLIGHT_END));
    highlight.setColorAt(0.5, QColor::fromRgba(HIGHLIGHT));
    highlight.setColorAt(1, QColor::fromRgba(HIGHLIGHT_END));
    p.setPen(QPen(QBrush(highlight), 1));
    // Starting and ending one radius in keeps the line off the rounded corners.
    p.drawLine(QPointF(r.left() + RADIUS, r.top() + HIGHLIGHT_Y),
               QPointF(r.right() - RADIUS, r.top() + HIGHLIGHT_Y));
}

void invalidate(QWidget* win) {
    if (!win) return;
    if (QWidget* root = backdrop_root(win)) {
        auto& c = cache();
        // The entry goes before the repaint is requested, so the first card painted afterwards
        // takes a new snapshot.
        c.erase(std::remove_if(c.begin(), c.end(),
                               [&](const Entry& e) { return e.root == root || e.root.isNull(); }),
                c.end());
    }
    win->update();
}

const std::string& extra_qss() {
    static const std::string qss =
        "\n"
        "QFrame#Card, QFrame#Tile { background: transparent; border: none; border-radius: 20px; }\n"
        "QFrame#Subtle, QFrame#PoolRow { background: rgba(0,0,0,0.18); border: none; border-radius: 14px; "
        "}\n";
    return qss;
}

}  // namespace ostrel::qtui::cardstyle
