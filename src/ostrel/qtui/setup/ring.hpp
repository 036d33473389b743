#pragma once

// The setup guide's ring of light around the crown: a track, a progress arc in a gold-pink-violet
// sweep that fills clockwise from the top, and a short white arc orbiting outside the track while
// the work is not finished. `shown` eases toward `value` by a fixed fraction per tick (the 16 ms
// animation tick), never snapping. The painting is a plain function of the ring's numbers, so
// tests paint it into images. GUI thread only.

#include <QWidget>

class QPainter;

namespace ostrel::qtui {

struct ProgressRingState {
    double value = 0.0;  // the target progress, 0..1
    double shown = 0.0;  // the progress on screen, following value
    double spin = 0.0;   // the orbiting arc's angle in degrees, 0 <= spin < 360
};

namespace ring {

// The progress arc's span in sixteenths of a degree (negative: clockwise), truncated toward zero.
int span(double shown);
// Where the orbiting arc starts, in sixteenths of a degree, truncated toward zero.
int orbit_start(double spin);
// One animation step of the numbers.
void step(ProgressRingState& s);
// Paints the ring into `rect` (the ring widget's own rectangle).
void paint(QPainter& p, const QRectF& rect, const ProgressRingState& s);

}  // namespace ring

class Ring : public QWidget {
public:
    explicit Ring(QWidget* parent = nullptr);

    // value = v clamped to 0..1; no repaint of its own.
    void set_value(double v);
    // One animation step and a repaint request for the ring alone.
    void tick();

    double value() const { return s_.value; }
    double shown() const { return s_.shown; }
    void set_shown(double shown) { s_.shown = shown; }
    double spin() const { return s_.spin; }
    void set_spin(double spin) { s_.spin = spin; }
    const ProgressRingState& state() const { return s_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ProgressRingState s_;
};

}  // namespace ostrel::qtui
