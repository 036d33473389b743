// The gift page's test runner (buttons, pre-check, confirmations, countdown, send, cancel) and its
// catalogue refresh (the download's timing, back-off and readiness, the file check, the pictures
// after a download), against scripted window services: the delays and time-outs fire by hand.

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <chrono>
#include <mutex>

#include "control_places.hpp"
#include "fake_window_services.hpp"
#include "gifts_fixture.hpp"
#include "log_lines.hpp"
#include "ostrel/qtui/gifts/gifts_page.hpp"
#include "ostrel/qtui/gifts/icons.hpp"
#include "ostrel/sound/sounds.hpp"
#include "ostrel/util/log.hpp"

namespace ostrel::qtui::gifts {
namespace {

namespace fs = std::filesystem;
using ostrel::testing::read_file;
using ostrel::testing::write_file;
using test::wall_now;
using Why = std::optional<std::string>;

// Drives a real gift page over fake window services, with its state and configuration written to
// the test's own folder. A job's answer is scripted by name: held, answered at once, failed, or
// completed later by the test. Delayed calls run when the test fires them and the services' clock
// moves when the test adds to it, so a countdown or a 600 s pause takes no real time. The usual
// path is make(), show() to put a gift in the editor, a click, settle() to bring queued answers
// in, then checks on the status line, the dialogs in `s.shown` and the jobs in `s.called`.
class GiftRunnerTest : public ostrel::testing::RootTest {
protected:
    // The page goes first, while `bar` is still alive: a shutdown with a countdown pending calls
    // the actionbar hook, which appends to `bar`, and `bar` is declared after `page`, so plain
    // member destruction would remove it earlier. The null check serves tests that have already
    // dropped the page.
    void TearDown() override {
        if (page) page->shutdown();
        page.reset();
        RootTest::TearDown();
    }
    fs::path state() const { return root() / "gstate"; }
    // The shipped actions and a few of the test's own; `gifts` as the assignments; a catalogue
    // downloaded `age_s` ago (none: no catalogue file).
    GiftsPage& make(const Json& gifts, std::optional<double> age_s = 0.0, const Json& catalogue = Json()) {
        fs::create_directories(state());
        // Without an age no catalogue is written, but one left by an earlier make() in the same
        // test is not removed either.
        if (age_s) {
            const Json list = catalogue.is_null() ? Json::parse(R"([{"id": 5655, "name": "Rose", "coins": 1},
                                                  {"id": 6064, "name": "GG", "coins": 1}])")
                                                  : catalogue;
            write_file(state() / gift_catalog::CATALOG_FILE,
                       Json{{"fetched_at", wall_now() - *age_s}, {"gifts", list}}.dump());
        }
        Json cfg = Json::parse(read_file(fs::path(OSTREL_SOURCE_DIR) / "assets" / "config.json"));
        // No radius is given here, so the confirmation must name the default, 32 blocks; nuke_big
        // sets 64 to show that its own value is used.
        cfg["actions"]["nuke_plain"] = Json{{"type", "nuke"}};
        cfg["actions"]["nuke_big"] = Json{{"type", "nuke"}, {"radius", 64}};
        cfg["actions"]["black_hole"] = Json{{"type", "chunk"}, {"fill", "black_hole"}};
        cfg["gifts"] = gifts;
        file = root() / "config.json";
        write_file(file, cfg.dump(2));
        // Added after the file was written: the path is in the configuration in memory, not in the
        // JSON on disk.
        cfg["_path"] = file.string();
        s.cfg = std::make_shared<const Json>(cfg);
        s.gift_state = state();
        // An engaged optional stands for a running engine; tests reset it to take the engine away.
        s.controller = ControllerInfo{};  // Survival's controller runs
        page = std::make_unique<GiftsPage>(s);
        page->actionbar = [this](const std::string& text) { bar.push_back(text); };
        return *page;
    }
    void show(const QString& key) {
        page->view->setCurrentIndex(page->model->index(page->model->row_of(key)));
        // A failed ASSERT leaves show() but not the calling test, which goes on with whatever the
        // editor holds.
        ASSERT_TRUE(page->current);
        ASSERT_EQ(page->current->key, key);
    }
    // Job answers reach the page through queued calls.
    static void settle() {
        // One pass may not do: the answer to a check starts the send, whose own answer is then
        // queued in turn.
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
    }
    // Fires the scheduler's calls named `what` that have not fired yet, oldest first; how many.
    int fire(const std::string& what) {
        int n = 0;
        auto& calls = s.scheduler_fake().calls;
        // A fired countdown step schedules the next one under the same name. With the size fixed
        // beforehand, one fire() is one step and returns 1, instead of running the countdown to
        // its end. The loop uses indexes because `calls` can grow while a call fires.
        const std::size_t known = calls.size();  // not those the fired calls schedule
        for (std::size_t i = 0; i < known; ++i)
            if (calls[i].what == what && !calls[i].fired) {
                s.scheduler_fake().fire(i);
                ++n;
            }
        return n;
    }
    int count(const std::string& job) const {
        return static_cast<int>(std::count(s.called.begin(), s.called.end(), job));
    }
    Json prefs_on_disk() const { return Json::parse(read_file(state() / "gui_prefs.json")); }
    std::string status() const { return page->status->text().toStdString(); }

