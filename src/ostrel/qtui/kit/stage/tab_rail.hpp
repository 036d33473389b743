#pragma once

// The header's tab underline: a 6 px strip on the header's bottom edge under the picked tab, a
// soft violet glow with a thin violet-to-pink bar. It glides to a newly picked tab (320 ms,
// OutQuint), to a hovered tab for a look and back when the hover ends, and jumps back under the
// picked tab after the header is resized, shown or laid out again. It lets the mouse through and
// never consumes an event. GUI thread only.
//
//   auto* rail = new TabRail(header);
//   for (auto* b : tab_buttons) rail->watch(b);
//   rail->move_to(tab_buttons[i]);          // on every tab switch

#include <QPointer>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSizeF>
#include <QWidget>
#include <set>

class QVariantAnimation;

namespace ostrel::qtui::stage {

class TabRail : public QWidget {
    Q_OBJECT  // for findChild and qobject_cast
public:
    static constexpr int GLIDE_MS = 320;
    static constexpr int HEIGHT = 6;
    static constexpr int REACH = 6;  // px beyond the tab on each side

    // Where the paint goes in a rail of `size`: the glow's centre and radius, the bar and its
    // corner radius.
    struct Shape {
        QPointF glow_centre;
        double glow_radius;
        QRectF bar;
        double bar_radius;
    };
    static Shape shape(QSizeF size);

    explicit TabRail(QWidget* header);

    // The rail follows b's hover.
    void watch(QWidget* b);
    // Picks b and brings the rail under it: gliding when the rail shows and motion is allowed,
    // else at once (shown and raised). A hidden b is only recorded.
    void move_to(QWidget* b, bool animate = true);
    // The rail's rectangle under b, in the header's coordinates.
    QRect rect_for(QWidget* b) const;

    QWidget* target() const { return target_; }
    QVariantAnimation* anim() const { return anim_; }

    bool eventFilter(QObject* obj, QEvent* e) override;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    void glide(QWidget* b);
    void glide_to(const QRect& r);

    QPointer<QWidget> target_;
    QVariantAnimation* anim_;
    std::set<QObject*> tabs_;
};

}  // namespace ostrel::qtui::stage
