// The Chunk Replacement page's own operations over FakeWindowServices: the save of the chat-vote
// form and its failures, the store log, the try-out, Test Replace Now and the refresh.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "fake_window_services.hpp"
#include "kit_test.hpp"
#include "log_lines.hpp"
#include "ostrel/ops/blocks.hpp"
#include "ostrel/qtui/kit/controls/slider_field.hpp"
#include "ostrel/qtui/kit/stage/chip_field.hpp"
#include "ostrel/qtui/kit/stage/save_bar.hpp"
#include "ostrel/qtui/kit/widgets/card.hpp"
#include "ostrel/qtui/kit/widgets/pill.hpp"
#include "ostrel/qtui/kit/widgets/segmented.hpp"
#include "ostrel/qtui/replace/replace_dashboard.hpp"
#include "ostrel/qtui/replace/replace_page.hpp"

namespace ostrel::qtui::replace {
namespace {

using testing::FakeWindowServices;

// Drives a real ReplacePage against fake window services, with no engine or server behind it. Each
// test sets the stored settings, the snapshot or the scripted answers on the fake, builds a page
// through the fixture, works its widgets, and then compares label texts, log lines, dialogs and
// the names of the calls made. The fake and the log capture live for a whole test while several
// pages may come and go, so tests that loop over cases clear them or compare with an earlier
// count. The settings have to be in place before the page is built.
class ReplaceSettingsTest : public testing::KitTest {
protected:
    // The defaults are an empty "replace" section and a save that succeeds, so a test scripts the
    // save call only when it wants a failure, a held call or a late answer.
    void SetUp() override {
        KitTest::SetUp();
        install_theme_once();
        set_replace(Json::object());
        s.answer<std::string>("blocks.save_settings", std::string("saved"));
    }
    // Swaps the whole configuration for a new document, because the fake holds it as a pointer to
    // const. Nothing from the earlier section survives: a test that wants a key has to pass it.
    void set_replace(const Json& section) {
        s.cfg = std::make_shared<const Json>(Json{{"mode", "replace"}, {"replace", section}});
    }
    // Builds a page whose host counts each hand-over in `changed`, then empties the log, so that
    // later checks see just the lines logged after construction. An omitted `menu_watchable` is
    // passed on as an empty function, not as one that returns false.
    std::unique_ptr<ReplacePage> make(std::function<bool()> menu_watchable = {}) {
        blocks::BlocksPageHost h;
        h.settings_changed = [this] { ++changed; };
        h.menu_watchable = std::move(menu_watchable);
        auto p = std::make_unique<ReplacePage>(s, std::move(h));
        gui.take();
        return p;
    }
    static stage::SaveBar* bar(ReplacePage& p) { return p.save_bar({}); }
    // want() is a number, not a flag: above one half the bar counts as asked for, which these
    // tests take to mean unsaved edits.
    static bool dirty(ReplacePage& p) { return bar(p)->want() > 0.5; }

