// The mode and map switch: the guard, the question, what a switch leaves on disk and in the log,
// the start of the new instance (with its one retry) and the close; then the main window's picker
// put back after a refusal or a "no".

#include "ostrel/qtui/actions/mode_actions.hpp"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <any>
#include <cerrno>
#include <mutex>
#include <system_error>

#include "../shell/shell_fixture.hpp"
#include "fake_window_services.hpp"
#include "kit_test.hpp"
#include "log_lines.hpp"
#include "ostrel/qtui/kit/dialogs/ask.hpp"
#include "ostrel/qtui/kit/widgets/mode_picker.hpp"
#include "ostrel/qtui/library/library_page.hpp"
#include "ostrel/qtui/shell/main_window.hpp"
#include "ostrel/util/log.hpp"
#include "ostrel/util/paths.hpp"
#include "temp_root.hpp"

using namespace ostrel;
using namespace ostrel::qtui;
using actions::ModeActions;
using ostrel::testing::read_file;

namespace {

// The fake services, also keeping each question's OK button.
class Services : public ostrel::testing::FakeWindowServices {
public:
    bool confirm(const std::string& title, const std::string& text, const std::string& ok) override {
        // Noted before the answer is known, so declined questions are kept too.
        oks.push_back(ok);
        return FakeWindowServices::confirm(title, text, ok);
    }
    std::vector<std::string> oks;
};

// One call of the starter, kept even when that call then throws.
struct Start {
    std::vector<std::string> argv;
    std::string cwd;
    bool new_session;
};

class ModeSwitchTest : public ostrel::testing::KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        // Moves the program's root to a temporary folder, so an accepted switch writes
        // state/mode.json there.
        set_root_for_tests(root.path());
        s.snap = std::make_shared<const Json>(Json::object());
        s.cfg = std::make_shared<const Json>(Json::object());
        // QSettings outlives a single test, so a key left by an earlier accepted switch would
        // spoil the check that a refused one does not set it.
        QSettings().remove(MainWindow::OPEN_GAME_KEY);
    }
    void TearDown() override {
        KitTest::TearDown();
    }

    // Builds the switch with every outside effect replaced by a recorder. The object works on `s`
    // itself, so a test may change the snapshot or settings afterwards. `resetting` and the
    // failure counters are likewise read at the time of each call, but `maximized` is copied here
    // and must be set before make().
    ModeActions make(const std::string& mode = "survival") {
        ModeActions::Deps d;
        d.mode = mode;
        d.resetting = [this] { return resetting; };
        d.close = [this](bool stop) { closes.push_back(stop); };
        d.restart_command = [] { return std::filesystem::path("/opt/velmora/velmora"); };
        d.own_pid = 4242;
        d.start = [this](const std::vector<std::string>& argv, const std::filesystem::path& cwd,
                         bool session) {
            // Recorded before any throw, so starts.size() counts attempts, not successes.
            starts.push_back({argv, cwd.string(), session});
            // Counts down the failures still to come: with 1 the first start throws and the second
            // works, with 2 both throw.
            if (fail_starts > 0) {
                --fail_starts;
                // The program's path is the error's prefix, which gives "/opt/velmora/velmora: No
                // such file or directory" in the dialog.
                if (fail_with_system) throw std::system_error(ENOENT, std::generic_category(), argv[0]);
                throw std::runtime_error("not a system error");
            }
            // The pid tells which attempt worked: 5001 for the first, 5002 for a second one after
            // a failure.
            return pid_t(5000 + static_cast<int>(starts.size()));
        };
        d.map_name = [](const std::string& id) -> std::optional<std::string> {
            if (id == "pp3") return "Parkour Paradise 3";
            if (id == "dropper") return "Dropper";
            // Ids other than these two have no display name, and the questions then show the id
            // itself.
            return std::nullopt;
        };
        d.save_parkour = [this](const Json& changes) { saved.push_back(changes); };
        d.maximized = maximized;
        return ModeActions(s, std::move(d));
    }
    void snapshot(const char* json) { s.snap = std::make_shared<const Json>(Json::parse(json)); }
    // Written by an accepted mode switch; a map switch leaves it alone.
    std::filesystem::path mode_file() const { return root.path() / "state" / "mode.json"; }
    bool mode_file_exists() const { return std::filesystem::exists(mode_file()); }

    ostrel::testing::TempDir root;
    Services s;
    bool resetting = false;
    std::function<bool()> maximized;  // none: no window to ask
    std::vector<bool> closes;
    std::vector<Start> starts;
    std::vector<Json> saved;
    int fail_starts = 0;
    bool fail_with_system = true;
    std::shared_ptr<ostrel::testing::LogLines> lines = std::make_shared<ostrel::testing::LogLines>();
};

