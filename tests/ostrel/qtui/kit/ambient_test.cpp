/*
 * Drives the ambient clock by hand: tests add counting widgets to an Ambient, move a fake time
 * forward and call tick() directly, then compare who was ticked and which interval the clock
 * chose. The outcome depends on window state, on two environment variables and on the system
 * animation setting, so the fixture puts motion into a known state around each test. The widgets
 * can also run a hook or throw from inside a tick, which lets a test change or break a pass while
 * it is under way.
 */
#include "ostrel/qtui/kit/motion/ambient.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMainWindow>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "kit_test.hpp"
#include "ostrel/platform/system_motion.hpp"
#include "ostrel/qtui/kit/motion/clock.hpp"
#include "ostrel/qtui/kit/motion/roots.hpp"
#include "ostrel/util/log.hpp"

namespace ostrel::qtui {
namespace {

// Both a widget and a client, because add() takes a QWidget and refuses one that is not an
// AmbientClient. The rate given here matters only to the throttle test.
class Counter : public QWidget, public AmbientClient {
public:
    explicit Counter(QWidget* parent = nullptr, double fps = 30.0) : QWidget(parent), fps_(fps) {
        // A child made after its window was shown stays hidden until shown itself.
        if (parent) show();
    }
    void ambient_tick(double now) override {
        // Counted and stamped before the hook and the throw, so a tick that fails still shows up
        // in the numbers.
        ++ticks;
        nows.push_back(now);
        if (on_tick) on_tick();
        if (throws) throw std::runtime_error("boom");
    }
    double amb_fps() const override { return fps_; }

    int ticks = 0;
    std::vector<double> nows;
    bool throws = false;
    std::function<void()> on_tick;

private:
    double fps_;
};

// Stands for the OpenGL backdrop: a CrownRoot that is also a client.
class FakeCrown : public Counter, public CrownRoot {
public:
    // Empty bodies are enough, since the tests need only the type: a CrownRoot sitting above other
    // clients in the widget tree.
    void set_light(const std::optional<std::string>&) override {}
    void set_art(const QImage&, const QRectF&, const QRectF&) override {}
    void hide_art() override {}
    void set_scroll(int) override {}
    void place_crown(const CrownPlacement&, bool) override {}
    void play_intro(double) override {}
    double intro() const override { return 1.0; }
    void set_intro(double) override {}
    void set_busy(bool) override {}
    bool busy() const override { return false; }
    bool failed() const override { return false; }
    ArtProgram art_program() const override { return ArtProgram::Undecided; }
};

class AmbientTest : public testing::KitTest {
protected:
    void SetUp() override {
        testing::KitTest::SetUp();
        // The forced answer lives outside the fixture and would carry over into the next test, so
        // it is dropped both here and in TearDown.
        platform::set_system_animations_for_tests(std::nullopt);
    }
    void TearDown() override {
        platform::set_system_animations_for_tests(std::nullopt);
        testing::KitTest::TearDown();
    }

    // A shown, active top-level window.
    static QWidget* active_window() {
        auto* win = new QWidget;
        win->resize(200, 100);
        win->show();
        activate(win);
        return win;
    }
    static void activate(QWidget* win) {
        // Events are processed right away so that isActiveWindow() is up to date before the next
        // tick asks whether a client is live.
        QApplication::setActiveWindow(win);
        QApplication::processEvents();
    }
    // One step is 16 ms of fake time followed by one tick. No real timer is involved, so the
    // counts are exact.
    void step(Ambient& clock, int n = 1) {
        for (int i = 0; i < n; ++i) {
            fake.advance(0.016);
            clock.tick();
        }
    }

