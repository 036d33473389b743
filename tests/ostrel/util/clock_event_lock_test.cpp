/*
 * Checks sleeps, delayed callbacks, events and the lock, mostly on a clock that moves only when a
 * test moves it. The usual course is to start() a coroutine, call idle() so that it reaches its
 * wait, then advance time with step() or clock.run_for() and look at the locals it has written.
 * Leaving out the first idle() would move time before the coroutine had begun to wait. The
 * RealClock test alone spends real time, so its bounds are loose.
 */
#include <gtest/gtest.h>

#include <chrono>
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

// ---- ManualClock and sleep

TEST_F(LoopTest, SleepWakesExactlyAtItsDeadline) {
    bool woke = false;
    start(co_invoke([&]() -> Awaitable<void> {
        co_await clock.sleep(2.0);
        woke = true;
    }));
    idle();
    EXPECT_EQ(clock.pending(), 1u);
    step(1.9);
    EXPECT_FALSE(woke);
    // The two steps add up to 2.0, so a sleeper is due when the clock reaches its deadline, not
    // only once it is past.
    step(0.1);
    EXPECT_TRUE(woke);
    EXPECT_EQ(clock.pending(), 0u);
}

TEST_F(LoopTest, SleepersWakeInDeadlineOrderTiesInScheduleOrder) {
    std::vector<std::string> order;
    // The name and the time are parameters, so each coroutine keeps its own copy; `order` is
    // reached through the lambda object, which therefore has to outlive the sleepers.
    auto sleeper = [&](std::string name, double s) -> Awaitable<void> {
        co_await clock.sleep(s);
        order.push_back(name);
    };
    for (auto [name, s] : std::vector<std::pair<std::string, double>>{
             {"c", 3.0}, {"a", 1.0}, {"b1", 2.0}, {"b2", 2.0}, {"late", 9.0}}) {
        start(sleeper(name, s));
    }
    idle();
    step(5.0);  // one jump over several deadlines
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b1", "b2", "c"}));
    // "late" is due at 9.0 and the clock stands at 5.0, so 4.0 remain.
    EXPECT_EQ(clock.next_deadline(), clock.monotonic() + 4.0);
}

TEST_F(LoopTest, ZeroOrNegativeSleepOnlyYields) {
    int steps = 0;
    for (double s : {0.0, -1.0}) {
        // `s` is captured by value because the loop variable is gone by the time idle() runs.
        start(co_invoke([&, s]() -> Awaitable<void> {
            co_await clock.sleep(s);
            ++steps;
        }));
    }
    // No step() follows: both coroutines finish although the clock has not moved.
    idle();
    EXPECT_EQ(steps, 2);
}

TEST_F(LoopTest, RunForStepsThroughEveryDeadline) {
    int ticks = 0;
    auto run = start(co_invoke([&]() -> Awaitable<void> {
        for (;;) {
            co_await clock.sleep(0.5);
            ++ticks;
        }
    }));
    double t0 = clock.monotonic();
    double w0 = clock.wall();
    // Each sleep is set only after the one before has woken, so the clock must stop at every
    // deadline on the way. That gives 10.0 / 0.5 = 20 ticks, the one due exactly at the end
    // included; one jump of 10.0 would wake the loop just once.
    clock.run_for(ctx, 10.0);
    EXPECT_EQ(ticks, 20);
    EXPECT_DOUBLE_EQ(clock.monotonic(), t0 + 10.0);
    EXPECT_DOUBLE_EQ(clock.wall(), w0 + 10.0);
    EXPECT_FALSE(run->done);
}

TEST_F(LoopTest, WallClockJumpsAloneAndBadAdvanceIsRefused) {
    double t0 = clock.monotonic();
    clock.set_wall(100.0);
    EXPECT_DOUBLE_EQ(clock.wall(), 100.0);
    EXPECT_DOUBLE_EQ(clock.monotonic(), t0);
    // A negative step throws, while advance_to() with a time already past is quietly ignored.
    EXPECT_THROW(clock.advance(-1.0), std::invalid_argument);
    clock.advance_to(t0 - 5.0);  // never backwards
    EXPECT_DOUBLE_EQ(clock.monotonic(), t0);
}

