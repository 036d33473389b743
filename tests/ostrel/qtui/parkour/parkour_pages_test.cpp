// The Parkour pages' frame: the page-side settings writer over FakeWindowServices and over the real
// bridge (the map switch through it), its file lock against the sound board's writer, and the link
// label.

#include "ostrel/qtui/parkour/parkour_pages.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QLabel>
#include <QTest>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "engine_harness.hpp"
#include "fake_window_services.hpp"
#include "kit_test.hpp"
#include "ostrel/config/modes.hpp"
#include "ostrel/config/modes/parkour.hpp"
#include "ostrel/parkour/maps.hpp"
#include "ostrel/qtui/actions/mode_actions.hpp"
#include "ostrel/sound/device.hpp"
#include "ostrel/sound/sounds.hpp"
#include "ostrel/util/errors.hpp"
#include "ostrel/util/log.hpp"
#include "ostrel/util/paths.hpp"
#include "temp_root.hpp"

namespace ostrel::qtui::parkour {
namespace {

namespace fs = std::filesystem;
using testing::FakeWindowServices;

// Follows a page's changed settings on their way to config_parkour.json. Over FakeWindowServices
// the page-side save_settings gets scripted answers, and a failure has to reach the caller as a
// UserError. ParkourBridgeTest then puts the real services and a running bridge in their place,
// with this sink collecting the "gui" log lines, to show that a map switch saves before it
// restarts anything. The last test lets the settings writer and the sound board work on the same
// file at once. The link helpers are checked separately, with a handler in the browser's place.
struct GuiLines : log::Sink {
    std::vector<std::string> lines;
    void emit(const log::Record& r) override {
        if (r.name == "gui") lines.push_back(r.message());
    }
};

class ParkourPagesTest : public testing::KitTest {};

TEST_F(ParkourPagesTest, ThePageSideWriterAnswersEveryOutcome) {
    FakeWindowServices s;
    s.answer<std::string>("parkour.save_settings", std::string("saved"));
    EXPECT_NO_THROW(save_settings(s, {{"reset_seconds", 90}}));

    // The op reports a failure as ordinary text and does not throw; the writer turns the text into
    // the error's message unchanged.
    s.answer<std::string>("parkour.save_settings", std::string("config_parkour.tmp: Is a directory"));
    try {
        save_settings(s, {{"reset_seconds", 90}});
        // Needed because a call that throws nothing would otherwise pass through the try block
        // unnoticed.
        ADD_FAILURE() << "no error";
    } catch (const UserError& e) {
        EXPECT_STREQ(e.what(), "config_parkour.tmp: Is a directory");
    }

    // A stalled op: the wait gives up (the fake's bound of 0 s stands for the 10 s).
    s.hold("parkour.save_settings");
    s.max_wait = 0.0;
    try {
        save_settings(s, {{"reset_seconds", 90}});
        ADD_FAILURE() << "no error";
    } catch (const UserError& e) {
        // The message names the writer's own limit, so it reads 10 s although the fake gave up at
        // once.
        EXPECT_STREQ(e.what(), "no answer within 10 s");
    }
    // The op claimed the save just before the wait ran out: it lands, and the caller hears so.
    s.claim_in_time("parkour.save_settings", "saved");
    EXPECT_NO_THROW(save_settings(s, {{"reset_seconds", 90}}));
    // One call for each of the four attempts: neither the refusal nor the timeout was tried again.
    EXPECT_EQ(s.called.size(), 4u);
}

// QDesktopServices finds its handler by slot name, so this has to be a QObject with a real slot
// and not a lambda. Being declared in a .cpp file, it also needs the moc include at the end.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> got;
public Q_SLOTS:
    void take(const QUrl& url) { got.push_back(url); }
};

TEST_F(ParkourPagesTest, ALinkLabelOpensItsAddressInTheBrowser) {
    UrlCatcher catcher;
    // Takes over https for the whole process, so the click reaches the catcher and no browser
    // opens.
    QDesktopServices::setUrlHandler("https", &catcher, "take");
    QWidget page;
    int activated = 0;
    QLabel* l = link_label("Read the <a href=\"https://example.org/x\">terms</a>", "link");
    // From here the page owns the label and deletes it.
    l->setParent(&page);
    QObject::connect(l, &QLabel::linkActivated, [&] { ++activated; });
    EXPECT_FALSE(l->wordWrap());
    EXPECT_EQ(l->property("role").toString(), "link");
    page.show();
    l->adjustSize();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    // Measures the plain text before the link and then two letters more, so the click lands inside
    // the word "terms" whatever the font.
    const int x = l->fontMetrics().horizontalAdvance("Read the ") + l->fontMetrics().horizontalAdvance("te");
    const QPoint at(x, l->height() / 2);
    QTest::mouseMove(l, at);
    QTest::mousePress(l, Qt::LeftButton, {}, at);
    QTest::mouseRelease(l, Qt::LeftButton, {}, at);
    // Done before the first ASSERT after the click, because a failing ASSERT leaves the function
    // and the handler would stay installed.
    QDesktopServices::unsetUrlHandler("https");
    ASSERT_EQ(catcher.got.size(), 1);
    EXPECT_EQ(catcher.got[0].toString(), "https://example.org/x");
    EXPECT_EQ(activated, 0);  // the browser took it: the page hears nothing

    EXPECT_TRUE(link_label("x", "muted14", true)->wordWrap());
    // An address the build leaves empty gives the text alone.
    EXPECT_EQ(link("the terms", ""), "the terms");
    // Both parts are escaped: & in the address becomes &amp; and < in the text becomes &lt;, so
    // neither can break the markup.
    EXPECT_EQ(link("a<b", "https://e.org/?a=1&b=2"), "<a href=\"https://e.org/?a=1&amp;b=2\">a&lt;b</a>");
}

// The writer through the real bridge in the mode "parkour" (no game server started).
class ParkourBridgeTest : public testing::KitTest, protected testing::EngineHarness {
protected:
    void SetUp() override {
        KitTest::SetUp();
        set_root_for_tests(root_.path());
        engine_set_up(root_.path());
        const Json shipped = cfg;
        // Replaces the harness's configuration, and has to come before make_bridge() so that the
        // bridge works with config_parkour.json.
        cfg = modes::load("parkour", root_.path() / "config.json");
        BackendOptions bo;
        bo.simulate = true;
        bo.start_server = false;
        bo.mode = "parkour";
        make_bridge(bo);
        bridge->start();
        // No Parkour server folder here: the start-up waits for it while the loop answers.
        QElapsedTimer waited;
        waited.start();
        // Asks every 5 ms for at most a minute. The ASSERT after it tells a bridge that is waiting
        // from one that ran out of time.
        while (!bridge->waiting() && waited.elapsed() < 60'000)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(bridge->waiting());
        // The snapshot is always an empty object, info and error dialogs are recorded as
        // "kind|title|text", and each question is answered with yes.
        services = std::make_unique<BridgeServices>(
            &owner, *bridge, [] { return std::make_shared<const Json>(Json::object()); },
            BridgeServices::Dialogs{
                [this](const std::string& t, const std::string& x) {
                    shown.push_back("info|" + t + "|" + x);
                },
                [this](const std::string& t, const std::string& x) {
                    shown.push_back("error|" + t + "|" + x);
                },
                [](const std::string&, const std::string&, const std::string&) { return true; }});
        lines = std::make_shared<GuiLines>();
        // Added last, so the lines of the start-up are not among those collected.
        log::add_sink(lines);
    }
    void TearDown() override {
        log::remove_sink(lines);
        // The services hold a reference to the bridge, so they go before the engine is taken down.
        services.reset();
        engine_tear_down();
        KitTest::TearDown();
    }
    fs::path file() const { return root_.path() / "config_parkour.json"; }
    Json on_disk() const { return parse_json(testing::read_file(file())); }

    testing::TempDir root_;
    QObject owner;
    std::unique_ptr<BridgeServices> services;
    std::vector<std::string> shown;
    std::shared_ptr<GuiLines> lines;
};

TEST_F(ParkourBridgeTest, TheMapSwitchSavesThroughTheWriterBeforeTheRestart) {
    std::vector<std::vector<std::string>> starts;
    std::vector<bool> closes;
    auto deps = [&] {
        actions::ModeActions::Deps d;
        d.mode = "parkour";
        d.close = [&](bool stop) { closes.push_back(stop); };
        d.restart_command = [] { return fs::path("/opt/velmora/velmora"); };
        // Records the command line and returns a made-up process id; nothing is really started.
        d.start = [&](const std::vector<std::string>& argv, const fs::path&, bool) {
            starts.push_back(argv);
            return pid_t(5001);
        };
        d.open_game_once = [] {};
        d.own_pid = 4242;
        d.root = root_.path();
        // The switch stores the map through the page-side writer, so a UserError from there is
        // what has to stop it.
        d.save_parkour = [this](const Json& changes) { save_settings(*services, changes); };
        d.map_name = [](const std::string& id) -> std::optional<std::string> {
            if (const auto* m = ostrel::parkour::find_map(id)) return m->name;
            return std::nullopt;
        };
        return d;
    };
    actions::ModeActions m(*services, deps());
    EXPECT_TRUE(m.pk_switch_map("pp1", false));
    EXPECT_EQ(on_disk()["parkour"]["map"], "pp1");
    // The running bridge has to know the new map too, not just the file.
    EXPECT_EQ((*bridge->config())["parkour"]["map"], "pp1");
    EXPECT_NE(std::find(lines->lines.begin(), lines->lines.end(),
                        "Parkour map: Parkour Paradise 3 -> Parkour Paradise 1"),
              lines->lines.end());
    EXPECT_EQ(starts.size(), 1u);

    // A failing save ends the switch before the log line and any restart.
    lines->lines.clear();
    starts.clear();
    fs::create_directory(root_.path() / "config_parkour.tmp");
    const std::string before = testing::read_file(file());
    actions::ModeActions failing(*services, deps());
    EXPECT_FALSE(failing.pk_switch_map("pp2", false));
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().rfind("error|Parkour map|", 0), 0u) << shown.back();
    // The dialog passes on the writer's reason, including the name of the file that was in the
    // way.
    EXPECT_NE(shown.back().find("config_parkour.tmp"), std::string::npos);
    EXPECT_TRUE(starts.empty());
    EXPECT_TRUE(lines->lines.empty());
    EXPECT_EQ(testing::read_file(file()), before);
}

TEST_F(ParkourBridgeTest, TheWriterAndTheSoundBoardShareTheFileLock) {
    // Built on the same configuration as the writer below, so both save into config_parkour.json,
    // each changing its own section.
    auto board = std::make_shared<sounds::SoundBoard>(*bridge->config(), root_.path() / "state", nullptr,
                                                      std::make_shared<sounds::ManualAudioBackend>());
    // A private copy, because the writer also updates the configuration it is given.
    Json mine = *bridge->config();
    std::atomic<bool> broken{false};
    std::thread sounds_thread([&] {
        for (int i = 0; i < 200; ++i) {
            board->set_master(i % 100);
            board->save();
        }
    });
    for (int i = 0; i < 200; ++i) {
        ostrel::parkour::save_settings(mine, {{"reset_seconds", 10 + i}});
        try {
            // Reading between the writes catches a half-written file: the parse would throw.
            parse_json(testing::read_file(file()));
        } catch (...) {
            broken = true;
        }
    }
    sounds_thread.join();
    EXPECT_FALSE(broken);
    const Json doc = on_disk();
    // The last round stores 10 + 199 = 209 and the last master volume is 199 % 100 = 99. If one
    // side wrote back a section it had read before the other's save, one of the two values would
    // be an older one.
    EXPECT_EQ(doc["parkour"]["reset_seconds"], 209);
    EXPECT_EQ(doc["sounds"]["master"], 99);
}

}  // namespace
}  // namespace ostrel::qtui::parkour

#include "parkour_pages_test.moc"
