// The stand-in main window and the watchdog in the test process (offscreen).

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QWidget>
#include <charconv>
#include <chrono>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "kit_test.hpp"
#include "ostrel/bridge/backend.hpp"
#include "ostrel/config/config.hpp"
#include "ostrel/qtui/entry/watchdog.hpp"
#include "ostrel/qtui/shell/main_window.hpp"
#include "ostrel/util/leak_check.hpp"
#include "ostrel/util/log.hpp"
#include "ostrel/util/paths.hpp"
#include "temp_root.hpp"

namespace fs = std::filesystem;
using namespace ostrel;
using namespace ostrel::qtui;

namespace {

// Runs a Watchdog and a MainWindow inside the test process. The two watchdog tests attach a
// Capture sink to the log, block one thread in a named sleeping function, keep Qt events running
// with run_events_for, then stop the watchdog and check the pair of STALL lines. Capture guards
// its list with a mutex, since a record can arrive from another thread while a test reads. The
// last test switches the window's watchdog and timer off and polls it by hand.
class Capture : public log::Sink {
public:
    void emit(const log::Record& r) override {
        std::lock_guard lock(mu);
        if (r.name == "gui" && r.level == log::Level::WARNING) lines.push_back(r.message());
    }
    // Copies the list and does not clear it, so a later call returns the earlier lines too.
    std::vector<std::string> take() {
        std::lock_guard lock(mu);
        return lines;
    }
    std::mutex mu;
    std::vector<std::string> lines;
};

// processEvents returns as soon as nothing is pending, so the sleep keeps this from spinning. The
// last pass can overrun ms a little.
void run_events_for(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// extern "C" keeps the plain name that the test searches for in the stack text, and noinline gives
// the function a frame of its own.
extern "C" [[gnu::noinline]] void entry_test_block_gui(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    // Something must follow the sleep: as a tail call it could replace this frame, and the name
    // would be absent from the stack.
    asm volatile("");
}

class EntryWindowTest : public ostrel::testing::KitTest {};

TEST_F(EntryWindowTest, WatchdogReportsABlockedGuiThreadOnceThenItsRecovery) {
    auto sink = std::make_shared<Capture>();
    log::add_sink(sink);
    // The watchdog's thread runs for the life of the process: its owner is never destroyed.
    auto* owner = kept_for_life(new QObject);
    auto* watchdog = kept_for_life(new Watchdog(owner, nullptr));
    run_events_for(600);
    entry_test_block_gui(1500);  // under the bound: nothing
    run_events_for(1500);
    EXPECT_TRUE(sink->take().empty());

    entry_test_block_gui(5000);
    // The recovery line needs the GUI thread to process events again before the watchdog is
    // stopped.
    run_events_for(2500);
    watchdog->stop_for_tests();
    const auto lines = sink->take();
    log::remove_sink(sink);
    ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
    const std::string prefix = "STALL: the window (GUI) thread has not answered for ";
    ASSERT_EQ(lines[0].rfind(prefix, 0), 0u) << lines[0];
    double age = 0;
    // Three characters are enough for an age below 10 s, such as "2.5". If the parse fails, age
    // stays 0 and the lower bound below fails.
    const std::string age_text = lines[0].substr(prefix.size(), 3);
    std::from_chars(age_text.data(), age_text.data() + age_text.size(), age);
    // Reported past 2.5 s, and written with one decimal: 2.504 s reads "2.5".
    EXPECT_GE(age, 2.5);
    // The block lasts 5 s, so a greater age would mean the report came only after it.
    EXPECT_LE(age, 5.0);
    EXPECT_NE(lines[0].find(" s. Stack:\n"), std::string::npos);
    // The blocking function is among the last (innermost) entries.
    const std::string stack = lines[0].substr(lines[0].find("Stack:\n") + 7);
    const auto at = stack.find("entry_test_block_gui+0x");
    ASSERT_NE(at, std::string::npos) << stack;
    int after = 0;
    // Counts the line ends from the match onwards, which is how many entries can follow it; the
    // sleep's own inner frames take some of the six.
    for (std::size_t i = at; i < stack.size(); ++i) after += stack[i] == '\n';
    EXPECT_LE(after, 6) << stack;
    EXPECT_EQ(lines[1], "STALL over: the window thread answers again");
}

extern "C" [[gnu::noinline]] void entry_test_block_loop(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    asm volatile("");
}

TEST_F(EntryWindowTest, WatchdogReportsABlockedControllerLoopWithItsStack) {
    ostrel::testing::TempDir root;
    set_root_for_tests(root.path());
    Json cfg = load_config(fs::path(OSTREL_SOURCE_DIR) / "assets" / "config.json");
    cfg["minecraft"]["rcon_host"] = "192.168.1.10";  // the start-up fails; the loop runs on
    cfg["world_pool"]["enabled"] = false;
    auto* b = kept_for_life(new Backend(cfg, {.simulate = true, .start_server = false}));  // never destroyed
    auto sink = std::make_shared<Capture>();
    log::add_sink(sink);
    auto* watchdog = kept_for_life(new Watchdog(kept_for_life(new QObject), b));
    b->start();
    ASSERT_TRUE(b->wait_ready(60.0));
    run_events_for(2500);  // loop heartbeats have run
    // The sleep runs on the controller loop while this thread goes on processing events, so only
    // the controller should be reported. The 7500 ms cover the 5000 ms block and leave 2500 ms for
    // the recovery line.
    b->post([] { entry_test_block_loop(5000); });
    run_events_for(7500);
    watchdog->stop_for_tests();
    log::remove_sink(sink);
    std::vector<std::string> lines;
    // Other "gui" warnings may be captured here as well, so only the STALL lines are counted.
    for (const auto& l : sink->take())
        if (l.rfind("STALL", 0) == 0) lines.push_back(l);
    ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0].rfind("STALL: the controller thread has not answered for ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("entry_test_block_loop+0x"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1], "STALL over: the controller thread answers again");
}

TEST_F(EntryWindowTest, MainWindowPollsTheShortSnapshot) {
    install_theme_once();
    ostrel::testing::TempDir root;
    set_root_for_tests(root.path());
    Json cfg = load_config(fs::path(OSTREL_SOURCE_DIR) / "assets" / "config.json");
    BackendOptions bo;
    bo.simulate = true;
    bo.start_server = false;
    // Never started and never destroyed: no controller thread exists.
    auto* b = kept_for_life(new Backend(cfg, bo));
    MainWindow::Options options;
    options.watchdog = false;
    options.poll_timer = false;
    MainWindow win(*b, std::move(options));
    EXPECT_EQ(win.windowTitle().toStdString(), "Velmora  [SIMULATION]");
    EXPECT_EQ(main_window_title(false), "Velmora");
    // With poll_timer off, this call is what fetches the snapshot checked below.
    win.poll();
    ASSERT_TRUE(win.snap());
    EXPECT_EQ(win.snap()->size(), 4u);
    EXPECT_TRUE((*win.snap())["simulate"].get<bool>());
    EXPECT_FALSE(win.closing());
    win.show();
    QApplication::processEvents();
    // Saving the picture is optional: an unset or empty variable skips it.
    const char* out = std::getenv("OSTREL_PNG_DIR");
    if (out && *out)
        win.grab().save(QString::fromStdString((fs::path(out) / "main_window_entry.png").string()));
    const QImage shot = win.grab().toImage();
    EXPECT_EQ(shot.width(), win.width());
}

}  // namespace