TEST(RealClock, SleepAndTimedWaitUseRealTime) {
    boost::asio::io_context ctx;
    // The cast is unchecked and holds only while default_clock() returns a RealClock.
    RealClock& clock = static_cast<RealClock&>(default_clock());
    EXPECT_NEAR(clock.wall(),
                std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count(),
                5.0);
    double slept = run_sync(ctx, co_invoke([&]() -> Awaitable<double> {
                                double t0 = clock.monotonic();
                                co_await clock.sleep(0.05);
                                co_return clock.monotonic() - t0;
                            }));
    EXPECT_GE(slept, 0.049);
    EXPECT_LT(slept, 5.0);  // generous: a loaded 2-core machine

    Event ev;
    bool set = run_sync(ctx, ev.wait_for(clock, 0.02));
    EXPECT_FALSE(set);

    // Cancelling a real sleep ends it at once and leaves no timer keeping the loop busy.
    TaskGroup tasks(ctx.get_executor(), clock);
    tasks.spawn(clock.sleep(3600), "sleeper");
    // Lets the sleeper reach its timer first, so that the cancel meets a sleep under way and not a
    // task yet to start.
    run_until_idle(ctx);
    tasks.cancel();
    double t0 = clock.monotonic();
    EXPECT_TRUE(run_sync(ctx, tasks.join(5.0), 10.0));
    EXPECT_LT(clock.monotonic() - t0, 5.0);
    // An io_context that has run out of work is stopped, and run_for() would then return 0
    // whatever was queued. Only after restart() does the zero below prove that no timer is left.
    ctx.restart();
    EXPECT_EQ(ctx.run_for(std::chrono::milliseconds(1)), 0u);  // nothing left to run
}

// ---- call_later

TEST_F(LoopTest, CallLaterFiresOnceUnlessCancelled) {
    int fired = 0, cancelled = 0;
    // The returned handle is dropped at once, and the callback still fires: letting go of a handle
    // does not cancel it.
    call_later(ctx.get_executor(), clock, 1.0, [&] { ++fired; });
    TimerHandle h = call_later(ctx.get_executor(), clock, 1.0, [&] { ++cancelled; });
    step(0.5);
    h.cancel();
    step(5.0);
    h.cancel();  // after the deadline: still harmless
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(cancelled, 0);
    EXPECT_EQ(clock.pending(), 0u);
}

TEST_F(LoopTest, CallLaterLogsAnExceptionInsteadOfBreakingTheLoop) {
    log::Capture cap;
    bool after = false;
    call_later(ctx.get_executor(), clock, 1.0, [] { throw std::runtime_error("bad callback"); });
    // Due at the same moment but scheduled second, so it runs after the throwing callback and
    // shows that the loop carried on.
    call_later(ctx.get_executor(), clock, 1.0, [&] { after = true; });
    EXPECT_NO_THROW(step(1.0));
    EXPECT_TRUE(after);
    // ASSERT rather than EXPECT, because back() below needs at least one record.
    ASSERT_TRUE(cap.contains(log::Level::ERROR, "Exception in callback"));
    EXPECT_NE(cap.records().back().exc_text.find("bad callback"), std::string::npos);
}

// ---- Event

TEST_F(LoopTest, EventSetWakesEveryWaiterAndStaysSet) {
    Event ev;
    int woke = 0;
    for (int i = 0; i < 3; ++i) {
        start(co_invoke([&]() -> Awaitable<void> {
            co_await ev.wait();
            ++woke;
        }));
    }
    idle();
    EXPECT_EQ(woke, 0);
    ev.set();
    EXPECT_EQ(woke, 0);  // resumed by the loop, not inside set()
    ev.clear();          // a waiter already woken still returns
    idle();
    EXPECT_EQ(woke, 3);

    // The event was cleared above, so it has to be set again before a wait can return at once.
    ev.set();
    auto r = start(ev.wait());
    idle();
    EXPECT_TRUE(r->done);  // already set: no wait
}

TEST_F(LoopTest, EventTimedWait) {
    struct Case {
        const char* name;
        double set_after;  // < 0: never set
        double timeout;
        bool expected;
        // Counted from the start of the wait: the earlier of set_after and timeout, so a set at
        // 4.0 with a time-out of 3.0 returns at 3.0.
        double returns_after;
    };
    for (const Case& c :
         {Case{"set in time", 1.0, 3.0, true, 1.0}, Case{"times out", -1, 3.0, false, 3.0},
          Case{"set after the time-out", 4.0, 3.0, false, 3.0}, Case{"zero time-out", -1, 0.0, false, 0.0}}) {
        SCOPED_TRACE(c.name);
        Event ev;
        std::optional<bool> result;
        double t0 = clock.monotonic();
        double returned_at = -1;
        start(co_invoke([&]() -> Awaitable<void> {
            result = co_await ev.wait_for(clock, c.timeout);
            returned_at = clock.monotonic();
        }));
        if (c.set_after >= 0) {
            // The callback refers to this round's `ev`. In the case set at 4.0 it is still pending
            // when the wait ends at 3.0, so the run_for() below must let it fire before `ev` goes
            // out of scope.
            call_later(ctx.get_executor(), clock, c.set_after, [&] { ev.set(); });
        }
        idle();
        // Fifty steps make 5 s, beyond the longest expected wait of 3 s, so a wait that never ends
        // fails the test instead of hanging it.
        for (int i = 0; i < 50 && !result; ++i) step(0.1);
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(*result, c.expected);
        EXPECT_NEAR(returned_at - t0, c.returns_after, 1e-9);
        clock.run_for(ctx, 5.0);         // let the other timer go
        EXPECT_EQ(clock.pending(), 0u);  // a settled wait leaves no timer behind
    }
}

