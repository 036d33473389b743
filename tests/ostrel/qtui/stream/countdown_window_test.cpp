// The countdown window: the aged remaining time, the size, flags and translucency of a restyle,
// the stored place, the drag that saves it, and the window opened through the block actions.

#include "ostrel/qtui/stream/countdown_window.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <vector>

#include "ostrel/qtui/actions/blocks_actions.hpp"
#include "ostrel/qtui/kit/motion/clock.hpp"
#include "ostrel/qtui/stream/stream_windows.hpp"
#include "stream_fixture.hpp"

namespace ostrel::testing {
namespace {

using qtui::stream::CountdownWindow;

// Records the values of every place it saves, and saves them as the window does.
class RecordingCountdown : public CountdownWindow {
public:
    using CountdownWindow::CountdownWindow;
    std::vector<Json> saved;

protected:
    void save_place(Json values) override {
        saved.push_back(values);
        CountdownWindow::save_place(std::move(values));
    }
};

class CountdownWindowTest : public StreamTest {};

TEST_F(CountdownWindowTest, RemainingAgesOnlyARunningSummary) {
    set_timer(Json::object());
    CountdownWindow w(s, owner);
    EXPECT_FALSE(w.anim().isActive());  // the motion timers' test switch
    EXPECT_EQ(w.anim().interval(), 16);
    struct Case {
        const char* name;
        Json b;
        double want;
    } cases[] = {
        {"empty", Json::object(), 0.0},
        {"running", {{"remaining", 42.0}, {"t", 999.5}, {"phase", "voting"}, {"paused", false}}, 41.5},
        {"paused", {{"remaining", 42.0}, {"t", 999.5}, {"phase", "voting"}, {"paused", true}}, 42.0},
        {"phase deleting", {{"remaining", 42.0}, {"t", 999.5}, {"phase", "deleting"}}, 42.0},
        {"deleting set",
         {{"remaining", 42.0}, {"t", 999.5}, {"phase", "voting"}, {"deleting", {{"x", 1}}}},
         42.0},
        {"no t", {{"remaining", 42.0}, {"phase", "voting"}}, 42.0},
        {"no remaining", {{"t", 999.5}, {"phase", "voting"}}, 0.0},
        {"older than its time", {{"remaining", 3.0}, {"t", 990.0}, {"phase", "voting"}}, 0.0},
    };
    for (const auto& c : cases) {
        w.update_state(c.b);
        EXPECT_DOUBLE_EQ(w.remaining(), c.want) << c.name;
    }
    // A frozen summary stays frozen frame after frame; a running one keeps falling.
    w.update_state(cases[2].b);
    clock.advance(5.0);
    EXPECT_DOUBLE_EQ(w.remaining(), 42.0);
    w.update_state(cases[1].b);
    EXPECT_DOUBLE_EQ(w.remaining(), 36.5);
    w.update_state(Json());  // not an object: empty
    EXPECT_TRUE(w.b().is_object() && w.b().empty());
}

TEST_F(CountdownWindowTest, TheDigitsTimerRunsOnlyWhileTheWindowShows) {
    set_timer(Json::object());
    qtui::motion::set_timers_enabled(true);
    CountdownWindow w(s, owner);
    EXPECT_FALSE(w.anim().isActive());  // made hidden: no ticks
    w.show();
    EXPECT_TRUE(w.anim().isActive());
    w.close();  // closing only hides it
    EXPECT_FALSE(w.anim().isActive());
    w.show();
    EXPECT_TRUE(w.anim().isActive());
    w.hide();
    qtui::motion::set_timers_enabled(false);
    EXPECT_FALSE(w.anim().isActive());
}

TEST_F(CountdownWindowTest, TheSizeFollowsTheLook) {
    struct Case {
        Json timer;
        QSize want;
    } cases[] = {
        {{{"size", 260}}, {260, 301}},   {{{"size", 260}, {"show_label", false}}, {260, 260}},
        {{{"size", 260.9}}, {260, 301}}, {{{"size", 800}}, {800, 928}},
        {{{"size", "big"}}, {260, 301}},  // unreadable: the fall-back
    };
    for (const auto& c : cases) {
        set_timer(c.timer);
        CountdownWindow w(s, owner);
        EXPECT_EQ(w.minimumSize(), c.want) << c.timer.dump();
        EXPECT_EQ(w.maximumSize(), c.want) << c.timer.dump();
        EXPECT_EQ(w.windowTitle(), "Velmora Countdown");
        EXPECT_TRUE(w.isWindow());
    }
}

TEST_F(CountdownWindowTest, RestyleSetsFlagsAndTranslucencyWithoutHidingTheWindow) {
    set_timer({{"on_top", true}});
    CountdownWindow w(s, owner);
    EXPECT_TRUE(w.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(w.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_FALSE(w.testAttribute(Qt::WA_TranslucentBackground));  // "green" by default
    w.show();
    ShowHideCounter events(&w);

    // A colour alone: neither hidden nor shown again.
    set_timer({{"on_top", true}, {"ring_color", "#123456"}});
    w.restyle();
    EXPECT_EQ(events.hides, 0);
    EXPECT_EQ(events.shows, 0);

    // on_top switched while shown: shown again with the new flag.
    set_timer({{"on_top", false}});
    w.restyle();
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(w.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(w.parentWidget(), nullptr);  // a window of its own, not the owner's transient

    // While hidden it stays hidden.
    w.hide();
    set_timer({{"on_top", true}});
    w.restyle();
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(w.windowFlags().testFlag(Qt::WindowStaysOnTopHint));

    set_timer({{"background", "transparent"}});
    w.restyle();
    EXPECT_TRUE(w.testAttribute(Qt::WA_TranslucentBackground));
    set_timer({{"background", "green"}});
    w.restyle();
    EXPECT_FALSE(w.testAttribute(Qt::WA_TranslucentBackground));
}

TEST_F(CountdownWindowTest, TheStoredPlaceIsAppliedAtConstruction) {
    struct Case {
        Json geometry;
        std::optional<QPoint> want;
    } cases[] = {
        {{100, 200}, QPoint(100, 200)}, {{100.9, 200.2}, QPoint(100, 200)},
        {{-50.7, 20}, QPoint(-50, 20)},  // a screen that is gone: used as stored
        {nullptr, std::nullopt},        {{100}, std::nullopt},
        {{1, 2, 3}, std::nullopt},      {{"a", 5}, std::nullopt},
        {"100,200", std::nullopt},
    };
    for (const auto& c : cases) {
        set_timer({{"geometry", c.geometry}});
        CountdownWindow w(s, owner);
        if (c.want) {
            EXPECT_EQ(w.pos(), *c.want) << c.geometry.dump();
        } else {
            EXPECT_FALSE(w.testAttribute(Qt::WA_Moved)) << c.geometry.dump();
        }
    }
}

TEST_F(CountdownWindowTest, ADragMovesTheWindowAndSavesThePlaceOnce) {
    set_timer({{"geometry", {100, 200}}});
    s.answer<void>("blocks.save_settings");
    RecordingCountdown w(s, owner);
    w.show();
    mouse(&w, QEvent::MouseButtonPress, {130, 240});
    mouse(&w, QEvent::MouseMove, {180, 260});
    mouse(&w, QEvent::MouseMove, {230, 300});
    EXPECT_EQ(w.pos(), QPoint(200, 260));
    EXPECT_TRUE(w.saved.empty());  // nothing saved while dragging
    mouse(&w, QEvent::MouseButtonRelease, {230, 300});
    EXPECT_EQ(s.called, std::vector<std::string>{"blocks.save_settings"});
    ASSERT_EQ(w.saved.size(), 1u);
    EXPECT_EQ(w.saved[0], Json::parse(R"({"timer":{"geometry":[200,260]}})"));

    // A click that does not move, with another button, saves the same place again; a move or a
    // release without a press does nothing.
    mouse(&w, QEvent::MouseMove, {10, 10});
    mouse(&w, QEvent::MouseButtonRelease, {10, 10});
    EXPECT_EQ(w.saved.size(), 1u);
    mouse(&w, QEvent::MouseButtonPress, {210, 270}, Qt::RightButton);
    mouse(&w, QEvent::MouseButtonRelease, {210, 270}, Qt::RightButton);
    ASSERT_EQ(w.saved.size(), 2u);
    EXPECT_EQ(w.saved[1], w.saved[0]);
    EXPECT_EQ(w.pos(), QPoint(200, 260));
}

TEST_F(CountdownWindowTest, TheLookIsReadFromTheRunningModesSection) {
    // Chunk Replacement reads its own section (its defaults warn at 3 s).
    Json cfg = {{"mode", "replace"},
                {"blocks", {{"timer", {{"size", 300}}}}},
                {"replace", {{"timer", {{"size", 400}}}}}};
    s.cfg = std::make_shared<const Json>(cfg);
    CountdownWindow w(s, owner);
    EXPECT_EQ(w.tm()["size"], 400);
    EXPECT_EQ(w.tm()["warn_s"], 3);
    // A newly published configuration is seen at the next access.
    cfg["replace"]["timer"]["size"] = 500;
    s.cfg = std::make_shared<const Json>(cfg);
    EXPECT_EQ(w.tm()["size"], 500);
    w.restyle();
    EXPECT_EQ(w.width(), 500);
}

TEST_F(CountdownWindowTest, TheBlockActionsOpenOneWindowAndShowItAgainAfterClosing) {
    set_timer(Json::object());
    auto factory = qtui::stream::stream_windows();
    qtui::shell::Overlays overlays;
    qtui::actions::BlocksActions bd(s, {overlays, *factory, owner});
    set_snap({{"blocks", {{"remaining", 30.0}, {"phase", "voting"}}}});
    bd.bd_countdown();
    auto* w =
        dynamic_cast<CountdownWindow*>(qtui::shell::find_stream_window(overlays, qtui::shell::COUNTDOWN));
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->b()["remaining"], 30.0);

    // Its button again closes it; once more opens it with the summary of then.
    set_snap({{"blocks", {{"remaining", 20.0}, {"phase", "voting"}}}});
    bd.bd_countdown();
    EXPECT_FALSE(w->isVisible());
    bd.bd_countdown();
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(overlays.size(), 1u);
    EXPECT_EQ(w->b()["remaining"], 20.0);

    EXPECT_TRUE(w->close());
    EXPECT_FALSE(w->isVisible());
    set_snap({{"blocks", {{"remaining", 10.0}, {"phase", "voting"}}}});
    bd.bd_countdown();
    EXPECT_EQ(qtui::shell::find_stream_window(overlays, qtui::shell::COUNTDOWN), w);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->b()["remaining"], 10.0);

    // The restyle after saved settings reaches it.
    set_timer({{"size", 300}});
    s.answer<void>("blocks.apply_settings");
    bd.bd_settings_changed();
    EXPECT_EQ(w->width(), 300);
    // A kind the factory does not know: none.
    EXPECT_EQ(factory->make("nothing", owner, s), nullptr);
}

}  // namespace
}  // namespace ostrel::testing