const char* TIKTOK =
    "TikTok is connected. Click Disconnect first: switching the game mode never interrupts a LIVE.";
const char* PAID_1 =
    "1 paid gift action(s) are still waiting to be delivered in this mode. Join the server so they are "
    "delivered "
    "(or wait), then switch.";
const char* SAVE_ME =
    "A SAVE ME countdown is running. Wait until it is saved or done (or cancel it), then switch.";
const char* NEW_WORLD = "A new world is being created. Please wait until it is finished.";

// A TikTok state other than DISCONNECTED blocks, while a missing one does not. Of the queue only
// "paid" counts, never "give". A countdown blocks from whichever game's section it comes, though
// the running mode here is survival; null and an empty object both mean no countdown, and a null
// "hold" means it is running. When TikTok is connected and a world is being created, the TikTok
// reason is the one given.
TEST_F(ModeSwitchTest, BlockReasons) {
    struct Case {
        const char* snap;
        bool resetting;
        const char* reason;  // null: none
    };
    const std::vector<Case> cases = {
        {"{}", false, nullptr},
        {"{}", true, NEW_WORLD},
        {R"({"t":1,"ready":false,"error":null,"simulate":false})", false, nullptr},
        {R"({"tiktok":{"state":"DISCONNECTED"},"queue":{"paid":0}})", false, nullptr},
        {R"({"tiktok":{"state":"CONNECTING"}})", false, TIKTOK},
        {R"({"tiktok":{"state":"RECONNECTING"}})", false, TIKTOK},
        {R"({"tiktok":{"state":"CONNECTED"}})", true, TIKTOK},
        {R"({"queue":{"give":2,"paid":1}})", false, PAID_1},
        {R"({"queue":{"give":2,"paid":0}})", false, nullptr},
        {R"({"queue":{"give":1,"paid":0},"parkour":{"reset":{"remaining":9}}})", false, SAVE_ME},
        {R"({"horror":{"level":3,"reset":{"remaining":4}}})", false, SAVE_ME},
        {R"({"playrooms":{"connected":true,"reset":{"remaining":4}}})", false, SAVE_ME},
        {R"({"horror":{"reset":{"remaining":45,"hold":"game not in a run"}}})", false,
         "A SAVE ME countdown is on hold (game not in a run). Cancel it (Cancel reset on the Dashboard), "
         "then "
         "switch."},
        {R"({"parkour":{"reset":{"remaining":9,"hold":null}}})", false, SAVE_ME},
        {R"({"parkour":{"reset":null},"horror":{"reset":{}},"playrooms":null})", false, nullptr},
        {R"({"parkour":{"reset":null}})", true, NEW_WORLD},
    };
    // One object serves all cases, which works because the snapshot and `resetting` are read
    // afresh at each call.
    ModeActions m = make();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.snap) + (c.resetting ? " resetting" : ""));
        snapshot(c.snap);
        resetting = c.resetting;
        const auto r = m.switch_block_reason();
        EXPECT_EQ(r, c.reason ? std::optional<std::string>(c.reason) : std::nullopt);
    }
    // The count names only the paid jobs.
    snapshot(R"({"queue":{"give":4,"paid":3}})");
    // Twenty characters reach just past the count: "3 paid gift action(s". The 4 under "give"
    // plays no part.
    EXPECT_EQ(m.switch_block_reason()->substr(0, 20), "3 paid gift action(s");
}