    // Declared before `page`, so it is destroyed after the page that was built over it.
    ostrel::testing::FakeWindowServices s;
    std::unique_ptr<GiftsPage> page;
    fs::path file;
    std::vector<std::string> bar;
    std::shared_ptr<ostrel::testing::LogLines> logged = std::make_shared<ostrel::testing::LogLines>("gui", true);
};

const Json KIT_GIFTS = Json::parse(R"({"Rose": "god_kit", "GG": "golden_apples"})");

TEST_F(GiftRunnerTest, ButtonsFollowTheEditorAndEveryClickRuns) {
    auto& p = make(KIT_GIFTS);
    EXPECT_FALSE(p.test_btn->isEnabled());
    EXPECT_FALSE(p.test_later_btn->isEnabled());
    // Called directly, since a disabled button ignores click(): the handler itself must cope with
    // an empty editor.
    p.on_test();
    EXPECT_TRUE(s.called.empty());

    show("Rose");
    EXPECT_TRUE(p.test_btn->isEnabled());
    EXPECT_TRUE(p.test_later_btn->isEnabled());
    EXPECT_EQ(p.test_btn->text(), "Test");
    // Held checks stay unanswered, so the three clicks below overlap.
    s.hold("gifts.test_check");
    for (int i = 0; i < 3; ++i) p.test_btn->click();
    // Every test job gets a new number in its key, which is what lets several run side by side.
    for (const char* key : {"gift-test-1", "gift-test-2", "gift-test-3"})
        EXPECT_TRUE(s.jobs().job_running(key)) << key;
    EXPECT_EQ(count("gifts.test_check"), 3) << "no click refused";
    EXPECT_EQ(status(), "Checking…");

    // Index -1 clears the combo box: the gift is still in the editor, but it has no action to
    // test.
    p.act->setCurrentIndex(-1);
    EXPECT_FALSE(p.test_btn->isEnabled());
    EXPECT_FALSE(p.test_later_btn->isEnabled());
    p.on_test();
    EXPECT_EQ(count("gifts.test_check"), 3) << "no action: nothing";
}

// The test's answer shows under the buttons: neither Test nor anything else moves when it replaces
// the two-line note of a gift with several actions, also in an editor too short to show it whole.
TEST_F(GiftRunnerTest, TheAnswerMovesNoButton) {
    // Two actions on Rose bring up the longer note that the answer will replace.
    auto& p = make(Json::parse(R"({"Rose": ["god_kit", "totem"], "GG": "golden_apples"})"));
    p.resize(1100, 560);
    p.ed_scroll->setMaximumHeight(400);  // shorter than the editor: its body scrolls, with no room to spare
    p.show();
    show("Rose");
    // A precondition: without the note on display the comparison below would prove nothing.
    ASSERT_TRUE(p.status->text().startsWith("This gift has several actions"));
    const QWidget* body = p.ed_scroll->widget();
    // Taken with the note showing, so any shift caused by swapping it for the answer appears as a
    // difference.
    const auto before = ostrel::testing::control_places(&p);
    // Measured against the scrolled body rather than the window, so the scroll position has no
    // influence.
    const int test_y = p.test_btn->mapTo(body, QPoint(0, 0)).y();
    s.hold("gifts.test_check");
    p.test_btn->click();
    s.complete<Why>("gifts.test_check",
                    std::string("Join the Minecraft server first: no player is online, so "
                                "nothing can be given. Start Minecraft and join, then test "
                                "again."));
    settle();
    ASSERT_FALSE(p.status->text().isEmpty());
    EXPECT_EQ(ostrel::testing::control_places(&p), before);
    EXPECT_GT(p.status->mapTo(body, QPoint(0, 0)).y(), test_y);
    // Close under the buttons: a streamer who sees them with a little room (20 px) sees the
    // answer's first line too.
    const int below = p.ed_btns->mapTo(body, QPoint(0, p.ed_btns->height())).y();
    // The gap between the buttons and the status, plus one line of text, must fit in 20 px: with a
    // 15 px line the gap may be 5 px at most.
    EXPECT_LE(p.status->mapTo(body, QPoint(0, 0)).y() - below + p.status->fontMetrics().lineSpacing(), 20);
}

TEST_F(GiftRunnerTest, TestNowSendsRightAfterTheCheck) {
    auto& p = make(KIT_GIFTS);
    show("Rose");
    // Both jobs are held so that the status can be read between the steps; answered at once, they
    // would run through in one settle().
    s.hold("gifts.test_check");
    s.hold("gifts.test_send");
    p.test_btn->click();
    EXPECT_EQ(status(), "Checking…");
    // An empty Why means there is nothing against the test; a string is the reason to refuse it.
    s.complete<Why>("gifts.test_check", std::nullopt);
    settle();
    EXPECT_EQ(status(), "Sending test: God Kit…");
    EXPECT_TRUE(bar.empty()) << "no countdown, nothing on the action bar";
    // Checks and sends draw on the same counter: the check was gift-test-1, so its send is
    // gift-test-2.
    EXPECT_TRUE(s.jobs().job_running("gift-test-2"));
    s.complete<Why>("gifts.test_send", std::nullopt);
    settle();
    EXPECT_EQ(status(), "Test sent: Rose → God Kit");
    // The button used decides the delay that is remembered: 0 here, 5 after the button for a later
    // test.
    EXPECT_EQ(prefs_on_disk()["test_delay_s"], 0);
    EXPECT_TRUE(s.shown.empty());
}

TEST_F(GiftRunnerTest, CountdownStepsThenSendsAndKeepsItsRecord) {
    auto& p = make(KIT_GIFTS);
    show("Rose");
    s.answer<Why>("gifts.test_check", std::nullopt);
    // The send is held so that its "Sending" status can be seen once the countdown ends.
    s.hold("gifts.test_send");
    p.test_later_btn->click();
    settle();
    // The first step shows as soon as the check is answered, before any scheduled call has fired.
    EXPECT_EQ(status(), "Testing God Kit in 5 s…");
    EXPECT_EQ(p.test_btn->text(), "Cancel test");
    EXPECT_TRUE(p.test_btn->isEnabled());
    // isHidden() reads the button's own flag. The page was never shown, so isVisible() would be
    // false whatever the countdown did.
    EXPECT_TRUE(p.test_later_btn->isHidden());
    EXPECT_EQ(prefs_on_disk()["test_delay_s"], 5);

    // Another gift in the editor does not touch the pending test.
    show("GG");
    EXPECT_EQ(p.test_btn->text(), "Cancel test");
    // Four firings take the text from 5 to 1. The count of exactly 1 also shows that no second
    // countdown runs beside the first.
    for (int left = 4; left >= 1; --left) {
        ASSERT_EQ(fire("test countdown"), 1);
        EXPECT_EQ(status(), std::string("Testing God Kit in ").append(std::to_string(left)).append(" s…"));
    }
    // Reaching 1 does not send yet; that last second has to pass too, so the fifth firing starts
    // the job.
    EXPECT_EQ(count("gifts.test_send"), 0);
    ASSERT_EQ(fire("test countdown"), 1);
    EXPECT_EQ(status(), "Sending test: God Kit…");
    EXPECT_EQ(count("gifts.test_send"), 1);
    // Five lines for five seconds: the first comes with the start of the countdown, and the send
    // adds none.
    EXPECT_EQ(bar, (std::vector<std::string>{"TEST Rose: God Kit in 5", "TEST Rose: God Kit in 4",
                                             "TEST Rose: God Kit in 3", "TEST Rose: God Kit in 2",
                                             "TEST Rose: God Kit in 1"}));
    // The buttons are back as soon as the send starts, without waiting for its answer.
    EXPECT_EQ(p.test_btn->text(), "Test");
    EXPECT_FALSE(p.test_later_btn->isHidden());
    s.complete<Why>("gifts.test_send", std::nullopt);
    settle();
    EXPECT_EQ(status(), "Test sent: Rose → God Kit");
}

TEST_F(GiftRunnerTest, CancelStopsTheCountdown) {
    auto& p = make(KIT_GIFTS);
    show("Rose");
    p.cancel_test();
    EXPECT_TRUE(bar.empty()) << "nothing pending: nothing sent";
    s.answer<Why>("gifts.test_check", std::nullopt);
    p.test_later_btn->click();
    settle();
    // One step, so the cancel falls in the middle of the countdown, at 4 s.
    fire("test countdown");
    p.test_btn->click();  // "Cancel test"
    EXPECT_EQ(status(), "Test cancelled");
    EXPECT_EQ(bar.back(), "TEST cancelled");
    EXPECT_EQ(p.test_btn->text(), "Test");
    // Whatever is still scheduled now fires, including any leftover countdown step: none of it may
    // send the test or change the status.
    s.scheduler_fake().fire_all();
    EXPECT_EQ(count("gifts.test_send"), 0);
    EXPECT_EQ(status(), "Test cancelled");

    // The page's close cancels a countdown too, before the picture workers stop.
    p.test_later_btn->click();
    settle();
    bar.clear();
    // The picture front's shutdown writes its index: not yet when the cancel line goes out.
    const fs::path index = state() / gift_catalog::ICONS_DIR / "index.json";
    ASSERT_FALSE(fs::exists(index));
    // Starts as true so that the check below also fails if the hook is never called.
    bool index_at_cancel = true;
    // Replaces the hook set in make() and refers to locals of this test. TearDown calls shutdown()
    // again when those are gone, which is why no countdown may still be pending by then.
    p.actionbar = [&](const std::string& text) {
        bar.push_back(text);
        index_at_cancel = fs::exists(index);
    };
    p.shutdown();
    EXPECT_EQ(bar, (std::vector<std::string>{"TEST cancelled"}));
    EXPECT_FALSE(index_at_cancel);
    EXPECT_TRUE(fs::exists(index)) << "the picture workers stopped after";
    EXPECT_FALSE(p.pending);
}

TEST_F(GiftRunnerTest, DestructiveActionsAskFirst) {
    const std::string run = "Run test";
    struct Case {
        const char* action;
        std::string title, needle, ok, refused;
    };
    // `needle` is the part of the question that tells the actions apart, `ok` the label of the
    // accepting button and `refused` the status after a refusal.
    const std::vector<Case> cases = {
        {"delete_inventory", "Delete Inventory - test", "PERMANENTLY DELETES", run,
         "Delete Inventory test not run"},
        {"nuke_plain", "Nuke - test", "(radius 32 blocks)", run, "Nuke test not run"},
        {"nuke_big", "Nuke - test", "(radius 64 blocks)", run, "Nuke test not run"},
        {"black_hole", "Black Hole - test", "DESTROYS THIS WORLD", "Destroy this world",
         "Black Hole test not run"},
    };
    Json gifts = Json::object();
    // One gift for each action, such as "G nuke_big", so that choosing the gift chooses the
    // action.
    for (const auto& c : cases) gifts[std::string("G ") + c.action] = c.action;
    auto& p = make(gifts);
    s.answer<Why>("gifts.test_check", std::nullopt);
    s.answer<Why>("gifts.test_send", std::nullopt);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        show(QString("G ") + c.action);
        for (const bool accept : {false, true}) {
            s.shown.clear();
            s.confirm_answers = {accept};
            // The job list keeps growing over the cases, so the check compares with the count
            // before this click.
            const int sent = count("gifts.test_send");
            p.test_btn->click();
            settle();
            ASSERT_EQ(s.shown.size(), 1u);
            const std::string& q = s.shown[0];
            // A dialog is recorded as kind, title, text and button label joined by '|'. rfind()
            // with position 0 tests for a prefix.
            EXPECT_EQ(q.rfind("warn|" + c.title + "|", 0), 0u) << q;
            EXPECT_NE(q.find(c.needle), std::string::npos) << q;
            // What follows the last '|' is the button label.
            EXPECT_EQ(q.substr(q.rfind('|') + 1), c.ok);
            EXPECT_NE(q.find("\n\nRun the test?|"), std::string::npos) << q;
            EXPECT_EQ(count("gifts.test_send"), sent + (accept ? 1 : 0));
            if (!accept) {
                EXPECT_EQ(status(), c.refused);
            }
        }
    }
    // Several destructive actions: the first refusal asks nothing further.
    s.shown.clear();
    // A single scripted answer: the row has three destructive actions, yet one refusal must end
    // the questions.
    s.confirm_answers = {false};
    const gift_settings::GiftRow three{
        "G x", {"delete_inventory", "nuke_plain", "black_hole"}, std::nullopt, "", true};
    // "G x" is not in the configuration, so the row goes straight to the step that comes after the
    // check.
    p._start_test(three, gift_settings::row_actions(three, *s.cfg));
    EXPECT_EQ(s.shown.size(), 1u);
    EXPECT_EQ(status(), "Delete Inventory test not run");
}

