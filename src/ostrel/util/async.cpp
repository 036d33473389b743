#include "ostrel/util/async.hpp"
#include "ostrel/util/settle.hpp"

#include <algorithm>
#include <atomic>
#include <boost/asio/async_result.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/system/system_error.hpp>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "ostrel/util/errors.hpp"
#include "ostrel/util/log.hpp"
#include "ostrel/util/pyvalue.hpp"

namespace asio = boost::asio;

namespace ostrel {

namespace {

const log::Logger& app_log() {
    static const log::Logger logger("app");
    return logger;
}

// How a suspended coroutine was resumed.
enum Wake : int { WOKEN = 0, TIMED_OUT = 1, ABORTED = 2 };

struct HandlerBase {
    virtual ~HandlerBase() = default;
    virtual void call(int wake) = 0;
};

template <class H>
struct HandlerBox final : HandlerBase {
    explicit HandlerBox(H&& h) : handler(std::move(h)) {}
    void call(int wake) override { std::move(handler)(wake); }
    H handler;
};

// One suspended coroutine. Wake sources (an event, a timer, the lock, a worker, the coroutine's
// cancellation slot) race to complete it; the first wins, later ones are ignored. Everything here
// runs on the loop thread.
class Pending {
public:
    Pending(Executor ex, std::unique_ptr<HandlerBase> handler)
        : ex_(asio::prefer(std::move(ex), asio::execution::outstanding_work.tracked)),
          handler_(std::move(handler)) {}

    const Executor& executor() const { return ex_; }
    bool done() const { return done_; }
    void on_done(std::function<void()> fn) { cleanups_.push_back(std::move(fn)); }

