// The Blocks page's own operations over FakeWindowServices: Save's checks, the own names, the
// try-out, the store and its failures, the pause shortcut (fake hot key back-end) and the refresh.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QApplication>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "fake_window_services.hpp"
#include "kit_test.hpp"
#include "ostrel/platform/hotkey.hpp"
#include "ostrel/qtui/blocks/blocks_page.hpp"
#include "ostrel/qtui/blocks/round_text.hpp"
#include "ostrel/qtui/kit/controls/shortcut_edit.hpp"
#include "ostrel/qtui/kit/widgets/pill.hpp"
#include "ostrel/qtui/shell/hotkey.hpp"
#include "ostrel/util/log.hpp"

namespace ostrel::qtui::blocks {
namespace {

using testing::FakeWindowServices;

// A page whose test card exists only as its try-out field and label (built by its own card).
class TryPage : public BlocksPage {
public:
    // Both widgets exist before build() runs, so the page finds them while it puts its cards
    // together. They are children of the page, which deletes them. The tests get their pages from
    // make(), change fields or call the page's operations, and read the outcome from the labels,
    // the fake services and the log.
    TryPage(WindowServices& s, BlocksPageHost h) : BlocksPage(s, std::move(h), TITLE, SUBTITLE) {
        try_edit = new QLineEdit(this);
        try_lbl = new QLabel(this);
        build();
    }
};

// Keeps the lines of the "gui" logger and drops the rest. Tests compare the whole list or its
// exact length, which a line from another logger would upset.
struct LogLines : log::Sink {
    std::vector<std::string> lines;
    void emit(const log::Record& r) override {
        if (r.name == "gui") lines.push_back(r.message());
    }
};

class BlocksSettingsTest : public testing::KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        install_theme_once();
        // There is no "blocks" section, so the page starts from its default settings.
        s.cfg = std::make_shared<const Json>(Json{{"mode", "blocks"}});
        // The text "saved" is what counts as success. Any other answer is shown as the reason for
        // a failure, as AStoreThatFailsShowsWhyAndTellsNobody checks.
        s.answer<std::string>("blocks.save_settings", std::string("saved"));
        sink = std::make_shared<LogLines>();
        log::add_sink(sink);
    }
    void TearDown() override {
        // The log keeps its own reference to the sink, so it has to be taken out here or it would
        // go on collecting lines in later tests.
        log::remove_sink(sink);
        KitTest::TearDown();
    }
    // changed counts the settings_changed calls over every page a test makes, so a loop's total
    // can be checked at its end. The callback holds this fixture, so a page must not outlive it.
    std::unique_ptr<TryPage> make(std::function<bool()> menu_watchable = {}) {
        BlocksPageHost h;
        h.settings_changed = [this] { ++changed; };
        h.menu_watchable = std::move(menu_watchable);
        return std::make_unique<TryPage>(s, std::move(h));
    }
    // setText() emits textChanged but not textEdited, so this is not the same as a user's typing.
    // Where an edit itself matters, the test presses a real key.
    static void type(QLineEdit* e, const QString& t) { e->setText(t); }

    FakeWindowServices s;
    std::shared_ptr<LogLines> sink;
    int changed = 0;
};