TEST_F(ModeSwitchTest, RefusedOrDeclinedWritesAndStartsNothing) {
    ModeActions m = make();
    // Blocked, so the reason is shown as an error and the question is never asked.
    snapshot(R"({"tiktok":{"state":"CONNECTED"}})");
    EXPECT_FALSE(m.switch_mode("blocks"));
    snapshot("{}");
    EXPECT_FALSE(m.switch_mode("blocks"));  // no answer queued: declined
    EXPECT_EQ(s.shown.size(), 2u);
    EXPECT_EQ(s.shown[0], std::string("error|Game mode|") + TIKTOK);
    // rfind with position 0 tests for a prefix; the full question is compared in the test of the
    // accepted switch.
    EXPECT_EQ(s.shown[1].rfind("confirm|Game mode|Switch to Block Destruction?", 0), 0u);
    // Neither path may leave a trace: a written mode or the open-game key would change what the
    // next start opens.
    EXPECT_FALSE(mode_file_exists());
    EXPECT_TRUE(starts.empty());
    EXPECT_TRUE(closes.empty());
    EXPECT_FALSE(QSettings().contains(MainWindow::OPEN_GAME_KEY));
}

// After the yes, the switch writes the new mode, sets the key that makes the next window open the
// game, starts the new process and closes this one with `stop` true. The text of the question
// depends on the mode being left: the Survival server is saved and stopped first, while horror and
// playrooms have none to stop.
TEST_F(ModeSwitchTest, AcceptedSwitchRemembersStartsAndCloses) {
    ModeActions m = make("survival");
    s.confirm_answers = {true};
    EXPECT_TRUE(m.switch_mode("blocks"));
    ASSERT_EQ(s.shown.size(), 1u);
    EXPECT_EQ(
        s.shown[0],
        "confirm|Game mode|Switch to Block Destruction?\n\nVelmora saves and stops the Survival Velmora "
        "server and opens again in Block Destruction (up to a minute while the world is saved). Each mode "
        "keeps its own gifts, sounds, settings and world.");
    EXPECT_EQ(s.oks, std::vector<std::string>{"Switch"});
    EXPECT_EQ(read_file(mode_file()), R"({"mode": "blocks"})");
    EXPECT_TRUE(QSettings().value(MainWindow::OPEN_GAME_KEY).toBool());
    // Without a `maximized` hook the key is not written at all, rather than written as false.
    EXPECT_FALSE(QSettings().contains(MainWindow::OPEN_MAXIMIZED_KEY));  // no window to ask
    ASSERT_EQ(starts.size(), 1u);
    // The new process is given this one's pid, so that it can wait for it to end.
    EXPECT_EQ(starts[0].argv, (std::vector<std::string>{"/opt/velmora/velmora", "--wait-pid", "4242"}));
    EXPECT_EQ(starts[0].cwd, root.path().string());
    EXPECT_TRUE(starts[0].new_session);
    EXPECT_EQ(closes, std::vector<bool>{true});
    EXPECT_TRUE(lines->has("Switching the game mode to Block Destruction"));
    EXPECT_TRUE(lines->has(
        "Restarting in Block Destruction (new process 5001): /opt/velmora/velmora --wait-pid 4242"));
    // Without the question (a caller that asked already).
    ModeActions again = make("blocks");
    // False as the second argument skips the question, so s.shown still holds just the first one.
    EXPECT_TRUE(again.switch_mode("horror", false));
    EXPECT_EQ(s.shown.size(), 1u);
    EXPECT_EQ(read_file(mode_file()), R"({"mode": "horror"})");
    // The window's maximized state goes over to the next mode's window.
    for (const bool is_max : {true, false}) {
        maximized = [is_max] { return is_max; };
        // A new object for each round, since make() copies the hook as it is at that moment.
        EXPECT_TRUE(make("survival").switch_mode("blocks", false));
        EXPECT_EQ(QSettings().value(MainWindow::OPEN_MAXIMIZED_KEY).toBool(), is_max);
    }
    // An outside game has no server of Velmora's to save and stop.
    for (const char* from : {"horror", "playrooms"}) {
        ModeActions outside = make(from);
        s.shown.clear();
        // A no is enough here: only the wording matters, and nothing gets written or started.
        s.confirm_answers = {false};
        EXPECT_FALSE(outside.switch_mode("survival"));
        ASSERT_EQ(s.shown.size(), 1u);
        EXPECT_EQ(
            s.shown[0],
            "confirm|Game mode|Switch to Survival Velmora?\n\nVelmora closes and opens again in Survival "
            "Velmora. Each mode keeps its own gifts, sounds, settings and world.")
            << from;
    }
}

