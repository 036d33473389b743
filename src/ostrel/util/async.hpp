#pragma once

// The controller loop's primitives on Boost.Asio C++20 coroutines. Every engine module that runs
// coroutines builds on these; window headers never include this file.
//
// Lifetimes: as with Asio's own I/O objects, destroy Events, AsyncLocks, TaskGroups and the objects
// that own them before the io_context they run on.
//
// Threading: the controller runs ONE boost::asio::io_context on its thread ("controller").
// Event, AsyncLock, TaskGroup, TaskHandle, TimerHandle and the timers of a Clock are used from
// that loop thread only (they take no locks). The ways in from other threads are
// Event::set_threadsafe, ManualClock (driven by a test) and posting to the loop's executor.
//
// Cancellation: a coroutine started by a TaskGroup is cancelled through its Asio cancellation
// slot (TaskGroup::cancel, TaskHandle::cancel). A sleep or wait it is suspended in then ends at
// once by throwing boost::system::system_error(boost::asio::error::operation_aborted), and from
// then on every `co_await` of that coroutine throws the same. `is_cancellation(e)` recognises it.
// To await during clean-up after a cancellation (save a queue, say goodbye), first
//     co_await boost::asio::this_coro::reset_cancellation_state();
// Awaiting Asio's own operations (sockets, steady_timer) is cancelled the same way, and so is
// the loser of `co_await (op() || clock.sleep(s))` (boost/asio/experimental/awaitable_operators.hpp),
// the way to bound any wait by the injected clock. run_blocking is the exception once its
// blocking call has started: it waits for that call to return first.
//
// GCC 12 pitfall: a lambda (or an aggregate such as `Cmd{...}`) that OWNS non-trivial captures or
// members, created inside a co_await expression, is destroyed twice (double free):
//     co_await worker.run([cmd] { ... });             // WRONG with GCC 12: cmd freed twice
//     co_await worker.run([&] { ... });               // fine: references and `this` only
//     auto job = [cmd] { ... }; co_await f(std::move(job));   // fine: named first
// run_blocking and Worker::run refuse such callables at compile time.
//
//   ostrel::Clock& clock = ostrel::default_clock();   // injected; ManualClock in tests
//   ostrel::TaskGroup tasks(ctx.get_executor(), clock);
//   tasks.spawn(jobs_loop(), "jobs");
//   ...
//   Awaitable<void> jobs_loop() {
//       for (;;) {
//           co_await wake_.wait_for(clock_, 0.5);       // woken, or at least every 0.5 s
//           wake_.clear();
//           auto guard = co_await world_lock_.lock();
//           auto reply = co_await rcon_worker_.run([&] { return rcon_.command("list"); });
//       }
//   }
//   tasks.cancel(); co_await tasks.join(5.0);

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_awaitable.hpp>