TEST_F(BlocksSettingsTest, SaveChecksEveryFieldAndStoresAllOrNothing) {
    struct Case {
        const char* round;
        const char* speed;
        const char* aliases;
        const char* want;  // the stored round_s, or the message
    };
    // A comma works as the decimal point, and a half goes to the even number: 12,5 gives 12 and
    // 13.5 gives 14. Spaces around the number are ignored. 9.6 is refused although it would round
    // to 10, and inf and nan get the range message, not "enter a number". The last row has two
    // faults, and both appear in one line.
    const std::vector<Case> cases{
        {"12,5", "8", "", "12"},
        {"13.5", "8", "", "14"},
        {" 599.6 ", "8", "", "600"},
        // Bounds before rounding: 600.4 is above 600 (the rule holds over the example that saves it).
        {"600.4", "8", "", "Voting duration: 10 to 600"},
        {"600.6", "8", "", "Voting duration: 10 to 600"},
        {"9.6", "8", "", "Voting duration: 10 to 600"},
        {"abc", "8", "", "Voting duration: enter a number"},
        {"5", "8", "", "Voting duration: 10 to 600"},
        {"60", "", "", "Deletion speed: enter a number"},
        {"inf", "8", "", "Voting duration: 10 to 600"},
        {"nan", "8", "", "Voting duration: 10 to 600"},
        {"60", "50", "diamonds", "Deletion speed: 2 to 30 \u00b7 Line 1: write it as  name = block"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.round);
        auto p = make();
        // Cleared after the page is built, so the list holds what save() itself calls.
        s.called.clear();
        type(p->fields.at("round_s"), c.round);
        type(p->fields.at("budget_ms"), c.speed);
        p->alias_edit->setPlainText(c.aliases);
        // Marked by hand, so that "Saved" later can only come from this save, and a refused one
        // can be seen to leave the mark alone.
        p->saved_pill->set("Not saved", "warn");
        const bool ok = p->save();
        const std::string want = c.want;
        // The first character tells the two kinds of row apart: stored values start with a digit,
        // messages with a letter. The cast is needed because isdigit() is undefined for a negative
        // char.
        if (std::isdigit(static_cast<unsigned char>(want[0]))) {
            EXPECT_TRUE(ok) << p->msg->text().toStdString();
            EXPECT_EQ(s.called, (std::vector<std::string>{"blocks.save_settings"}));
            EXPECT_TRUE(p->msg->isHidden());
            EXPECT_EQ(p->saved_pill->text(), "Saved");
            ASSERT_FALSE(sink->lines.empty());
            // The log line shows the rounded number, not the text typed, so it reveals what was
            // handed over for storing.
            EXPECT_EQ(sink->lines.back(), "Block Destruction settings: round_s=" + want +
                                              ", budget_ms=8, extra_aliases={}, disabled=[]");
        } else {
            EXPECT_FALSE(ok);
            EXPECT_TRUE(s.called.empty());  // not even the valid field
            EXPECT_FALSE(p->msg->isHidden());
            EXPECT_EQ(p->msg->text().toStdString(), want);
            EXPECT_EQ(p->saved_pill->text(), "Not saved");
            EXPECT_EQ(p->fields.at("round_s")->text().toStdString(), c.round);
        }
    }
    // Three rows are stored (12, 14 and 600); the refused ones must not announce a change.
    EXPECT_EQ(changed, 3);
}

// The pill that says "Saved" sits at the top of the page, out of view where Save is pressed, and
// already says it after a switch was stored: Save answers on its own row, and an edit takes the
// answer back.
TEST_F(BlocksSettingsTest, SaveAnswersBesideTheButton) {
    auto p = make();
    p->resize(900, 2400);
    p->show();
    p->any_box->click();  // stored at once: the pill says "Saved" already
    ASSERT_EQ(p->saved_pill->text(), "Saved");
    QApplication::processEvents();
    // Taken before the save and compared after it: the note that appears must not push the button
    // away from under the mouse.
    const QPoint button_at = p->save_btn->mapTo(p.get(), QPoint(0, 0));
    ASSERT_TRUE(p->save());
    QApplication::processEvents();
    ASSERT_NE(p->save_note, nullptr);
    EXPECT_EQ(p->save_note->text(), "Saved.");
    EXPECT_TRUE(p->save_note->isVisible());
    EXPECT_EQ(p->save_note->parentWidget(), p->save_btn->parentWidget());
    const QRect note(p->save_note->mapTo(p.get(), QPoint(0, 0)), p->save_note->size());
    const QRect button(p->save_btn->mapTo(p.get(), QPoint(0, 0)), p->save_btn->size());
    // Two vertical spans overlap when each begins above the other's end. Both rectangles are in
    // page coordinates, so they can be compared directly.
    EXPECT_TRUE(note.top() < button.bottom() && button.top() < note.bottom()) << "not on the button's row";
    EXPECT_EQ(p->save_btn->mapTo(p.get(), QPoint(0, 0)), button_at);

    type(p->fields.at("round_s"), "abc");
    EXPECT_FALSE(p->save());
    EXPECT_TRUE(p->save_note->text().isEmpty());  // the problem line says what is wrong
    type(p->fields.at("round_s"), "60");
    ASSERT_TRUE(p->save());
    p->fields.at("round_s")->setFocus();
    // A real key press counts as the user's edit and must take back both the pill and the note.
    QTest::keyClick(p->fields.at("round_s"), Qt::Key_0);
    EXPECT_EQ(p->saved_pill->text(), "Not saved");
    EXPECT_TRUE(p->save_note->text().isEmpty());
}