// The options come out in a fixed order: --simulate, --no-server, then --config with its path. An
// empty config path counts as none. A relative one is made absolute, because the new process
// starts in the root folder, where "cfg/test.json" would name another file.
TEST_F(ModeSwitchTest, RelaunchKeepsTheRunsOptions) {
    struct Case {
        bool simulate;
        bool no_server;
        std::optional<std::string> config;
        std::vector<std::string> kept;
    };
    const std::string cwd = std::filesystem::current_path().string();
    const std::vector<Case> cases = {
        {false, false, std::nullopt, {}},
        {true, true, std::nullopt, {"--simulate", "--no-server"}},
        {false, true, "", {"--no-server"}},
        {true, false, "/srv/velmora/test.json", {"--simulate", "--config", "/srv/velmora/test.json"}},
        {false, false, "cfg/test.json", {"--config", cwd + "/cfg/test.json"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config.value_or("(none)"));
        EXPECT_EQ(actions::relaunch_options(c.simulate, c.no_server, c.config), c.kept);
    }
    // The new process gets them after its wait.
    ModeActions::Deps d;
    // Filled by hand because make() sets no `keep`. The hooks left out here are not needed for a
    // plain mode switch.
    d.mode = "survival";
    d.close = [this](bool stop) { closes.push_back(stop); };
    d.restart_command = [] { return std::filesystem::path("/opt/velmora/velmora"); };
    d.own_pid = 4242;
    d.keep = actions::relaunch_options(true, true, std::nullopt);
    d.start = [this](const std::vector<std::string>& argv, const std::filesystem::path& cwd, bool session) {
        starts.push_back({argv, cwd.string(), session});
        return pid_t(5001);
    };
    ModeActions m(s, std::move(d));
    s.confirm_answers = {true};
    ASSERT_TRUE(m.switch_mode("blocks"));
    ASSERT_EQ(starts.size(), 1u);
    // The kept options follow the pid, so "--wait-pid 4242" stays in the same place with or
    // without them.
    EXPECT_EQ(starts[0].argv, (std::vector<std::string>{"/opt/velmora/velmora", "--wait-pid", "4242", "--simulate",
                                                        "--no-server"}));
    EXPECT_TRUE(lines->has("Restarting in Block Destruction (new process 5001): /opt/velmora/velmora --wait-pid "
                           "4242 --simulate --no-server"));
}

// A start that fails with a system error is tried once more without a new session; any other
// exception ends the switch at once. The window closes only after a start has worked, so a failure
// leaves the running instance in place.
TEST_F(ModeSwitchTest, FailedStarts) {
    struct Case {
        int failing;
        bool system;
        // Attempts expected, failed ones included.
        std::size_t starts;
        bool switched;
    };
    const std::vector<Case> cases = {
        {1, true, 2, true},    // the second start, a process group only, works
        {2, true, 2, false},   // both fail: the system's text, nothing closed
        {1, false, 1, false},  // not an operating-system error: no second start
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing);
        starts.clear();
        closes.clear();
        s.shown.clear();
        // Set anew for each case, because the starter counts it down.
        fail_starts = c.failing;
        fail_with_system = c.system;
        ModeActions m = make("survival");
        s.confirm_answers = {true};
        EXPECT_EQ(m.switch_mode("parkour"), c.switched);
        ASSERT_EQ(starts.size(), c.starts);
        EXPECT_TRUE(starts[0].new_session);
        if (c.starts > 1) {
            EXPECT_FALSE(starts[1].new_session);
        }
        // The choice stays written, so the next start opens in it.
        EXPECT_EQ(read_file(mode_file()), R"({"mode": "parkour"})");
        if (c.switched) {
            EXPECT_EQ(closes, std::vector<bool>{true});
            // The first attempt threw and the second returned 5000 + 2, hence process 5002 in the
            // log.
            EXPECT_TRUE(
                lines->has("Restarting in 100-Dedur Uzuvode (new process 5002): /opt/velmora/velmora "
                           "--wait-pid 4242"));
            continue;
        }
        EXPECT_TRUE(closes.empty());
        // The accepted question comes first, then the one error: two failed attempts still give a
        // single dialog.
        ASSERT_EQ(s.shown.size(), 2u);
        EXPECT_EQ(s.shown[1], c.system ? "error|Game mode|/opt/velmora/velmora: No such file or directory"
                                       : "error|Game mode|not a system error");
    }
}

