// The horror and Playrooms actions as the main window holds them, over a bridge that never starts.

#include <gtest/gtest.h>

#include <QPointer>

#include "../shell/shell_fixture.hpp"
#include "ostrel/qtui/actions/horror_actions.hpp"
#include "ostrel/qtui/actions/playrooms_actions.hpp"
#include "ostrel/qtui/shell/stream_window_factory.hpp"

namespace ostrel::testing {
namespace {

class RecordingNotes : public qtui::shell::StreamWindow, public qtui::shell::NotesPush {
public:
    using StreamWindow::StreamWindow;
    void update_state(const Json&) override {}
    void push(const std::string& text, const std::string& color) override {
        lines.push_back(text + " " + color);
    }
    std::vector<std::string> lines;
};

class NotesOnly : public qtui::shell::StreamWindowFactory {
public:
    qtui::shell::StreamWindow* make(const std::string& kind, QWidget* owner, qtui::WindowServices&) override {
        if (kind != qtui::shell::BALL_NOTES) return nullptr;
        last = new RecordingNotes(owner, Qt::Window);
        return last;
    }
    RecordingNotes* last = nullptr;
};

class OutsideGamesWindowTest : public ShellTest {};

TEST_F(OutsideGamesWindowTest, ActionsReachTheWindowsBridgeAndStreamWindows) {
    auto factory = std::make_shared<NotesOnly>();
    tune = [factory](qtui::MainWindow::Options& o) { o.stream_windows = factory; };
    for (const char* mode : {"horror", "playrooms"}) {
        auto win = make(mode);
        // The bridge never started: no controller.
        EXPECT_EQ(win->hz->hz_launch(), "The app is still starting.") << mode;
        EXPECT_EQ(win->pr->pr_launch(), "The app is still starting.") << mode;
        // The notification window works without one and joins the window's stream windows.
        win->pr->pr_notes_preview("+500 BALLS", "#FF3B3B");
        ASSERT_EQ(win->overlays.size(), 1u) << mode;
        EXPECT_EQ(win->overlays[0].first, "ballnotes");
        ASSERT_NE(factory->last, nullptr);
        EXPECT_EQ(win->overlays[0].second.data(), static_cast<qtui::shell::StreamWindow*>(factory->last));
        EXPECT_EQ(factory->last->lines, std::vector<std::string>{"+500 BALLS #FF3B3B"});
        // A window of its own (no transient of the main window) that goes with the main window.
        EXPECT_EQ(factory->last->parentWidget(), nullptr) << mode;
        QPointer<QWidget> notes = factory->last;
        win.reset();
        EXPECT_TRUE(notes.isNull()) << mode;
    }
}

TEST_F(OutsideGamesWindowTest, DefaultFactoryMakesTheBallNotificationsWindow) {
    // The product's factory (stream::stream_windows()): the real window, once.
    auto win = make("playrooms");
    win->pr->pr_notes_window();
    win->pr->pr_notes_window();
    ASSERT_EQ(win->overlays.size(), 1u);
    EXPECT_EQ(win->overlays[0].first, "ballnotes");
    ASSERT_NE(win->overlays[0].second.data(), nullptr);
    EXPECT_EQ(win->overlays[0].second->windowTitle(), "Velmora Ball Notifications");
}

}  // namespace
}  // namespace ostrel::testing
