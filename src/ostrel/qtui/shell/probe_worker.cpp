/*
 * Callers and one worker thread share the queue and flags under `mu_`; `cv_` signals both new work
 * to `run` and idleness to `drain`.
 */
#include "ostrel/qtui/shell/probe_worker.hpp"

#include "ostrel/qtui/kit/base/guard.hpp"

namespace ostrel::qtui::shell {

ProbeWorker::~ProbeWorker() {
    {
        std::lock_guard lock(mu_);
        stop_ = true;
        // Probes still queued are dropped unrun, so the join waits for one at most.
        q_.clear();
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void ProbeWorker::post(std::function<void()> probe) {
    {
        std::lock_guard lock(mu_);
        q_.push_back(std::move(probe));
        ++posted_;
        if (!thread_.joinable())
            thread_ = std::thread([this] { run_guarded_thread("art-busy", [this] { run(); }); });
    }
    cv_.notify_all();
}

void ProbeWorker::drain() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [this] { return q_.empty() && !busy_; });
}

void ProbeWorker::run() {
    std::unique_lock lock(mu_);
    for (;;) {
        cv_.wait(lock, [this] { return stop_ || !q_.empty(); });
        if (stop_) return;
        std::function<void()> probe = std::move(q_.front());
        q_.pop_front();
        busy_ = true;
        // Unlocked while the probe runs, so `post` need not wait for it; `busy_` keeps `drain`
        // waiting even when the queue is empty.
        lock.unlock();
        guarded("server probe", probe);  // a failed probe must not leave drain() waiting for good
        lock.lock();
        busy_ = false;
        cv_.notify_all();
    }
}

}  // namespace ostrel::qtui::shell