TEST_F(ModeSwitchTest, AModeFileThatCannotBeWrittenEndsBeforeAnyStart) {
    // A folder at mode.tmp makes the write fail whatever rights the user running the tests has,
    // which a read-only file would not do for root.
    std::filesystem::create_directories(mode_file().parent_path() /
                                        "mode.tmp");  // a folder where the file goes
    ModeActions m = make();
    s.confirm_answers = {true};
    EXPECT_FALSE(m.switch_mode("dropper"));
    EXPECT_TRUE(starts.empty());
    EXPECT_TRUE(closes.empty());
    ASSERT_EQ(s.shown.size(), 2u);
    // Only the start is compared, as the rest of the message comes from the failed write.
    EXPECT_EQ(s.shown[1].rfind("error|Game mode|", 0), 0u);
}

// A map switch shares the blocking reasons and the restart with the mode switch, but it stores its
// choice through save_parkour and leaves mode.json alone. The current map comes from the settings
// at each call, and both names in the question are looked up through map_name.
TEST_F(ModeSwitchTest, MapSwitch) {
    ModeActions m = make("parkour");
    s.cfg = std::make_shared<const Json>(Json::parse(R"({"parkour":{"map":"pp3"}})"));
    // Only the TikTok reason speaks of the map.
    snapshot(R"({"tiktok":{"state":"CONNECTED"}})");
    EXPECT_FALSE(m.pk_switch_map("dropper"));
    snapshot(R"({"queue":{"give":1,"paid":1}})");
    EXPECT_FALSE(m.pk_switch_map("dropper"));
    snapshot("{}");
    EXPECT_FALSE(m.pk_switch_map("dropper"));  // declined
    s.confirm_answers = {true};
    EXPECT_TRUE(m.pk_switch_map("dropper"));
    const std::string question =
        "confirm|Parkour map|Play Dropper?\n\nVelmora saves Parkour Paradise 3 (your progress there stays), "
        "stops "
        "its server and opens again with the other map. Your gifts, sounds and settings are the same on "
        "every map.";
    // Two refusals and two questions, in the order of the four calls. The paid-gift reason keeps
    // its wording about the mode; only the dialog's title differs.
    EXPECT_EQ(s.shown,
              (std::vector<std::string>{
                  "error|Parkour map|TikTok is connected. Click Disconnect first: changing the map never "
                  "interrupts a LIVE.",
                  std::string("error|Parkour map|") + PAID_1, question, question}));
    EXPECT_EQ(s.oks, (std::vector<std::string>{"Change map", "Change map"}));
    // Saved once, by the accepted call, and with just the changed key rather than the whole
    // parkour section.
    EXPECT_EQ(saved, std::vector<Json>{Json::parse(R"({"map":"dropper"})")});
    EXPECT_TRUE(lines->has("Parkour map: Parkour Paradise 3 -> Dropper"));
    // The log names the map here, where a mode switch names the mode.
    EXPECT_TRUE(lines->has("Restarting in Dropper (new process 5001): /opt/velmora/velmora --wait-pid 4242"));
    EXPECT_EQ(closes, std::vector<bool>{true});
    EXPECT_FALSE(mode_file_exists());

    // A map id the table lacks stands for its own name; no map set means "pp3".
    s.shown.clear();
    s.cfg = std::make_shared<const Json>(Json::parse(R"({"parkour":{"map":"sky9"}})"));
    // Declined again, since the single yes was used up above, so these calls only show the
    // wording.
    EXPECT_FALSE(m.pk_switch_map("dropper"));
    s.cfg = std::make_shared<const Json>(Json::parse(R"({"parkour":{}})"));
    EXPECT_FALSE(m.pk_switch_map("moon"));
    ASSERT_EQ(s.shown.size(), 2u);
    EXPECT_NE(s.shown[0].find("Velmora saves sky9 (your progress"), std::string::npos);
    EXPECT_EQ(s.shown[1].rfind("confirm|Parkour map|Play moon?\n\nVelmora saves Parkour Paradise 3 (", 0),
              0u);

    // A settings write that fails ends before any start.
    starts.clear();
    ModeActions::Deps d;
    d.mode = "parkour";
    // This starter would succeed, so an empty list proves that it was never reached.
    d.start = [this](const std::vector<std::string>& argv, const std::filesystem::path& cwd, bool session) {
        starts.push_back({argv, cwd.string(), session});
        return pid_t(1);
    };
    d.save_parkour = [](const Json&) { throw std::runtime_error("config_parkour.tmp: Is a directory"); };
    ModeActions failing(s, std::move(d));
    s.confirm_answers = {true};
    EXPECT_FALSE(failing.pk_switch_map("dropper"));
    EXPECT_EQ(s.shown.back(), "error|Parkour map|config_parkour.tmp: Is a directory");
    EXPECT_TRUE(starts.empty());
}

