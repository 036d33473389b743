// The connection actions against scripted window services: the name check, the save of a changed
// name, the start-up and controller gates, and the server start's keyed job and its time-out.

#include "ostrel/qtui/actions/connection_actions.hpp"

#include <gtest/gtest.h>

#include "ostrel/ops/connection.hpp"

#include <QCoreApplication>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "fake_window_services.hpp"
#include "kit_test.hpp"
#include "log_lines.hpp"
#include "ostrel/util/files.hpp"
#include "ostrel/util/log.hpp"
#include "temp_root.hpp"

namespace ostrel::qtui::actions {
namespace {

namespace fs = std::filesystem;
using testing::FakeWindowServices;

// The configured name sits in "tiktok"; another "username" before it must stay untouched.
constexpr const char* CONFIG_TEXT =
    "{\n  \"other\": {\"username\": \"keep_me\"},\n  \"tiktok\": {\"username\": \"old_name\", \"n\": 1}\n}";

// Saves go to a real file in a temporary directory, while the services hold a parsed copy of the
// same configuration. A save rewrites the file but leaves that copy at the old name until
// republish replaces it, and the tests use the gap to check which name counts as changed. Jobs are
// answered by name and nothing behind them runs. The three flags stand for the engine's parts and
// start out true.
class ConnActionsTest : public testing::KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        path = dir.path() / "config.json";
        write_text(path, CONFIG_TEXT);
        Json cfg = Json::parse(CONFIG_TEXT);
        // The save finds its file through this key, which is added to the parsed copy only and
        // must not appear in the saved text.
        cfg["_path"] = path.string();
        services.cfg = std::make_shared<Json>(cfg);
        services.snap = std::make_shared<Json>(Json::object());
        for (const char* job : {"connection.set_username", "connection.connect", "connection.disconnect",
                                "connection.toggle_pause"})
            services.answer<void>(job);
        services.answer<std::string>("connection.remove_mobs", std::string("Removed 3 viewer-spawned mob(s)"));
        lines = std::make_shared<ostrel::testing::LogLines>("gui", true);
        // The callbacks capture this and read the flags at each call, so a test can change a flag
        // after the actions are built.
        actions = std::make_unique<ConnectionActions>(
            services, ConnectionActions::Engine{[this] { return ready; }, [this] { return source; },
                                                [this] { return controller; }});
    }
    void TearDown() override {
        lines.reset();
        KitTest::TearDown();
    }
    static void write_text(const fs::path& p, const std::string& text) { testing::write_file(p, text); }
    std::string file_text() const { return testing::read_file(path); }
    // The configuration as the loop republishes it after the hand-over.
    void republish(const std::string& name) {
        // Edits a copy and swaps the pointer, so a holder of the earlier configuration keeps
        // seeing the old values.
        Json cfg = *services.cfg;
        cfg["tiktok"]["username"] = name;
        services.cfg = std::make_shared<Json>(cfg);
    }

    testing::TempDir dir;
    fs::path path;
    FakeWindowServices services;
    std::shared_ptr<ostrel::testing::LogLines> lines;
    bool ready = true, source = true, controller = true;
    std::unique_ptr<ConnectionActions> actions;
};

TEST_F(ConnActionsTest, NameRule) {
    const std::string info_empty = "info|TikTok|Enter your TikTok username first.";
    const std::string bad = "error|Username|Enter your TikTok username (letters, numbers, _ and . only).";
    struct Case {
        std::string typed;
        bool result;
        std::string shown;  // empty: no dialog
    };
    // Outer spaces and one leading @ are taken off first, then 2 to 24 characters must remain. So
    // " @ab " passes as ab, @@ab fails because an @ is left, 24 x's pass and 25 do not. Spaces
    // alone count as nothing entered and get the milder info dialog. The accented letter shows
    // that letters outside ASCII are refused.
    const Case cases[] = {
        {"", false, info_empty},
        {"   ", false, info_empty},
        {"a", false, bad},
        {"@@ab", false, bad},
        {std::string(25, 'x'), false, bad},
        {"a b", false, bad},
        {"a-b", false, bad},
        {"caf\u00e9_fan", false, bad},
        {std::string(24, 'x'), true, ""},
        {" @ab ", true, ""},
        {"a.b_C9", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("\"" + c.typed + "\"");
        services.shown.clear();
        services.called.clear();
        EXPECT_EQ(actions->on_connect(c.typed), c.result);
        EXPECT_EQ(services.shown,
                  c.shown.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.shown});
        const bool connected = !services.called.empty() && services.called.back() == "connection.connect";
        EXPECT_EQ(connected, c.result);
    }
}