TEST_F(BlocksSettingsTest, OwnNamesAndBlockedNames) {
    struct Case {
        const char* aliases;
        const char* disabled;
        const char* want;  // the stored aliases and disabled, or the message
    };
    const std::vector<Case> cases{
        {"rocks = Stone", "", R"({"rocks":"Stone"} [])"},
        {"diamonds = diamond_ore", "", R"({"diamonds":"diamond_ore"} [])"},
        {"grassy = grass", "", R"({"grassy":"dirt"} [])"},
        {"a = b = c", "", "\"b = c\" is not a block type"},
        {"rocks = stone\nrocks = dirt", "", R"({"rocks":"dirt"} [])"},
        {"rocks = stone\n\n  \nnope", "", "Line 4: write it as  name = block"},
        {" = stone", "", "Line 1: write it as  name = block"},
        {"", " water , ,lava ", R"({} ["water","lava"])"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.aliases);
        auto p = make();
        p->alias_edit->setPlainText(c.aliases);
        p->disabled_edit->setText(c.disabled);
        // The op's values reach the page's log line; read them from there.
        sink->lines.clear();
        const bool ok = p->save();
        if (c.want[0] == '{') {
            ASSERT_TRUE(ok) << p->msg->text().toStdString();
            ASSERT_EQ(sink->lines.size(), 1u);
            const std::string& line = sink->lines[0];
            const std::string w = c.want;
            // The first space separates the two halves, so a row's alias object has to be written
            // without spaces.
            const Json aliases = Json::parse(w.substr(0, w.find(' ')));
            const Json disabled = Json::parse(w.substr(w.find(' ') + 1));
            // Rebuilds the log's notation, with single quotes and a comma before every entry but
            // the first. A length above 1 means that something already follows the bracket.
            std::string a = "{";
            for (const auto& [k, v] : aliases.items())
                a += (a.size() > 1 ? ", '" : "'") + k + "': '" + v.get<std::string>() + "'";
            a += "}";
            std::string d = "[";
            for (const Json& n : disabled) d += (d.size() > 1 ? ", '" : "'") + n.get<std::string>() + "'";
            d += "]";
            // Searched for as a part, because the line names the number settings before these two.
            EXPECT_NE(line.find("extra_aliases=" + a + ", disabled=" + d), std::string::npos) << line;
        } else {
            EXPECT_FALSE(ok);
            EXPECT_EQ(p->msg->text().toStdString(), c.want);
        }
    }
}

TEST_F(BlocksSettingsTest, TryOutFollowsTheSavedSettings) {
    auto p = make();
    struct Case {
        const char* text;
        const char* want;
    };
    // Case, the underscore and the exclamation marks do not matter, so "Grass_Block!!" is a vote.
    // "stone please" does not count under the default matching, which the second half of the test
    // turns around. Blank text clears the answer.
    for (const Case& c : std::vector<Case>{{"Grass_Block!!", "counts as a vote for Dirt and Grass"},
                                           {"bedrock", "doesn't count"},
                                           {"stone please", "doesn't count"},
                                           {"   ", ""}}) {
        p->try_edit->setText(c.text);
        p->_try(c.text);
        EXPECT_EQ(p->try_lbl->text().toStdString(), c.want) << c.text;
    }
    // The engine took "contains" and the own name: the save's try-out shows them.
    s.cfg = std::make_shared<const Json>(Json::parse(
        R"({"mode": "blocks", "blocks": {"match_mode": "contains", "extra_aliases": {"rocks": "Stone"}}})"));
    // No _try() call follows, so the new answer must come from save() itself, and it must use the
    // config as it is after the save, not the one the page was built with.
    p->try_edit->setText("stone please");
    ASSERT_TRUE(p->save());
    EXPECT_EQ(p->try_lbl->text().toStdString(), "counts as a vote for Stone");
    p->_try("rocks");
    EXPECT_EQ(p->try_lbl->text().toStdString(), "counts as a vote for Stone");
}