TEST_F(GiftRunnerTest, RefusalsAndLateAnswers) {
    auto& p = make(Json::parse(R"({"Rose": "god_kit", "GG": "golden_apples", "Ping": "sound_only"})"));
    // Sound Only without a sound: the dialog, no job.
    show("Ping");
    p.on_test();
    EXPECT_EQ(s.shown,
              (std::vector<std::string>{
                  "error|Test|This gift is Sound Only but has no sound yet. Click 'Choose sound…' first."}));
    // The missing sound is found before any job starts, so this refusal uses up no job number.
    EXPECT_TRUE(s.called.empty());

    // The controller's reason, then no answer within 10 s.
    s.shown.clear();
    show("Rose");
    s.answer<Why>("gifts.test_check", std::string("No player is online"));
    p.on_test();
    settle();
    EXPECT_EQ(status(), "Test not run");
    EXPECT_EQ(s.shown, (std::vector<std::string>{"error|Test|No player is online"}));
    s.shown.clear();
    s.hold("gifts.test_check");
    p.on_test();
    // The refused check above was gift-test-1, so the one held now is gift-test-2. Firing its
    // time-out stands in for the 10 s wait.
    ASSERT_EQ(fire("background job gift-test-2 time-out"), 1);
    settle();
    EXPECT_EQ(status(), "Test not run");
    EXPECT_EQ(s.shown, (std::vector<std::string>{"error|Test|no answer within 10 s"}));

    // The editor moved to another gift while the check ran: the status clears, nothing starts.
    s.shown.clear();
    // The hold is still in force, which leaves time to change gifts before the answer comes.
    p.on_test();
    show("GG");
    s.complete<Why>("gifts.test_check", std::nullopt);
    settle();
    // The answer was a go-ahead, but for Rose: with GG in the editor it must neither send Rose's
    // test nor leave "Checking…" standing.
    EXPECT_EQ(status(), "");
    EXPECT_EQ(count("gifts.test_send"), 0);
    EXPECT_TRUE(s.shown.empty());
}