    FakeWindowServices s;
    testing::LogLines gui;
    // Counts hand-overs over the whole test and is not reset by make(), so the expected numbers
    // add up across pages.
    int changed = 0;
};

// A save either stores the whole form or makes no call at all: one bad alias line keeps the good
// ones and the typed chip from being stored too.
TEST_F(ReplaceSettingsTest, SaveChecksTheFormAndStoresAllOrNothing) {
    struct Case {
        const char* aliases;
        const char* typed_chip;  // still in the chip field's add box
        // Also selects the branch below: a text that begins with "round_s" means the save must
        // succeed, and any other text is the message of a refused save.
        const char* want;        // the log line's values, or the message
    };
    const std::vector<Case> cases{
        {"rocks = stone\nbouncy = slime_block", "",
         "round_s=5, budget_ms=12, extra_aliases={'rocks': 'stone', 'bouncy': 'slime_block'}, "
         "disabled=['tnt', "
         "'sand']"},
        {"Lava = water", "", "\"Lava\" is a premium-only word (gifts only)"},
        {" lava chunk = water", "", "\"lava chunk\" is a premium-only word (gifts only)"},
        // Typos count for chat, never for a target.
        {"rocks = stnoe", "", "\"stnoe\" is not a block chat can vote for"},
        {"beach = Sand", "",
         "round_s=5, budget_ms=12, extra_aliases={'beach': 'sand'}, disabled=['tnt', 'sand']"},
        // The line errors come before the names' checks.
        {"Lava = water\nrocks = stnoe\nnope", "",
         "Line 3: write it as  name = block \u00b7 \"Lava\" is a premium-only word (gifts only) \u00b7 "
         "\"stnoe\" is "
         "not a block chat can vote for"},
        {"", " magma_block ",
         "round_s=5, budget_ms=12, extra_aliases={}, disabled=['tnt', 'sand', 'magma_block']"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.aliases);
        // Every case starts from the same two disabled blocks and a new page, so text typed for
        // one case can't reach the next.
        set_replace(Json{{"disabled", {"tnt", "sand"}}});
        auto p = make();
        // The fake keeps its record of calls between cases. Without this, the check for exactly
        // one save would also see those of earlier cases.
        s.called.clear();
        p->alias_edit->setPlainText(c.aliases);
        // The text is set but not confirmed as a chip. The save has to pick it up by itself, or a
        // name typed just before saving would be lost.
        p->disabled_edit->add_edit()->setText(c.typed_chip);
        // Holds for every case, since each one fills the alias box or the chip box with something
        // that is not stored.
        ASSERT_TRUE(dirty(*p));
        const bool ok = p->save();
        const std::string want = c.want;
        if (want.rfind("round_s", 0) == 0) {
            EXPECT_TRUE(ok) << p->msg->text().toStdString();
            EXPECT_EQ(s.called, (std::vector<std::string>{"blocks.save_settings"}));
            EXPECT_EQ(gui.lines(), (std::vector<std::string>{"Chunk Replacement settings: " + want}));
            EXPECT_TRUE(p->msg->isHidden());
            EXPECT_FALSE(dirty(*p));
            EXPECT_EQ(p->saved_pill->text(), "Saved");
            EXPECT_TRUE(p->saved_pill->isHidden());
        } else {
            EXPECT_FALSE(ok);
            EXPECT_TRUE(s.called.empty());
            EXPECT_TRUE(gui.lines().empty());
            // isHidden() reads the widget's own state, so it works here although the page was not
            // shown. isVisible() would be false because of the hidden parent.
            EXPECT_FALSE(p->msg->isHidden());
            EXPECT_EQ(p->msg->text().toStdString(), want);
            EXPECT_TRUE(dirty(*p));
            EXPECT_EQ(bar(*p)->msg()->text().toStdString(), want.substr(0, want.find(" \u00b7 ")));
        }
    }
    // Three of the cases save: the rocks and bouncy aliases, "beach = Sand", and the typed
    // magma_block. The refused ones must not reach the host.
    EXPECT_EQ(changed, 3);

    // The chip field's own text: leading and doubled commas give no empty names.
    auto p = make();
    // setText replaces the chips as a whole, while the add box is split separately and appended:
    // ",tnt,, sand ," gives tnt and sand, then ",magma_block" adds one name.
    p->disabled_edit->setText(",tnt,, sand ,");
    p->disabled_edit->add_edit()->setText(",magma_block");
    EXPECT_TRUE(p->save());
    EXPECT_EQ(
        gui.lines().back(),
        "Chunk Replacement settings: round_s=5, budget_ms=12, extra_aliases={}, disabled=['tnt', 'sand', "
        "'magma_block']");
}

TEST_F(ReplaceSettingsTest, StoringLogsAndTellsTheControllerOnlyWhenStored) {
    set_replace(Json{{"disabled", {"tnt"}}});
    auto p = make();
    p->alias_edit->setPlainText("rocks = stone");
    ASSERT_TRUE(p->save());
    // Picking an area size stores at once, without save(), and logs just that one key. Together
    // with the form's save before it, that makes two hand-overs.
    p->area_seg->select(3);
    EXPECT_EQ(gui.lines(), (std::vector<std::string>{
                               "Chunk Replacement settings: round_s=5, budget_ms=12, extra_aliases={'rocks': "
                               "'stone'}, disabled=['tnt']",
                               "Chunk Replacement settings: area_size=30"}));
    EXPECT_EQ(changed, 2);

    // A failed save (mended): dialog, no record, no hand-over, the save bar kept with the failure.
    gui.take();
    s.fail<std::string>("blocks.save_settings", std::make_exception_ptr(std::runtime_error("disk full")));
    // Differs from the saved text by a trailing space only, which gives the page something new to
    // save.
    p->alias_edit->setPlainText("rocks = stone ");
    EXPECT_FALSE(p->save());
    // The whole list is compared, so a second dialog for the same failure would fail the test too.
    // The dialog puts "Could not save: " before the reason, and the save bar shows the bare
    // reason.
    EXPECT_EQ(s.shown, (std::vector<std::string>{"error|Chunk Replacement|Could not save: disk full"}));
    EXPECT_TRUE(gui.lines().empty());
    EXPECT_EQ(changed, 2);
    EXPECT_TRUE(dirty(*p));
    EXPECT_EQ(bar(*p)->msg()->text(), "disk full");

    // A held call gets no answer, and a maximum wait of zero ends the wait at once. The message
    // still names the page's own limit of 10 s, so the test sees the timeout without spending that
    // time.
    s.hold("blocks.save_settings");
    s.max_wait = 0.0;
    EXPECT_FALSE(p->save());
    EXPECT_EQ(s.shown.back(), "error|Chunk Replacement|Could not save: no answer within 10 s");
    EXPECT_EQ(bar(*p)->msg()->text(), "no answer within 10 s");
    EXPECT_TRUE(gui.lines().empty());
    EXPECT_EQ(changed, 2);

    // The engine claimed the save just before the wait ran out: it lands, and so does the page.
    s.shown.clear();
    // The wait is still zero here, yet the save must count as done: no dialog, a clean form, one
    // log line and one more hand-over. Reporting a failure would leave the page at odds with what
    // was stored.
    s.claim_in_time("blocks.save_settings", "saved");
    EXPECT_TRUE(p->save());
    EXPECT_TRUE(s.shown.empty());
    EXPECT_FALSE(dirty(*p));
    // The log was emptied before the two failures and neither added a line, so the single line
    // belongs to this save.
    EXPECT_EQ(gui.lines().size(), 1u);
    EXPECT_EQ(changed, 3);
}

// The try-out judges a word by the stored settings and not by the form, so the unsaved alias
// "rocks" must not count.
TEST_F(ReplaceSettingsTest, TryOutCountsTheStoredSettings) {
    auto p = make();
    p->alias_edit->setPlainText("rocks = stone");  // typed, not saved
    struct Case {
        const char* text;
        const char* want;
    };
    // Blank input clears the verdict instead of saying "doesn't count". The misspelt "watter" is
    // matched to Water, and a block that can't be voted for gives its reason instead of the plain
    // refusal.
    const std::vector<Case> cases{
        {"", ""},
        {"   ", ""},
        {"watter", "counts as a vote for Water"},
        {"lava chunk", "premium-only (gifts), not a chat vote"},
        {"hello", "doesn't count"},
        {"rocks", "doesn't count"},
        // A block chat can never pick says why, by its name, its plural or a short name.
        {"honey block", "never votable: it traps you"},
        {"Honey", "never votable: it traps you"},
        {"TNT", "never votable: it blows up under you"},
        {"oak fences", "never votable: it is too thin: you fall through"},
        {"powder snow", "never votable: you sink in and freeze"},
    };
    for (const Case& c : cases) {
        // QLineEdit emits textChanged only when the text really changes. Going through "x" first
        // makes the empty case trigger the try-out even if the box is empty already.
        p->try_edit->setText("x");
        p->try_edit->setText(c.text);
        EXPECT_EQ(p->try_lbl->text().toStdString(), c.want) << c.text;
    }
    // The running controller's block list is the one that counts.
    s.controller = ControllerInfo{"replace"};
    // With a controller present, its list decides: it holds stone alone, so sand is refused and
    // stone accepted.
    s.block_type_list = {"stone"};
    p->_try("sand");
    EXPECT_EQ(p->try_lbl->text(), "doesn't count");
    p->_try("stone");
    EXPECT_EQ(p->try_lbl->text(), "counts as a vote for Stone");
}

// The blocks the page and the dashboard hold up as examples are ones chat can really vote for:
// each quoted example of the texts, and each of the test field's, goes through the try-out.
TEST_F(ReplaceSettingsTest, EveryExampleBlockIsVotable) {
    auto p = make();
    std::vector<QString> examples;
    // The group captures what stands between two double quotes, and captured(1) returns it without
    // them.
    const QRegularExpression quoted("\"([^\"]+)\"");
    for (const QString& text :
         {ReplaceDashboard::VOTE_EMPTY_TEXT, ReplacePage::MATCH_HELP, p->typo_box->text()})
        for (const QRegularExpressionMatch& m : quoted.globalMatch(text)) examples.push_back(m.captured(1));
    QString field = p->test_block->placeholderText();
    ASSERT_TRUE(field.startsWith("e.g. "));
    // Skips the five characters of "e.g. ", checked just above, and splits the rest at comma and
    // space.
    for (const QString& e : field.mid(5).split(", ")) examples.push_back(e);
    // Guards the loop below against passing for lack of input: if a text lost its quotes or the
    // placeholder its list, too few examples would be found.
    EXPECT_GE(examples.size(), 12u);
    for (const QString& e : examples) {
        p->_try(e);
        EXPECT_TRUE(p->try_lbl->text().startsWith("counts as a vote for "))
            << e.toStdString() << ": " << p->try_lbl->text().toStdString();
    }
}

// Simulate Chat Vote for a block chat can never pick says why the test card refused it.
TEST_F(ReplaceSettingsTest, ASimulatedVoteForANeverVotableBlockSaysWhy) {
    s.controller = ControllerInfo{"replace"};
    auto p = make();
    struct Case {
        const char* block;
        const char* want;
    } cases[] = {
        {"honey", "'honey' is never votable: it traps you."},
        {"magma blocks", "'magma blocks' is never votable: it burns you."},
        {"hello", "'hello' is not a block name viewers could vote for."},
    };
    for (const Case& c : cases) {
        // The scripted answer means no block matched and no votes were cast. It carries no reason,
        // so the explanation in the message has to come from the page's side, worded with the name
        // as it was typed ('magma blocks').
        s.answer<ops::blocks::SimulatedVotes>("blocks.simulate_votes",
                                              ops::blocks::SimulatedVotes{std::nullopt, 0});
        p->test_block->setText(c.block);
        // The button is found by its label, so renaming it means changing this text as well:
        // otherwise no click happens and the message check fails.
        for (QPushButton* b : p->findChildren<QPushButton*>())
            if (b->text() == "Simulate Chat Vote") b->click();
        // The page handles the answer through the event loop, so the queue has to run before the
        // message is read.
        QCoreApplication::processEvents();
        EXPECT_EQ(p->test_msg->text().toStdString(), c.want) << c.block;
    }
}

TEST_F(ReplaceSettingsTest, TestReplaceNow) {
    // A controller, an online server and a named player are what the replacement needs. The table
    // at the end of this test takes them away again.
    s.controller = ControllerInfo{"replace"};
    const auto online =
        std::make_shared<const Json>(Json::parse(R"({"mc": {"online": true, "player": "Steve"}})"));
    s.snap = online;
    auto p = make();
    auto msg = [&] { return p->test_msg->text().toStdString(); };
    // Spaces alone count as no name, and the page says so before it asks for confirmation.
    p->test_block->setText("  ");
    p->test_del_btn->click();
    EXPECT_EQ(msg(), "Type a block name first.");
    EXPECT_TRUE(s.shown.empty());

    p->test_block->setText(" sand ");
    s.confirm_answers = {false};
    // A marker text: answering no must leave the message line as it was, and an empty line would
    // not prove that.
    p->test_msg->setText("before");
    p->test_del_btn->click();
    EXPECT_EQ(s.shown.back(),
              "confirm|Test Replace Now|Really replace the area around and below you with 'sand' now? This "
              "changes your Minecraft world and is not undone.");
    EXPECT_EQ(s.confirm_ok.back(), "Replace");
    EXPECT_EQ(msg(), "before");
    EXPECT_TRUE(s.called.empty());

    // Holding the call keeps the replacement pending, so the state in between can be checked: the
    // progress text, the disabled button and the refusal of a second run.
    s.hold("blocks.delete_now");
    s.confirm_answers = {true};
    p->test_del_btn->click();
    EXPECT_EQ(msg(), "Replacing with sand\u2026");
    EXPECT_FALSE(p->test_del_btn->isEnabled());
    // Called directly because click() does nothing on a disabled button. This reaches the method's
    // own check for a running replacement.
    p->_test_delete();
    EXPECT_EQ(msg(), "A test replacement is still running\u2026");
    const std::string answer =
        "Sand: 1600 block(s) are being replaced in the 20\u00d720 area around you (y -64..319).";
    s.complete<std::string>("blocks.delete_now", answer);
    QCoreApplication::processEvents();
    EXPECT_EQ(msg(), answer);
    EXPECT_TRUE(p->test_del_btn->isEnabled());

    // No answer within 30 s: the key is free and the button back.
    s.confirm_answers = {true};
    p->test_del_btn->click();
    bool fired = false;
    // Looks in the fake scheduler for a call of 30000 ms that has not run yet. This proves the
    // limit is scheduled with the length the message names, and fire_all() then runs it without a
    // real wait.
    for (const auto& call : s.scheduler_fake().calls)
        if (!call.fired && call.ms == 30000) fired = true;
    ASSERT_TRUE(fired);
    s.scheduler_fake().fire_all();
    QCoreApplication::processEvents();
    EXPECT_EQ(msg(), "No answer from the server (no answer within 30 s).");
    EXPECT_TRUE(p->test_del_btn->isEnabled());

    // What the replacement needs is checked before the question: a refusal says why and asks
    // nothing, as Block Destruction's Test Delete Block Now does.
    struct Case {
        const char* name;
        bool controller;
        const char* snap;
        // A std::string rather than a const char*, because two cases share the `not_online` text
        // declared below.
        std::string why;
    };
    const std::string not_online = "The Minecraft server and your player must be online.";
    const Case cases[] = {
        {"still starting", false, R"({"ready": false})", "The app is still starting."},
        {"waiting for the world", false,
         R"({"ready": false, "waiting": "Start the server once to prepare the Chunk Replacement world."})",
         "Start the server once to prepare the Chunk Replacement world."},
        {"failed start", false, R"({"ready": false, "error": "No Java found"})",
         "The app could not start: No Java found"},
        {"server offline", true, R"({"mc": {"online": false, "player": null}})", not_online},
        {"no player", true, R"({"mc": {"online": true, "player": null}})", not_online},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.controller)
            s.controller = ControllerInfo{"replace"};
        else
            s.controller.reset();
        s.snap = std::make_shared<const Json>(Json::parse(c.snap));
        s.shown.clear();
        // Answers yes in case the question is asked after all: a missing check would then show up
        // as a dialog or a call instead of passing unnoticed. The test field still holds " sand ",
        // so the refusal can't come from an empty name.
        s.confirm_answers = {true};
        // Calls from the earlier steps are still recorded, so the count is compared instead of
        // expecting an empty list.
        const std::size_t calls = s.called.size();
        p->test_del_btn->click();
        EXPECT_EQ(msg(), c.why);
        EXPECT_TRUE(s.shown.empty());
        EXPECT_EQ(s.called.size(), calls);
        EXPECT_TRUE(p->test_del_btn->isEnabled());
    }
}

// Returns a snapshot with a running round 7 and lays the given keys over it, so a case names only
// what differs.
Json snap_with(const char* blocks) {
    Json b =
        Json::parse(R"({"paused": false, "remaining": 4.2, "round": 7, "manual": false, "test_mode": false,
        "auto_menu": true, "menu_open": false, "plugin_ok": true, "where": {}, "black_hole": null})");
    // A merge patch removes the keys whose patch value is null, also inside nested objects. So
    // "plugin_ok": null or "key": null in a case means the key is absent, not null, while the base
    // text's own black_hole stays a real null. Arrays such as "reasons" are replaced whole.
    b.merge_patch(Json::parse(blocks));
    return Json{{"blocks", b}};
}

