/*
 * Two heartbeats store the time of their last run in atomics: the GUI's from a timer, the
 * controller loop's from a call posted to it. A detached thread wakes about once a second and
 * compares their ages with the clock. watchdog_cycle turns the ages and the marks of earlier
 * cycles into lines, and cycle logs them, adding a stack to a stall.
 */
#include "ostrel/qtui/entry/watchdog.hpp"

#include <QTimer>
#include <chrono>
#include <thread>

#include "ostrel/bridge/backend.hpp"
#include "ostrel/qtui/kit/base/guard.hpp"
#include "ostrel/qtui/kit/base/gui_log.hpp"
#include "ostrel/util/fault.hpp"

namespace ostrel::qtui {

namespace {

double steady_now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

std::vector<WatchdogLine> watchdog_cycle(WatchdogMarks& marks, double now, double gui_beat,
                                         std::optional<double> loop_beat) {
    std::vector<WatchdogLine> lines;
    // A set mark means the stall is already logged. With a beat at 10.0, a cycle at 12.6 sees an
    // age of 2.6 and logs; at 13.6 the mark keeps it quiet; a beat at 14.0 gives an age of 0.6 at
    // 14.6, which logs the recovery. An age of exactly 2.5 is no stall.
    auto check = [&](const char* name, bool& mark, double beat) {
        const double age = now - beat;
        if (age > STALL_S && !mark) {
            mark = true;
            lines.push_back({name, true, age});
        } else if (age <= STALL_S && mark) {
            mark = false;
            lines.push_back({name, false, age});
        }
    };
    check("gui", marks.gui, gui_beat);
    if (loop_beat) check("loop", marks.loop, *loop_beat);
    return lines;
}

std::string stack_text_of(const std::vector<std::string>& innermost_first) {
    if (innermost_first.empty()) return "(no stack)";
    const std::size_t n = std::min<std::size_t>(innermost_first.size(), STACK_DEPTH);
    std::string text;
    // Counts down without an unsigned wrap: 20 frames give n = 12, so frames 11 to 0 are written.
    for (std::size_t i = n; i-- > 0;) text += "  " + innermost_first[i] + "\n";
    return text;
}

std::string stack_text(pid_t tid) {
    if (tid <= 0) return "(no stack)";
    const auto frames = fault::capture_stack(tid, 1.0);
    if (!frames) return "(no stack)";
    return stack_text_of(*frames);
}

Watchdog::Watchdog(QObject* owner, Backend* b, Now now)
    : QObject(owner), b_(b), now_(now ? std::move(now) : Now(steady_now)) {
    fault::install_stack_capture();
    // Both beats and the GUI thread's id are stored before the thread starts, so its first cycle
    // measures from now.
    gui_beat_.store(now_());
    gui_tid_.store(fault::current_tid());
    loop_beat_.store(now_());
    timer_ = new QTimer(owner);
    connect(timer_, &QTimer::timeout, this, slot(this, "watchdog heartbeat", [this] { gui_beat(); }));
    timer_->start(GUI_BEAT_MS);
    std::thread([this] { run_guarded_thread("watchdog", [this] { run(); }); }).detach();
}

void Watchdog::gui_beat() { gui_beat_.store(now_()); }

void Watchdog::loop_beat() {
    loop_beat_.store(now_());
    // Stored after the time: cycle reads the id first and takes a nonzero one as proof of a real
    // beat.
    loop_tid_.store(fault::current_tid());
}

void Watchdog::run() {
    WatchdogMarks marks;
    std::unique_lock lock(mu_);
    for (;;) {
        if (cv_.wait_for(lock, std::chrono::seconds(1), [this] { return stop_; })) break;
        // Released during the cycle, so stop_for_tests can set its flag meanwhile.
        lock.unlock();
        cycle(marks);
        lock.lock();
    }
    exited_ = true;
    cv_.notify_all();
}

void Watchdog::stop_for_tests() {
    std::unique_lock lock(mu_);
    stop_ = true;
    cv_.notify_all();
    cv_.wait(lock, [this] { return exited_; });
}

void Watchdog::cycle(WatchdogMarks& marks) {
    if (b_ && b_->loop_running()) b_->post([this] { loop_beat(); });
    const double now = now_();
    const pid_t loop_tid = loop_tid_.load();
    std::optional<double> loop_beat;
    if (b_ && loop_tid != 0) loop_beat = loop_beat_.load();
    for (const WatchdogLine& line : watchdog_cycle(marks, now, gui_beat_.load(), loop_beat)) {
        const bool gui = line.thread == "gui";
        if (line.stall) {
            const std::string stack = stack_text(gui ? gui_tid_.load() : loop_tid);
            gui_log().warning("STALL: the %s thread has not answered for %.1f s. Stack:\n%s",
                              std::string(gui ? "window (GUI)" : "controller"), line.age, stack);
        } else {
            gui_log().warning("STALL over: the %s thread answers again",
                              std::string(gui ? "window" : "controller"));
        }
    }
}

}  // namespace ostrel::qtui