    // Unsets the variable for the length of the test, so that a value from the outer environment
    // cannot switch motion off. As a member it is in place before SetUp and restored after
    // TearDown.
    testing::ScopedEnv motion_on{"VELMORA_REDUCE_MOTION", std::nullopt};
    motion::ScopedFakeClock fake;
};

TEST_F(AmbientTest, FirstAddStartsIdleAndTheIntervalFollowsLiveClients) {
    Ambient clock;
    EXPECT_FALSE(clock.wants_running());
    auto* win = active_window();
    auto* c = new Counter(win);
    c->show();
    clock.add(c);
    EXPECT_TRUE(clock.wants_running());
    // Adding a client starts the clock but ticks nobody. The first tick finds the client live and
    // moves the interval to FAST.
    EXPECT_EQ(clock.interval(), Ambient::IDLE);
    EXPECT_EQ(c->ticks, 0);
    clock.tick();
    EXPECT_EQ(c->ticks, 1);
    EXPECT_EQ(clock.interval(), Ambient::FAST);
    c->hide();
    clock.tick();
    EXPECT_EQ(c->ticks, 1);
    // The interval is chosen again at each completed tick, so hiding the last live client shows
    // only after the next one.
    EXPECT_EQ(clock.interval(), Ambient::IDLE);
    // Adding the same widget again keeps it once.
    c->show();
    clock.add(c);
    clock.add(c);
    EXPECT_EQ(clock.client_count(), 1);
    step(clock);
    // One step raises the count from 1 to 2. A widget listed twice would have reached 3.
    EXPECT_EQ(c->ticks, 2);
    // A widget that is no client is refused.
    QWidget plain;
    EXPECT_THROW(clock.add(&plain), std::invalid_argument);
}

TEST_F(AmbientTest, LiveDependsOnTheWindowAndTheAlwaysSwitch) {
    for (bool always : {false, true}) {
        SCOPED_TRACE(always ? "always" : "not always");
        testing::ScopedEnv env("VELMORA_AMBIENT_ALWAYS", always ? std::optional<std::string>("1") : std::nullopt);
        Ambient clock;
        EXPECT_EQ(clock.always(), always);
        auto* win = active_window();
        auto* c = new Counter(win);
        clock.add(c);
        step(clock);
        EXPECT_EQ(c->ticks, 1);

        // With the switch off, losing the activation stops the client at 1 tick. With it on, the
        // client goes on to 2.
        auto* other = active_window();  // takes the activation
        ASSERT_FALSE(win->isActiveWindow());
        step(clock);
        EXPECT_EQ(c->ticks, always ? 2 : 1);
        EXPECT_EQ(clock.interval(), always ? Ambient::FAST : Ambient::IDLE);

        // The count is 1 or 2 by now, depending on the round, so the checks below are relative.
        // Being minimised or hidden stops the client even with the switch on.
        int before = c->ticks;
        win->showMinimized();
        QApplication::processEvents();
        step(clock);
        EXPECT_EQ(c->ticks, before) << "minimised";
        win->showNormal();
        activate(win);
        step(clock);
        EXPECT_EQ(c->ticks, before + 1) << "active again";

        c->hide();
        step(clock);
        EXPECT_EQ(c->ticks, before + 1) << "hidden";
        c->show();
        {
            testing::ScopedEnv off("VELMORA_REDUCE_MOTION", "1");
            // The first clock may still hold its earlier answer. The client is shown in an active
            // window here, so only the motion setting can explain the missing tick.
            Ambient fresh;  // a new cache of the motion answer
            fresh.add(c);
            fresh.tick();
            EXPECT_EQ(c->ticks, before + 1) << "motion off";
            EXPECT_EQ(fresh.interval(), Ambient::IDLE);
        }
        delete other;
        // Deleting the window takes its child c along while the clock still lists it, and leaves
        // no window of this round to the next.
        delete win;
    }
}

TEST_F(AmbientTest, SystemSettingReachesTheClockOnlyAfterMoreThanFiveSeconds) {
    platform::set_system_animations_for_tests(true);
    Ambient clock;
    auto* win = active_window();
    auto* c = new Counter(win);
    clock.add(c);
    // The tick at 1000.0 fixes the answer "on". At 1005.0 its age is 5 s, which is not yet more
    // than 5, and at 1005.001 the clock asks again.
    fake.set(1000.0);
    clock.tick();
    EXPECT_EQ(c->ticks, 1);
    platform::set_system_animations_for_tests(false);
    fake.set(1005.0);  // exactly 5 s: the cached answer holds
    clock.tick();
    EXPECT_EQ(c->ticks, 2);
    // The count of queries tells a held answer from a fresh one that happens to be equal: none by
    // 1005.0, then one at 1005.001.
    EXPECT_EQ(platform::system_animations_queries(), 0);
    fake.set(1005.001);
    clock.tick();
    EXPECT_EQ(c->ticks, 2);
    EXPECT_EQ(clock.interval(), Ambient::IDLE);
    EXPECT_EQ(platform::system_animations_queries(), 1);
    platform::set_system_animations_for_tests(true);
    fake.set(1010.0);  // 4.999 s later: still off
    clock.tick();
    EXPECT_EQ(c->ticks, 2);
    // Age is measured from the last query, at 1005.001, not from the change of the setting.
    // 1010.01 lies 5.009 s after it, so the new answer gets through.
    fake.set(1010.01);
    clock.tick();
    EXPECT_EQ(c->ticks, 3);
}

TEST_F(AmbientTest, ThrottleInsideACrownWindowOnly) {
    auto* main = new QMainWindow;
    main->resize(300, 200);
    auto* crown = new FakeCrown;
    // Makes the crown a child of the main window, which puts slow and stage inside a crown window
    // as well.
    main->setCentralWidget(crown);
    auto* slow = new Counter(crown, 30.0);
    auto* stage = new Counter(crown, 60.0);
    main->show();
    activate(main);
    // A plain window beside it, active in turn through `always`.
    testing::ScopedEnv always("VELMORA_AMBIENT_ALWAYS", "1");
    Ambient both;
    auto* plain = new QMainWindow;
    plain->setCentralWidget(new QWidget);
    auto* free_client = new Counter(plain->centralWidget(), 30.0);
    plain->show();
    for (QWidget* w : {static_cast<QWidget*>(crown), static_cast<QWidget*>(slow), static_cast<QWidget*>(stage),
                       static_cast<QWidget*>(free_client)})
        both.add(w);
    // The answer belongs to the surroundings of a widget: true for the crown and what lies inside
    // it, false in the window without one.
    EXPECT_TRUE(Ambient::gl(slow));
    EXPECT_TRUE(Ambient::gl(crown));
    EXPECT_FALSE(Ambient::gl(free_client));

    // Ten steps of 16 ms. The slow client is ticked at steps 1, 3, 5, 7 and 9. The crown and
    // free_client also ask for 30 but get all ten, so neither the crown itself nor a client
    // outside a crown window is held back.
    step(both, 10);
    EXPECT_EQ(crown->ticks, 10);
    EXPECT_EQ(stage->ticks, 10);
    EXPECT_EQ(slow->ticks, 5);  // the first throttled tick counts (never ticked before), then every second
    EXPECT_EQ(free_client->ticks, 10);
    EXPECT_EQ(both.interval(), Ambient::FAST);
}

TEST_F(AmbientTest, DestroyedAndJoiningClients) {
    Ambient clock;
    auto* win = active_window();
    auto* a = new Counter(win);
    auto* b = new Counter(win);
    Counter* late = nullptr;
    clock.add(a);
    clock.add(b);
    // Adds a client while the clock is walking its list, which must not upset the pass. The check
    // on late keeps later ticks from adding more.
    a->on_tick = [&] {
        if (!late) {
            late = new Counter(win);
            late->show();
            clock.add(late);
        }
    };
    step(clock);
    ASSERT_NE(late, nullptr);
    EXPECT_EQ(late->ticks, 0);  // joined during the tick: first visited at the next one
    // All clients of one tick share one `now`.
    EXPECT_EQ(a->nows.back(), b->nows.back());
    // Deleted without telling the clock first. The next pass must skip it, and the count falls
    // from three to two.
    delete b;
    step(clock);
    EXPECT_EQ(late->ticks, 1);
    EXPECT_EQ(late->nows.back(), a->nows.back());
    EXPECT_EQ(clock.client_count(), 2);
}

TEST_F(AmbientTest, AFailingClientEndsThePassAndIsReportedSparingly) {
    log::Capture capture;
    Ambient clock;
    auto* win = active_window();
    auto* bad = new Counter(win);
    auto* after = new Counter(win);
    clock.add(bad);
    clock.add(after);
    // A tick with nothing live leaves the interval at IDLE. The failing pass below can then be
    // told from a completed one, which would have set FAST.
    win->hide();
    step(clock);
    EXPECT_EQ(clock.interval(), Ambient::IDLE);
    win->show();
    activate(win);

    bad->throws = true;
    step(clock);
    EXPECT_EQ(bad->ticks, 1);
    // Clients are visited in the order they were added, so the exception from the first one keeps
    // the second from its turn.
    EXPECT_EQ(after->ticks, 0);
    EXPECT_EQ(clock.interval(), Ambient::IDLE);  // kept from the tick before
    auto errors = capture.records();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].level, log::Level::ERROR);
    EXPECT_EQ(errors[0].name, "gui");
    EXPECT_EQ(capture.messages(log::Level::ERROR), std::vector<std::string>{"ambient tick failed: Error: boom"});

    bad->throws = false;
    // The failing client was not dropped: both are visited again, and the completed pass sets the
    // interval.
    step(clock);
    EXPECT_EQ(after->ticks, 1);
    EXPECT_EQ(clock.interval(), Ambient::FAST);

    // 100 more failures within the minute: counted, not logged; a minute after the first report,
    // one line with the count.
    bad->throws = true;
    capture.clear();
    // One good step has passed since the failure, so taking off its 16 ms gives the time of the
    // first report.
    double first = fake.now() - 0.016;
    // 100 steps cover only 1.6 s of fake time, far inside the minute.
    step(clock, 100);
    EXPECT_TRUE(capture.records().empty());
    fake.set(first + 60.0);
    clock.tick();
    auto lines = capture.messages(log::Level::ERROR);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("ambient client "), std::string::npos);
    // 101 is the 100 silent failures plus the one in this very tick.
    EXPECT_NE(lines[0].find("Counter failed 101 more times"), std::string::npos) << lines[0];
    // 103 is the first failure, the one good tick and the 101 failures after it.
    EXPECT_EQ(bad->ticks, 103);
}

}  // namespace
}  // namespace ostrel::qtui