TEST_F(BlocksSettingsTest, AStoreThatFailsShowsWhyAndTellsNobody) {
    // Three ways to fail, one after the other: the operation throws, it answers with something
    // other than "saved", and it does not answer at all. save() and _set() must report them in the
    // same form.
    auto p = make();
    s.fail<std::string>("blocks.save_settings",
                        std::make_exception_ptr(std::runtime_error("[Errno 13] Permission denied")));
    EXPECT_FALSE(p->save());
    s.answer<std::string>("blocks.save_settings",
                          std::string("The Block Destruction settings cannot be saved in this mode."));
    EXPECT_FALSE(p->_set(Json{{"daytime", true}}));
    // The operation stays unanswered and the fake is told not to wait, so the test does not sit
    // out the time. The 0.25 in the message is the page's own save_wait_s.
    s.hold("blocks.save_settings");
    s.max_wait = 0.0;
    p->save_wait_s = 0.25;
    EXPECT_FALSE(p->_set(Json{{"daytime", true}}));
    EXPECT_EQ(s.shown,
              (std::vector<std::string>{
                  "error|Block Destruction|Could not save: [Errno 13] Permission denied",
                  "error|Block Destruction|Could not save: The Block Destruction settings cannot be saved "
                  "in this mode.",
                  "error|Block Destruction|Could not save: no answer within 0.25 s"}));
    // The log line and settings_changed are kept for a store that succeeded.
    EXPECT_TRUE(sink->lines.empty());
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(p->saved_pill->text(), "Saved");  // untouched (it was never marked)
}

TEST_F(BlocksSettingsTest, ASaveTheEngineClaimedBeforeTheWaitRanOutIsReportedStored) {
    auto p = make();
    // The engine has already taken the save when the wait ends. Reporting a timeout here would
    // tell the user that nothing was stored although it was.
    s.claim_in_time("blocks.save_settings", "saved");
    s.max_wait = 0.0;
    EXPECT_TRUE(p->_set(Json{{"daytime", true}}));
    EXPECT_TRUE(s.shown.empty());
    EXPECT_EQ(sink->lines, std::vector<std::string>{"Block Destruction settings: daytime=True"});
    EXPECT_EQ(changed, 1);
}

TEST_F(BlocksSettingsTest, StoredLogLineLeavesTheLuckyTableOut) {
    auto p = make();
    // The table is left out of the line while the shares beside it are still written. A change of
    // "lucky" alone gets a fixed wording in place of its value. All three still count as stored
    // changes.
    EXPECT_TRUE(p->_set(Json::parse(R"({"lucky_table": [], "lucky_help": 70.0, "lucky_harm": 30.0})")));
    EXPECT_TRUE(p->_set(Json::parse(R"({"lucky": 1})")));
    EXPECT_TRUE(p->_set(Json::parse(R"({"daytime": true, "disabled": ["tnt"]})")));
    EXPECT_EQ(sink->lines,
              (std::vector<std::string>{"Block Destruction settings: lucky_help=70.0, lucky_harm=30.0",
                                        "Block Destruction settings: Lucky Block chances",
                                        "Block Destruction settings: daytime=True, disabled=['tnt']"}));
    EXPECT_EQ(changed, 3);
}

class BlocksShortcutTest : public BlocksSettingsTest {
protected:
    void SetUp() override {
        BlocksSettingsTest::SetUp();
        // The hot key runs on the fake back-end, so no shortcut is registered with the desktop. It
        // already holds Ctrl+Shift+P when a test begins, and refused shortcuts must fall back to
        // that.
        key = std::make_unique<GlobalHotkey>(fake);
        key->set_wait_bounds(std::chrono::milliseconds(2000), std::chrono::milliseconds(2000));
        key->set("Ctrl+Shift+P");
    }
    void TearDown() override {
        // Released after the test's page, which is a local of the test body and was shown this
        // object by reference.
        key.reset();
        BlocksSettingsTest::TearDown();
    }
    // Created together with the fixture, because SetUp() already hands it to the hot key.
    std::shared_ptr<platform::FakeHotkeys> fake = std::make_shared<platform::FakeHotkeys>();
    std::unique_ptr<GlobalHotkey> key;
};