// Each case lays a few keys over the base summary and checks all six texts, so a change meant for
// one line can't alter another unnoticed.
TEST_F(ReplaceSettingsTest, RefreshFollowsTheSummary) {
    struct Case {
        const char* name;
        const char* blocks;
        const char* pill;  // text|tone
        const char* round;
        const char* pause;
        const char* test;
        const char* last;
        const char* menu;
    };
    // Seconds round up: 4.2 left shows as "5 s", and 75 as "1:15 s". For the last round, 1234 ms
    // becomes "1.2 s", a time of 0 is left out and a missing size reads as 16×16. A failed
    // placement shows "reason" if given, otherwise "error", and an empty error becomes "the server
    // gave no answer". The chunk sentence needs "cx": a "where" with only "cz" adds nothing.
    const std::vector<Case> cases{
        {"counting", "{}", "5 s|ok", "Round 7: 5 s left to vote.", "Pause countdown", "Off|muted", "",
         "Watching for the Minecraft pause menu (ESC)."},
        {"long", R"({"remaining": 75})", "1:15 s|ok", "Round 7: 1:15 s left to vote.", "Pause countdown",
         "Off|muted", "", "Watching for the Minecraft pause menu (ESC)."},
        {"menu pause in a test",
         R"({"paused": true, "reasons": ["Minecraft menu open"], "test_mode": true, "menu_open": true})",
         "Paused|warn", "Countdown paused: Minecraft menu open.", "Pause countdown",
         "Test round running|warn", "", "Minecraft menu: open, countdown paused"},
        {"manual in a test", R"({"paused": true, "reasons": ["paused"], "manual": true, "test_mode": true,
            "auto_menu": false, "menu_open": true})",
         "Paused|warn", "Countdown paused: by you.", "Resume countdown", "Test round: paused|warn", "",
         "Automatic pause on ESC is off: use the shortcut or the button."},
        {"chunk", R"({"where": {"cx": 3, "cz": -5, "env": "NORMAL"}, "plugin_ok": null})", "5 s|ok",
         "Round 7: 5 s left to vote. You're in chunk 3, -5 (NORMAL).", "Pause countdown", "Off|muted", "",
         "Watching for the Minecraft pause menu (ESC)."},
        {"old plugin", R"({"plugin_ok": false, "where": {"cz": 1}})", "5 s|ok",
         "Round 7: 5 s left to vote. The server's Felnor plugin is too old: restart the Minecraft server "
         "once "
         "(Velmora updates it then).",
         "Pause countdown", "Off|muted", "", "Watching for the Minecraft pause menu (ESC)."},
        {"won",
         R"({"last": {"round": 7, "key": "water", "name": "Water", "votes": 3, "total": 5, "found": 256,
            "size": 20, "ms": 1234}})",
         "5 s|ok", "Round 7: 5 s left to vote.", "Pause countdown", "Off|muted",
         "Last round (7): Water won with 3 of 5 votes \u00b7 256 blocks replaced in the 20\u00d720 area "
         "\u00b7 1.2 s",
         "Watching for the Minecraft pause menu (ESC)."},
        {"no ms no size", R"({"last": {"round": 7, "key": "water", "name": "Water", "votes": 3, "total": 5,
            "found": 256, "ms": 0}})",
         "5 s|ok", "Round 7: 5 s left to vote.", "Pause countdown", "Off|muted",
         "Last round (7): Water won with 3 of 5 votes \u00b7 256 blocks replaced in the 16\u00d716 area",
         "Watching for the Minecraft pause menu (ESC)."},
        {"error",
         R"({"last": {"round": 7, "key": "water", "name": "Water", "votes": 3, "total": 5, "found": 0,
            "size": 16, "ms": null, "error": "no player"}})",
         "5 s|ok", "Round 7: 5 s left to vote.", "Pause countdown", "Off|muted",
         "Last round (7): Water won but could not be placed: no player",
         "Watching for the Minecraft pause menu (ESC)."},
        {"the plugin lacks the command",
         R"({"last": {"round": 7, "key": "water", "name": "Water", "votes": 3, "total": 5, "found": 0,
            "size": "", "ms": null, "error": "ERR unknown subcommand replace; usage: ttblocks <enable|chunk|delete|job>",
            "reason": "Chunk Replacement needs the Felnor plugin 1.13: restart the Minecraft server once"}})",
         "5 s|ok", "Round 7: 5 s left to vote.", "Pause countdown", "Off|muted",
         "Last round (7): Water won but could not be placed: Chunk Replacement needs the Felnor plugin 1.13: "
         "restart the Minecraft server once",
         "Watching for the Minecraft pause menu (ESC)."},
        {"no reply", R"({"last": {"round": 7, "key": "water", "name": "Water", "votes": 3, "total": 5,
            "found": 0, "size": "", "ms": null, "error": ""}})",
         "5 s|ok", "Round 7: 5 s left to vote.", "Pause countdown", "Off|muted",
         "Last round (7): Water won but could not be placed: the server gave no answer",
         "Watching for the Minecraft pause menu (ESC)."},
        {"nobody voted", R"({"last": {"round": 7, "key": null}})", "5 s|ok", "Round 7: 5 s left to vote.",
         "Pause countdown", "Off|muted", "Last round (7): no valid votes, nothing replaced.",
         "Watching for the Minecraft pause menu (ESC)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new page for every case, because the line about the last round keeps its text when a
        // snapshot has none, and would carry over.
        auto p = make();
        p->refresh(snap_with(c.blocks));
        // The pill's tone is kept in its dynamic property "pill". Joining it to the text lets one
        // string check both.
        EXPECT_EQ(p->state_pill->text().toStdString() + "|" +
                      p->state_pill->property("pill").toString().toStdString(),
                  c.pill);
        EXPECT_EQ(p->round_lbl->text().toStdString(), c.round);
        EXPECT_EQ(p->pause_btn->text().toStdString(), c.pause);
        EXPECT_EQ(p->test_pill->text().toStdString() + "|" +
                      p->test_pill->property("pill").toString().toStdString(),
                  c.test);
        EXPECT_EQ(p->last_lbl->text().toStdString(), c.last);
        EXPECT_EQ(p->menu_lbl->text().toStdString(), c.menu);
    }
}

