#pragma once

// One reused thread, "art-busy", that runs the poll's server probes one after another off the GUI
// thread. The destructor waits for the probe under way (a probe is bounded by its check).

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace ostrel::qtui::shell {

class ProbeWorker {
public:
    ProbeWorker() = default;
    ~ProbeWorker();
    ProbeWorker(const ProbeWorker&) = delete;
    ProbeWorker& operator=(const ProbeWorker&) = delete;

    // Queues a probe; the thread starts with the first.
    void post(std::function<void()> probe);
    // How many probes were posted (tests).
    int posted() const { return posted_; }
    // Waits until every posted probe has run (tests).
    void drain();

private:
    void run();

    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> q_;
    bool stop_ = false;
    bool busy_ = false;
    int posted_ = 0;
    std::thread thread_;
};

}  // namespace ostrel::qtui::shell
