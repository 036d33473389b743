#pragma once

// The window's single-shot delays, behind an interface so tests fire them by hand.
//
//   scheduler.single_shot(timeout_ms(20.0), this, [this] { ... });   // 20,000 ms

#include <QObject>
#include <functional>

namespace ostrel::qtui {

// `seconds` × 1000 ms with the fraction dropped (20.0 -> 20000, 0.0009 -> 0, 2.5 -> 2500).
int timeout_ms(double seconds);

class Scheduler {
public:
    virtual ~Scheduler() = default;
    // Runs fn once on the GUI thread after `ms`, unless `context` is gone by then. fn runs guarded
    // (a failure is logged as "<what> failed: ...").
    virtual void single_shot(int ms, QObject* context, std::string what, std::function<void()> fn) = 0;
};

// QTimer::singleShot through the kit's slot guard.
class QtScheduler : public Scheduler {
public:
    void single_shot(int ms, QObject* context, std::string what, std::function<void()> fn) override;
    // The process's one real scheduler.
    static QtScheduler& instance();
};

}  // namespace ostrel::qtui