TEST_F(BlocksShortcutTest, OnlyAShortcutTheSystemTakesIsSaved) {
    auto p = make();
    p->show_hotkey(*key);
    EXPECT_EQ(p->key_state->text().toStdString(),
              "Active: press Ctrl+Shift+P while playing (also in Minecraft) to pause or resume.");
    // Refused before anything is stored: the active shortcut stays, the field returns to it, and
    // no save is called.
    p->_set_key("P");
    EXPECT_EQ(s.shown,
              (std::vector<std::string>{"info|Keyboard shortcut|P: use Ctrl, Shift or Alt with this key "
                                        "(alone it would type into Minecraft)"}));
    EXPECT_EQ(key->seq(), "Ctrl+Shift+P");
    EXPECT_EQ(p->key_edit->keySequence().toString(QKeySequence::PortableText), "Ctrl+Shift+P");
    EXPECT_TRUE(s.called.empty());

    s.shown.clear();
    fake->mark_taken(3, 66);  // Ctrl+Alt+B
    p->_set_key("Ctrl+Alt+B");
    EXPECT_EQ(s.shown,
              (std::vector<std::string>{"info|Keyboard shortcut|Ctrl+Alt+B is already used by another "
                                        "program (or reserved by the desktop). Choose another shortcut."}));
    EXPECT_TRUE(s.called.empty());
    // The state still reads as active because the refused shortcut did not replace the working
    // one.
    EXPECT_EQ(p->key_state->property("tone").toString(), "ok");

    p->_set_key("Ctrl+Alt+K");
    // One call in all, so neither of the two refused shortcuts reached the store.
    EXPECT_EQ(s.called, (std::vector<std::string>{"blocks.save_settings"}));
    EXPECT_EQ(sink->lines.back(), "Block Destruction settings: pause_hotkey=Ctrl+Alt+K");
    EXPECT_EQ(p->key_state->text().toStdString(),
              "Active: press Ctrl+Alt+K while playing (also in Minecraft) to pause or resume.");

    // "Default" takes the same road; a cleared field changes nothing.
    p->key_reset->click();
    EXPECT_EQ(key->seq(), "Ctrl+Shift+P");
    EXPECT_EQ(s.called.size(), 2u);
    p->key_edit->clear();
    p->_key_done();
    EXPECT_EQ(s.called.size(), 2u);
}

TEST_F(BlocksShortcutTest, AFailedRegistrationShowsItsReasonInTheWarnTone) {
    auto p = make();
    // SetUp() could still register this shortcut. Marking it as taken and setting it again makes
    // the new registration fail, and the page must show the hot key's own error text.
    fake->mark_taken(6, 80);  // Ctrl+Shift+P, taken before the window came
    key->set("Ctrl+Shift+P");
    p->show_hotkey(*key);
    EXPECT_EQ(p->key_state->property("tone").toString(), "warn");
    EXPECT_EQ(p->key_state->text(), key->error());
}

TEST_F(BlocksSettingsTest, WithoutAHotKeyTheShortcutIsSavedAndTheStateLeftAlone) {
    auto p = make();
    // show_hotkey() was not called, so there is nothing to register with; the shortcut goes
    // straight to the store and the state label stays empty.
    p->_set_key("Ctrl+Alt+B");
    EXPECT_EQ(s.called, (std::vector<std::string>{"blocks.save_settings"}));
    EXPECT_EQ(p->key_state->text(), "");
}

// The "blocks" section alone, without the snapshot around it: round 4, 45 s left and no last
// round. The tests merge their changes into it and wrap it under "blocks" for refresh().
Json summary() {
    return Json::parse(R"({"t": 5.0, "remaining": 45.0, "duration": 60.0, "phase": "voting", "round": 4,
        "paused": false, "reasons": [], "manual": false, "menu_open": false, "menu_reason": "", "ranking": [],
        "round_votes": 0, "last": null, "deleting": null, "where": {}, "plugin_ok": null, "lucky": [],
        "stats": {"rounds": 3, "empty": 0, "removed": 10, "votes": 5}, "ignored_paused": 0, "warn_s": 10.0,
        "danger_s": 5.0, "auto_menu": true, "test_mode": false, "types": 120})");
}