// The main window's picker and launcher entries.
class ModePickerSwitchTest : public ostrel::testing::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        // The list of shown dialogs is global and would otherwise still hold those of an earlier
        // test.
        dialogs::clear_shown_for_tests();
        // Changes the options of the windows that make() builds. Replacing the starter keeps an
        // accepted switch from launching a real process.
        tune = [this](MainWindow::Options& o) {
            o.start_process = [this](const std::vector<std::string>& argv, const std::filesystem::path&,
                                     bool) {
                started.push_back(argv);
                return pid_t(1);
            };
        };
    }
    void TearDown() override {
        // The automatic answer is global too: left in place, it would go on answering questions in
        // later tests.
        dialogs::clear_auto_answer();
        ShellTest::TearDown();
    }
    int game_mode_dialogs() const {
        int n = 0;
        // Adds one for each matching title, so dialogs from other parts of the window do not
        // count.
        for (const auto& [title, text] : dialogs::shown()) n += title == "Game mode";
        return n;
    }
    std::vector<std::vector<std::string>> started;
};

TEST_F(ModePickerSwitchTest, RefusedOrDeclinedPutsThePickerBack) {
    // The first snapshot is refused with an error, the second gets as far as the question, which
    // counts as a no because no automatic answer is set. Each shows one "Game mode" dialog.
    for (const char* snap : {R"({"tiktok":{"state":"CONNECTED"}})", "{}"}) {
        SCOPED_TRACE(snap);
        dialogs::clear_shown_for_tests();
        auto w = make("survival");
        w->keep_snapshot(std::make_shared<const Json>(Json::parse(snap)));
        w->mode_seg->_pick(3);  // Block Destruction
        // Back on survival's entry, so the picker again shows the mode that is really running.
        EXPECT_EQ(w->mode_seg->index(), 0);
        // Putting the picker back must not count as another click, or one refusal would start a
        // second switch.
        EXPECT_EQ(w->mode_actions->clicks(), 1);
        EXPECT_EQ(game_mode_dialogs(), 1);
        EXPECT_FALSE(std::filesystem::exists(root_.path() / "state" / "mode.json"));
        EXPECT_TRUE(started.empty());
        EXPECT_FALSE(w->closing());
    }
    // Picking the running mode does nothing; an index outside the list means Survival.
    dialogs::clear_shown_for_tests();
    auto survival = make("survival");
    survival->_mode_clicked(0);
    // 9 and -1 both stand for Survival, which already runs in this window, so nothing is asked.
    survival->_mode_clicked(9);
    survival->_mode_clicked(-1);
    EXPECT_EQ(game_mode_dialogs(), 0);
    auto blocks = make("blocks");
    // The same index in a window running another mode does ask, which shows that it means Survival
    // and is not simply ignored.
    blocks->_mode_clicked(9);
    ASSERT_EQ(game_mode_dialogs(), 1);
    EXPECT_TRUE(dialogs::shown().back().second.startsWith("Switch to Survival Velmora?"));
    EXPECT_EQ(blocks->mode_seg->index(), 3);
    // The sidebar's game entries and the library's Play reach the same switch.
    blocks->_side_picked("game:dropper");
    auto* lib = dynamic_cast<library::LibraryPage*>(blocks->library);
    ASSERT_NE(lib, nullptr);
    // Picking a game in the library does not switch by itself; the click on Play does.
    lib->pick("horror", false);
    QTest::mouseClick(lib->play_btn, Qt::LeftButton);
    // The count goes on from the 1 above: one more from the sidebar, one more from Play. They sit
    // at places 1 and 2 of the list.
    ASSERT_EQ(game_mode_dialogs(), 3);
    EXPECT_TRUE(dialogs::shown()[1].second.startsWith("Switch to Dropper?"));
    EXPECT_TRUE(dialogs::shown()[2].second.startsWith("Switch to Murkfall"));
}