TEST_F(ReplaceSettingsTest, WhereThePauseMenuCantBeWatchedTheLineSaysWhy) {
    const std::string no_watch = "The pause menu can't be watched on this desktop (no X11 display).";
    // The host reports that the pause menu can't be watched, which disables the automatic pause
    // option and puts the reason into a tooltip.
    auto p = make([] { return false; });
    EXPECT_FALSE(p->boxes.at("auto_pause_menu")->isEnabled());
    EXPECT_EQ(p->boxes.at("pause_on_focus_loss")->toolTip().toStdString(), no_watch);
    p->refresh(snap_with("{}"));
    EXPECT_EQ(p->menu_lbl->text().toStdString(), no_watch);
    // When the automatic pause is switched off, that message wins over the one about the missing
    // display.
    p->refresh(snap_with(R"({"auto_menu": false})"));
    EXPECT_EQ(p->menu_lbl->text(), "Automatic pause on ESC is off: use the shortcut or the button.");
}

TEST_F(ReplaceSettingsTest, RefreshWithoutBlocksChangesNothingAndWithoutPausedFails) {
    auto p = make();
    p->refresh(snap_with(R"({"last": {"round": 6, "key": null}})"));
    // An empty "blocks" object and a snapshot without one are both ignored: the pills and the last
    // line keep what the first refresh wrote.
    p->refresh(Json{{"blocks", Json::object()}});
    p->refresh(Json::object());
    EXPECT_EQ(p->state_pill->text(), "5 s");
    EXPECT_EQ(p->test_pill->text(), "Off");
    EXPECT_EQ(p->last_lbl->text(), "Last round (6): no valid votes, nothing replaced.");
    p->refresh(snap_with("{}"));  // no last round: the line keeps its text
    EXPECT_EQ(p->last_lbl->text(), "Last round (6): no valid votes, nothing replaced.");
    Json snap = snap_with("{}");
    // Once "blocks" has content, "paused" is required. The exception has to be std::out_of_range:
    // the JSON library's own out_of_range does not derive from it, so letting that one through
    // would not satisfy the check below.
    snap["blocks"].erase("paused");
    EXPECT_THROW(p->refresh(snap), std::out_of_range);
}

