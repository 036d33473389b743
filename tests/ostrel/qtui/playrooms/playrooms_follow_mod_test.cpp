// The Gameplay page's follow save, the counter's size, the in-game notification save, the mod card
// following the snapshot and the game folder chosen by hand, over FakeWindowServices.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ostrel/qtui/kit/dialogs/ask.hpp"
#include "ostrel/qtui/kit/widgets/pill.hpp"
#include "ostrel/qtui/playrooms/playrooms_gameplay_page.hpp"
#include "playrooms_fixture.hpp"
#include "temp_root.hpp"

namespace ostrel::qtui::playrooms {
namespace {

// Adds nothing to the fixture; it only gives these tests a suite name of their own.
class PlayroomsFollowModTest : public testing::PlayroomsGameplayFixture {};

// The quantity may have blanks around it and commas between thousands, and must be whole: "1,000"
// is stored as 1000, while "1.5" is refused. Both ends are tried at the top, 100000 accepted and
// 100001 refused. The quantity is checked and stored even when the action is "Nothing", so "abc"
// is refused there too.
TEST_F(PlayroomsFollowModTest, SaveFollow) {
    const std::string refused = "error|Follow|Balls: a whole number from 1 to 100,000.";
    struct Case {
        int item;  // 0 Nothing, 1 ADD BALLS
        const char* qty;
        std::string want;  // the stored value's dump, or the dialog
        std::string log;
    };
    const std::vector<Case> cases{
        {1, "1,000", R"({"follow":{"action":"pr_add_balls","qty":1000}})",
         "Follow action: pr_add_balls (1000)"},
        {1, "100000", R"({"follow":{"action":"pr_add_balls","qty":100000}})",
         "Follow action: pr_add_balls (100000)"},
        {1, " 7 ", R"({"follow":{"action":"pr_add_balls","qty":7}})", "Follow action: pr_add_balls (7)"},
        {0, "5", R"({"follow":{"action":"","qty":5}})", "Follow action: nothing"},
        {1, "1.5", refused, ""},
        {1, "", refused, ""},
        {1, "abc", refused, ""},
        {1, "0", refused, ""},
        {1, "100001", refused, ""},
        {0, "abc", refused, ""},
    };
    make();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.qty));
        // One page serves all the cases, so the records of the case before have to go first.
        saved.clear();
        s.shown.clear();
        gui.take();
        p->follow_act->setCurrentIndex(c.item);
        p->follow_qty->setText(c.qty);
        // Set after the fields are filled, so a "Saved" seen below can only come from this click.
        p->follow_pill->set("Not saved", "warn");
        p->follow_save->click();
        // A stored value's dump starts with a brace and a dialog line does not; that alone picks
        // which outcome is checked.
        if (c.want[0] == '{') {
            // Stops the test before saved[0] is read from an empty list.
            ASSERT_EQ(saved.size(), 1u);
            EXPECT_EQ(saved[0].dump(), c.want);
            EXPECT_EQ(gui.take(), std::vector<std::string>{c.log});
            EXPECT_EQ(p->follow_pill->text(), "Saved");
            EXPECT_TRUE(s.shown.empty());
        } else {
            EXPECT_TRUE(saved.empty());
            EXPECT_EQ(s.shown, std::vector<std::string>{c.want});
            EXPECT_EQ(p->follow_pill->text(), "Not saved");
            EXPECT_TRUE(gui.lines().empty());
        }
    }
    // A failing write: the dialog, the pill kept, nothing logged.
    fail_saves("config_playrooms.tmp: Is a directory");
    s.shown.clear();
    // A valid quantity replaces the refused "abc" of the last case, so only the write can fail
    // now. The pill still says "Not saved" from that case.
    p->follow_qty->setText("10");
    EXPECT_FALSE(p->save_follow());
    EXPECT_EQ(s.shown,
              std::vector<std::string>{"error|Follow|Could not save: config_playrooms.tmp: Is a directory"});
    EXPECT_EQ(p->follow_pill->text(), "Not saved");
    EXPECT_TRUE(gui.lines().empty());
}

