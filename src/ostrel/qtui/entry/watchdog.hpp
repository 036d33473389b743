#pragma once

// The stall watchdog: when the window's GUI thread or the controller loop stops answering for more
// than STALL_S, one WARNING with that thread's stack goes to the "gui" log; when it answers again,
// one more line says so. It only logs. Cost: a 250 ms timer on the GUI thread and one posted call
// per second on the loop.
//
//   watchdog_ = new Watchdog(this, &backend);   // last step of the main window's construction

#include <sys/types.h>

#include <QObject>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class QTimer;

namespace ostrel {
class Backend;
}

namespace ostrel::qtui {

inline constexpr double STALL_S = 2.5;
inline constexpr int GUI_BEAT_MS = 250;
inline constexpr int STACK_DEPTH = 12;

// One cycle's decision, free of threads and clocks.
struct WatchdogMarks {
    bool gui = false;
    bool loop = false;
};
struct WatchdogLine {
    std::string thread;  // "gui" or "loop"
    bool stall = true;   // false: the recovery line
    double age = 0.0;
};
// The lines of one cycle at `now`, GUI first; the loop only when `loop_beat` is given (a loop
// heartbeat has run). Marks are set before a stall line and cleared before a recovery line.
std::vector<WatchdogLine> watchdog_cycle(WatchdogMarks& marks, double now, double gui_beat,
                                         std::optional<double> loop_beat);

// The stack text of a thread: at most STACK_DEPTH innermost frames, outermost first, one per line;
// "(no stack)" for no thread or one that does not answer.
std::string stack_text(pid_t tid);
// The same from frames innermost first (as captured).
std::string stack_text_of(const std::vector<std::string>& innermost_first);

class Watchdog : public QObject {
public:
    using Now = std::function<double()>;
    // On the GUI thread: that thread is the one watched. `owner` owns the heartbeat timer; `b` may
    // be null (no loop is watched). The daemon thread "watchdog" starts at once and runs for the
    // life of the process: the object is never destroyed while it runs.
    Watchdog(QObject* owner, Backend* b, Now now = {});

    // The heartbeats (public for tests).
    void gui_beat();
    void loop_beat();
    // Tests only: ends the thread at once (the program never stops its watchdog) and waits until
    // it has left its loop, so a test process can end without the thread logging during exit.
    void stop_for_tests();

private:
    void run();
    void cycle(WatchdogMarks& marks);

    Backend* b_;
    Now now_;
    QTimer* timer_;
    std::atomic<double> gui_beat_;
    std::atomic<pid_t> gui_tid_;
    std::atomic<double> loop_beat_;
    std::atomic<pid_t> loop_tid_{0};
    std::mutex mu_;
    std::condition_variable cv_;
    bool stop_ = false;
    bool exited_ = false;
};

}  // namespace ostrel::qtui
