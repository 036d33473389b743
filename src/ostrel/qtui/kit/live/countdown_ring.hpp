#pragma once

// The round countdown as one self-painted ring: an arc that empties between the 300-ms snapshots
// (the time left is worked out at every paint from one record), gold for the last 3 s, a glow that
// pulses when a round ends, "II" while paused, and the block that leads the vote. A client of the
// ambient clock: it asks for frames only while something moves. GUI thread only.

#include <QColor>
#include <QString>
#include <QWidget>
#include <optional>

#include "ostrel/qtui/kit/motion/ambient.hpp"

class QPainter;

namespace ostrel::qtui {

// What the ring remembers.
struct RingState {
    double total = 5.0;  // never below 1.0
    double left = 0.0;   // seconds left at t_set
    double t_set = 0.0;
    bool paused = false;
    QString caption = "to vote";
    QString leader;
    double pulse_t = -9.0;
};

// One frame's values, derived from the state, the time and the ring's size.
struct RingFrame {
    enum class Arc { None, Hot, Paused, Counting };
    double left = 0.0;
    double frac = 0.0;
    bool hot = false;
    double pulse = 0.0;
    int glow_alpha = 60;
    QColor glow;
    Arc arc = Arc::None;
    int span = 0;     // 1/16 degrees, negative: clockwise from twelve o'clock
    QString figures;  // "II" or the whole seconds left, rounded up
    QString caption;  // in capitals
    QString leader;   // elided to int(0.55 size) px
    double leader_x0 = 0.0;
    double leader_tw = 0.0;
};

// Seconds left at `now`: the record counted down unless paused, never below 0.
double ring_left(const RingState& st, double now);
RingFrame ring_frame(const RingState& st, double now, int size);

class CountdownPainter {
public:
    // Paints `f` into a size x size square at the origin; `night` picks white figures.
    static void paint(QPainter& p, int size, const RingFrame& f, const RingState& st, bool night);
};

class CountdownRing : public QWidget, public AmbientClient {
public:
    // Fixed size x size; joins the ambient clock.
    explicit CountdownRing(int size = 220);

    // remaining: seconds left, or none to keep counting from the last record; total: the round's
    // length (0 or none: 5 s); a rise of more than 0.5 s in remaining starts a pulse.
    void set_state(std::optional<double> remaining, std::optional<double> total, bool paused,
                   const QString& leader, const QString& caption = QString());
    double left_now() const;
    void ambient_tick(double now) override;

    const RingState& state() const { return st_; }
    RingFrame frame() const;
    bool still() const { return still_; }
    int repaint_requests() const { return repaint_requests_; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    void request_repaint();

    RingState st_;
    std::optional<double> last_left_;
    bool still_ = false;
    int repaint_requests_ = 0;
};

}  // namespace ostrel::qtui