// Without the mode's engine neither button sends anything: each says the start-up's reason (it is
// still starting, it waits for the mode's server folder, or it failed), never "still starting" for
// a start that waits or failed. A countdown under way meets the same answer at its send.
TEST_F(GiftRunnerTest, WithoutTheEngineTheTestsSayWhy) {
    struct Case {
        const char* name;
        const char* snap;
        std::string why;
    };
    // The reason follows the snapshot: an error is quoted after "could not start", a "waiting"
    // text is shown as it is, and with neither the app counts as still starting.
    const std::vector<Case> cases = {
        {"still starting", R"({"ready": false, "error": null})", "The app is still starting."},
        {"waiting for the server folder",
         R"({"ready": false, "error": null, "waiting": "Start the server once to prepare the Block Destruction world."})",
         "Start the server once to prepare the Block Destruction world."},
        {"failed start", R"({"ready": false, "error": "No Java found"})",
         "The app could not start: No Java found"},
    };
    auto& p = make(KIT_GIFTS);
    show("Rose");
    const gift_settings::GiftRow rose{"Rose", {"god_kit"}, std::nullopt, "", true};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s.snap = std::make_shared<const Json>(Json::parse(c.snap));
        for (QPushButton* b : {p.test_btn, p.test_later_btn}) {
            SCOPED_TRACE(b->text().toStdString());
            s.controller.reset();
            s.shown.clear();
            b->click();
            settle();
            EXPECT_EQ(s.shown, (std::vector<std::string>{"error|Test|" + c.why}));
            // `s.called` is never cleared in this test, so this also covers the countdowns of the
            // earlier cases.
            EXPECT_TRUE(s.called.empty());
            EXPECT_FALSE(p.pending);
        }
        // The engine gone while a countdown ran.
        s.controller = ControllerInfo{};
        s.shown.clear();
        // Starts past the check, while the engine is still there, so that it can vanish during the
        // countdown.
        p._start_test(rose, gift_settings::row_actions(rose, *s.cfg));
        s.controller.reset();
        // Each step schedules the next, so this repeats until a round finds nothing left to fire.
        while (fire("test countdown") > 0) {
        }
        settle();
        EXPECT_EQ(s.shown, (std::vector<std::string>{"error|Test|" + c.why}));
        EXPECT_EQ(status(), "Test not run");
        EXPECT_EQ(count("gifts.test_send"), 0);
    }
}

