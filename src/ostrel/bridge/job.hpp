#pragma once

// A named engine job: lazy and move-only. Nothing runs until the bridge is handed the job
// (Backend::call or Backend::post); a job dropped before that never runs. The name ("gifts.apply",
// "engine.snapshot") goes into log lines and lets test doubles answer jobs by name.
//
//   jobs::Job<int> j = jobs::plain_job<int>("demo.count", [](Backend& b) { return 7; });   // runs on the
//   loop Future<int> f = backend.call(std::move(j));
//
// Jobs are made in engine .cpp files (the ops); a coroutine job comes from coro_job in
// bridge/backend_async.hpp, so this header stays free of Asio.

#include <functional>
#include <string>
#include <utility>

#include "ostrel/util/future.hpp"

namespace ostrel {

class Backend;

// Its own namespace: the gift queue already has an ostrel::Job (one queued delivery).
namespace jobs {

template <class R>
class Job {
public:
    // start(b, promise) hands the work to b's loop and completes the promise from there.
    using Start = std::function<void(Backend&, Promise<R>)>;

    Job(std::string name, Start start) : name_(std::move(name)), start_(std::move(start)) {}
    Job(Job&&) noexcept = default;
    Job& operator=(Job&&) noexcept = default;
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;

    const std::string& name() const { return name_; }
    // Hands the job over; a job starts once.
    void start(Backend& b, Promise<R> promise) {
        Start s = std::move(start_);
        start_ = nullptr;
        if (!s) throw std::logic_error("job " + name_ + " was already handed over");
        s(b, std::move(promise));
    }

private:
    std::string name_;
    Start start_;
};

// Defined in backend.hpp's terms: fn(Backend&) runs on the controller loop's thread inside one step
// of the loop. Short jobs only.
template <class R, class F>
Job<R> plain_job(std::string name, F fn);

// A job of the controller: fn(Backend&, App&) on the loop. After a failed start-up it fails at
// once with StartupFailed (the start-up error's text), without a trip through the loop; while the
// controller does not exist yet it fails with "The app is still starting".
template <class R, class F>
Job<R> app_job(std::string name, F fn);

}  // namespace jobs
}  // namespace ostrel