TEST_F(BlocksSettingsTest, WhereThePauseMenuCantBeWatchedItsSwitchesAreOffAndTheLineSaysWhy) {
    // The rows keep pointers into this string, so it has to live as long as they do.
    const std::string no_watch = "The pause menu can't be watched on this desktop (no X11 display).";
    struct Case {
        bool watchable;
        const char* change;  // merged into the summary; null: no refresh yet
        const char* menu;
    };
    // The rows without a change are not refreshed, so the reason must be there as soon as the page
    // is built. When the automatic pause is switched off, that text wins over the reason why
    // watching is impossible.
    const std::vector<Case> cases{
        {false, nullptr, no_watch.c_str()},
        {false, "{}", no_watch.c_str()},
        {false, R"({"auto_menu": false})", "Automatic pause on ESC is off: use the shortcut or the button."},
        {true, nullptr, ""},
        {true, "{}", "Watching for the Minecraft pause menu (ESC)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.watchable ? "watchable " : "not watchable ") + (c.change ? c.change : "-"));
        auto p = make([&c] { return c.watchable; });
        if (c.change) {
            Json b = summary();
            b.merge_patch(Json::parse(c.change));
            p->refresh(Json{{"blocks", b}});
        }
        EXPECT_EQ(p->menu_lbl->text().toStdString(), c.menu);
        // These two switches depend on watching the game, so they are greyed out with the reason
        // as their tooltip. The other controls checked below work without it and stay enabled.
        for (const char* key : {"auto_pause_menu", "pause_on_focus_loss"}) {
            EXPECT_EQ(p->boxes.at(key)->isEnabled(), c.watchable) << key;
            EXPECT_EQ(p->boxes.at(key)->toolTip().toStdString(), c.watchable ? "" : no_watch) << key;
        }
        EXPECT_TRUE(p->boxes.at("pause_on_death")->isEnabled());
        EXPECT_TRUE(p->pause_btn->isEnabled() && p->key_edit->isEnabled());
    }
}

TEST_F(BlocksSettingsTest, RefreshFollowsTheSummary) {
    struct Case {
        const char* change;  // merged into the summary
        const char* pill;    // text|tone
        const char* round;
        const char* last;
        const char* menu;
    };
    // Seconds are rounded up, so 59.2 shows as 1:00. A deletion outranks the pause, and without a
    // progress count it starts at 0 of 312. The area falls back to 16×16 when size is absent; 2300
    // ms becomes 2.3 s, and 0 ms is left out. With auto_menu off, an open menu is not mentioned.
    // The nulls in "last" remove their keys, so a round without a winner arrives without key and
    // name.
    const std::vector<Case> cases{
        {R"({"deleting": {"name": "Stone", "found": 312}, "paused": true})", "Deleting|warn",
         "Deleting Stone: 0 of 312 blocks\u2026", "", "Watching for the Minecraft pause menu (ESC)."},
        {R"({"paused": true, "reasons": ["no player online"]})", "Paused|warn",
         "Countdown paused: no player online.", "", "Watching for the Minecraft pause menu (ESC)."},
        {R"({"remaining": 59.2})", "1:00 s|ok", "Round 4: 1:00 s left to vote.", "",
         "Watching for the Minecraft pause menu (ESC)."},
        {R"({"where": {"world": "w", "cx": -3, "cz": 12, "env": "NORMAL"}, "plugin_ok": false})", "45 s|ok",
         "Round 4: 45 s left to vote. You're in chunk -3, 12 (NORMAL). The server's Felnor plugin is too "
         "old: "
         "restart the Minecraft server once.",
         "", "Watching for the Minecraft pause menu (ESC)."},
        {R"({"last": {"key": "stone", "round": 4, "name": "Stone", "votes": 3, "total": 3, "found": 1234, "ms": 2300},
            "menu_open": true})",
         "45 s|ok", "Round 4: 45 s left to vote.",
         "Last round (4): Stone won with 3 of 3 votes \u00b7 1234 blocks deleted in the 16\u00d716 area "
         "\u00b7 2.3 s",
         "Minecraft menu: open, countdown paused"},
        {R"({"last": {"key": "stone", "round": 4, "name": "Stone", "votes": 3, "total": 5, "found": 9, "size": 25,
            "ms": 0}, "auto_menu": false, "menu_open": true})",
         "45 s|ok", "Round 4: 45 s left to vote.",
         "Last round (4): Stone won with 3 of 5 votes \u00b7 9 blocks deleted in the 25\u00d725 area",
         "Automatic pause on ESC is off: use the shortcut or the button."},
        // A round that could not delete: the failure where the result would be, nothing about blocks.
        {R"({"last": {"key": "stone", "round": 2, "name": "Stone", "votes": 2, "total": 2, "found": 0,
                      "size": "16", "ms": null, "error": "ERR no area: the world is not loaded"}})",
         "45 s|ok", "Round 4: 45 s left to vote.",
         "Last round (2): Stone won but could not be deleted: ERR no area: the world is not loaded",
         "Watching for the Minecraft pause menu (ESC)."},
        // Whatever the reply (none at all here), a failed round reads as failed.
        {R"({"last": {"key": "stone", "round": 2, "name": "Stone", "votes": 2, "total": 2, "found": 0,
                      "size": "", "ms": null, "error": ""}})",
         "45 s|ok", "Round 4: 45 s left to vote.",
         "Last round (2): Stone won but could not be deleted: the server gave no answer",
         "Watching for the Minecraft pause menu (ESC)."},
        {R"({"last": {"key": null, "round": 4, "name": null, "votes": 0, "total": 0, "found": 0}})",
         "45 s|ok", "Round 4: 45 s left to vote.", "Last round (4): no valid votes, nothing deleted.",
         "Watching for the Minecraft pause menu (ESC)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        auto p = make();
        p->fields.at("round_s")->setText("9");  // being typed: never overwritten
        Json b = summary();
        b.merge_patch(Json::parse(c.change));
        const Json snap{{"blocks", b}};
        p->refresh(snap);
        // The pill keeps its tone in the "pill" property; joined with the text, one string checks
        // both.
        EXPECT_EQ((p->state_pill->text() + "|" + p->state_pill->property("pill").toString()).toStdString(),
                  c.pill);
        EXPECT_EQ(p->round_lbl->text().toStdString(), c.round);
        EXPECT_EQ(p->last_lbl->text().toStdString(), c.last);
        EXPECT_EQ(p->menu_lbl->text().toStdString(), c.menu);
        EXPECT_EQ(p->fields.at("round_s")->text(), "9");
        // A second refresh with the same snapshot changes nothing.
        const QString round = p->round_lbl->text();
        p->refresh(snap);
        EXPECT_EQ(p->round_lbl->text(), round);
    }
    {
        // Without the plugin the Round card says what the engine said: what it needs and the advice.
        auto p = make();
        Json b = summary();
        b["plugin_ok"] = false;
        const std::string said =
            "Block Destruction needs the Felnor plugin 1.11: Felnor.jar is missing beside "
            "Velmora; put it in /opt/velmora/plugin";
        // The engine's own sentence takes the place of the general hint about an old plugin, and
        // the page adds the full stop.
        p->refresh(Json{{"blocks", b}, {"plugin", {{"refused", {{"blocks", said}}}}}});
        EXPECT_EQ(p->round_lbl->text().toStdString(), "Round 4: 45 s left to vote. " + said + ".");
    }
    auto p = make();
    Json b = summary();
    // paused is still false here: the button's wording follows manual, so it offers to resume what
    // the user stopped.
    b["manual"] = true;
    p->refresh(Json{{"blocks", b}});
    EXPECT_EQ(p->pause_btn->text(), "Resume countdown");
    // Without "blocks" nothing changes.
    p->refresh(Json{{"ready", true}});
    EXPECT_EQ(p->pause_btn->text(), "Resume countdown");
    EXPECT_EQ(p->round_lbl->text().toStdString(), "Round 4: 45 s left to vote.");
}

}  // namespace
}  // namespace ostrel::qtui::blocks