TEST_F(GiftRunnerTest, SoundOnlyWithASoundSkipsTheCheck) {
    auto& p = make(Json::parse(R"({"Ping": "sound_only"})"));
    auto board = sounds::install(*s.cfg, state(), std::make_shared<sounds::ManualAudioBackend>());
    fs::create_directories(root() / "in");
    const fs::path wav = root() / "in" / "ping.wav";
    {
        // A tenth of a second of silence, 16-bit stereo at 48 kHz.
        std::string bytes = "RIFF";
        // Appends the value in the machine's own byte order, which matches RIFF's on a
        // little-endian host.
        const auto u32 = [&](std::uint32_t v) { bytes.append(reinterpret_cast<const char*>(&v), 4); };
        const auto u16 = [&](std::uint16_t v) { bytes.append(reinterpret_cast<const char*>(&v), 2); };
        // 4800 frames of 4 bytes (two channels, 2 bytes each) are 19200 bytes; at 48000 frames a
        // second that lasts 0.1 s.
        const std::uint32_t data = 4800 * 4;
        // The RIFF size counts everything after itself: 4 bytes for "WAVE", 24 for the format
        // chunk, 8 for the data chunk's header and then the samples, so 36 + 19200 = 19236.
        u32(36 + data);
        bytes += "WAVEfmt ";
        // In order: chunk length, PCM, channels, frames a second, bytes a second (192000), bytes a
        // frame, bits a sample. They have to agree with each other and with the data length above.
        u32(16), u16(1), u16(2), u32(48000), u32(48000 * 4), u16(4), u16(16);
        bytes += "data";
        u32(data);
        bytes.append(data, '\0');
        write_file(wav, bytes);
    }
    board->assign("Ping", wav);
    show("Ping");
    // The first entry sends at once, so no countdown has to be fired.
    p.delay->setCurrentIndex(0);
    s.answer<Why>("gifts.test_send", std::nullopt);
    p.on_test();
    settle();
    // The whole list is compared: a check started before the send would show up here.
    EXPECT_EQ(s.called, (std::vector<std::string>{"gifts.test_send"}));
    EXPECT_EQ(status(), "Test sent: Ping → Sound Only (no gameplay action)");
}

