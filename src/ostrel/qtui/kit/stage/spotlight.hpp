#pragma once

// The soft light a glass card catches in the night theme: a violet glow around the mouse and a
// brighter rim along the card's outline near it, fading in over 180 ms when the mouse enters and
// out over 260 ms when it leaves. Only a host named exactly "Card" lights.
//
// A helper object its host owns. The host forwards, in this order: enter() and leave() before
// its QFrame handlers; ambient_tick() from its own (the host is an AmbientClient, which the clock
// needs); paint() as the very last step of its paintEvent. The light follows the mouse only at
// the ambient clock's steps, never by mouse tracking. GUI thread only.

#include <QPoint>
#include <QPointF>
#include <functional>

class QVariantAnimation;
class QWidget;

namespace ostrel::qtui::stage {

class Spotlight {
public:
    static constexpr int FADE_IN_MS = 180;
    static constexpr int FADE_OUT_MS = 260;
    static constexpr double DARK = 0.001;  // at or below: dark
    static constexpr double MIN_MOVE = 1.5;

    // Sets WA_Hover on the host; call after the host's object name is set.
    explicit Spotlight(QWidget* host);

    void enter();
    void leave();
    void ambient_tick(double now);
    // Paints the light on the host with a painter of its own; false when dark (no painter made).
    bool paint();

    // Sets the level and repaints (the fade's step).
    void val(double v);
    // Fades to v over ms (at once to dark when motion is off).
    void to(double v, int ms);

    double level() const { return level_; }
    QPointF centre() const { return centre_; }
    QVariantAnimation* anim() const { return anim_; }

    // Where the mouse is, in global coordinates (QCursor::pos unless a test replaced it).
    static QPointF cursor();
    static void set_cursor_for_tests(std::function<QPointF()> fn);

private:
    QWidget* host_;
    double level_ = 0.0;
    QPointF centre_{-999.0, -999.0};
    QVariantAnimation* anim_;
};

}  // namespace ostrel::qtui::stage