TEST_F(ReplaceSettingsTest, TheBlackHoleNoticeShowsThePreparedWorlds) {
    auto p = make();
    p->resize(1200, 900);
    // The page is really shown because the count of buttons further down uses isVisible(), which
    // is false for a child of a hidden window.
    p->show();
    const char* worlds = R"({"worlds": {"ready": ["w2", "w3"], "switching": false, "active": "world"}})";
    p->refresh(snap_with(worlds));
    EXPECT_TRUE(p->worlds_card->isHidden());
    EXPECT_EQ(p->worlds_pill->text(), "2 ready");  // kept current while hidden

    Json running = snap_with(worlds);
    // A braced list of pairs that each start with a string becomes a JSON object, here replacing
    // the null of the base summary.
    running["blocks"]["black_hole"] = {{"state", "running"}, {"removed", 5}, {"total", 9}};
    p->refresh(running);
    EXPECT_FALSE(p->worlds_card->isHidden());
    EXPECT_FALSE(p->consumed_box->isHidden());
    EXPECT_EQ(p->consumed_pill->text(), "Consuming\u2026");
    EXPECT_EQ(p->consumed_pill->property("pill"), "warn");
    EXPECT_EQ(
        p->consumed_lbl->text(),
        "A Black Hole is swallowing this world right now. Watch it; when it has finished, switch to one of "
        "your prepared worlds below.");

    // Copies the running snapshot and changes the state alone, so the new pill and text can be due
    // to nothing else.
    Json consumed = running;
    consumed["blocks"]["black_hole"]["state"] = "consumed";
    p->refresh(consumed);
    EXPECT_EQ(p->consumed_pill->text(), "Consumed");
    EXPECT_TRUE(p->consumed_lbl->text().startsWith("A Black Hole destroyed this world"));
    EXPECT_TRUE(p->consumed_lbl->text().contains("Click \"Switch to this world\" below;"));
    int buttons = 0;
    // The label and the visibility are both checked, so a button that exists but is hidden does
    // not count. The two expected ones match the ready worlds w2 and w3.
    for (QPushButton* b : p->worlds_card->findChildren<QPushButton*>())
        if (b->text() == "Switch to this world" && b->isVisible()) ++buttons;
    EXPECT_EQ(buttons, 2);

    // With black_hole null again, the notice and the card around it must both disappear, so the
    // notice does not stay after the state has ended.
    p->refresh(snap_with(worlds));
    EXPECT_TRUE(p->consumed_box->isHidden());
    EXPECT_TRUE(p->worlds_card->isHidden());
}

}  // namespace
}  // namespace ostrel::qtui::replace
