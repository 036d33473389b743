// The keyed background jobs with futures the test completes by hand and a scheduler the test fires.

#include "ostrel/qtui/bridge/jobs.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QPointer>
#include <atomic>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

#include "fake_window_services.hpp"
#include "kit_test.hpp"
#include "ostrel/bridge/snap_view.hpp"
#include "ostrel/util/log.hpp"

using namespace ostrel;
using namespace ostrel::qtui;

namespace {

using ostrel::testing::FakeScheduler;

// What a test's handler has received so far: `calls` counts deliveries, so a doubled or lost one
// shows up, and the other two fields hold the latest delivery only.
struct Outcome {
    int calls = 0;
    std::optional<int> result;
    std::string error;
};

// The handler keeps a reference, so the Outcome must outlive every job that can still call it. A
// success resets `error` to the empty string. A failure is stored with its kind in front, such as
// "Error: loop closed" for a std::runtime_error.
OnDone<int> record(Outcome& o) {
    return [&o](JobResult<int> r, std::exception_ptr e) {
        ++o.calls;
        o.result = r;
        o.error = e ? describe_exception(e) : std::string();
    };
}

// The returned starter holds a copy of the promise that shares its state with the test's own, so
// calling set_value on the test's copy completes the job's future. `ran` turns true only when the
// starter is really invoked, which is how a test sees that a refused job was not started.
std::function<Future<int>()> hand(Promise<int> p, bool* ran = nullptr) {
    return [p, ran] {
        if (ran) *ran = true;
        return p.future();
    };
}

// An answer reaches its handler through the event loop, so a test must pump after completing a
// promise. Several passes also deliver events that were posted while an earlier pass ran.
void pump() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

// Member order matters: `jobs` is built from `owner` and `sched`, so it is declared last and
// destroyed first.
class JobsTest : public ostrel::testing::KitTest {
protected:
    FakeScheduler sched;
    QObject owner;
    Jobs jobs{&owner, sched};
};

TEST_F(JobsTest, BusyKeyTimeOutLateAnswerAndANewJobOfTheKey) {
    Promise<int> first;
    Outcome a, b, c;
    ASSERT_TRUE(jobs.run_bg<int>("k", hand(first), record(a)));
    bool second_ran = false;
    Promise<int> second;
    // The key is still held by the first job, so this call returns false and must leave `b`
    // untouched.
    EXPECT_FALSE(jobs.run_bg<int>("k", hand(second, &second_ran), record(b)));
    EXPECT_FALSE(second_ran) << "a refused job is never started";
    // One timer for two calls: the refused job scheduled none. The accepted one got the default
    // time-out of 20 s, which is 20000 ms.
    ASSERT_EQ(sched.calls.size(), 1u);
    EXPECT_EQ(sched.calls[0].ms, 20000);

    sched.fire(0);  // the time-out, before any answer
    EXPECT_EQ(a.calls, 1);
    EXPECT_EQ(a.error, "FutureTimeout: no answer within 20 s");
    // The time-out frees the key although the future is still open, and it reaches the handler
    // without a pump.
    EXPECT_FALSE(jobs.job_running("k"));

    // A new job of the key; the old job's late answer reaches nobody and leaves the entry alone.
    Promise<int> third;
    ASSERT_TRUE(jobs.run_bg<int>("k", hand(third), record(c), 150));
    // Completes the timed-out job while the third job holds the same key. If the late answer were
    // matched by key alone, it would end the third job and drop its entry.
    first.set_value(1);
    pump();
    EXPECT_EQ(a.calls, 1);
    EXPECT_TRUE(jobs.job_running("k"));
    third.set_value(3);
    pump();
    EXPECT_EQ(c.calls, 1);
    EXPECT_EQ(c.result, 3);
    EXPECT_FALSE(jobs.job_running("k"));
    EXPECT_EQ(b.calls, 0);
}

TEST_F(JobsTest, CompletionBeatsATimeOutThatFiresWhileItsRelayIsQueued) {
    Promise<int> p;
    Outcome o;
    ASSERT_TRUE(jobs.run_bg<int>("k", hand(p), record(o)));
    // The join guarantees that the promise is completed before the timers fire, so only the
    // delivery on this thread is outstanding.
    std::thread([p]() mutable { p.set_value(7); }).join();  // relay queued, not yet processed
    sched.fire_all();
    EXPECT_EQ(o.calls, 0) << "the time-out yields to a finished job";
    pump();
    EXPECT_EQ(o.calls, 1);
    EXPECT_EQ(o.result, 7);
    EXPECT_EQ(o.error, "");
    // Time-out first, in the same turn as a completion: the completion then does nothing.
    Promise<int> q;
    Outcome t;
    ASSERT_TRUE(jobs.run_bg<int>("t", hand(q), record(t)));
    sched.fire_all();
    q.set_value(1);
    pump();
    EXPECT_EQ(t.calls, 1);
    EXPECT_EQ(t.error, "FutureTimeout: no answer within 20 s");
}

TEST_F(JobsTest, TimeOutDelaysAndTexts) {
    struct Case {
        double timeout;
        int ms;
        std::string text;
    };
    // The delay is cut to whole milliseconds, not rounded: 0.0009 s is 0.9 ms and gives 0. The
    // text is made from the seconds instead, so it keeps 0.0009 and prints 20.0 as "20".
    for (const Case& c : std::vector<Case>{{0.0009, 0, "no answer within 0.0009 s"},
                                           {2.5, 2500, "no answer within 2.5 s"},
                                           {20.0, 20000, "no answer within 20 s"},
                                           {150, 150000, "no answer within 150 s"}}) {
        // A fresh scheduler and Jobs for each case, so calls[0] is this case's timer and the key
        // is free.
        FakeScheduler s;
        Jobs j(&owner, s);
        Promise<int> p;
        Outcome o;
        j.run_bg<int>("k", hand(p), record(o), c.timeout);
        ASSERT_EQ(s.calls.size(), 1u);
        EXPECT_EQ(s.calls[0].ms, c.ms);
        s.fire_all();
        EXPECT_EQ(o.error, "FutureTimeout: " + c.text);
    }
}

TEST_F(JobsTest, HandOverFailureAndHandlersThatStartOrNestJobs) {
    Outcome o;
    // A starter that throws still counts as accepted: run_bg returns true, and the failure goes to
    // the handler at once, without a pump.
    EXPECT_TRUE(jobs.run_bg<int>(
        "k", []() -> Future<int> { throw std::runtime_error("loop closed"); }, record(o)));
    EXPECT_EQ(o.calls, 1) << "called before run_bg returned";
    EXPECT_EQ(o.error, "Error: loop closed");
    EXPECT_FALSE(jobs.job_running("k"));

    // A handler sees its key free and starts a job of its own key.
    Promise<int> p, again;
    // Starts as true so that a handler that did not run would fail the check below.
    bool running_inside = true;
    bool accepted = false;
    Outcome second;
    jobs.run_bg<int>("k", hand(p), [&](JobResult<int>, std::exception_ptr) {
        running_inside = jobs.job_running("k");
        accepted = jobs.run_bg<int>("k", hand(again), record(second));
    });
    p.set_value(1);
    pump();
    EXPECT_FALSE(running_inside);
    EXPECT_TRUE(accepted);
    EXPECT_TRUE(jobs.job_running("k")) << "the new job's entry is kept";
    again.set_value(2);
    pump();
    EXPECT_EQ(second.result, 2);
    EXPECT_EQ(jobs.size(), 0u);

    // A handler with a nested event loop in which a second job of the key completes.
    Promise<int> outer, inner;
    Outcome inner_o;
    int outer_calls = 0;
    // The inner job starts, completes and is delivered while the outer handler is still on the
    // stack. The outer job's clean-up afterwards must neither call its handler again nor stumble
    // over the entry that has gone.
    jobs.run_bg<int>("n", hand(outer), [&](JobResult<int>, std::exception_ptr) {
        ++outer_calls;
        ASSERT_TRUE(jobs.run_bg<int>("n", hand(inner), record(inner_o)));
        inner.set_value(5);
        QEventLoop loop;
        for (int i = 0; i < 5; ++i) loop.processEvents();
    });
    outer.set_value(1);
    pump();
    EXPECT_EQ(outer_calls, 1);
    EXPECT_EQ(inner_o.result, 5);
    EXPECT_EQ(jobs.size(), 0u);
}

// The thread spins until `go` is set, so over the rounds set_value can land before, during or
// after run_bg attaches to the future.
TEST_F(JobsTest, RacingCompletionsReachTheHandlerExactlyOnce) {
    for (int i = 0; i < 200; ++i) {
        Promise<int> p;
        Outcome o;
        std::atomic<bool> go{false};
        std::thread t([&] {
            while (!go.load()) {
            }
            p.set_value(i);
        });
        go = true;
        jobs.run_bg<int>("race", hand(p), record(o));
        // Joining before the pump ensures that the value is set, and that the thread no longer
        // uses this round's locals.
        t.join();
        pump();
        ASSERT_EQ(o.calls, 1) << "round " << i;
        ASSERT_EQ(o.result, i);
        // The timer of a finished job must not bring a second call.
        sched.fire_all();
        ASSERT_EQ(o.calls, 1);
    }
}

TEST_F(JobsTest, AHandlerThatFailsTwiceIsLogged) {
    auto cap = std::make_shared<log::Capture>();
    Promise<int> p;
    int calls = 0;
    // This handler throws on both calls. The first failure leads to a second call; the second is
    // only logged, hence "broke 2" in the expected record.
    jobs.run_bg<int>("bad", hand(p), [&](JobResult<int>, std::exception_ptr) {
        ++calls;
        throw std::runtime_error("handler broke " + std::to_string(calls));
    });
    p.set_value(1);
    pump();
    EXPECT_EQ(calls, 2);
    bool logged = false;
    for (const auto& r : cap->records())
        logged = logged || (r.level == log::Level::ERROR &&
                            r.message() == "background job bad failed: Error: handler broke 2");
    EXPECT_TRUE(logged);
}

TEST_F(JobsTest, BgErrShowsOnlyWhatThereIsToSay) {
    struct Case {
        const char* name;
        std::function<void(Promise<std::string>&)> answer;  // none: the time-out fires
        std::vector<std::string> shown;
    };
    const std::vector<Case> cases = {
        {"empty answer", [](Promise<std::string>& p) { p.set_value(""); }, {}},
        {"an error text", [](Promise<std::string>& p) { p.set_value("Nope."); }, {"Delete|Nope."}},
        {"raises",
         [](Promise<std::string>& p) {
             // The dialog shows the bare message "broken", without the "Error: " prefix that
             // record() stores.
             p.set_exception(std::make_exception_ptr(std::runtime_error("broken")));
         },
         {"Delete|broken"}},
        {"time-out", nullptr, {"Delete|no answer within 20 s"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeScheduler s;
        std::vector<std::string> shown;
        Jobs j(&owner, s, nullptr, [&](const std::string& title, const std::string& text) {
            shown.push_back(title + "|" + text);
        });
        Promise<std::string> p;
        j.bg_err(
            "d", [p] { return p.future(); }, "Delete");
        // An empty std::function tests false, so the time-out case leaves the promise open and
        // fires the timer instead.
        if (c.answer)
            c.answer(p);
        else
            s.fire_all();
        pump();
        EXPECT_EQ(shown, c.shown);
    }
    // A busy key: nothing shown, nothing started.
    FakeScheduler s;
    std::vector<std::string> shown;
    Jobs j(&owner, s, nullptr, [&](const std::string& t, const std::string& x) { shown.push_back(t + x); });
    Promise<std::string> p;
    // This promise is not completed, so the job keeps key "d" busy for the call below.
    j.bg_err(
        "d", [p] { return p.future(); }, "Delete");
    bool started = false;
    j.bg_err(
        "d",
        [&started, p] {
            started = true;
            return p.future();
        },
        "Delete");
    EXPECT_FALSE(started);
    EXPECT_TRUE(shown.empty());
}

TEST(WaitEngine, RunsOutWithTheTimeOutText) {
    Promise<int> p;
    try {
        // Blocks this thread for the real 0.2 s, as no fake scheduler is involved.
        wait_engine(p.future(), 0.2);
        ADD_FAILURE() << "no time-out";
    } catch (const FutureTimeout& e) {
        EXPECT_STREQ(e.what(), "no answer within 0.2 s");
    }
    Promise<int> q;
    q.set_value(4);
    EXPECT_EQ(wait_engine(q.future(), 0.2), 4);
}

TEST(SnapViewRead, DefaultsAndTheRecordOfMissingPaths) {
    SnapView::record_missing(true);
    SnapView s(std::make_shared<const Json>(Json::parse(R"({"t": 1000.5, "mc": {}, "ready": true})")));
    EXPECT_EQ(s.text("tiktok/state", "DISCONNECTED"), "DISCONNECTED");
    // `value` returns the empty object because the path exists, whereas `value_or` below treats an
    // empty object as nothing and gives the default.
    EXPECT_EQ(s.value("mc", Json("d")), Json::object());
    EXPECT_EQ(s.value_or("mc", Json("d")), "d");
    EXPECT_EQ(s.value_or("mc/player", Json("nobody")), "nobody");
    EXPECT_DOUBLE_EQ(s.number("t"), 1000.5);
    EXPECT_TRUE(s.truthy("ready"));
    EXPECT_FALSE(s.truthy("t/x"));
    // Paths are listed in the order they were read. "mc" is absent because it exists, even though
    // value_or fell back to its default; "t/x" is listed because a number has no children.
    EXPECT_EQ(SnapView::missing(), (std::vector<std::string>{"tiktok/state", "mc/player", "t/x"}));
    // The switch is shared by all views, so it is turned off again for later tests.
    SnapView::record_missing(false);
}

}  // namespace

namespace {

TEST_F(JobsTest, NamedJobsThroughTheServicesDouble) {
    ostrel::testing::FakeWindowServices s;
    s.answer<int>("demo.count", 3);
    s.fail<int>("demo.broken", std::make_exception_ptr(std::runtime_error("refused")));
    s.hold("demo.slow");
    // The body returns 0 but the expected result is 3: the double answers by job name and does not
    // use the body.
    auto job = [](const char* name) { return jobs::plain_job<int>(name, [](Backend&) { return 0; }); };
    Outcome a, b, c;
    EXPECT_TRUE(s.jobs().run_bg<int>("a", job("demo.count"), record(a)));
    EXPECT_TRUE(s.jobs().run_bg<int>("b", job("demo.broken"), record(b)));
    EXPECT_TRUE(s.jobs().run_bg<int>("c", job("demo.slow"), record(c), 2.5));
    pump();
    EXPECT_EQ(a.result, 3);
    EXPECT_EQ(b.error, "Error: refused");
    EXPECT_EQ(c.calls, 0);
    EXPECT_TRUE(s.jobs().job_running("c"));
    // Jobs "a" and "b" have already finished, so only "c" is affected by its time-out.
    s.scheduler_fake().fire_all();
    EXPECT_EQ(c.error, "FutureTimeout: no answer within 2.5 s");
    s.complete<int>("demo.slow", 9);  // late: reaches nobody
    pump();
    EXPECT_EQ(c.calls, 1);
    EXPECT_EQ(s.called, (std::vector<std::string>{"demo.count", "demo.broken", "demo.slow"}));

    // bg_err through the services shows its dialog through them.
    s.answer<std::string>("demo.check", std::string("Nope."));
    // The body's empty string would show no dialog, so "Nope." can only come from the prepared
    // answer.
    s.jobs().bg_err("d", jobs::plain_job<std::string>("demo.check", [](Backend&) { return std::string(); }),
                    "Delete");
    pump();
    EXPECT_EQ(s.shown, (std::vector<std::string>{"error|Delete|Nope."}));
}

}  // namespace