TEST_F(LoopTest, EventSetThreadsafeFromAnotherThread) {
    Event ev;
    bool woke = false;
    auto run = start(co_invoke([&]() -> Awaitable<void> {
        co_await ev.wait();
        woke = true;
    }));
    idle();
    // join() returns only after set_threadsafe() has, so the wake-up is already queued on the loop
    // when idle() runs.
    std::thread([&] { ev.set_threadsafe(ctx.get_executor()); }).join();
    idle();
    EXPECT_TRUE(woke);
    EXPECT_TRUE(ev.is_set());
}

TEST_F(LoopTest, DestroyingAnEventCancelsItsWaiters) {
    auto ev = std::make_unique<Event>();
    auto run = start(ev->wait());
    idle();
    // The waiter is still suspended inside wait() here. It must end with a cancellation error, as
    // nobody could set the event any more.
    ev.reset();
    idle();
    ASSERT_TRUE(run->done);
    EXPECT_TRUE(is_cancellation(run->error));
}

// ---- AsyncLock

TEST_F(LoopTest, LockIsExclusiveAndFairUnderInterleaving) {
    AsyncLock lock;
    std::vector<std::string> trace;
    int inside = 0, max_inside = 0;
    auto worker = [&](std::string name, double hold) -> Awaitable<void> {
        // The guard lives until the coroutine ends, so the "-" entry and the decrement both happen
        // while the lock is still held.
        auto guard = co_await lock.lock();
        ++inside;
        max_inside = std::max(max_inside, inside);
        trace.push_back("+" + name);
        co_await clock.sleep(hold);  // others run and queue meanwhile
        trace.push_back("-" + name);
        --inside;
    };
    // Each starts at a different time, and asks while the lock is held.
    start(worker("a", 1.0));
    idle();
    // The idle() between the starts fixes the queue as b, then c. a holds from 0 to 1.0, b to 1.1
    // and c to 1.6, all well within the 10 s run below.
    start(worker("b", 0.1));
    idle();
    start(worker("c", 0.5));
    idle();
    EXPECT_TRUE(lock.locked());
    EXPECT_FALSE(lock.try_lock().has_value());
    clock.run_for(ctx, 10.0);
    EXPECT_EQ(trace, (std::vector<std::string>{"+a", "-a", "+b", "-b", "+c", "-c"}));
    EXPECT_EQ(max_inside, 1);
    EXPECT_FALSE(lock.locked());
    EXPECT_TRUE(lock.try_lock().has_value());  // the guard goes out of scope at once
    EXPECT_FALSE(lock.locked());
}

TEST_F(LoopTest, UnlockHandsTheLockToTheFirstWaiterSoNobodyOvertakes) {
    AsyncLock lock;
    auto held = lock.try_lock();
    ASSERT_TRUE(held);
    bool b_got = false;
    auto b = start(co_invoke([&]() -> Awaitable<void> {
        auto g = co_await lock.lock();
        b_got = true;
    }));
    idle();
    held->unlock();
    EXPECT_TRUE(lock.locked());  // reserved for b before b even runs
    EXPECT_FALSE(lock.try_lock().has_value());
    idle();
    EXPECT_TRUE(b_got);
    // b's guard went with its coroutine, which frees the lock without an explicit unlock().
    EXPECT_FALSE(lock.locked());
}

TEST_F(LoopTest, ACancelledLockWaiterLeavesTheQueue) {
    AsyncLock lock;
    TaskGroup tasks(ctx.get_executor(), clock);
    auto held = lock.try_lock();
    std::vector<std::string> got;
    auto taker = [&](std::string name) -> Awaitable<void> {
        auto g = co_await lock.lock();
        got.push_back(name);
    };
    TaskHandle b = tasks.spawn(taker("b"), "b");
    tasks.spawn(taker("c"), "c");
    // Both takers are now queued, b ahead of c, so the release below would go to b if its
    // cancelled entry were still there, and c would never run.
    idle();
    b.cancel();
    idle();
    EXPECT_TRUE(b.done());
    held.reset();  // releases: must skip b
    idle();
    EXPECT_EQ(got, std::vector<std::string>{"c"});
    EXPECT_FALSE(lock.locked());
}

}  // namespace
}  // namespace ostrel
