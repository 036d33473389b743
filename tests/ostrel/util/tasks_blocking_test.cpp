/*
 * Checks how jobs that block are moved off the loop thread, to the shared pool or to a Worker, and
 * how a TaskGroup starts, cancels, logs and joins coroutines. The test's own thread runs the loop,
 * so between calls such as run_sync, idle or run_for no coroutine advances. Sleeps and join limits
 * count on the fixture's clock, which the tests move by hand; jobs run on real threads, so waits
 * for them poll against a real-time deadline. Most of the cancellation tests also hold a log
 * capture, because a cancelled task must end without an error record.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "loop_fixture.hpp"
#include "ostrel/util/async.hpp"
#include "ostrel/util/log.hpp"

namespace ostrel {
namespace {

using testing::LoopTest;

std::string current_thread_name() {
    // Linux allows a thread name 15 characters and its terminator, so 16 bytes hold any name.
    char buf[16] = {};
    pthread_getname_np(pthread_self(), buf, sizeof buf);
    return buf;
}

// ---- run_blocking and Worker

TEST_F(LoopTest, RunBlockingReturnsOnTheLoopThread) {
    // run_sync drives ctx on the calling thread, which makes the test's thread the loop thread.
    const auto loop_thread = std::this_thread::get_id();
    struct Seen {
        std::thread::id job, after;
        int value = 0;
    };
    Seen seen = run_sync(ctx, co_invoke([&]() -> Awaitable<Seen> {
                             Seen s;
                             // The job writes to the coroutine's own frame from a pool thread;
                             // that is no race, since the coroutine stays suspended until the job
                             // has returned.
                             s.value = co_await run_blocking([&] {
                                 s.job = std::this_thread::get_id();
                                 return 42;
                             });
                             s.after = std::this_thread::get_id();
                             co_return s;
                         }));
    EXPECT_EQ(seen.value, 42);
    EXPECT_NE(seen.job, loop_thread);
    EXPECT_EQ(seen.after, loop_thread);
}

TEST_F(LoopTest, RunBlockingRethrowsTheJobsException) {
    Worker worker("rcon");
    // The coroutine reaches worker through this closure rather than a copy of it, so the closure
    // has a name and outlives both calls. on_worker is a parameter and lives in the coroutine's
    // frame.
    auto failing = [&](bool on_worker) -> Awaitable<void> {
        auto job = [] { throw std::out_of_range("no such player"); };
        if (on_worker) {
            co_await worker.run(job);
        } else {
            co_await run_blocking(job);
        }
    };
    for (bool on_worker : {false, true}) {
        SCOPED_TRACE(on_worker ? "worker" : "pool");
        try {
            run_sync(ctx, failing(on_worker));
            ADD_FAILURE() << "no exception";
        } catch (const std::out_of_range& e) {
            EXPECT_STREQ(e.what(), "no such player");
        }
    }
}

// A job handed to the pool that throws is a bug somewhere; it must not end the process: it is
// logged and the pool's threads go on serving.
TEST_F(LoopTest, AJobThatThrowsOnThePoolIsLoggedAndThePoolGoesOn) {
    log::Capture cap;
    // hardware_concurrency may return 0 for unknown, which counts as 1 here. With 8 cores this
    // gives min(32, 12) + 1 = 13 jobs, with 64 cores min(32, 68) + 1 = 33. If each throw cost the
    // pool a thread, none would be left for the job that returns 7.
    const std::size_t failing = std::min(32u, std::max(1u, std::thread::hardware_concurrency()) + 4) + 1;
    for (std::size_t i = 0; i < failing; ++i)  // more than the pool has threads
        boost::asio::post(blocking_pool(), [] { throw std::logic_error("a bug"); });
    auto seven = []() -> Awaitable<int> { co_return co_await run_blocking([] { return 7; }); };
    EXPECT_EQ(run_sync(ctx, seven()), 7);
    auto logged = [&] { return cap.messages(log::Level::ERROR).size(); };
    // The 7 can come back while other pool threads are still logging, so the count is polled. The
    // deadline turns a missing record into a failed comparison instead of a hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (logged() < failing && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(cap.messages(log::Level::ERROR),
              std::vector<std::string>(failing, "Worker pool: unexpected exception"));
}

TEST_F(LoopTest, WorkerRunsJobsInOrderOnItsNamedThread) {
    Worker worker("rcon");
    std::vector<int> order;
    std::vector<std::string> names;
    auto one = [&](int i) -> Awaitable<void> {
        // i is copied into the job, while order and names are shared by reference and read by the
        // test only after join has seen all the tasks end.
        co_await worker.run([&, i] {
            order.push_back(i);  // one thread: no race
            names.push_back(current_thread_name());
        });
    };
    // The tasks are spawned from outside the loop and first run inside run_sync, so the order 0 to
    // 4 needs both the group to start them as spawned and the worker to take its jobs first in,
    // first out.
    TaskGroup tasks(ctx.get_executor(), clock);
    for (int i = 0; i < 5; ++i) tasks.spawn(one(i));
    run_sync(ctx, tasks.join());
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(names, std::vector<std::string>(5, "rcon"));
    EXPECT_TRUE(worker.stop(10.0));
    // The result is discarded, not awaited: a stopped worker has to throw from the call to run
    // itself.
    EXPECT_THROW((void)worker.run([] {}), std::logic_error);
}

TEST_F(LoopTest, ACancelledTaskEndsWhenItsBlockingCallReturns) {
    // The job reads the task's locals, so the task must not unwind before the job is done.
    log::Capture cap;
    Worker worker("rcon");
    std::promise<void> release;
    // Keeps the job blocked on the worker thread until the test sets the promise, so that the
    // cancellation is sure to arrive in the middle of the call.
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> job_started{false};
    bool after_job = false;
    TaskGroup tasks(ctx.get_executor(), clock);
    tasks.spawn(co_invoke([&]() -> Awaitable<void> {
                    std::string local = "list";
                    std::string reply = co_await worker.run([&] {
                        job_started = true;
                        released.wait();
                        return local + " ok";
                    });
                    after_job = true;  // not reached: the cancellation wins over the result
                }),
                "rcon-call");
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The loop has to be run for the task to reach worker.run, and the worker thread then needs
    // time to take the job, hence both steps in each round.
    while (!job_started && std::chrono::steady_clock::now() < deadline) {
        run_until_idle(ctx);
        std::this_thread::yield();
    }
    ASSERT_TRUE(job_started);
    tasks.cancel();
    idle();
    EXPECT_EQ(tasks.size(), 1u);  // still inside its blocking call
    release.set_value();
    // The 1.0 is join's limit on the group's clock; the 10.0 is run_sync's own limit, past which
    // it throws.
    EXPECT_TRUE(run_sync(ctx, tasks.join(1.0), 10.0));
    EXPECT_FALSE(after_job);
    EXPECT_TRUE(cap.messages(log::Level::ERROR).empty());
}

TEST_F(LoopTest, ACancelledTaskWhoseJobIsStillQueuedEndsAtOnceAndTheJobNeverRuns) {
    log::Capture cap;
    Worker worker("rcon");
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> slow_started{false};
    std::atomic<bool> queued_ran{false};
    bool slow_after = false;
    bool queued_after = false;
    TaskGroup tasks(ctx.get_executor(), clock);
    tasks.spawn(co_invoke([&]() -> Awaitable<void> {
                    co_await worker.run([&] {
                        slow_started = true;
                        released.wait();
                    });
                    slow_after = true;
                }),
                "slow");
    // Spawned second, so its job lines up behind the slow one on the worker's single thread.
    tasks.spawn(co_invoke([&]() -> Awaitable<void> {
                    co_await worker.run([&] { queued_ran = true; });
                    queued_after = true;
                }),
                "queued");
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The flag is read only between rounds, so at least one run_until_idle has finished when the
    // loop ends. By then both tasks have handed over their jobs, and the cancellation finds one
    // running and one queued.
    while (!slow_started && std::chrono::steady_clock::now() < deadline) {
        run_until_idle(ctx);
        std::this_thread::yield();
    }
    ASSERT_TRUE(slow_started);
    tasks.cancel();
    idle();
    EXPECT_EQ(tasks.size(), 1u);  // the queued one ended without waiting for the slow job
    release.set_value();
    EXPECT_TRUE(run_sync(ctx, tasks.join(1.0), 10.0));
    // One more job: once it ran, the worker has passed the dropped one in its queue.
    run_sync(ctx, worker.run([] {}));
    EXPECT_FALSE(queued_ran);
    EXPECT_FALSE(slow_after);
    EXPECT_FALSE(queued_after);
    EXPECT_TRUE(cap.messages(log::Level::ERROR).empty());
}

// ---- TaskGroup

TEST_F(LoopTest, CancelEndsSleepingAndWaitingTasksPromptlyWithoutLogging) {
    log::Capture cap;
    TaskGroup tasks(ctx.get_executor(), clock);
    Event never;
    AsyncLock lock;
    // The guard is kept to the end of the test, so the "lock" task can only wait.
    auto held = lock.try_lock();
    tasks.spawn(clock.sleep(3600), "sleep");
    tasks.spawn(never.wait(), "wait");
    tasks.spawn(co_invoke([&]() -> Awaitable<void> { (void)co_await never.wait_for(clock, 3600); }), "timed");
    tasks.spawn(co_invoke([&]() -> Awaitable<void> { auto g = co_await lock.lock(); }), "lock");
    idle();
    EXPECT_EQ(tasks.size(), 4u);
    tasks.cancel();
    idle();  // no clock movement needed
    EXPECT_EQ(tasks.size(), 0u);
    // A cancelled sleep or timed wait must also take its entry off the clock; one left behind
    // would stay pending until 3600 s.
    EXPECT_EQ(clock.pending(), 0u);
    EXPECT_TRUE(cap.messages(log::Level::ERROR).empty());
    // Joining a group that is already empty returns true with no movement of the clock.
    auto joined = start(co_invoke([&]() -> Awaitable<void> { EXPECT_TRUE(co_await tasks.join(1.0)); }));
    idle();
    EXPECT_TRUE(joined->done);
}

TEST_F(LoopTest, ATasksExceptionIsLoggedAndTheOthersGoOn) {
    log::Capture cap;
    TaskGroup tasks(ctx.get_executor(), clock);
    bool other_ran = false;
    // This task fails at 1 s and the other finishes at 2 s, so other_ran shows that the failure
    // did not cancel its neighbour.
    tasks.spawn(co_invoke([&]() -> Awaitable<void> {
                    co_await clock.sleep(1.0);
                    throw std::runtime_error("status loop broke");
                }),
                "status");
    tasks.spawn(co_invoke([&]() -> Awaitable<void> {
                    co_await clock.sleep(2.0);
                    other_ran = true;
                }),
                "jobs");
    clock.run_for(ctx, 3.0);
    EXPECT_TRUE(other_ran);
    ASSERT_TRUE(cap.contains(log::Level::ERROR, "Task status failed"));
    bool has_text = false;
    // The message carries only the task's name; the exception's own text is in the record's
    // exc_text.
    for (const auto& r : cap.records()) has_text |= r.exc_text.find("status loop broke") != std::string::npos;
    EXPECT_TRUE(has_text);
    EXPECT_EQ(tasks.size(), 0u);
}

TEST_F(LoopTest, JoinTimesOutOnTheGroupsClock) {
    TaskGroup tasks(ctx.get_executor(), clock);
    tasks.spawn(clock.sleep(10.0), "slow");
    // Empty means that join is still waiting, false that it timed out, true that the tasks ended.
    std::optional<bool> joined;
    start(co_invoke([&]() -> Awaitable<void> { joined = co_await tasks.join(2.0); }));
    clock.run_for(ctx, 1.9);
    EXPECT_FALSE(joined.has_value());
    clock.run_for(ctx, 0.1);
    ASSERT_TRUE(joined.has_value());
    EXPECT_FALSE(*joined);

    // A join that timed out leaves the task running. The clock stands at 2 s, so 8 s more bring
    // the sleep to its end, far short of the new 60 s limit.
    joined.reset();
    start(co_invoke([&]() -> Awaitable<void> { joined = co_await tasks.join(60.0); }));
    clock.run_for(ctx, 8.0);  // the task ends at 10 s
    ASSERT_TRUE(joined.has_value());
    EXPECT_TRUE(*joined);
}

TEST_F(LoopTest, OneTaskCancelledAloneAndLateSpawnsStartCancelled) {
    log::Capture cap;
    TaskGroup tasks(ctx.get_executor(), clock);
    bool b_done = false;
    TaskHandle a = tasks.spawn(clock.sleep(5.0), "a");
    tasks.spawn(co_invoke([&]() -> Awaitable<void> {
                    co_await clock.sleep(1.0);
                    b_done = true;
                }),
                "b");
    idle();
    // Cancelling through the handle ends this one task; the group is not marked cancelled and "b"
    // still finishes at 1 s.
    a.cancel();
    idle();
    EXPECT_TRUE(a.done());
    EXPECT_FALSE(tasks.cancelled());
    step(1.0);
    EXPECT_TRUE(b_done);

    // Cancelling the group is lasting: a later spawn still returns a handle, but its task ends
    // without getting past its first wait.
    tasks.cancel();
    bool late_ran = false;
    TaskHandle late = tasks.spawn(co_invoke([&]() -> Awaitable<void> {
                                      co_await clock.sleep(0);
                                      late_ran = true;
                                  }),
                                  "late");
    idle();
    EXPECT_TRUE(late.done());
    EXPECT_FALSE(late_ran);
    EXPECT_TRUE(cap.messages(log::Level::ERROR).empty());
}

TEST_F(LoopTest, TheSpawnerGoesOnBeforeItsTasksRun) {
    TaskGroup tasks(ctx.get_executor(), clock);
    std::vector<std::string> trace;
    // name is taken by value because the body runs after spawn has returned; a reference would
    // point to a temporary string already gone.
    auto step_of = [&](std::string name) -> Awaitable<void> {
        trace.push_back(name);
        co_return;
    };
    run_sync(ctx, co_invoke([&]() -> Awaitable<void> {
                 tasks.spawn(step_of("a"), "a");
                 trace.push_back("spawned a");
                 tasks.spawn(step_of("b"), "b");
                 trace.push_back("spawned b");
                 co_await tasks.join();
             }));
    EXPECT_EQ(trace, (std::vector<std::string>{"spawned a", "spawned b", "a", "b"}));
}

TEST_F(LoopTest, ATaskCancelledBeforeItsFirstStepNeverRuns) {
    // The first step is no cancellable wait: nothing would stop it once it began.
    log::Capture cap;
    Worker worker("rcon");
    std::atomic<int> jobs{0};
    int bodies = 0;
    auto body = [&]() -> Awaitable<void> {
        // Counted ahead of the first co_await, so even a body that was stopped at its first wait
        // would show up.
        ++bodies;
        co_await worker.run([&] { ++jobs; });
    };
    struct Case {
        const char* name;
        bool group_cancel_first;  // spawned after TaskGroup::cancel(), else TaskHandle::cancel() right after
                                  // spawn
    };
    for (const Case& c : {Case{"late spawn", true}, Case{"handle cancel", false}}) {
        SCOPED_TRACE(c.name);
        TaskGroup tasks(ctx.get_executor(), clock);
        TaskHandle h;
        // Spawn and cancel happen in one step of this coroutine, with no co_await between them, so
        // the loop gets no chance to start the task first. The wait must still return although the
        // body never runs.
        run_sync(ctx, co_invoke([&]() -> Awaitable<void> {
                     if (c.group_cancel_first) tasks.cancel();
                     h = tasks.spawn(body(), "late");
                     if (!c.group_cancel_first) h.cancel();
                     co_await h.wait();
                 }));
        EXPECT_TRUE(h.done());
        EXPECT_EQ(tasks.size(), 0u);
    }
    // Jobs run in order, so once this empty one is done, any job queued by mistake would already
    // have been counted.
    run_sync(ctx, worker.run([] {}));  // the worker's queue is through
    EXPECT_EQ(bodies, 0);
    EXPECT_EQ(jobs, 0);
    EXPECT_TRUE(cap.messages(log::Level::ERROR).empty());
}

TEST_F(LoopTest, ACancelledTaskCanStillAwaitItsCleanUp) {
    TaskGroup tasks(ctx.get_executor(), clock);
    std::vector<std::string> trace;
    tasks.spawn(co_invoke([&]() -> Awaitable<void> {
                    try {
                        co_await clock.sleep(3600);
                    } catch (const std::exception& e) {
                        trace.push_back(is_cancellation(e) ? "cancelled" : "other");
                    }
                    // Without the reset every co_await from here on throws the cancellation.
                    co_await boost::asio::this_coro::reset_cancellation_state();
                    co_await clock.sleep(1.0);
                    trace.push_back("saved");
                }),
                "jobs");
    idle();
    tasks.cancel();
    // The clean-up's sleep begins only once the cancellation is delivered, so run_for has to
    // deliver it before moving the time for "saved" to fall within this 1 s.
    clock.run_for(ctx, 1.0);
    EXPECT_EQ(trace, (std::vector<std::string>{"cancelled", "saved"}));
    EXPECT_EQ(tasks.size(), 0u);
}

TEST_F(LoopTest, TaskHandleWaitReturnsWhenTheTaskEnds) {
    TaskGroup tasks(ctx.get_executor(), clock);
    TaskHandle h = tasks.spawn(clock.sleep(2.0), "t");
    bool waited = false;
    start(co_invoke([&]() -> Awaitable<void> {
        co_await h.wait();
        waited = true;
    }));
    idle();  // the sleep's deadline counts from when the task first runs
    step(1.0);
    EXPECT_FALSE(waited);
    step(1.0);
    EXPECT_TRUE(waited);
    // A handle that was never given a task counts as done.
    EXPECT_TRUE(TaskHandle().done());
}

TEST(RunSync, GivesUpOnACoroutineThatNeverEnds) {
    boost::asio::io_context ctx;
    Event never;
    // No fixture clock is involved: the 0.05 limit belongs to run_sync, which throws instead of
    // waiting on an event that is never set.
    EXPECT_THROW(run_sync(ctx, never.wait(), 0.05), std::runtime_error);
}

}  // namespace
}  // namespace ostrel