    // Resumes the coroutine (posted to its executor) with `wake`. False when already completed.
    bool complete(int wake) {
        if (done_) return false;
        done_ = true;
        auto cleanups = std::move(cleanups_);
        cleanups_.clear();
        for (auto& fn : cleanups) fn();
        asio::post(ex_, [h = std::move(handler_), wake]() mutable { h->call(wake); });
        return true;
    }

private:
    Executor ex_;  // tracks work, so io_context::run() does not return while we wait
    std::unique_ptr<HandlerBase> handler_;
    std::vector<std::function<void()>> cleanups_;
    bool done_ = false;
};

using PendingPtr = std::shared_ptr<Pending>;
using Arm = std::function<void(const PendingPtr&)>;

// Asked on the loop thread when the coroutine is cancelled while suspended; completing the wait
// (normally with ABORTED) is up to it.
using OnCancel = std::function<void(const PendingPtr&)>;

// Suspends the calling coroutine; `arm` registers the pending wait with its wake sources, and a
// cancellation through the coroutine's slot calls `on_cancel`.
//
// Callers build `arm` as a named local: GCC 12 destroys a lambda temporary with owning captures
// twice when it is created inside a co_await expression.
Awaitable<int> suspend(Arm arm, OnCancel on_cancel) {
    return asio::async_initiate<const asio::use_awaitable_t<Executor>&, void(int)>(
        [](auto handler, Arm arm, OnCancel on_cancel) {
            auto ex = asio::get_associated_executor(handler);
            auto slot = asio::get_associated_cancellation_slot(handler);
            using H = decltype(handler);
            auto p = std::make_shared<Pending>(ex, std::make_unique<HandlerBox<H>>(std::move(handler)));
            if (slot.is_connected()) {
                // The stale handler left in the slot after another wake is harmless: it holds
                // weak references and the coroutine's next operation replaces it.
                slot.assign([w = std::weak_ptr<Pending>(p),
                             on_cancel = std::move(on_cancel)](asio::cancellation_type_t) {
                    if (auto p = w.lock(); p && !p->done()) on_cancel(p);
                });
            }
            arm(p);
        },
        asio::use_awaitable_t<Executor>{}, std::move(arm), std::move(on_cancel));
}

// The usual case: a cancellation ends the wait with ABORTED.
Awaitable<int> suspend(Arm arm) {
    return suspend(std::move(arm), [](const PendingPtr& p) { p->complete(ABORTED); });
}

void remove_waiter(std::deque<PendingPtr>& waiters, const Pending* p) {
    auto it = std::find_if(waiters.begin(), waiters.end(), [p](const PendingPtr& w) { return w.get() == p; });
    if (it != waiters.end()) waiters.erase(it);
}

// Queues the suspended waiter in `s->waiters`; it leaves the queue however it ends.
template <class S>
Arm queue_waiter(std::shared_ptr<S> s) {
    return [s](const PendingPtr& p) {
        s->waiters.push_back(p);
        p->on_done([w = std::weak_ptr<S>(s), raw = p.get()] {
            if (auto s = w.lock()) remove_waiter(s->waiters, raw);
        });
    };
}

// The jobs that coroutines of one loop have handed to other threads and not yet taken back, one
// count per execution context: a loop has settled only when its count is 0 and nothing is ready.
class JobsOut final : public asio::execution_context::service {
public:
    static inline asio::execution_context::id id;
    explicit JobsOut(asio::execution_context& owner) : asio::execution_context::service(owner) {}
    // Shared with the jobs themselves, which may finish after their loop is gone.
    const std::shared_ptr<std::atomic<std::size_t>> count = std::make_shared<std::atomic<std::size_t>>(0);

private:
    void shutdown() override {}
};

std::shared_ptr<std::atomic<std::size_t>> jobs_out_of(const Executor& ex) {
    return asio::use_service<JobsOut>(asio::query(ex, asio::execution::context)).count;
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// Loop conventions

std::size_t run_until_idle(asio::io_context& ctx) {
    std::size_t total = 0;
    for (;;) {
        ctx.restart();
        std::size_t n = ctx.poll();
        total += n;
        if (n == 0) return total;
    }
}

std::size_t jobs_out(asio::io_context& ctx) {
    return jobs_out_of(Executor(ctx.get_executor()))->load(std::memory_order_acquire);
}

bool is_cancellation(const std::exception& e) {
    auto* se = dynamic_cast<const boost::system::system_error*>(&e);
    return se != nullptr && se->code() == asio::error::operation_aborted;
}

bool is_cancellation(const std::exception_ptr& e) {
    if (!e) return false;
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return is_cancellation(ex);
    } catch (...) {
        return false;
    }
}

void throw_cancelled() { throw boost::system::system_error(asio::error::operation_aborted); }

void detail::drive(asio::io_context& ctx, const std::function<bool()>& done, double timeout_s) {
    const auto start = std::chrono::steady_clock::now();
    while (!done()) {
        if (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() > timeout_s) {
            throw std::runtime_error("run_sync: the coroutine did not finish within " +
                                     py::float_repr(timeout_s) + " s");
        }
        ctx.restart();
        if (ctx.run_for(std::chrono::milliseconds(5)) == 0 && !done()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
}

void detail::drive_jumping(asio::io_context& ctx, ManualClock& clock, const std::function<bool()>& done,
                           double timeout_s) {
    const auto start = std::chrono::steady_clock::now();
    while (!done()) {
        if (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() > timeout_s) {
            throw std::runtime_error("run_sync: the coroutine did not finish within " +
                                     py::float_repr(timeout_s) + " s");
        }
        const std::size_t out = jobs_out(ctx);
        ctx.restart();
        if (ctx.poll() == 0) {
            // Nothing ready: either work is on another thread, whose reply the clock waits for, or
            // the task sleeps on the clock.
            if (out == 0 && clock.pending() > 0) {
                clock.advance_to(*clock.next_deadline());
            } else {
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Clocks

void TimerHandle::cancel() {
    if (impl_) impl_->cancel();
}

Awaitable<void> Clock::sleep(double seconds) {
    // NaN counts as 0: a bad interval must not turn into "never".
    co_await sleep_until(monotonic() + (seconds > 0 ? seconds : 0.0));
}

Awaitable<void> Clock::sleep_until(double deadline) {
    Arm arm = [this, deadline](const PendingPtr& p) {
        TimerHandle timer = schedule(p->executor(), deadline, [p] { p->complete(WOKEN); });
        p->on_done([timer]() mutable { timer.cancel(); });
    };
    int wake = co_await suspend(std::move(arm));
    if (wake == ABORTED) throw_cancelled();
}

namespace {
class RealTimer final : public detail::TimerImpl {
public:
    explicit RealTimer(const Executor& ex) : timer(ex) {}
    void cancel() override { timer.cancel(); }
    asio::steady_timer timer;
};
}  // namespace

double RealClock::monotonic() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double RealClock::wall() const {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

TimerHandle RealClock::schedule(const Executor& ex, double deadline, std::function<void()> fn) {
    double delay = deadline - monotonic();
    if (!(delay > 0)) delay = 0;
    delay = std::min(delay, 1e9);  // ~31 years: "never" without overflowing the duration
    auto t = std::make_shared<RealTimer>(ex);
    t->timer.expires_after(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(delay)));
    t->timer.async_wait([t, fn = std::move(fn)](const boost::system::error_code& ec) {
        if (!ec) fn();
    });
    return TimerHandle(t);
}

Clock& default_clock() {
    static RealClock clock;
    return clock;
}

struct detail::ManualClockState {
    struct Entry {
        Executor ex;
        std::function<void()> fn;
    };
    using Key = std::pair<double, std::uint64_t>;  // deadline, scheduling order

    mutable std::mutex mutex;
    double now;
    double wall_offset;  // wall = now + wall_offset
    std::uint64_t seq = 0;
    std::map<Key, Entry> timers;

    // Posts every due timer in deadline order. Caller holds the mutex.
    void fire_due() {
        while (!timers.empty() && timers.begin()->first.first <= now) {
            auto node = timers.extract(timers.begin());
            asio::post(node.mapped().ex, std::move(node.mapped().fn));
        }
    }
};

namespace {
class ManualTimer final : public detail::TimerImpl {
public:
    ManualTimer(std::weak_ptr<detail::ManualClockState> state, detail::ManualClockState::Key key)
        : state_(std::move(state)), key_(key) {}
    void cancel() override {
        if (auto s = state_.lock()) {
            std::lock_guard lock(s->mutex);
            s->timers.erase(key_);
        }
    }

private:
    std::weak_ptr<detail::ManualClockState> state_;
    detail::ManualClockState::Key key_;
};
}  // namespace

ManualClock::ManualClock(double monotonic_start, double wall_start)
    : state_(std::make_shared<detail::ManualClockState>()) {
    state_->now = monotonic_start;
    state_->wall_offset = wall_start - monotonic_start;
}

ManualClock::~ManualClock() = default;

double ManualClock::monotonic() const {
    std::lock_guard lock(state_->mutex);
    return state_->now;
}

double ManualClock::wall() const {
    std::lock_guard lock(state_->mutex);
    return state_->now + state_->wall_offset;
}

TimerHandle ManualClock::schedule(const Executor& ex, double deadline, std::function<void()> fn) {
    std::lock_guard lock(state_->mutex);
    if (std::isnan(deadline)) deadline = state_->now;
    detail::ManualClockState::Key key{deadline, state_->seq++};
    state_->timers.emplace(key, detail::ManualClockState::Entry{ex, std::move(fn)});
    state_->fire_due();
    return TimerHandle(std::make_shared<ManualTimer>(state_, key));
}

void ManualClock::advance(double seconds) {
    if (!(seconds >= 0)) throw std::invalid_argument("ManualClock::advance: seconds must be >= 0");
    std::lock_guard lock(state_->mutex);
    state_->now += seconds;
    state_->fire_due();
}

void ManualClock::advance_to(double t) {
    std::lock_guard lock(state_->mutex);
    if (t > state_->now) state_->now = t;
    state_->fire_due();
}

void ManualClock::set_wall(double epoch_seconds) {
    std::lock_guard lock(state_->mutex);
    state_->wall_offset = epoch_seconds - state_->now;
}

void ManualClock::run_for(asio::io_context& ctx, double seconds) {
    if (!(seconds >= 0)) throw std::invalid_argument("ManualClock::run_for: seconds must be >= 0");
    const double target = monotonic() + seconds;
    run_until_idle(ctx);
    for (;;) {
        {
            std::lock_guard lock(state_->mutex);
            if (state_->timers.empty() || state_->timers.begin()->first.first > target) {
                state_->now = std::max(state_->now, target);
                break;
            }
            state_->now = std::max(state_->now, state_->timers.begin()->first.first);
            state_->fire_due();
        }
        run_until_idle(ctx);
    }
    run_until_idle(ctx);
}

std::size_t ManualClock::pending() const {
    std::lock_guard lock(state_->mutex);
    return state_->timers.size();
}

std::optional<double> ManualClock::next_deadline() const {
    std::lock_guard lock(state_->mutex);
    if (state_->timers.empty()) return std::nullopt;
    return state_->timers.begin()->first.first;
}

TimerHandle call_later(const Executor& ex, Clock& clock, double seconds, std::function<void()> fn) {
    return clock.schedule(ex, clock.monotonic() + (seconds > 0 ? seconds : 0.0), [fn = std::move(fn)] {
        try {
            fn();
        } catch (...) {
            app_log().exception("Exception in callback");
        }
    });
}

// ---------------------------------------------------------------------------------------------
// Event

struct Event::State {
    bool flag = false;
    std::deque<PendingPtr> waiters;
};

Event::Event() : state_(std::make_shared<State>()) {}

Event::~Event() {
    auto waiters = std::move(state_->waiters);
    for (auto& p : waiters) p->complete(ABORTED);
}

void Event::set() {
    if (state_->flag) return;
    state_->flag = true;
    auto waiters = std::move(state_->waiters);
    state_->waiters.clear();
    for (auto& p : waiters) p->complete(WOKEN);
}

void Event::clear() { state_->flag = false; }

bool Event::is_set() const { return state_->flag; }

void Event::set_threadsafe(const Executor& loop) {
    asio::post(loop, [w = std::weak_ptr<State>(state_)] {
        auto s = w.lock();
        if (!s || s->flag) return;
        s->flag = true;
        auto waiters = std::move(s->waiters);
        s->waiters.clear();
        for (auto& p : waiters) p->complete(WOKEN);
    });
}

Awaitable<void> Event::wait() {
    if (state_->flag) co_return;
    Arm arm = queue_waiter(state_);
    int wake = co_await suspend(std::move(arm));
    if (wake == ABORTED) throw_cancelled();
}

Awaitable<bool> Event::wait_for(Clock& clock, double seconds) {
    if (state_->flag) co_return true;
    Arm arm = [s = state_, &clock, seconds](const PendingPtr& p) {
        s->waiters.push_back(p);
        double deadline = clock.monotonic() + (seconds > 0 ? seconds : 0.0);
        TimerHandle timer = clock.schedule(p->executor(), deadline, [p] { p->complete(TIMED_OUT); });
        p->on_done([w = std::weak_ptr<State>(s), raw = p.get(), timer]() mutable {
            timer.cancel();
            if (auto s = w.lock()) remove_waiter(s->waiters, raw);
        });
    };
    int wake = co_await suspend(std::move(arm));
    if (wake == ABORTED) throw_cancelled();
    co_return wake == WOKEN;
}

// ---------------------------------------------------------------------------------------------
// AsyncLock

struct AsyncLock::State {
    bool locked = false;
    std::deque<PendingPtr> waiters;

    void release() {
        // Hand the lock to the first waiter still waiting; it stays locked meanwhile.
        while (!waiters.empty()) {
            PendingPtr p = std::move(waiters.front());
            waiters.pop_front();
            if (p->complete(WOKEN)) return;
        }
        locked = false;
    }
};

AsyncLock::Guard& AsyncLock::Guard::operator=(Guard&& other) noexcept {
    if (this != &other) {
        unlock();
        state_ = std::move(other.state_);
    }
    return *this;
}

void AsyncLock::Guard::unlock() {
    if (auto s = std::move(state_)) s->release();
}

AsyncLock::AsyncLock() : state_(std::make_shared<State>()) {}

AsyncLock::~AsyncLock() {
    auto waiters = std::move(state_->waiters);
    for (auto& p : waiters) p->complete(ABORTED);
}

Awaitable<AsyncLock::Guard> AsyncLock::lock() {
    if (!state_->locked && state_->waiters.empty()) {
        state_->locked = true;
        co_return Guard(state_);
    }
    Arm arm = queue_waiter(state_);
    int wake = co_await suspend(std::move(arm));
    if (wake == ABORTED) throw_cancelled();
    co_return Guard(state_);  // release() handed it to us
}

std::optional<AsyncLock::Guard> AsyncLock::try_lock() {
    if (state_->locked || !state_->waiters.empty()) return std::nullopt;
    state_->locked = true;
    return Guard(state_);
}

bool AsyncLock::locked() const { return state_->locked; }

// ---------------------------------------------------------------------------------------------
// Blocking work

namespace {

// Runs ctx until it has no work left. A handler that throws is a bug (jobs catch their own): it is
// logged as "<who>: unexpected exception" and the thread goes on serving.
void serve(asio::io_context& ctx, const std::string& who) {
    for (;;) {
        try {
            ctx.run();
            return;
        } catch (...) {
            app_log().exception("%s: unexpected exception", who);
        }
    }
}

}  // namespace

asio::io_context& blocking_pool() {
    struct Pool {
        asio::io_context ctx;
        asio::executor_work_guard<asio::io_context::executor_type> work{ctx.get_executor()};
    };
    // Never destroyed: its destructor would wait for threads that may be blocked at exit.
    static Pool* pool = [] {
        auto* p = new Pool;
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < std::min(32u, cores + 4); ++i)
            std::thread([p] {
                run_guarded_thread(app_log(), "worker", [p] { serve(p->ctx, "Worker pool"); });
            }).detach();
        return p;
    }();
    return pool->ctx;
}

namespace {
// One job handed to a worker. Whoever moves `stage` away from QUEUED owns `job` and `waiter`: the
// worker (RUNNING) or a cancellation on the loop (ABANDONED); the loser touches nothing else.
struct QueuedJob {
    enum Stage : int { QUEUED, RUNNING, ABANDONED };
    std::atomic<int> stage{QUEUED};
    std::function<void()> job;
    PendingPtr waiter;
    std::shared_ptr<std::atomic<std::size_t>> out;  // the home loop's count of jobs out

    bool claim(Stage to) {
        int expected = QUEUED;
        return stage.compare_exchange_strong(expected, to, std::memory_order_acq_rel);
    }
};
}  // namespace

Awaitable<void> detail::run_job(Executor worker, std::function<void()> job) {
    auto q = std::make_shared<QueuedJob>();
    q->job = std::move(job);
    Arm arm = [worker, q](const PendingPtr& p) {
        q->waiter = p;
        q->out = jobs_out_of(p->executor());
        q->out->fetch_add(1, std::memory_order_acq_rel);
        asio::post(worker, [q] {
            if (!q->claim(QueuedJob::RUNNING)) return;  // cancelled before its turn
            q->job();
            q->job = nullptr;  // release what it holds here, before the loop resumes
            PendingPtr p = std::move(q->waiter);
            Executor home = p->executor();
            asio::post(home, [p = std::move(p)] { p->complete(WOKEN); });
            // Only after the post: a loop that reads 0 finds the reply among its ready handlers.
            q->out->fetch_sub(1, std::memory_order_acq_rel);
        });
    };
    // A job still in the queue is dropped and the wait ends at once. A running one may use the
    // awaiting coroutine's locals: the cancellation then takes effect once it has returned.
    OnCancel on_cancel = [w = std::weak_ptr<QueuedJob>(q)](const PendingPtr& p) {
        auto q = w.lock();
        if (!q || !q->claim(QueuedJob::ABANDONED)) return;
        q->job = nullptr;
        q->waiter = nullptr;
        q->out->fetch_sub(1, std::memory_order_acq_rel);
        p->complete(ABORTED);
    };
    int wake = co_await suspend(std::move(arm), std::move(on_cancel));
    if (wake == ABORTED) throw_cancelled();
    asio::cancellation_state cs = co_await asio::this_coro::cancellation_state;
    if (cs.cancelled() != asio::cancellation_type::none) throw_cancelled();
}

struct Worker::State {
    std::string name;
    asio::io_context ctx{1};
    asio::executor_work_guard<asio::io_context::executor_type> work{ctx.get_executor()};
    std::thread thread;
    std::mutex mutex;
    std::condition_variable cv;
    bool ended = false;
    bool stopping = false;
};

Worker::Worker(std::string name) : state_(std::make_shared<State>()) {
    state_->name = std::move(name);
    state_->thread = std::thread([s = state_] {
        run_guarded_thread(app_log(), s->name, [&] { serve(s->ctx, "Worker " + s->name); });
        std::lock_guard lock(s->mutex);
        s->ended = true;
        s->cv.notify_all();
    });
}

Worker::~Worker() {
    stop(0.0);
    if (state_->thread.joinable()) {
        bool ended;
        {
            std::lock_guard lock(state_->mutex);
            ended = state_->ended;
        }
        if (ended) {
            state_->thread.join();
        } else {
            state_->thread.detach();  // still in a long call: it ends by itself, owning its state
        }
    }
}

const std::string& Worker::name() const { return state_->name; }

Executor Worker::executor() const { return state_->ctx.get_executor(); }

void Worker::check_running() const {
    std::lock_guard lock(state_->mutex);
    if (state_->stopping) throw std::logic_error("worker " + state_->name + " is stopped");
}

bool Worker::stop(double timeout_s) {
    std::unique_lock lock(state_->mutex);
    if (!state_->stopping) {
        state_->stopping = true;
        state_->work.reset();
    }
    state_->cv.wait_for(lock, std::chrono::duration<double>(std::max(0.0, timeout_s)),
                        [&] { return state_->ended; });
    return state_->ended;
}

// ---------------------------------------------------------------------------------------------
// Tasks

namespace detail {

struct TaskRecord {
    std::string name;
    asio::cancellation_signal signal;
    bool done = false;
    bool cancel_requested = false;
    Event finished;

    void cancel() {
        if (done) return;
        cancel_requested = true;
        signal.emit(asio::cancellation_type::terminal);
    }
};

struct GroupState {
    Executor ex;
    Clock* clock;
    std::uint64_t next_id = 0;
    std::map<std::uint64_t, std::shared_ptr<TaskRecord>> tasks;
    bool cancelled = false;
    Event idle;
};

}  // namespace detail

bool TaskHandle::done() const { return !rec_ || rec_->done; }

void TaskHandle::cancel() {
    if (rec_) rec_->cancel();
}

Awaitable<void> TaskHandle::wait() {
    if (!rec_ || rec_->done) co_return;
    auto rec = rec_;  // keeps the event alive while we wait on it
    co_await rec->finished.wait();
}

TaskGroup::TaskGroup(Executor ex, Clock& clock) : state_(std::make_shared<detail::GroupState>()) {
    state_->ex = std::move(ex);
    state_->clock = &clock;
    state_->idle.set();
}

TaskGroup::~TaskGroup() { cancel(); }

namespace {
// Starts `task` on the loop's next turn, so the spawner goes on first (as with asyncio's
// create_task); a task cancelled before then never runs its body.
Awaitable<void> start_later(Awaitable<void> task) {
    co_await asio::post(asio::use_awaitable_t<Executor>{});
    asio::cancellation_state cs = co_await asio::this_coro::cancellation_state;
    if (cs.cancelled() != asio::cancellation_type::none) throw_cancelled();
    co_await std::move(task);
}
}  // namespace

TaskHandle TaskGroup::spawn(Awaitable<void> task, std::string name) {
    auto rec = std::make_shared<detail::TaskRecord>();
    rec->name = std::move(name);
    if (state_->cancelled) {
        // Ended before it began: the coroutine frame is freed unstarted.
        rec->done = true;
        rec->finished.set();
        return TaskHandle(rec);
    }
    const std::uint64_t id = state_->next_id++;
    state_->tasks.emplace(id, rec);
    state_->idle.clear();
    auto state = state_;
    asio::co_spawn(state->ex, start_later(std::move(task)),
                   asio::bind_cancellation_slot(rec->signal.slot(), [state, rec, id](std::exception_ptr e) {
                       rec->done = true;  // a late cancel() must not reach the ended coroutine
                       if (e && !(is_cancellation(e) && (state->cancelled || rec->cancel_requested))) {
                           try {
                               std::rethrow_exception(e);
                           } catch (...) {
                               app_log().exception("Task %s failed", rec->name);
                           }
                       }
                       // Forget the task only once its coroutine has unwound: the cancellation
                       // signal must outlive the coroutine's use of it.
                       asio::post(state->ex, [state, rec, id] {
                           rec->finished.set();
                           state->tasks.erase(id);
                           if (state->tasks.empty()) state->idle.set();
                       });
                   }));
    return TaskHandle(rec);
}

void TaskGroup::cancel() {
    state_->cancelled = true;
    // Copy: a cancellation may complete synchronously and change the map.
    auto tasks = state_->tasks;
    for (auto& [id, rec] : tasks) rec->cancel();
}

bool TaskGroup::cancelled() const { return state_->cancelled; }

std::size_t TaskGroup::size() const { return state_->tasks.size(); }

const Executor& TaskGroup::executor() const { return state_->ex; }

Awaitable<void> TaskGroup::join() {
    auto state = state_;
    while (!state->tasks.empty()) co_await state->idle.wait();
}

Awaitable<bool> TaskGroup::join(double timeout_s) {
    auto state = state_;
    const double deadline = state->clock->monotonic() + (timeout_s > 0 ? timeout_s : 0.0);
    while (!state->tasks.empty()) {
        double left = deadline - state->clock->monotonic();
        if (left <= 0) co_return false;
        if (!co_await state->idle.wait_for(*state->clock, left)) co_return state->tasks.empty();
    }
    co_return true;
}

}  // namespace ostrel