// A size is cut down to a whole number: 250.9 stores 250, though the field keeps what was typed. A
// refused text is replaced by the stored size. "1e2" equals the stored 100, so nothing is written
// and the text stays. A comma is not accepted here, unlike in the notification fields.
TEST_F(PlayroomsFollowModTest, CounterSize) {
    struct Case {
        const char* text;
        std::vector<Json> saves;
        std::string field;  // what the field shows afterwards
    };
    const std::vector<Case> cases{
        {"120", {Json{{"counter_scale", 120}}}, "120"},
        {"250.9", {Json{{"counter_scale", 250}}}, "250.9"},
        {"1e2", {}, "1e2"},
        {"49.9", {}, "100"},
        {"300", {}, "100"},
        {"-5", {}, "100"},
        {"1,5", {}, "100"},
        {"inf", {}, "100"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // An accepted case publishes its own size through the host, so each case puts 100 back
        // before its page is built.
        cfg["playrooms"]["counter_scale"] = 100;
        publish();
        make();
        saved.clear();
        p->counter_size->setText(c.text);
        // Return, then leaving the field: both signals run it; the second writes nothing.
        Q_EMIT p->counter_size->returnPressed();
        // The first signal has already published the new size, so this one finds no difference. A
        // save that published nothing would be written twice.
        Q_EMIT p->counter_size->editingFinished();
        EXPECT_EQ(saved, c.saves);
        EXPECT_EQ(p->counter_size->text().toStdString(), c.field);
        // The counter's size is saved on its own and leaves this pill alone, whether the text was
        // accepted or refused.
        EXPECT_EQ(p->game_pill->text(), "Saved");
    }
    // No stored key: any valid value differs.
    cfg["playrooms"].erase("counter_scale");
    publish();
    make();
    saved.clear();
    p->counter_size->setText("100");
    Q_EMIT p->counter_size->editingFinished();
    // With nothing stored there is nothing to equal, so even 100 is written.
    EXPECT_EQ(saved, (std::vector<Json>{Json{{"counter_scale", 100}}}));
    // A failed write shows the stored size again.
    cfg["playrooms"]["counter_scale"] = 100;
    publish();
    make();
    // Called after the page is built, so only the save that follows is affected.
    fail_saves("disk full");
    p->counter_size->setText("150");
    Q_EMIT p->counter_size->editingFinished();
    // The failed write left 100 in the configuration, and that is what the field goes back to.
    EXPECT_EQ(p->counter_size->text(), "100");
}

// A comma is a decimal point here, so "1,000" lines means 1, where the follow quantity reads the
// same text as 1000. Halves round to the even number: 68.5 gives 68 and 69.5 gives 70. The range
// is checked before rounding, so 160.4 and 23.6 are refused although they would round to 160 and
// 24. "nan" gets the range message, while "x" and an empty field get "enter a number".
TEST_F(PlayroomsFollowModTest, SaveGameNotes) {
    // Separates the messages when several fields are refused at once, as with the empty size and
    // the height of 96.
    const std::string dot = " \u00B7 ";
    struct Case {
        const char* size;
        const char* y;
        const char* lines;
        std::string want;  // the stored values' dump, or gmsg
    };
    const std::vector<Case> cases{
        {"68,5", "66", "4", R"({"notify_game_size":68,"notify_game_y":66,"notify_game_lines":4})"},
        {"69,5", "66", "4", R"({"notify_game_size":70,"notify_game_y":66,"notify_game_lines":4})"},
        {" 80 ", "10", "1,000", R"({"notify_game_size":80,"notify_game_y":10,"notify_game_lines":1})"},
        {"160.4", "66", "4", "Font size: 24 to 160"},
        {"23.6", "66", "4", "Font size: 24 to 160"},
        {"68", "x", "4", "Height: enter a number"},
        {"", "96", "4", "Font size: enter a number" + dot + "Height: 10 to 95"},
        {"68", "66", "nan", "Lines at once: 1 to 10"},
    };
    make();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.size) + "|" + c.y + "|" + c.lines);
        saved.clear();
        p->game_pill->set("Not saved", "warn");
        p->gfields.at("notify_game_size")->setText(c.size);
        p->gfields.at("notify_game_y")->setText(c.y);
        p->gfields.at("notify_game_lines")->setText(c.lines);
        // Called directly for its return value, which a click on Save would not give.
        const bool ok = p->save_game_notes();
        if (c.want[0] == '{') {
            EXPECT_TRUE(ok);
            ASSERT_EQ(saved.size(), 1u);
            // Comparing the dump checks the order of the keys as well: size, height, lines, which
            // is not alphabetical.
            EXPECT_EQ(saved[0].dump(), c.want);
            EXPECT_EQ(p->game_pill->text(), "Saved");
            EXPECT_TRUE(p->gmsg->isHidden());
        } else {
            EXPECT_FALSE(ok);
            EXPECT_TRUE(saved.empty());
            EXPECT_EQ(p->gmsg->text().toStdString(), c.want);
            EXPECT_FALSE(p->gmsg->isHidden());
            EXPECT_EQ(p->game_pill->text(), "Not saved");
        }
    }
    // Enter in a field and the card's Save run it too.
    p->gfields.at("notify_game_size")->setText("70");
    p->gfields.at("notify_game_y")->setText("50");
    p->gfields.at("notify_game_lines")->setText("3");
    saved.clear();
    Q_EMIT p->gfields.at("notify_game_y")->returnPressed();
    p->game_save->click();
    // Both routes write, although the second one stores the same three values. This save does not
    // skip unchanged values the way the counter's size does.
    EXPECT_EQ(saved.size(), 2u);
    // A failing write: the notification card's dialog, the pill stays "Not saved".
    fail_saves("disk full");
    p->game_pill->set("Not saved", "warn");
    // This failure is looked up in the dialogs' own record, not in s.shown, so older entries there
    // have to be cleared first.
    dialogs::clear_shown_for_tests();
    EXPECT_FALSE(p->save_game_notes());
    EXPECT_EQ(p->game_pill->text(), "Not saved");
    ASSERT_EQ(dialogs::shown().size(), 1u);
    EXPECT_EQ(dialogs::shown()[0].first, "Notification window");
}