TEST_F(ConnActionsTest, AChangedNameIsSavedInItsSectionOnce) {
    const auto before = fs::last_write_time(path);
    EXPECT_TRUE(actions->on_connect("  @streamer_1 "));
    std::string want = CONFIG_TEXT;
    // 8 is the length of old_name. Only those characters change in the expected text, so the
    // comparison also proves that the layout, the n entry and the keep_me name survive the save.
    want.replace(want.find("old_name"), 8, "streamer_1");
    EXPECT_EQ(file_text(), want);
    EXPECT_EQ(lines->take(), (std::vector<std::string>{"INFO Saved TikTok username @streamer_1"}));
    EXPECT_EQ(services.called, (std::vector<std::string>{"connection.set_username", "connection.connect"}));
    EXPECT_TRUE(services.shown.empty());

    // The same name again, before and after the loop republished it, with and without "@": the
    // file is not touched and nothing is logged.
    fs::last_write_time(path, before);
    services.called.clear();
    // The services still hold old_name here, so the action must remember what it saved itself;
    // comparing with the configuration alone would save again.
    EXPECT_TRUE(actions->on_connect("streamer_1"));
    republish("streamer_1");
    EXPECT_TRUE(actions->on_connect("@streamer_1"));
    EXPECT_EQ(file_text(), want);
    EXPECT_EQ(fs::last_write_time(path), before);
    EXPECT_TRUE(lines->take().empty());
    EXPECT_EQ(services.called, (std::vector<std::string>{"connection.connect", "connection.connect"}));

    // Another name is saved again; then going back to the first one saves that too.
    services.called.clear();
    EXPECT_TRUE(actions->on_connect("second"));
    // The configuration was republished with streamer_1 and not with second, so it already agrees
    // with this name while the file does not. The last saved name has to decide, or second would
    // stay in the file.
    EXPECT_TRUE(actions->on_connect("streamer_1"));
    EXPECT_EQ(file_text(), want);
    EXPECT_EQ(lines->take(), (std::vector<std::string>{"INFO Saved TikTok username @second",
                                                       "INFO Saved TikTok username @streamer_1"}));
}

TEST_F(ConnActionsTest, WithoutTheEngineConnectSavesButRequestsNothingAndSaysWhy) {
    struct Case {
        bool ready, source, controller;
        const char* snap;
        std::string why;
    };
    // The controller is missing in every row, and that alone is enough to refuse; ready and source
    // do not change the wording. The snapshot does: waiting is shown as it stands, error follows a
    // fixed prefix, and an empty snapshot gives the general text.
    const Case cases[] = {
        {false, false, false, "{}", "The app is still starting. Try again in a moment."},
        {true, false, false, "{}", "The app is still starting. Try again in a moment."},
        // A start-up that waits for the mode's server folder, and one that failed.
        {false, false, false, R"({"ready":false,"waiting":"Prepare Parkour once to start."})",
         "Prepare Parkour once to start."},
        {true, false, false, R"({"error":"enable-rcon is not true","ready":false})",
         "The app could not start: enable-rcon is not true"},
        {true, true, false, R"({"error":"RCON password rejected","ready":false})",
         "The app could not start: RCON password rejected"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.snap);
        ready = c.ready;
        source = c.source;
        controller = c.controller;
        services.snap = std::make_shared<Json>(Json::parse(c.snap));
        services.called.clear();
        services.shown.clear();
        // A new name for each row, name_1 to name_5, because a repeated one would count as
        // unchanged and connection.set_username would not be called.
        EXPECT_FALSE(actions->on_connect("name_" + std::to_string(++n)));
        EXPECT_EQ(services.shown, (std::vector<std::string>{"info|TikTok|" + c.why}));
        EXPECT_EQ(services.called, (std::vector<std::string>{"connection.set_username"}));
    }
    // The last row's name is in the file although its connect was refused: a refusal does not undo
    // the save.
    EXPECT_NE(file_text().find("\"name_5\""), std::string::npos);
}

TEST_F(ConnActionsTest, AFailedSaveIsShownAndNothingIsRequested) {
    fs::create_directories(dir.path() / "config.tmp");  // the temporary file cannot be made
    EXPECT_FALSE(actions->on_connect("streamer_1"));
    ASSERT_EQ(services.shown.size(), 1u);
    // rfind with position 0 tests the beginning only. The rest is the reason for the failure,
    // which may differ between systems, so the next check asks just that there is some.
    EXPECT_EQ(services.shown[0].rfind("error|Username|Could not save config.json: ", 0), 0u)
        << services.shown[0];
    EXPECT_GT(services.shown[0].size(), std::string("error|Username|Could not save config.json: ").size());
    // The hand-over comes after the save, so a failed save keeps the engine from taking on a name
    // that the file lacks.
    EXPECT_TRUE(services.called.empty());
    EXPECT_EQ(file_text(), CONFIG_TEXT);
    EXPECT_TRUE(lines->take().empty());
}

