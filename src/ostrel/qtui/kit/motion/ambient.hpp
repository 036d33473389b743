#pragma once

// The one clock behind everything in the window that moves continuously. A client widget joins
// once (Ambient::get().add(this)) and from then on gets ambient_tick(now) every 16 ms while it is
// visible, motion is allowed and its window is the active, not minimised window (or, with
// VELMORA_AMBIENT_ALWAYS "1", any window that is not minimised). While no client qualifies the
// clock idles at 500 ms and calls nobody. Inside a window whose root is the OpenGL backdrop, the
// other clients are held to their own frame rate (amb_fps), the root itself follows every tick.
// GUI thread only; the clock holds its clients weakly.

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <optional>
#include <string>
#include <vector>

namespace ostrel::qtui {

// What a client of the ambient clock implements (beside being a QWidget).
class AmbientClient {
public:
    virtual ~AmbientClient() = default;
    // Advance the animation to `now` (motion::now()'s reading, the same for all clients of one
    // tick) and update() where something moved; return at once when nothing moves.
    virtual void ambient_tick(double now) = 0;
    // Frame rate for throttled ticks inside an OpenGL backdrop window.
    virtual double amb_fps() const { return 30.0; }
};

class Ambient : public QObject {
public:
    static constexpr int FAST = 16;
    static constexpr int IDLE = 500;

    // The process-wide clock, made on first use.
    static Ambient& get();

    // A clock of its own (tests: `always` is read here, from VELMORA_AMBIENT_ALWAYS).
    Ambient();

    // Joins `w`, which must implement AmbientClient (std::invalid_argument otherwise). A widget
    // already there stays once. Starts the clock (at its current interval) if it is not running.
    void add(QWidget* w);
    // motion_ok, asked again only when more than 5 s have passed.
    bool motion();
    // Whether w is to be ticked now.
    bool live(QWidget* w);
    // Whether w's window is a main window whose central widget is the OpenGL root.
    static bool gl(QWidget* w);
    // One pass over the clients (the timer's slot).
    void tick();

    bool always() const { return always_; }
    // The interval the clock uses, and whether it would be running (tests read these: under the
    // motion timers' switch the QTimer itself never starts).
    int interval() const { return interval_; }
    bool wants_running() const { return wants_running_; }
    // Joined widgets still alive.
    int client_count() const;

private:
    struct Entry {
        QPointer<QWidget> widget;
        AmbientClient* client = nullptr;
        double amb_last = 0.0;  // last throttled tick; 0.0: never
        bool failed_once = false;
        int unreported = 0;     // failures since the last report
        double reported_at = 0.0;
    };

    void failure(std::size_t index, double now);
    void drop_dead();

    std::vector<Entry> clients_;
    QTimer timer_;
    int interval_ = IDLE;
    bool wants_running_ = false;
    bool always_ = false;
    std::optional<bool> motion_;
    double motion_t_ = 0.0;
};

}  // namespace ostrel::qtui