// Each case feeds one snapshot to refresh() and checks the state line and the three buttons.
// Without a game folder nothing is enabled; with a folder but no plugin only install is; with the
// plugin all three are. A running game or a connected mod turns all three off again, and the line
// stays the same.
TEST_F(PlayroomsFollowModTest, ModCard) {
    const std::string dot = " \u00B7 ";
    struct Case {
        const char* what;
        Json summary;
        std::string host;  // the page's loader host
        std::string line;
        // For example "100 Disable mod": only install is enabled, and the middle button offers to
        // disable.
        std::string buttons;  // install, disable, uninstall enabled; the middle button's text
    };
    // "enabled" is false here, which gives "DISABLED" in the line and "Enable mod" on the button.
    // The last case leaves the key out, and that reads as enabled.
    const Json installed = {
        {"loader", true},         {"loader_version", "6.0.0-be.788"},         {"plugin", true},
        {"plugin_current", true}, {"other_plugins", Json::array({"A", "B"})}, {"enabled", false}};
    // The same mod with an older plugin. The empty version and the empty plugin list must drop
    // their parts from the line instead of leaving bare labels.
    Json outdated = installed;
    outdated["plugin_current"] = false;
    outdated["loader_version"] = "";
    outdated["other_plugins"] = Json::array();
    const std::vector<Case> cases{
        {"no summary", Json(), "",
         "Playrooms was not found. Install it through Steam, or choose its folder below.", "000 Disable mod"},
        {"no folder", Json{{"game_dir", ""}}, "",
         "Playrooms was not found. Install it through Steam, or choose its folder below.", "000 Disable mod"},
        {"loader, no plugin", Json{{"game_dir", "D:/P"}, {"mod", {{"loader", true}, {"plugin", false}}}}, "",
         "Not installed.", "100 Disable mod"},
        {"no loader, a host", Json{{"game_dir", "D:/P"}, {"mod", {{"loader", false}, {"plugin", false}}}},
         "builds.example.org", "Not installed. BepInEx 6 will be downloaded from builds.example.org.",
         "100 Disable mod"},
        {"no loader, no source", Json{{"game_dir", "D:/P"}, {"mod", nullptr}}, "",
         "Not installed. BepInEx 6 is not in the Playrooms folder, and this copy of Velmora has no download "
         "source for it.",
         "100 Disable mod"},
        {"installed, off", Json{{"game_dir", "D:/P"}, {"mod", installed}}, "",
         "Installed and up to date" + dot + "DISABLED" + dot + "loader BepInEx 6.0.0-be.788" + dot +
             "other plugins: A, B",
         "111 Enable mod"},
        {"outdated, off", Json{{"game_dir", "D:/P"}, {"mod", outdated}}, "",
         "Installed (an update is available: click Install / update mod with Playrooms closed)" + dot +
             "DISABLED",
         "111 Enable mod"},
        {"running", Json{{"game_dir", "D:/P"}, {"game_running", true}, {"mod", installed}}, "",
         "Installed and up to date" + dot + "DISABLED" + dot + "loader BepInEx 6.0.0-be.788" + dot +
             "other plugins: A, B",
         "000 Enable mod"},
        {"mod connected, process not seen",
         Json{{"game_dir", "D:/P"}, {"connected", true}, {"mod", installed}}, "",
         "Installed and up to date" + dot + "DISABLED" + dot + "loader BepInEx 6.0.0-be.788" + dot +
             "other plugins: A, B",
         "000 Enable mod"},
        {"markup stays text",
         Json{{"game_dir", "D:/P"},
              {"mod", {{"plugin", true}, {"plugin_current", true}, {"loader_version", "<b>6</b>"}}}},
         "", "Installed and up to date" + dot + "loader BepInEx <b>6</b>", "111 Disable mod"},
    };
    make();
    p->path->setText("typed by hand");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set before refresh(), which builds the line from it: it decides whether a download
        // source is named when the loader is absent.
        p->loader_host = c.host;
        Json snap = {{"ready", true}};
        // A null summary leaves the key out altogether, so the first case is a snapshot that says
        // nothing about the game.
        if (!c.summary.is_null()) snap["playrooms"] = c.summary;
        p->refresh(snap);
        EXPECT_EQ(p->mod_state->text().toStdString(), c.line);
        const std::string buttons =
            std::string(p->install_btn->isEnabled() ? "1" : "0") + (p->disable_btn->isEnabled() ? "1" : "0") +
            (p->uninstall_btn->isEnabled() ? "1" : "0") + " " + p->disable_btn->text().toStdString();
        EXPECT_EQ(buttons, c.buttons);
        // value() throws on anything but an object, so the null summary has to be ruled out first.
        const bool running = c.summary.is_object() &&
                             (c.summary.value("game_running", false) || c.summary.value("connected", false));
        EXPECT_EQ(p->install_btn->toolTip(), running ? "Close Playrooms first" : "");
    }
    // Plain text is what makes the version "<b>6</b>" appear with its tags instead of in bold.
    EXPECT_EQ(p->mod_state->textFormat(), Qt::PlainText);
    EXPECT_EQ(p->path->text(), "typed by hand");  // refresh never touches the field

    // The three buttons reach their actions.
    actions.clear();
    for (QPushButton* b : {p->install_btn, p->disable_btn, p->uninstall_btn}) {
        // click() does nothing on a disabled button, so each is enabled whatever state the last
        // case left.
        b->setEnabled(true);
        b->click();
    }
    EXPECT_EQ(actions, (std::vector<std::string>{"pr_install_mod", "pr_toggle_mod", "pr_uninstall_mod"}));
}