TEST_F(GiftRunnerTest, TitleAndWhat) {
    auto& p = make(Json::parse(R"({"5655": "god_kit", "_names": {"5655": "Rose"}})"));
    show("5655");
    p.delay->setCurrentIndex(0);  // "Immediately"
    s.answer<Why>("gifts.test_send", std::nullopt);
    struct Case {
        std::optional<std::int64_t> qty;
        std::string sending;
    };
    // A quantity of 3 appears as "x3"; 0 and no quantity both leave the suffix out.
    for (const auto& c : {Case{3, "Sending test: God Kit x3…"}, Case{0, "Sending test: God Kit…"},
                          Case{std::nullopt, "Sending test: God Kit…"}}) {
        const gift_settings::GiftRow row{"5655", {"god_kit"}, c.qty, "Rose", true};
        // The actions come from a row without a quantity, so the "x3" can only stem from the row
        // being tested.
        p._start_test(row,
                      gift_settings::row_actions(
                          gift_settings::GiftRow{"5655", {"god_kit"}, std::nullopt, "Rose", true}, *s.cfg));
        EXPECT_EQ(status(), c.sending);
    }
    // Until now the answers were queued, which is why each "Sending" text could be read. The last
    // row has no quantity, and its result is the one left standing.
    settle();
    EXPECT_EQ(status(), "Test sent: Rose (ID 5655) → God Kit");
}

// ---- the catalogue ----------------------------------------------------------------------------------

