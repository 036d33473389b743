#pragma once

// The result of a job handed to another thread, with a completion callback (std::future has none).
// No Asio: the window includes it.
//
//   Promise<int> p;  Future<int> f = p.future();
//   f.on_ready([] { ... });      // on the completing thread, or at once when already complete
//   p.set_value(7);              // any thread
//   if (f.ready()) int v = f.take();          // rethrows the job's failure
//   int v = f.wait_for(10.0);    // FutureTimeout "no answer within 10 s" when none came

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace ostrel {

// A bounded wait ran out; the job goes on.
class FutureTimeout : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "no answer within " + seconds in %g form + " s" (20.0 -> "20", 2.5 -> "2.5", 150 -> "150").
std::string no_answer_text(double seconds);

namespace detail {

template <class T>
using stored_t = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

template <class T>
struct FutureState {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    std::optional<stored_t<T>> value;
    std::exception_ptr error;
    std::vector<std::function<void()>> callbacks;

    void complete(std::optional<stored_t<T>> v, std::exception_ptr e) {
        std::vector<std::function<void()>> run;
        {
            std::lock_guard lock(mu);
            if (done) return;
            done = true;
            value = std::move(v);
            error = std::move(e);
            run.swap(callbacks);
        }
        cv.notify_all();
        for (auto& fn : run) fn();
    }
};

}  // namespace detail

template <class T>
class Future {
public:
    Future() = default;

    bool valid() const { return state_ != nullptr; }
    // Complete (value or failure); never blocks.
    bool ready() const {
        std::lock_guard lock(state_->mu);
        return state_->done;
    }
    // The value of a complete future (moved out once), or its failure rethrown.
    T take() {
        std::lock_guard lock(state_->mu);
        if (!state_->done) throw std::logic_error("Future::take before the job completed");
        if (state_->error) std::rethrow_exception(state_->error);
        if constexpr (!std::is_void_v<T>) return std::move(*state_->value);
    }
    // The failure of a complete future, null after success.
    std::exception_ptr error() const {
        std::lock_guard lock(state_->mu);
        return state_->error;
    }
    // fn runs once: on the completing thread, or at once on this thread when already complete.
    // Registered under the state's mutex, so a completion racing this call runs it exactly once.
    void on_ready(std::function<void()> fn) {
        {
            std::lock_guard lock(state_->mu);
            if (!state_->done) {
                state_->callbacks.push_back(std::move(fn));
                return;
            }
        }
        fn();
    }
    // on_ready for a callback that needs the future itself: it gets the completed future, so it
    // need not hold one (a callback holding its own future would keep a future that never
    // completes alive for good).
    void on_ready_with(std::function<void(Future)> fn) {
        on_ready([weak = std::weak_ptr<detail::FutureState<T>>(state_), fn = std::move(fn)] {
            if (auto s = weak.lock()) fn(Future(std::move(s)));
        });
    }
    // Waits at most `seconds` for completion; true when complete.
    bool wait_ready(double seconds) const {
        std::unique_lock lock(state_->mu);
        return state_->cv.wait_for(lock, std::chrono::duration<double>(seconds < 0 ? 0.0 : seconds),
                                   [this] { return state_->done; });
    }
    // Waits, then take(); FutureTimeout with no_answer_text(seconds) when the time ran out.
    T wait_for(double seconds) {
        if (!wait_ready(seconds)) throw FutureTimeout(no_answer_text(seconds));
        return take();
    }
    // The same job's future (not an equal one).
    bool same(const Future& other) const { return state_ == other.state_; }

private:
    template <class>
    friend class Promise;
    explicit Future(std::shared_ptr<detail::FutureState<T>> s) : state_(std::move(s)) {}
    std::shared_ptr<detail::FutureState<T>> state_;
};

template <class T>
class Promise {
public:
    Promise() : state_(std::make_shared<detail::FutureState<T>>()) {}
    Future<T> future() const { return Future<T>(state_); }
    template <class U = T>
    requires(!std::is_void_v<U>) void set_value(U value) {
        state_->complete(std::optional<detail::stored_t<T>>(std::move(value)), nullptr);
    }
    void set_value() requires std::is_void_v<T> { state_->complete(std::monostate{}, nullptr); }
    void set_exception(std::exception_ptr e) { state_->complete(std::nullopt, std::move(e)); }
    // Runs fn and completes with its result or its exception.
    template <class F>
    void run(F&& fn) {
        try {
            if constexpr (std::is_void_v<T>) {
                std::forward<F>(fn)();
                set_value();
            } else {
                set_value(std::forward<F>(fn)());
            }
        } catch (...) {
            set_exception(std::current_exception());
        }
    }

private:
    std::shared_ptr<detail::FutureState<T>> state_;
};

// A future already complete with `value` / with `error`.
template <class T, class... V>
Future<T> ready_future(V&&... value) {
    Promise<T> p;
    if constexpr (std::is_void_v<T>)
        p.set_value();
    else
        p.set_value(T(std::forward<V>(value)...));
    return p.future();
}
template <class T>
Future<T> failed_future(std::exception_ptr e) {
    Promise<T> p;
    p.set_exception(std::move(e));
    return p.future();
}

}  // namespace ostrel
