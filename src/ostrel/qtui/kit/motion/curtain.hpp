#pragma once

// A page's entrance over the painted night sky, drawn from one snapshot taken at the start: the
// head rises and fades in, then up to ten cards in reading order, each a little later, while the
// rest of the page fades in over the bare background. Clicks pass through to the live page. Its
// 16 ms timer runs only while an entrance plays (never under the motion timers' test switch:
// tests call tick()). GUI thread only.

#include <QPixmap>
#include <QRegion>
#include <QWidget>
#include <vector>

class QTimer;

namespace ostrel::qtui {

// The moving pieces of an entrance, in curtain (= area) coordinates: the head (when the page has
// a visible head label) grown by 4 px, then at most MAX_ITEMS cards by (floor(y / 40), x); the
// rest is the curtain's rectangle without them.
struct CurtainPieces {
    std::vector<QRect> items;
    QRegion rest;
};
CurtainPieces curtain_pieces(QWidget* page, QWidget* area);

class Curtain : public QWidget {
public:
    static constexpr double DUR = 0.52;
    static constexpr double STEP = 0.045;
    static constexpr int RISE = 14;
    static constexpr int MAX_ITEMS = 10;

    // A hidden child of `host` (the window's root), transparent for the mouse.
    explicit Curtain(QWidget* host);

    // Plays the entrance of `page`, just made current, over `area` (the widget the page fills).
    // Does nothing while motion is off or the area is hidden.
    void play(QWidget* root, QWidget* page, QWidget* area);
    // One frame (the timer's slot): hides and releases the pictures once the entrance is over.
    void tick();

    // The whole number of pixels a piece at progress k is drawn below its place.
    static int offset(double k);

    const QPixmap& shot() const { return shot_; }
    const QPixmap& under() const { return under_; }
    const std::vector<QRect>& items() const { return items_; }
    double t0() const { return t0_; }
    bool playing() const { return playing_; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QTimer* timer_;
    bool playing_ = false;
    QPixmap shot_;
    QPixmap under_;
    std::vector<QRect> items_;
    QRegion rest_;
    double t0_ = 0.0;
};

}  // namespace ostrel::qtui