TEST_F(GiftRunnerTest, WhenADownloadStarts) {
    struct Case {
        const char* name;
        std::optional<double> age_s;  // none: no catalogue file
        bool downloads;
    };
    // The empty case has to come first: make() does not delete a catalogue, so a later one would
    // find the file of the case before it.
    for (const auto& c : {Case{"empty", std::nullopt, true}, Case{"13 hours old", 13 * 3600.0, true},
                          Case{"fresh", 60.0, false}}) {
        SCOPED_TRACE(c.name);
        // The services outlive the page of each case, so jobs and scheduled calls are cleared to
        // count from zero.
        s.called.clear();
        s.scheduler_fake().calls.clear();
        s.hold("catalog.refresh");
        make(KIT_GIFTS, c.age_s);
        // For a fresh list the refresh is not even scheduled, hence 0 fired calls.
        EXPECT_EQ(fire("gift list refresh"), c.downloads ? 1 : 0);
        EXPECT_EQ(count("catalog.refresh"), c.downloads ? 1 : 0);
        page->auto_refresh();
        page->refresh_catalog();
        // The single download has two origins. In the first two cases it already runs and both
        // calls add nothing; with the fresh list auto_refresh() declines and refresh_catalog()
        // starts it.
        EXPECT_EQ(count("catalog.refresh"), 1) << "one download at a time; a fresh list asked for explicitly";
        s.complete<void>("catalog.refresh");
        // The page learns of the end through its poll, so `fetching` stays set until this call
        // fires.
        fire("gift list download");
        EXPECT_FALSE(page->fetching);
        page->shutdown();
        page.reset();
    }
}

TEST_F(GiftRunnerTest, WaitsForTheBridgeAndBacksOffAfterAFailure) {
    // Set before the page is built, so that its first refresh already meets a bridge that is not
    // ready.
    s.ready = false;
    s.hold("catalog.refresh");
    auto& p = make(KIT_GIFTS, std::nullopt);
    EXPECT_EQ(fire("gift list refresh"), 1);
    EXPECT_EQ(fire("gift list refresh"), 1) << "the first retry, still not ready";
    EXPECT_EQ(count("catalog.refresh"), 0);
    s.ready = true;
    EXPECT_EQ(fire("gift list refresh"), 1);
    EXPECT_EQ(count("catalog.refresh"), 1);
    // The poll finds the job still running and schedules itself again, which is why the next
    // fire() has one to run as well.
    EXPECT_EQ(fire("gift list download"), 1) << "polled while it runs";

    s.fail_held<void>("catalog.refresh", std::make_exception_ptr(std::runtime_error("TikTok said no")));
    // The exception surfaces at the next poll, which clears `fetching` and writes the warning.
    EXPECT_EQ(fire("gift list download"), 1);
    EXPECT_FALSE(p.fetching);
    const auto lines = logged->lines();
    EXPECT_NE(
        std::find(lines.begin(), lines.end(),
                  "WARNING Could not update the TikTok gift list in the background (the saved list is used, "
                  "tried again later): TikTok said no"),
        lines.end());
    EXPECT_TRUE(s.shown.empty()) << "no dialog";

    s.hold("catalog.refresh");
    // 599 s stays inside the 600 s pause; the 2 s added further down make it 601.
    s.clock += 599;
    p.show();
    // Hidden again so that the second show() is a real change from hidden to shown.
    p.hide();
    EXPECT_EQ(count("catalog.refresh"), 1) << "within 600 s of the failure";
    s.clock += 2;
    p.show();
    EXPECT_EQ(count("catalog.refresh"), 2);
}

TEST_F(GiftRunnerTest, OpenPageDownloadsOnceTheListTurnsOld) {
    auto& p = make(KIT_GIFTS, 11 * 3600.0);
    s.hold("catalog.refresh");
    // The list is 11 h old, and half an hour more still keeps it fresh. This check also starts the
    // next 1800 s interval, from which the ticks below are counted.
    s.clock += 1800;
    p._catalog_tick();
    EXPECT_EQ(count("catalog.refresh"), 0) << "still fresh";
    // The list turns old (here: another writer's older list); the next 1800 s check downloads.
    write_file(state() / gift_catalog::CATALOG_FILE,
               Json{{"fetched_at", wall_now() - 13 * 3600.0},
                    {"gifts", Json::parse(R"([{"id": 5655, "name": "Rose"}])")}}
                   .dump());
    // The list on disk is old now, but no time has passed since the last check, so this tick does
    // not look at its age.
    p._catalog_tick();
    EXPECT_EQ(count("catalog.refresh"), 0);
    s.clock += 1799;
    p._catalog_tick();
    EXPECT_EQ(count("catalog.refresh"), 0);
    // 1799 + 1 = 1800 s since the last check: the interval counts as over at exactly 1800.
    s.clock += 1;
    p._catalog_tick();
    EXPECT_EQ(count("catalog.refresh"), 1);
}