// Leaving the field checks the folder, stores it, and then has the game looked up again. An empty
// field is stored without a check, which clears the choice. A folder without Playrooms.exe brings
// a dialog, with no save and no lookup.
TEST_F(PlayroomsFollowModTest, GameFolder) {
    testing::TempDir games;
    const std::filesystem::path with = games.path() / "Playrooms";
    const std::filesystem::path without = games.path() / "Other";
    std::filesystem::create_directories(with);
    std::filesystem::create_directories(without);
    // Only this folder gets the game's file; the other exists but lacks it, so the two differ in
    // nothing else.
    testing::write_file(with / "Playrooms.exe", "MZ");
    const QString with_q = QString::fromStdString(with.string());
    const QString without_q = QString::fromStdString(without.string());

    struct Case {
        const char* what;
        QString text;
        std::vector<Json> saves;
        std::vector<std::string> actions;
        std::vector<std::string> shown;
    };
    const std::vector<Case> cases{
        {"a folder with blanks",
         " " + with_q + " ",
         {Json{{"game_dir", with.string()}}},
         {"pr_refresh_game"},
         {}},
        {"empty", "", {Json{{"game_dir", ""}}}, {"pr_refresh_game"}, {}},
        {"without the game",
         without_q,
         {},
         {},
         {"error|Game folder|Playrooms.exe is not in " + without.string() + "."}},
    };
    make();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        saved.clear();
        actions.clear();
        s.shown.clear();
        p->path->setText(c.text);
        // Sent by hand, because setText() does not count as finishing an edit.
        Q_EMIT p->path->editingFinished();
        EXPECT_EQ(saved, c.saves);
        EXPECT_EQ(actions, c.actions);
        EXPECT_EQ(s.shown, c.shown);
        // The field keeps its text in every case: the blanks are trimmed only in the stored value,
        // and a refused folder stays there to be corrected.
        EXPECT_EQ(p->path->text(), c.text);
    }

    // The chooser: cancelled changes nothing; a chosen folder fills the field and is checked.
    p->path->setText("");
    actions.clear();
    saved.clear();
    folder_answer = "";
    p->browse->click();
    ASSERT_EQ(actions.size(), 1u);
    // With an empty field the chooser opens in the home folder.
    EXPECT_EQ(actions[0], "pick_folder Choose the Playrooms folder (with Playrooms.exe) | " +
                              QDir::homePath().toStdString());
    EXPECT_TRUE(saved.empty());
    EXPECT_TRUE(p->path->text().isEmpty());
    folder_answer = with_q;
    // The field's folder is where the chooser opens next, even though it does not hold the game.
    p->path->setText(without_q);
    actions.clear();
    p->browse->click();
    // The order matters: the chooser first, then the lookup, which runs only after the chosen
    // folder has been saved.
    EXPECT_EQ(actions,
              (std::vector<std::string>{
                  "pick_folder Choose the Playrooms folder (with Playrooms.exe) | " + without.string(),
                  "pr_refresh_game"}));
    EXPECT_EQ(p->path->text(), with_q);
    EXPECT_EQ(saved, (std::vector<Json>{Json{{"game_dir", with.string()}}}));

    // A failing write: its dialog, and no refresh of the game.
    fail_saves("disk full");
    actions.clear();
    s.shown.clear();
    // The field still holds the valid folder chosen above, so the dialog can only come from the
    // write. That folder is already stored, which shows that an unchanged path is written again.
    Q_EMIT p->path->editingFinished();
    EXPECT_EQ(s.shown, std::vector<std::string>{"error|Game folder|Could not save: disk full"});
    EXPECT_TRUE(actions.empty());
}

}  // namespace
}  // namespace ostrel::qtui::playrooms