TEST_F(ConnActionsTest, PauseClearAndDisconnectNeedTheirEngineParts) {
    ready = source = controller = false;
    services.snap = std::make_shared<Json>(
        Json::parse(R"({"ready":false,"waiting":"Start the server once to prepare the Block Destruction world."})"));
    actions->on_pause();
    actions->on_clear();
    actions->on_disconnect();
    EXPECT_TRUE(services.called.empty());
    // Three presses but two dialogs: a disconnect without an engine is dropped silently.
    EXPECT_EQ(services.shown,
              (std::vector<std::string>{"info|Pause|Start the server once to prepare the Block Destruction world.",
                                        "info|Remove viewer mobs|Start the server once to prepare the Block "
                                        "Destruction world."}));
    services.shown.clear();
    ready = source = controller = true;
    actions->on_pause();
    // Pressed again before any events are handled, and both toggles must go out; merging them
    // would leave the pause state opposite to what the second press asked for.
    actions->on_pause();
    actions->on_clear();
    actions->on_disconnect();
    QCoreApplication::processEvents();
    EXPECT_EQ(services.called, (std::vector<std::string>{"connection.toggle_pause", "connection.toggle_pause",
                                                         "connection.remove_mobs", "connection.disconnect"}));
    // The removal's line is shown to the streamer who pressed (the log is on another page).
    EXPECT_EQ(services.shown, std::vector<std::string>{"info|Remove viewer mobs|Removed 3 viewer-spawned mob(s)."});
}

// The removal's line ends as one sentence, also where the engine's error text has its own stop.
TEST_F(ConnActionsTest, TheRemovalsLineEndsWithOneFullStop) {
    ready = source = controller = true;
    const std::string taken = "Could not remove mobs: Port 25575 is taken by python3 (process 7) working in /srv/x: "
                              "Velmora neither plays on it nor stops it. Stop that server where it runs, or give "
                              "server/ other ports (server-port and rcon.port in server/server.properties).";
    // A stop is added only where the line has no closing mark. The first gains one, the second
    // already ends in a full stop after its bracket, and the question mark of the third counts as
    // well.
    const std::pair<std::string, std::string> cases[] = {
        {"Removed 0 viewer-spawned mob(s)", "Removed 0 viewer-spawned mob(s)."},
        {taken, taken},
        {"Could not remove mobs: no answer?", "Could not remove mobs: no answer?"},
    };
    for (const auto& [line, shown] : cases) {
        SCOPED_TRACE(line);
        services.shown.clear();
        services.answer<std::string>("connection.remove_mobs", line);
        actions->on_clear();
        QCoreApplication::processEvents();
        EXPECT_EQ(services.shown, std::vector<std::string>{"info|Remove viewer mobs|" + shown});
    }
}

TEST_F(ConnActionsTest, ServerStartIsOneKeyedJobThatReportsFailuresAndRefusals) {
    ready = source = controller = false;  // no readiness check
    // Held, so the key stays busy for the second press and the test decides when and how the job
    // ends.
    services.hold("connection.start_server");
    actions->on_start_server();
    actions->on_start_server();  // busy key: nothing
    EXPECT_EQ(services.called, (std::vector<std::string>{"connection.start_server"}));
    // The flag tells a start that began, which shows nothing, from one that did not, whose text
    // goes into an info dialog below.
    services.complete<ops::connection::ServerStart>(
        "connection.start_server", ops::connection::ServerStart{"Starting the Minecraft server (x)", true});
    QCoreApplication::processEvents();
    EXPECT_TRUE(lines->take().empty());  // the job logs its own text
    EXPECT_TRUE(services.shown.empty());
    // The key has to be free once the answer was handled, or the presses below would be ignored as
    // busy.
    EXPECT_FALSE(services.jobs().job_running(ConnectionActions::START_KEY));

    // A start that began nothing shows its reason where Start server was pressed.
    for (const std::string why : {"server/paper.jar is missing: open the setup guide (Account & updates) and run "
                                  "the Server step",
                                  "Minecraft server is already running; not starting a second one"}) {
        services.shown.clear();
        actions->on_start_server();
        services.complete<ops::connection::ServerStart>("connection.start_server",
                                                        ops::connection::ServerStart{why, false});
        QCoreApplication::processEvents();
        EXPECT_EQ(services.shown, std::vector<std::string>{"info|Start server|" + why});
    }
    services.shown.clear();

    // A time-out is reported and frees the key; a failure is reported with its text.
    actions->on_start_server();
    // Runs the waiting time-out at once instead of after 200 s; the job itself is still held and
    // can answer later.
    services.scheduler_fake().fire_all();
    EXPECT_EQ(lines->take(), (std::vector<std::string>{"ERROR Start server: no answer within 200 s"}));
    // The late failure belongs to the press that already timed out, so it must not log a second
    // error for it.
    services.fail_held<ops::connection::ServerStart>("connection.start_server",
                                                     std::make_exception_ptr(std::runtime_error("late")));
    QCoreApplication::processEvents();
    EXPECT_TRUE(lines->take().empty());  // dropped after the time-out
    actions->on_start_server();
    services.fail_held<ops::connection::ServerStart>("connection.start_server",
                                                     std::make_exception_ptr(std::runtime_error("no server object")));
    QCoreApplication::processEvents();
    EXPECT_EQ(lines->take(), (std::vector<std::string>{"ERROR Start server: no server object"}));
    // The streamer who pressed is told; the time-out above said nothing (the start may go on).
    EXPECT_EQ(services.shown, std::vector<std::string>{"error|Start server|The server did not start: no server object"});
}

}  // namespace
}  // namespace ostrel::qtui::actions