TEST_F(GiftRunnerTest, TickShowsGiftsAddedByAnotherWriterAndSurvivesErrors) {
    // "Comet" is assigned by name before TikTok's list knows it.
    auto& p = make(Json::parse(R"({"Rose": "god_kit", "Comet": "totem"})"), 60.0);
    ASSERT_GE(p.model->row_of("Comet"), 0);
    // Without a catalogue entry the row has a name but no gift ID.
    EXPECT_FALSE(p.model->items()[p.model->row_of("Comet")].gid);
    write_file(state() / gift_catalog::CATALOG_FILE,
               Json{{"fetched_at", wall_now() - 60.0},
                    {"gifts", Json::parse(R"([{"id": 5655, "name": "Rose", "coins": 1},
                                              {"id": 6064, "name": "GG", "coins": 1},
                                              {"id": 7001, "name": "Comet", "coins": 5, "image": "http://127.0.0.1:9/7001.png"}])")}}
                   .dump());
    // The clock has not moved: picking up a changed file does not wait for the 1800 s download
    // check.
    p._catalog_tick();
    // Looked up again, because the refilled list may have put the gift in another row.
    ASSERT_GE(p.model->row_of("Comet"), 0);
    EXPECT_EQ(p.model->items()[p.model->row_of("Comet")].gid, QString("7001"));
    EXPECT_TRUE(p.icons->by_id().count("7001"));
    // The picture workers run on their own, so the request may still be waiting or already be
    // over; either one shows that it was queued.
    EXPECT_TRUE(p.icons->waiting("7001") || p.icons->wait_finished(1, std::chrono::seconds(20)))
        << "its picture queued";

    // An error inside the tick (here: a download the services cannot start) is logged; the timer goes on.
    write_file(state() / gift_catalog::CATALOG_FILE,
               Json{{"fetched_at", 0}, {"gifts", Json::array()}}.dump());
    // Makes the download check due; without it the tick would not get as far as trying to start a
    // job.
    s.clock += 1800;
    p._catalog_tick();
    const auto lines = logged->lines();
    EXPECT_NE(
        std::find_if(lines.begin(), lines.end(),
                     [](const std::string& l) { return l.rfind("ERROR gift list check failed", 0) == 0; }),
        lines.end());
    // An exception that stopped the timer would end the checks for as long as the page lives.
    EXPECT_TRUE(p.cat_timer->isActive());
}

TEST_F(GiftRunnerTest, PicturesAfterADownload) {
    const Json three =
        Json::parse(R"([{"id": 1, "name": "One", "image": "u1"}, {"id": 2, "name": "Two", "image": "u2"},
                                       {"id": 3, "name": "Three", "image": "u3"}])");
    // Gift 3 is assigned by its ID, which must protect its picture once the list drops the gift.
    auto& p = make(Json::parse(R"({"3": "god_kit", "_names": {"3": "Three"}})"), 60.0, three);
    const fs::path icons = state() / gift_catalog::ICONS_DIR;
    for (int id : {1, 2, 3})
        write_file(icons / (std::to_string(id) + ".png"), gifts::test::png_bytes(Qt::red, 8));

    struct Case {
        const char* name;
        Json list;
        std::vector<int> left;
        bool logs;
    };
    // Gift 1 keeps its image entry in both lists, so nothing counts as changed. Of the two that
    // go, 2 loses its file and 3 keeps it, which gives the logged "1 of removed gifts deleted".
    for (const auto& c :
         {Case{"same list", three, {1, 2, 3}, false},
          Case{"2 and 3 gone", Json::parse(R"([{"id": 1, "name": "One", "image": "u1"}])"), {1, 3}, true}}) {
        SCOPED_TRACE(c.name);
        s.hold("catalog.refresh");
        p.refresh_catalog();
        // What the download job does on the loop: the new list saved into the page's catalogue.
        p.catalog->save(c.list);
        s.complete<void>("catalog.refresh");
        // The pictures are tidied when the poll sees the finished job, so the folder is read after
        // it.
        fire("gift list download");
        std::vector<int> left;
        for (int id : {1, 2, 3})
            if (fs::exists(icons / (std::to_string(id) + ".png"))) left.push_back(id);
        EXPECT_EQ(left, c.left) << "kept: the gift assigned by id";
        const auto lines = logged->lines();
        const bool logged_pictures =
            std::find(lines.begin(), lines.end(),
                      "INFO Gift pictures: 0 changed (fetched again), 1 of removed gifts deleted") !=
            lines.end();
        EXPECT_EQ(logged_pictures, c.logs);
        // Leaves the next case with its own lines alone.
        logged->clear();
    }
}

}  // namespace
}  // namespace ostrel::qtui::gifts