// GCC 12 takes the sized operator delete of Asio's coroutine frame for a mismatch with the frame's
// operator new once both are inlined (GCC bug 109224, a false alarm: they are Asio's own pair). It
// is reported at the closing brace of every coroutine of the including unit, so no push/pop around
// the include can reach it: it is switched off from here to the end of each unit that runs
// coroutines through this header, and only this one warning.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
#include <cstddef>
#include "ostrel/util/clock_fwd.hpp"
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace ostrel {

// ---------------------------------------------------------------------------------------------
// Loop conventions

using Executor = boost::asio::any_io_executor;
template <class T = void>
using Awaitable = boost::asio::awaitable<T, Executor>;

// Runs every handler that is ready (and those they make ready) without waiting; returns how many
// ran. With a ManualClock this is "let the loop catch up" after advance().
std::size_t run_until_idle(boost::asio::io_context& ctx);

// Test helper: runs `task` on ctx (from this thread) until it finishes and returns its result or
// rethrows its exception. Throws std::runtime_error when it has not finished after timeout_s
// real seconds (nothing hangs silently). Not for coroutines that wait on a ManualClock.
template <class T>
T run_sync(boost::asio::io_context& ctx, Awaitable<T> task, double timeout_s = 30.0);

class ManualClock;

// Test helper: run_sync for coroutines that wait on `clock`: whenever nothing on the loop is
// ready, the clock jumps to its next timer. Real waits (replies from a worker thread) stay bounded
// by timeout_s real seconds.
template <class T>
T run_sync_jumping(boost::asio::io_context& ctx, ManualClock& clock, Awaitable<T> task,
                   double timeout_s = 30.0);

// Calls a lambda coroutine while keeping the lambda itself (its captures) alive in the coroutine's
// frame. `[this]() -> Awaitable<void> {...}()` dangles: the temporary lambda dies at the end of the
// statement while the coroutine still reads its captures. Write
//     tasks.spawn(co_invoke([this]() -> Awaitable<void> { ... }), "jobs");
// (member functions and capture-less lambdas with parameters are safe as they are).
template <class F>
std::invoke_result_t<F&> co_invoke(F f) {
    co_return co_await f();
}

// True when `e` is the cancellation of a coroutine (system_error with operation_aborted).
bool is_cancellation(const std::exception_ptr& e);
bool is_cancellation(const std::exception& e);
// Throws what a cancelled wait throws.
[[noreturn]] void throw_cancelled();

// ---------------------------------------------------------------------------------------------
// Time

namespace detail {
struct ManualClockState;
class TimerImpl {
public:
    virtual ~TimerImpl() = default;
    virtual void cancel() = 0;
};
}  // namespace detail

// A scheduled callback (Clock::schedule, call_later). cancel() is idempotent and does nothing once
// the callback has run. Dropping the handle does NOT cancel.
class TimerHandle {
public:
    TimerHandle() = default;
    explicit TimerHandle(std::shared_ptr<detail::TimerImpl> impl) : impl_(std::move(impl)) {}
    void cancel();

private:
    std::shared_ptr<detail::TimerImpl> impl_;
};

// Seconds as doubles, like Python's time.monotonic() and time.time(). Engine objects take a
// Clock& in their constructor (defaulting to default_clock()) and never read the system clocks.
class Clock {
public:
    virtual ~Clock() = default;
    virtual double monotonic() const = 0;  // steady seconds
    virtual double wall() const = 0;       // seconds since the Unix epoch

    // Suspends the calling coroutine for `seconds` (<= 0: just yields to the loop) and resumes it
    // on its own executor. Cancellable (see the top of this file).
    Awaitable<void> sleep(double seconds);
    Awaitable<void> sleep_until(double monotonic_deadline);

    // The primitive under every sleep and timed wait: posts `fn` to `ex` once monotonic() has
    // reached `monotonic_deadline` (at once when it already has).
    virtual TimerHandle schedule(const Executor& ex, double monotonic_deadline, std::function<void()> fn) = 0;
};

// The system's clocks and asio::steady_timer.
class RealClock final : public Clock {
public:
    double monotonic() const override;
    double wall() const override;
    TimerHandle schedule(const Executor& ex, double monotonic_deadline, std::function<void()> fn) override;
};

// The process-wide real clock.
Clock& default_clock();

// Test clock: time moves only when the test says so. Every timer whose deadline has been reached
// is woken (its callback posted to its executor) in deadline order, ties in scheduling order;
// run the io_context afterwards (run_until_idle) to let the woken coroutines go on.
// advance*/set_wall may be called from any thread. Destroy the clock BEFORE the io_context its
// sleepers run on (declare the io_context first): it frees the coroutines still asleep on it.
class ManualClock final : public Clock {
public:
    explicit ManualClock(double monotonic_start = 1000.0, double wall_start = 1'700'000'000.0);
    ~ManualClock() override;
    double monotonic() const override;
    double wall() const override;
    TimerHandle schedule(const Executor& ex, double monotonic_deadline, std::function<void()> fn) override;

    void advance(double seconds);            // both clocks move; throws std::invalid_argument when < 0
    void advance_to(double monotonic_time);  // no-op when already there or later
    void set_wall(double epoch_seconds);     // the wall clock jumps; monotonic time does not move
    // Advances by `seconds` in steps: to each timer deadline in turn, running ctx until idle after
    // each, so a loop that sleeps 0.5 s runs 20 times in run_for(ctx, 10).
    void run_for(boost::asio::io_context& ctx, double seconds);

    std::size_t pending() const;  // timers not yet woken
    std::optional<double> next_deadline() const;

private:
    std::shared_ptr<detail::ManualClockState> state_;
};

// Calls fn() on `ex` after `seconds` of `clock` (asyncio's loop.call_later). An exception leaving
// fn is logged ("Exception in callback", logger "app"), never thrown into the loop.
TimerHandle call_later(const Executor& ex, Clock& clock, double seconds, std::function<void()> fn);

// ---------------------------------------------------------------------------------------------
// Event and lock

// asyncio.Event. set() wakes every waiter (each resumes later on its own executor); a waiter that
// was woken returns even when the event is cleared again before it runs. Destroying the event
// cancels its waiters (they throw the cancellation).
class Event {
public:
    Event();
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void set();
    void clear();
    bool is_set() const;
    // set() from any thread: posted to `loop`, which must be the executor of the event's waiters.
    void set_threadsafe(const Executor& loop);

    Awaitable<void> wait();
    // True once set, false when `seconds` of `clock` passed first.
    Awaitable<bool> wait_for(Clock& clock, double seconds);

private:
    struct State;
    std::shared_ptr<State> state_;
};

// asyncio.Lock, fair: waiters get the lock in the order they asked for it (unlock hands it
// straight to the first waiter, so a late lock()/try_lock() cannot overtake). Not re-entrant.
class AsyncLock {
    struct State;

public:
    // Holds the lock until destroyed, moved from, or unlock().
    class Guard {
    public:
        Guard() = default;
        Guard(Guard&& other) noexcept : state_(std::move(other.state_)) {}
        Guard& operator=(Guard&& other) noexcept;
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        ~Guard() { unlock(); }
        void unlock();
        bool owns_lock() const { return state_ != nullptr; }

    private:
        friend class AsyncLock;
        explicit Guard(std::shared_ptr<State> state) : state_(std::move(state)) {}
        std::shared_ptr<State> state_;
    };

    AsyncLock();
    ~AsyncLock();  // cancels the waiters
    AsyncLock(const AsyncLock&) = delete;
    AsyncLock& operator=(const AsyncLock&) = delete;

    Awaitable<Guard> lock();
    std::optional<Guard> try_lock();  // empty when held or when others wait
    bool locked() const;

private:
    std::shared_ptr<State> state_;
};

// ---------------------------------------------------------------------------------------------
// Blocking work

// The loop's worker pool: min(32, cores + 4) threads, made on first use and never destroyed, so
// the process can end while a pool thread is still blocked. A job that throws is logged and its
// thread goes on serving (Asio's own thread_pool would end the process).
boost::asio::io_context& blocking_pool();

namespace detail {
// Posts job to `worker` and resumes the caller on its own executor once job() returned.
Awaitable<void> run_job(Executor worker, std::function<void()> job);
}  // namespace detail

// Runs fn() on `worker` (an executor of a thread pool or of a Worker) and returns its result to the
// awaiting coroutine, on that coroutine's executor; an exception from fn is rethrown there.
// fn may capture the coroutine's locals by reference: a cancellation that arrives while fn runs
// takes effect when fn has returned (the result is dropped and the cancellation is thrown), so
// a cancelled task ends within the duration of its blocking call. A cancellation that arrives
// while fn still waits in the worker's queue drops it: fn never runs and the task ends at once.
// `keep` is held by the job itself until it has run or was dropped: data that fn reaches through a
// plain pointer and that must outlive the awaiting frame (the process may end mid-call).
template <class Fn>
Awaitable<std::invoke_result_t<Fn&>> run_blocking(Executor worker, Fn fn, std::shared_ptr<const void> keep = {}) {
    using R = std::invoke_result_t<Fn&>;
    static_assert(!std::is_reference_v<R>, "run_blocking: return a value or a pointer");
    static_assert(std::is_trivially_destructible_v<Fn>,
                  "run_blocking: capture by reference or `this` only (see the GCC 12 note in async.hpp)");
    struct Outcome {
        std::optional<std::conditional_t<std::is_void_v<R>, bool, R>> value;
        std::exception_ptr error;
    };
    auto out = std::make_shared<Outcome>();
    auto f = std::make_shared<Fn>(std::move(fn));
    std::function<void()> job = [out, f, keep] {
        try {
            if constexpr (std::is_void_v<R>) {
                (*f)();
                out->value.emplace(true);
            } else {
                out->value.emplace((*f)());
            }
        } catch (...) {
            out->error = std::current_exception();
        }
    };
    co_await detail::run_job(std::move(worker), std::move(job));
    if (out->error) std::rethrow_exception(out->error);
    if constexpr (!std::is_void_v<R>) co_return std::move(*out->value);
}

// run_blocking on blocking_pool().
template <class Fn>
Awaitable<std::invoke_result_t<Fn&>> run_blocking(Fn fn) {
    return run_blocking(Executor(blocking_pool().get_executor()), std::move(fn));
}

// One named thread with its own job queue, e.g. a gateway's "rcon" worker: jobs run one at a time,
// in order. Destruction never blocks: the thread finishes the queued jobs and ends by itself.
class Worker {
public:
    explicit Worker(std::string name);
    ~Worker();
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    const std::string& name() const;
    Executor executor() const;

    template <class Fn>
    Awaitable<std::invoke_result_t<Fn&>> run(Fn fn, std::shared_ptr<const void> keep = {}) {
        check_running();
        return run_blocking(executor(), std::move(fn), std::move(keep));
    }

    // Takes no more jobs, lets the queued ones finish and waits up to timeout_s for the thread to
    // end. True when it ended. run() afterwards throws std::logic_error.
    bool stop(double timeout_s = 0.0);

private:
    void check_running() const;
    struct State;
    std::shared_ptr<State> state_;
};

// ---------------------------------------------------------------------------------------------
// Tasks

namespace detail {
struct TaskRecord;
struct GroupState;
}  // namespace detail

// One task of a TaskGroup. Copyable; an empty handle is done.
class TaskHandle {
public:
    TaskHandle() = default;
    explicit TaskHandle(std::shared_ptr<detail::TaskRecord> rec) : rec_(std::move(rec)) {}
    bool done() const;
    void cancel();           // cancels this task only; its cancellation is not logged
    Awaitable<void> wait();  // until the task ended (its exception, if any, was logged)

private:
    std::shared_ptr<detail::TaskRecord> rec_;
};

// Owns the coroutines of one object (a controller's loops, a connection's reader and writer).
// An exception escaping a task is logged with Logger("app").exception("Task %s failed", name),
// except the cancellation caused by cancel(). Destroying the group cancels what still runs; give
// cancel() + join() the chance first.
class TaskGroup {
public:
    explicit TaskGroup(Executor ex, Clock& clock = default_clock());
    ~TaskGroup();
    TaskGroup(const TaskGroup&) = delete;
    TaskGroup& operator=(const TaskGroup&) = delete;

    // Schedules `task` on the group's executor: it first runs on a later turn of the loop, after
    // the caller has gone on (asyncio's create_task). A task cancelled before that first turn, or
    // spawned after cancel(), never runs its body.
    TaskHandle spawn(Awaitable<void> task, std::string name = "task");
    // Cancels every running task (see the top of this file for what that does).
    void cancel();
    bool cancelled() const;
    std::size_t size() const;  // tasks not yet ended

    // Waits until every task has ended. Never from inside one of the group's own tasks.
    Awaitable<void> join();
    // The same, for at most `timeout_s` of the group's clock: true when all ended.
    Awaitable<bool> join(double timeout_s);

    const Executor& executor() const;

private:
    std::shared_ptr<detail::GroupState> state_;
};

// ---------------------------------------------------------------------------------------------

namespace detail {
// Runs ctx from this thread until done() or timeout_s real seconds passed (then throws).
void drive(boost::asio::io_context& ctx, const std::function<bool()>& done, double timeout_s);
// The same, moving `clock` to its next timer whenever nothing on the loop is ready.
void drive_jumping(boost::asio::io_context& ctx, ManualClock& clock, const std::function<bool()>& done,
                   double timeout_s);

// Spawns `task` on ctx, lets `drive(done)` run the loop, then returns its result or rethrows.
template <class T, class Drive>
T spawn_and_drive(boost::asio::io_context& ctx, Awaitable<T> task, Drive drive) {
    struct Outcome {
        bool done = false;
        std::exception_ptr error;
        std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    };
    auto out = std::make_shared<Outcome>();
    boost::asio::co_spawn(ctx, std::move(task), [out](std::exception_ptr e, auto&&... v) {
        out->error = e;
        if constexpr (sizeof...(v) > 0) {
            if (!e) out->value.emplace(std::move(v)...);
        }
        out->done = true;
    });
    drive(std::function<bool()>([out] { return out->done; }));
    if (out->error) std::rethrow_exception(out->error);
    if constexpr (!std::is_void_v<T>) return std::move(*out->value);
}
}  // namespace detail

template <class T>
T run_sync(boost::asio::io_context& ctx, Awaitable<T> task, double timeout_s) {
    return detail::spawn_and_drive(ctx, std::move(task), [&](const std::function<bool()>& done) {
        detail::drive(ctx, done, timeout_s);
    });
}

template <class T>
T run_sync_jumping(boost::asio::io_context& ctx, ManualClock& clock, Awaitable<T> task, double timeout_s) {
    return detail::spawn_and_drive(ctx, std::move(task), [&](const std::function<bool()>& done) {
        detail::drive_jumping(ctx, clock, done, timeout_s);
    });
}

}  // namespace ostrel