TEST_F(ModePickerSwitchTest, AcceptedFromThePickerClosesTheWindow) {
    // Answers every question with its OK button, so the switch goes through without a user.
    dialogs::set_auto_answer([](const QString&, const QString&, const QStringList&) {
        return dialogs::Answer{"ok", false};
    });
    // Replaces the fixture's `tune` as a whole, so the recording starter has to be set here again.
    tune = [this](MainWindow::Options& o) {
        o.start_process = [this](const std::vector<std::string>& argv, const std::filesystem::path&, bool) {
            started.push_back(argv);
            return pid_t(1);
        };
        o.restart_command = [] { return std::filesystem::path("/opt/velmora/velmora"); };
        // No engine: the close has nothing to wait for.
        o.engine_ready = [] { return false; };
        // Short waits keep the real closing of the window from slowing the test.
        o.close_wait_s = 0.05;
        o.stop_wait_s = 0.5;
    };
    auto w = make("survival");
    w->mode_seg->_pick(5);  // Dropper
    EXPECT_EQ(read_file(root_.path() / "state" / "mode.json"), R"({"mode": "dropper"})");
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0][0], "/opt/velmora/velmora");
    // Third in the list, after the program and "--wait-pid". Here it is the real pid of the test
    // process, as no other is given.
    EXPECT_EQ(started[0][2], std::to_string(::getpid()));
    EXPECT_TRUE(w->closing());
    // Only the switch asked: the close itself asked nothing.
    EXPECT_EQ(dialogs::shown().size(), 1u);
}

}  // namespace
