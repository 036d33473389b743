// The Playrooms Gameplay page as built (first values, grids, pills), its change handlers and
// previews, the RESET card's save and the SAVE ME look's save, over FakeWindowServices.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QValidator>
#include <cctype>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "control_places.hpp"
#include "ostrel/qtui/kit/dialogs/ask.hpp"
#include "ostrel/qtui/kit/widgets/pill.hpp"
#include "ostrel/qtui/kit/widgets/segmented.hpp"
#include "ostrel/qtui/playrooms/playrooms_gameplay_page.hpp"
#include "ostrel/qtui/stream/save_me_colors.hpp"
#include "playrooms_fixture.hpp"

namespace ostrel::qtui::playrooms {
namespace {

using testing::PlayroomsPageTest;

// Drives a built PlayroomsGameplayPage through its own widgets and compares the result with what
// the fixture records: settings writes in saved, action requests in actions and log lines in gui.
// A test edits cfg, publishes it where needed, builds the page with make() and then clicks, types
// or emits signals. Two paths run through the page: switches write one key at once and ask for a
// restyle, while the text fields checked here turn a card's pill to "Not saved" or change nothing
// until a save. The records and the config outlive a make(), so tables of cases clear or restore
// them between rows. fail_saves() makes the writes that follow fail, which is why it comes last or
// in a test of its own.
class PlayroomsGameplayTest : public testing::PlayroomsGameplayFixture {};

TEST_F(PlayroomsGameplayTest, BuildingSavesNothingAndEveryPillReadsSaved) {
    // Values other than the fallback ones make the build move widgets away from their initial
    // state. If a change handler ran during that, it would show up as a write in saved or as a
    // changed pill.
    cfg["playrooms"]["overlay_background"] = "custom";
    cfg["playrooms"]["monsters"] = false;
    publish();
    make();
    EXPECT_TRUE(saved.empty());
    EXPECT_TRUE(gui.lines().empty());
    EXPECT_TRUE(actions.empty());
    const std::vector<std::string> ok(4, "Saved/ok");
    EXPECT_EQ(pills(), ok);
    // isHidden() tells whether the label itself was hidden. isVisible() would be false for any
    // child of a page that was not shown, so it would prove nothing here.
    for (QLabel* m : {p->msg, p->gmsg, p->nmsg_}) EXPECT_TRUE(m->isHidden());
    EXPECT_EQ(p->bg_->index(), 2);
    EXPECT_EQ(p->h1()->text(), "Gameplay");
    EXPECT_EQ(p->sub()->text(), "Playrooms Velmora settings. Changes apply right away.");
    EXPECT_EQ(p->fields.at("reset_seconds")->text(), "60");
    EXPECT_EQ(p->nfields_.at("notify_duration")->text(), "3.0");
    for (QFrame* f : {p->preview_, p->npreview_}) {
        EXPECT_EQ(f->objectName(), "ColorPreview");
        EXPECT_EQ(f->size(), QSize(56, 34));
    }
    EXPECT_TRUE(p->preview_->styleSheet().contains("border: 1px solid"));
    EXPECT_TRUE(p->npreview_->styleSheet().contains("#ff00ff"));
}

// The RESET card's refusal shows beside Save, in the room its row has anyway: the cards below (the
// counter's place buttons) keep their places.
TEST_F(PlayroomsGameplayTest, TheResetCardsRefusalMovesNothing) {
    make();
    // A fixed size and a real show() make the layouts run, so the recorded places are the ones a
    // user would see.
    p->resize(1000, 900);
    p->show();
    const auto before = testing::control_places(p.get());
    // Guards the comparison below: two snapshots that found no controls would be equal as well.
    // The button named here sits under the RESET card, so it would move if the message took room
    // of its own.
    ASSERT_TRUE(before.contains("button Ball counter at the top centre"));
    // One number below the range of 10 to 600 and one text that is no number. The second round
    // starts with the first message still on show, and is compared with the places from before
    // either.
    for (const char* text : {"5", "abc"}) {
        SCOPED_TRACE(text);
        type(p->fields.at("reset_seconds"), text);
        EXPECT_FALSE(p->save());
        ASSERT_FALSE(p->msg->isHidden());
        EXPECT_EQ(testing::control_places(p.get()), before);
    }
}

TEST_F(PlayroomsGameplayTest, FirstValues) {
    // change edits the config before the page is built, and read turns one widget into a string,
    // so texts, indexes and check marks fit in one table.
    struct Case {
        const char* what;
        std::function<void(Json&)> change;
        std::function<std::string(PlayroomsGameplayPage&)> read;
        std::string want;
    };
    auto follow = [](PlayroomsGameplayPage& x) {
        return x.follow_act->currentText().toStdString() + " " + x.follow_qty->text().toStdString();
    };
    auto last_item = [](PlayroomsGameplayPage& x) { return items(x.follow_act).back(); };
    // Takes a pointer to member and returns a reader for that segmented control. m is captured by
    // value because the reader is called long after this lambda has returned.
    auto seg = [](widgets::Segmented* PlayroomsGameplayPage::*m) {
        return [m](PlayroomsGameplayPage& x) { return std::to_string((x.*m)->index()); };
    };
    const std::vector<Case> cases{
        {"no follow", [](Json&) {}, follow, "Nothing 10"},
        {"follow action not offered",
         [](Json& c) {
             // An action the list does not offer falls back to "Nothing", but the quantity is read
             // on its own and stays 5.
             c["follow"] = {{"action", "tnt_rain"}, {"qty", 5}};
         },
         follow, "Nothing 5"},
        {"follow action not in the table",
         [](Json& c) {
             // Here the follow setting names an action whose entry is gone from the actions table.
             // Both lookups must cope with that, and the quantity again survives.
             c["follow"] = {{"action", "pr_save"}, {"qty", 5}};
             c["actions"].erase("pr_save");
         },
         follow, "Nothing 5"},
        {"qty 0",
         [](Json& c) {
             // Zero is below the field's lower bound of 1, so the page shows 10, the same number
             // as with no follow setting at all.
             c["follow"] = {{"action", "pr_reset"}, {"qty", 0}};
         },
         follow, "RESET 10"},
        {"qty empty",
         [](Json& c) {
             // The quantity is a JSON string here, not a number. A plain conversion to int would
             // throw in nlohmann::json, so the page has to handle the type as well as the value.
             c["follow"] = {{"action", "pr_reset"}, {"qty", ""}};
         },
         follow, "RESET 10"},
        {"qty 250",
         [](Json& c) {
             c["follow"] = {{"action", "pr_add_balls"}, {"qty", 250}};
         },
         follow, "ADD BALLS 250"},
        {"sound_only offered last", [](Json& c) { c["actions"]["sound_only"] = Json::object(); }, last_item,
         "Sound Only"},
        {"without sound_only", [](Json&) {}, last_item, "INSTANT RESET"},
        {"nbg custom", [](Json&) {}, seg(&PlayroomsGameplayPage::nbg_), "0"},
        {"nbg missing", [](Json& c) { c["playrooms"].erase("notify_background"); },
         seg(&PlayroomsGameplayPage::nbg_), "0"},
        {"nbg x", [](Json& c) { c["playrooms"]["notify_background"] = "x"; },
         seg(&PlayroomsGameplayPage::nbg_), "0"},
        {"nbg transparent", [](Json& c) { c["playrooms"]["notify_background"] = "transparent"; },
         seg(&PlayroomsGameplayPage::nbg_), "3"},
        {"bg x", [](Json& c) { c["playrooms"]["overlay_background"] = "x"; },
         seg(&PlayroomsGameplayPage::bg_), "0"},
        {"bg green", [](Json& c) { c["playrooms"]["overlay_background"] = "green"; },
         seg(&PlayroomsGameplayPage::bg_), "1"},
        {"anchor missing", [](Json& c) { c["playrooms"].erase("notify_anchor"); },
         seg(&PlayroomsGameplayPage::anchor), "0"},
        {"anchor bottom", [](Json& c) { c["playrooms"]["notify_anchor"] = "bottom"; },
         seg(&PlayroomsGameplayPage::anchor), "2"},
        {"align missing", [](Json& c) { c["playrooms"].erase("notify_align"); },
         seg(&PlayroomsGameplayPage::align), "1"},
        {"align left", [](Json& c) { c["playrooms"]["notify_align"] = "left"; },
         seg(&PlayroomsGameplayPage::align), "0"},
        {"counter_room false", [](Json& c) { c["playrooms"]["counter_room"] = false; },
         seg(&PlayroomsGameplayPage::counter_scope), "0"},
        {"counter_room missing", [](Json& c) { c["playrooms"].erase("counter_room"); },
         seg(&PlayroomsGameplayPage::counter_scope), "1"},
        {"colour upper-cased", [](Json& c) { c["playrooms"]["overlay_color"] = "#ff00ff"; },
         [](PlayroomsGameplayPage& x) { return x.hex_->text().toStdString(); }, "#FF00FF"},
        {"empty colour", [](Json& c) { c["playrooms"]["notify_color"] = ""; },
         [](PlayroomsGameplayPage& x) { return x.nhex_->text().toStdString(); }, "#FF00FF"},
        {"counter off", [](Json& c) { c["playrooms"]["counter"] = false; },
         [](PlayroomsGameplayPage& x) { return std::string(x.counter->isChecked() ? "on" : "off"); }, "off"},
        {"game folder", [](Json& c) { c["playrooms"]["game_dir"] = "D:/Games/Playrooms"; },
         [](PlayroomsGameplayPage& x) { return x.path->text().toStdString(); }, "D:/Games/Playrooms"},
    };
    // The cases erase keys as well as set them. Starting again from this copy keeps, for example,
    // the removed pr_save entry out of the rows after it.
    const Json base = cfg;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cfg = base;
        // The order matters: the page takes its first values when it is built, so the change must
        // be made and published before make().
        c.change(cfg);
        publish();
        make();
        EXPECT_EQ(c.read(*p), c.want);
    }
    EXPECT_TRUE(saved.empty());
    // The list's items carry the action names.
    EXPECT_EQ(p->follow_act->itemData(0).toString(), "");
    // The item's data, not its visible text, is the action name: the row shown as "ADD BALLS"
    // carries pr_add_balls, and "Nothing" at index 0 carries an empty string.
    EXPECT_EQ(p->follow_act->itemData(1).toString(), "pr_add_balls");
}

TEST_F(PlayroomsGameplayTest, Grids) {
    make();
    std::vector<std::string> game;
    // Walking the page's own table pins the order of the fields as well as their wording; a
    // reordered table fails the comparison below.
    for (const auto& f : PlayroomsGameplayPage::GAME_FIELDS) {
        QLineEdit* e = p->gfields.at(f.key);
        game.push_back(e->accessibleName().toStdString() + " (" + e->toolTip().toStdString() + ")");
    }
    // The brackets are added by this test. The last field has no unit, so its tooltip is "1 to 10
    // " with the space kept, which gives the gap before the closing bracket.
    EXPECT_EQ(game, (std::vector<std::string>{"Font size (24 to 160 px)", "Height (10 to 95 % from top)",
                                              "Lines at once (1 to 10 )"}));
    std::vector<std::string> notes;
    for (const auto& f : PlayroomsGameplayPage::NOTE_FIELDS)
        notes.push_back(p->nfields_.at(f.key)->toolTip().toStdString());
    EXPECT_EQ(notes, (std::vector<std::string>{"16 to 200 px", "0 to 120 px", "0.5 to 30 s", "0 to 400 px",
                                               "200 to 2400 px", "120 to 2400 px"}));
    EXPECT_EQ(
        p->fields.at("reset_seconds")->toolTip().toStdString(),
        "10 to 600 \u00B7 How long viewers have to send the SAVE RESET gift before a RESET starts the run "
        "over.");
    EXPECT_EQ(p->follow_qty->toolTip(), "1 to 100,000 (for ADD / REMOVE BALLS)");
    // Two rows of three: Font size, Spacing, Display time above Margin, Window width, Window height.
    std::vector<std::string> places;
    for (const auto& f : PlayroomsGameplayPage::NOTE_FIELDS) {
        // The grid is looked for among all layouts of the page. indexOf() gives -1 for a grid that
        // does not hold the field, and those are skipped, so a field in no grid would leave the
        // list short.
        for (QGridLayout* grid : p->findChildren<QGridLayout*>()) {
            const int at = grid->indexOf(p->nfields_.at(f.key));
            if (at < 0) continue;
            int r = 0, c = 0, rs = 0, cs = 0;
            grid->getItemPosition(at, &r, &c, &rs, &cs);
            places.push_back(std::to_string(r) + "," + std::to_string(c));
        }
    }
    // Field i sits in row i / 3 and column 3 * (i % 3) + 1. For the fifth field, i = 4, that is
    // row 1 and column 4.
    EXPECT_EQ(places, (std::vector<std::string>{"0,1", "0,4", "0,7", "1,1", "1,4", "1,7"}));
    for (QLineEdit* hex : {p->hex_, p->nhex_}) {
        const QValidator* v = hex->validator();
        // Stops the test here on a null validator, since the loops below dereference it.
        ASSERT_TRUE(v);
        // Unfinished input such as "#" or nothing must count as Acceptable, not Intermediate:
        // QLineEdit holds back editingFinished while its validator does not accept the text.
        for (const char* ok : {"#", "#ff00AA", "ff00aa", ""}) {
            // validate() takes the text and the cursor position by reference and may change them,
            // so each check gets its own variables.
            QString t = ok;
            int pos = 0;
            EXPECT_EQ(v->validate(t, pos), QValidator::Acceptable) << ok;
        }
        // Too many digits, a second "#", and letters outside a to f. Invalid, unlike Intermediate,
        // makes QLineEdit reject the keystroke outright.
        for (const char* bad : {"#ff00aa1", "##f", "#gg0000", "red"}) {
            QString t = bad;
            int pos = 0;
            EXPECT_EQ(v->validate(t, pos), QValidator::Invalid) << bad;
        }
    }
    EXPECT_EQ(p->nhex_->accessibleName(), "Notification background colour (HEX)");
    EXPECT_EQ(p->nhex_->placeholderText(), "#FF00FF");
    EXPECT_TRUE(p->hex_->placeholderText().isEmpty());
}

TEST_F(PlayroomsGameplayTest, ChangeHandlers) {
    const std::string ok = "Saved/ok", warn = "Not saved/warn";
    struct Case {
        const char* what;
        std::function<void(PlayroomsGameplayPage&)> act;
        std::vector<std::string> pills;  // RESET, Follow, in the game, notification window
        // Empty means that the change writes nothing. The check on actions below relies on this
        // too: no write, no restyle.
        std::vector<Json> saves;
    };
    // The rows with a text field or the follow list write nothing and mark at most their own card;
    // the size field marks none. The switches write one key and leave the four pills alone.
    const std::vector<Case> cases{
        {"RESET field", [](auto& x) { type(x.fields.at("reset_seconds"), "6"); }, {warn, ok, ok, ok}, {}},
        {"follow pick", [](auto& x) { x.follow_act->setCurrentIndex(2); }, {ok, warn, ok, ok}, {}},
        {"balls", [](auto& x) { type(x.follow_qty, "12"); }, {ok, warn, ok, ok}, {}},
        {"in-game field", [](auto& x) { type(x.gfields.at("notify_game_y"), "70"); }, {ok, ok, warn, ok}, {}},
        {"size field", [](auto& x) { type(x.counter_size, "12"); }, {ok, ok, ok, ok}, {}},
        {"notification field",
         [](auto& x) { type(x.nfields_.at("notify_margin"), "3"); },
         {ok, ok, ok, warn},
         {}},
        {"counter off", [](auto& x) { x.counter->click(); }, {ok, ok, ok, ok}, {Json{{"counter", false}}}},
        {"in game off",
         [](auto& x) { x.in_game->click(); },
         {ok, ok, ok, ok},
         {Json{{"notify_in_game", false}}}},
        {"whole run",
         [](auto& x) { x.counter_scope->buttons()[0]->click(); },
         {ok, ok, ok, ok},
         {Json{{"counter_room", false}}}},
        {"bottom",
         [](auto& x) { x.anchor->buttons()[2]->click(); },
         {ok, ok, ok, ok},
         {Json{{"notify_anchor", "bottom"}}}},
        {"right",
         [](auto& x) { x.align->buttons()[2]->click(); },
         {ok, ok, ok, ok},
         {Json{{"notify_align", "right"}}}},
        {"on top off", [](auto& x) { x.ontop->click(); }, {ok, ok, ok, ok}, {Json{{"notify_on_top", false}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A pill stays at "Not saved" once a field was edited, so each row needs a new page. The
        // records are cleared after the build, to hold just what the row's own change caused.
        make();
        saved.clear();
        actions.clear();
        c.act(*p);
        EXPECT_EQ(pills(), c.pills);
        EXPECT_EQ(saved, c.saves);
        // Each one-key save restyles the notification window and the game's look.
        EXPECT_EQ(actions, c.saves.empty() ? std::vector<std::string>{}
                                           : std::vector<std::string>{"pr_notes_restyle"});
    }
    // "Current room" after "Whole run".
    make();
    // Puts the control on "Whole run" whatever value an earlier row left stored. The clear after
    // it drops any write from this click, so that the next one is judged alone.
    p->counter_scope->buttons()[0]->click();
    saved.clear();
    p->counter_scope->buttons()[1]->click();
    EXPECT_EQ(saved, (std::vector<Json>{Json{{"counter_room", true}}}));
}

TEST_F(PlayroomsGameplayTest, AFailedOneKeySaveShowsTheStoredValueAgain) {
    struct Case {
        const char* what;
        std::function<void(PlayroomsGameplayPage&)> act;
        std::function<std::string(PlayroomsGameplayPage&)> read;
        std::string want;
    };
    // Each act picks something other than want. For the scope, the click goes to index 0 while the
    // stored value is index 1, so reading 1 afterwards shows that the control was put back.
    const std::vector<Case> cases{
        {"counter", [](auto& x) { x.counter->click(); },
         [](auto& x) { return std::to_string(x.counter->isChecked()); }, "1"},
        {"in game", [](auto& x) { x.in_game->click(); },
         [](auto& x) { return std::to_string(x.in_game->isChecked()); }, "1"},
        {"on top", [](auto& x) { x.ontop->click(); },
         [](auto& x) { return std::to_string(x.ontop->isChecked()); }, "1"},
        {"scope", [](auto& x) { x.counter_scope->buttons()[0]->click(); },
         [](auto& x) { return std::to_string(x.counter_scope->index()); }, "1"},
        {"anchor", [](auto& x) { x.anchor->buttons()[1]->click(); },
         [](auto& x) { return std::to_string(x.anchor->index()); }, "0"},
        {"align", [](auto& x) { x.align->buttons()[0]->click(); },
         [](auto& x) { return std::to_string(x.align->index()); }, "1"},
    };
    // Stays in force for the whole table. As no write succeeds, the stored values are the same for
    // every page built in the loop.
    fail_saves("disk full");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        make();
        saved.clear();
        // The list of shown dialogs belongs to the dialogs namespace and not to the page, so a new
        // page does not empty it.
        dialogs::clear_shown_for_tests();
        c.act(*p);
        EXPECT_EQ(c.read(*p), c.want);
        // saved counts attempts, including those that fail, which is why one entry is expected and
        // not none.
        EXPECT_EQ(saved.size(), 1u);  // putting the value back saves nothing
        // Must hold before the entry at index 0 is read below.
        ASSERT_EQ(dialogs::shown().size(), 1u);
        EXPECT_EQ(dialogs::shown()[0].first, "Notification window");
        EXPECT_EQ(dialogs::shown()[0].second, "Could not save: disk full");
    }
}

TEST_F(PlayroomsGameplayTest, ASaveTheEngineClaimedBeforeTheWaitRanOutKeepsTheNewValue) {
    make();
    ASSERT_TRUE(p->counter->isChecked());
    // The save is claimed, but with a wait of 0.0 the page stops waiting at once. Giving up the
    // wait must not be treated like a failed write: a switch put back to on would contradict the
    // config, which already holds false.
    s.claim_in_time("playrooms.save_settings", "saved");
    s.max_wait = 0.0;
    dialogs::clear_shown_for_tests();
    p->counter->click();
    EXPECT_FALSE(p->counter->isChecked());
    EXPECT_EQ(cfg["playrooms"]["counter"], false);
    EXPECT_TRUE(dialogs::shown().empty());
}

TEST_F(PlayroomsGameplayTest, Previews) {
    make();
    p->game_prev_add->click();
    p->game_prev_rem->click();
    p->prev_add->click();
    p->prev_rem->click();
    p->open_notes->click();
    p->follow_test->click();
    // The strings use the minus sign U+2212, not a hyphen, so a plain "-500" would not match. The
    // in-game previews pass true for adding and false for removing, while the window's previews
    // pass a colour.
    EXPECT_EQ(actions, (std::vector<std::string>{
                           "pr_game_preview +500 BALLS true", "pr_game_preview \u2212500 BALLS false",
                           "pr_notes_preview +500 BALLS #FF3B3B", "pr_notes_preview \u2212500 BALLS #33E06A",
                           "pr_notes_window", "pr_test_follow"}));
    EXPECT_EQ(p->prev_rem->text(), QString::fromUtf8("Preview \u2212500"));
    // Previews and tests leave the settings alone, so neither a write nor a changed pill may
    // follow from them.
    EXPECT_TRUE(saved.empty());
    const std::vector<std::string> ok(4, "Saved/ok");
    EXPECT_EQ(pills(), ok);
}

TEST_F(PlayroomsGameplayTest, ResetSave) {
    const std::string refused = "SAVE ME countdown: a number from 10 to 600";
    struct Case {
        const char* text;
        std::string want;  // the stored number, or the message
    };
    // The range is checked before the fraction is cut off: 600.5 is refused although it would
    // become 600, while 45.9 is stored as 45. Outer spaces and exponents are accepted, so 1e2
    // gives 100. A decimal comma, a trailing unit, nan and inf are refused.
    const std::vector<Case> cases{
        {"60", "60"},       {"10", "10"},   {"600", "600"},    {"9.99", refused},
        {"600.5", refused}, {"0", refused}, {"-5", refused},   {" 75 ", "75"},
        {"45.9", "45"},     {"1e2", "100"}, {"12,5", refused}, {"60 s", refused},
        {"abc", refused},   {"", refused},  {"nan", refused},  {"inf", refused},
    };
    // One page serves the whole table on purpose. An accepted text after a refused one, such as "
    // 75 " after "-5", must hide the old message and bring the pill back to "Saved".
    make();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        saved.clear();
        // take() returns the log lines and empties the log; here it is called just for the
        // emptying.
        gui.take();
        type(p->fields.at("reset_seconds"), c.text);
        const bool stored = p->save();
        // A want that starts with a digit is the number to be stored, and the refusal text starts
        // with a letter. The cast is needed because isdigit() is undefined for negative char
        // values.
        if (std::isdigit(static_cast<unsigned char>(c.want[0]))) {
            EXPECT_TRUE(stored);
            EXPECT_EQ(saved, (std::vector<Json>{Json{{"reset_seconds", std::stoi(c.want)}}}));
            EXPECT_EQ(p->saved_pill->text(), "Saved");
            EXPECT_TRUE(p->msg->isHidden());
            EXPECT_EQ(gui.take(),
                      std::vector<std::string>{"Playrooms settings saved: reset_seconds=" + c.want});
            EXPECT_EQ(p->fields.at("reset_seconds")->text(), c.text);  // as typed
        } else {
            EXPECT_FALSE(stored);
            EXPECT_TRUE(saved.empty());
            EXPECT_EQ(p->msg->text().toStdString(), c.want);
            EXPECT_FALSE(p->msg->isHidden());
            EXPECT_EQ(p->saved_pill->text(), "Not saved");
            EXPECT_TRUE(gui.lines().empty());
        }
    }
    // After a refusal, typing leaves the message; Enter saves like the button.
    type(p->fields.at("reset_seconds"), "5");
    p->save();
    type(p->fields.at("reset_seconds"), "90");
    // The message is cleared by the next successful save and not by typing, even when the new text
    // would be accepted.
    EXPECT_FALSE(p->msg->isHidden());
    saved.clear();
    // Runs the handler for Enter without a key event, so the page needs no focus.
    Q_EMIT p->fields.at("reset_seconds")->returnPressed();
    EXPECT_EQ(saved, (std::vector<Json>{Json{{"reset_seconds", 90}}}));
    EXPECT_TRUE(p->msg->isHidden());
    p->save_btn->click();
    // Counts from the clear() above: one write from Enter and one from the button, though the
    // value is 90 both times.
    EXPECT_EQ(saved.size(), 2u);  // saving twice writes twice

    // A failing write: the dialog, the pill kept, nothing logged.
    fail_saves("config_playrooms.tmp: Is a directory");
    type(p->fields.at("reset_seconds"), "120");
    // Drops the lines logged by the two good saves, so that the empty log checked below speaks for
    // the failing one.
    gui.take();
    EXPECT_FALSE(p->save());
    // The comparison covers the whole list, so it also shows that the refusals earlier in this
    // test opened no dialog; they stay in the message on the page.
    EXPECT_EQ(s.shown, std::vector<std::string>{
                           "error|Gameplay|Could not save: config_playrooms.tmp: Is a directory"});
    // Typing 120 had already changed the pill, and a failed write must not turn it back to
    // "Saved".
    EXPECT_EQ(p->saved_pill->text(), "Not saved");
    EXPECT_TRUE(gui.lines().empty());
}

TEST_F(PlayroomsGameplayTest, SaveMeBackground) {
    make();
    p->hex_->setText("ff8800");
    // setText() does not emit textEdited, which QLineEdit keeps for edits by the user, so the
    // signal is sent by hand to run the live preview.
    Q_EMIT p->hex_->textEdited("ff8800");
    // The preview works on the cleaned text: "ff8800" has gained its "#" and upper-case digits
    // before anything is stored.
    EXPECT_TRUE(p->preview_->styleSheet().contains("#FF8800")) << p->preview_->styleSheet().toStdString();
    EXPECT_TRUE(saved.empty());  // typing saves nothing
    Q_EMIT p->hex_->editingFinished();
    // The background mode and the colour go out together in one write, so finishing a colour also
    // selects "custom", with no click on the segmented control.
    EXPECT_EQ(saved,
              std::vector<Json>{(Json{{"overlay_background", "custom"}, {"overlay_color", "#FF8800"}})});
    // The SAVE ME look has a restyle action of its own, different from the pr_notes_restyle sent
    // by the one-key switches.
    EXPECT_EQ(actions, std::vector<std::string>{"pk_overlay_restyle"});
    EXPECT_EQ(p->bg_->index(), 2);
    EXPECT_EQ(cfg["playrooms"]["overlay_color"], "#FF8800");
    // QString::contains() is case-sensitive. The typed preview held "#FF8800", so finding lower
    // case here shows that the swatch was drawn again after the save.
    EXPECT_TRUE(p->preview_->styleSheet().contains("#ff8800"));

    // A failing write: "Gameplay" / "Could not save: ...", the swatch shows the stored look.
    fail_saves("disk full");
    actions.clear();
    p->bg_->buttons()[1]->click();
    EXPECT_EQ(s.shown, std::vector<std::string>{"error|Gameplay|Could not save: disk full"});
    // The restyle depends on a successful write; with nothing stored there is no new look to
    // apply.
    EXPECT_TRUE(actions.empty());
    EXPECT_TRUE(p->preview_->styleSheet().contains("#ff8800"));
}

}  // namespace
}  // namespace ostrel::qtui::playrooms
