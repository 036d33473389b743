// The Murkfall Gameplay page over FakeWindowServices: building saves nothing, Save's checks and
// values, the pill, the SAVE ME background, the game program and the start-up check box, and every
// failed save as the streamer sees it. The op is answered by the fake; the page's op hook records
// the values and, for a save that succeeds, publishes them as the real op does.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fake_window_services.hpp"
#include "kit_test.hpp"
#include "log_lines.hpp"
#include "ostrel/config/modes/horror.hpp"
#include "ostrel/ops/horror.hpp"
#include "ostrel/qtui/horror/horror_gameplay_page.hpp"
#include "ostrel/qtui/horror/horror_pages.hpp"
#include "ostrel/qtui/kit/widgets/pill.hpp"
#include "ostrel/qtui/kit/widgets/segmented.hpp"
#include "ostrel/qtui/stream/save_me_colors.hpp"
#include "temp_root.hpp"

namespace ostrel::qtui::horror {
namespace {

using testing::FakeWindowServices;
namespace fs = std::filesystem;

// Drives the page by typing, clicking or calling its handlers, then compares what came out: values
// handed to save_op, dialogs in s.shown, log lines in gui and the count of restyles. Whether a
// save succeeds is set in two places that have to agree: `fails` decides if the hook publishes the
// values into s.cfg, and the answer registered under this op name decides what the page is told.
// Published values stay in s.cfg for the rest of a test, so a page built later starts from them.
// The recorders also accumulate, which is why steps clear them before counting.
constexpr const char* OP = "horror.save_settings";

// The callbacks given to the page capture this fixture, so it must outlive the page. It does,
// because the tests hold the page in a local variable that is destroyed when the test body ends,
// before the fixture.
class HorrorGameplayPageTest : public testing::KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        install_theme_once();
        Json hz = ostrel::horror::DEFAULT_SETTINGS();
        // Set explicitly so that a freshly built page has the custom choice (index 2) selected and
        // its swatch shows the stored colour.
        hz["overlay_background"] = "custom";
        s.cfg = std::make_shared<const Json>(Json{{"mode", "horror"}, {"horror", hz}});
        // "saved" is the answer the page takes as success; another text ends up in a dialog after
        // "Could not save: ".
        s.answer<std::string>(OP, std::string("saved"));
    }

    // Builds a new page over whatever s.cfg holds at that moment, so a second call within a test
    // shows what earlier saves stored.
    std::unique_ptr<HorrorGameplayPage> make() {
        HorrorGameplayHost h;
        h.pick_file = [this](QWidget*, const QString& title, const QString& dir, const QString& filters) {
            // Title, start folder and filters are joined with "|" so that one string comparison
            // checks the whole request. The returned `chosen` is empty by default, which stands
            // for a cancelled dialog.
            opened.push_back((title + "|" + dir + "|" + filters).toStdString());
            return chosen;
        };
        // An invalid QColor is what Qt's own colour dialog returns when it is cancelled.
        h.pick_color = [](const QColor&, QWidget*, const QString&) { return QColor(); };
        h.restyle = [this] { ++restyles; };
        auto p = std::make_unique<HorrorGameplayPage>(s, std::move(h));
        p->save_op = [this](Json values, std::shared_ptr<ops::SaveClaim> claim) {
            saves.push_back(values);
            last_claim = claim;
            if (fails.empty()) {
                // The configuration is copied, changed and swapped in as a new object, so a reader
                // still holding the earlier pointer keeps an unchanged snapshot. The merge goes
                // key by key: saving auto_launch leaves punch_force as it was.
                Json cfg = *s.cfg;
                for (const auto& [k, v] : values.items()) cfg["horror"][k] = v;
                s.cfg = std::make_shared<const Json>(cfg);
            }
            // The move must come last, since the recording and the merge above still read
            // `values`.
            return ops::horror::save_settings(std::move(values), std::move(claim));
        };
        return p;
    }
    // The next saves fail with `text`.
    void fail_with(const std::string& text) {
        // Both settings are needed. With the answer alone, the hook would still publish the
        // values, and a control that returns to the stored state after a failure would find the
        // new value there.
        fails = text;
        s.answer<std::string>(OP, text);
    }
    // Sends real key events, because QLineEdit reports textEdited for typing but not for
    // setText(). Backspace on the selection does the emptying, so an empty `text` leaves an empty
    // field and still counts as an edit.
    static void type(QLineEdit* e, const char* text) {
        e->setFocus();
        e->selectAll();
        QTest::keyClick(e, Qt::Key_Backspace);
        QTest::keyClicks(e, text);
    }

    FakeWindowServices s;
    testing::LogLines gui;
    std::vector<Json> saves;
    // Shared with the op, so a test can still ask after the save whether the page gave up on it.
    std::shared_ptr<ops::SaveClaim> last_claim;
    std::string fails;
    std::vector<std::string> opened;
    QString chosen;
    int restyles = 0;
};

TEST_F(HorrorGameplayPageTest, BuildingShowsTheStoredSettingsAndSavesNothing) {
    auto p = make();
    EXPECT_EQ(p->h1()->text(), "Gameplay");
    EXPECT_EQ(p->sub()->text(), "How the Murkfall gifts behave. Changes apply right away.");
    EXPECT_EQ(p->fields.at("reset_seconds")->text(), "60");
    // The force is shown with a decimal even for a whole number, unlike the countdown's "60"
    // above.
    EXPECT_EQ(p->fields.at("punch_force")->text(), "1.0");
    EXPECT_EQ(p->fields.at("punch_force")->toolTip().toStdString(),
              "0.2 to 3.0 \u00B7 How hard the crow knocks you back. 1 = the default push (about 3-4 m, "
              "enough to leave most platforms); 2 = twice as hard.");
    EXPECT_EQ(p->fields.at("reset_seconds")->toolTip().left(9), "10 to 600");
    EXPECT_EQ(p->fields.at("reset_seconds")->accessibleName(), "SAVE ME countdown");
    EXPECT_EQ(p->hex()->text(), "#FF00FF");
    EXPECT_EQ(p->bg()->index(), 2);
    EXPECT_EQ(p->preview()->styleSheet(), stream::save_me_preview_sheet("#ff00ff"));
    EXPECT_EQ(p->preview()->objectName(), "ColorPreview");
    EXPECT_EQ(p->path->text(), "");
    EXPECT_EQ(p->path->placeholderText(), "found automatically");
    EXPECT_FALSE(p->auto_box->isChecked());
    EXPECT_EQ(p->saved_pill->text(), "Saved");
    // isHidden() reads the label's own flag; isVisible() would also be false whenever the page
    // around it is not on screen.
    EXPECT_TRUE(p->msg->isHidden());
    EXPECT_TRUE(saves.empty());
    EXPECT_TRUE(s.called.empty());
    EXPECT_TRUE(gui.lines().empty());
    EXPECT_EQ(restyles, 0);
}

TEST_F(HorrorGameplayPageTest, SaveChecksBothRowsAndStoresBothOrNothing) {
    const std::string countdown = "SAVE ME countdown: a number from 10 to 600";
    const std::string force = "Crow PUNCH force: a number from 0.2 to 3.0";
    struct Case {
        const char* reset;
        const char* punch;
        // A braced list of pairs that start with a string becomes a JSON object, and nullptr
        // becomes null, which marks the case as refused.
        Json want;            // the stored values, or null
        std::string message;  // when refused
    };
    // The range is checked on the number as typed, before it is shortened: 600.5 would be cut to
    // 600 and 3.001 would round to 3.0, yet both are refused. A single comma counts as the decimal
    // point, so "45,9" is read as 45.9 and stored as 45, while "1,2,3" is no number. Surrounding
    // spaces and exponents are accepted: " 2 " gives 2.0 and "6e1" gives 60.
    const std::vector<Case> cases{
        {"45,9", "1.25", {{"reset_seconds", 45}, {"punch_force", 1.25}}, ""},
        {"600", "1", {{"reset_seconds", 600}, {"punch_force", 1.0}}, ""},
        {"10", " 2 ", {{"reset_seconds", 10}, {"punch_force", 2.0}}, ""},
        {"60", "0,2", {{"reset_seconds", 60}, {"punch_force", 0.2}}, ""},
        {"60", "1.125", {{"reset_seconds", 60}, {"punch_force", 1.12}}, ""},
        // The rounding's own example lies below the range: refused like any other.
        {"60", "0.125", nullptr, force},
        {"60", "0.199", nullptr, force},
        {"60", "2.675", {{"reset_seconds", 60}, {"punch_force", 2.67}}, ""},
        {"6e1", "3.0", {{"reset_seconds", 60}, {"punch_force", 3.0}}, ""},
        {"600.5", "1", nullptr, countdown},
        {"9.99", "1", nullptr, countdown},
        {"", "1", nullptr, countdown},
        {"abc", "1", nullptr, countdown},
        {"nan", "1", nullptr, countdown},
        {"inf", "1", nullptr, countdown},
        {"60", "3.001", nullptr, force},
        {"60", "infinity", nullptr, force},
        {"1,2,3", "1", nullptr, countdown},
        {"5", "9", nullptr, countdown},  // both wrong: the first row's message only
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.reset) + " / " + c.punch);
        // A new page per case starts with a hidden message and a fresh pill, so neither can be
        // left over from the case before.
        auto p = make();
        saves.clear();
        gui.clear();
        type(p->fields.at("reset_seconds"), c.reset);
        type(p->fields.at("punch_force"), c.punch);
        EXPECT_EQ(p->saved_pill->text(), "Not saved");
        EXPECT_EQ(p->saved_pill->property("pill").toString(), "warn");
        const bool ok = p->save();
        if (!c.want.is_null()) {
            EXPECT_TRUE(ok) << p->msg->text().toStdString();
            // Has to stop the test on failure, since the lines below index saves[0].
            ASSERT_EQ(saves.size(), 1u);
            EXPECT_EQ(saves[0], c.want);
            // nlohmann::json treats 45 and 45.0 as equal, so the comparison above can't tell the
            // types apart. These two checks hold the countdown to an integer and the force to a
            // float, even when "1" was typed.
            EXPECT_EQ(saves[0]["reset_seconds"].is_number_integer(), true);
            EXPECT_EQ(saves[0]["punch_force"].is_number_float(), true);
            EXPECT_TRUE(p->msg->isHidden());
            EXPECT_EQ(p->saved_pill->text(), "Saved");
            EXPECT_EQ(p->saved_pill->property("pill").toString(), "ok");
        } else {
            EXPECT_FALSE(ok);
            EXPECT_TRUE(saves.empty());  // not even a row that passed
            EXPECT_FALSE(p->msg->isHidden());
            EXPECT_EQ(p->msg->text().toStdString(), c.message);
            EXPECT_EQ(p->saved_pill->text(), "Not saved");
            EXPECT_TRUE(gui.lines().empty());
        }
    }

    // A success's log line; a later success hides the message of a refused Save.
    auto p = make();
    // 5 lies below the minimum of 10, which brings up the message that the later success has to
    // hide.
    p->fields.at("reset_seconds")->setText("5");
    EXPECT_FALSE(p->save());
    gui.clear();
    p->fields.at("reset_seconds")->setText("45");
    p->fields.at("punch_force")->setText("1.25");
    EXPECT_TRUE(p->save());
    EXPECT_TRUE(p->msg->isHidden());
    EXPECT_EQ(gui.take(),
              std::vector<std::string>{"Murkfall settings saved: reset_seconds=45, punch_force=1.25"});
    EXPECT_EQ(restyles, 0);  // the numbers do not touch the SAVE ME window
}

TEST_F(HorrorGameplayPageTest, ReturnSavesAndOnlyTheNumberFieldsTouchThePill) {
    auto p = make();
    type(p->fields.at("punch_force"), "1.5");
    EXPECT_EQ(p->saved_pill->text(), "Not saved");
    QTest::keyClick(p->fields.at("punch_force"), Qt::Key_Return);
    // Return in one field saves both rows: the untouched countdown goes along as 60.
    EXPECT_EQ(saves, std::vector<Json>{Json({{"reset_seconds", 60}, {"punch_force", 1.5}})});
    EXPECT_EQ(p->saved_pill->text(), "Saved");

    type(p->fields.at("reset_seconds"), "7");
    QTest::keyClick(p->fields.at("reset_seconds"), Qt::Key_Return);  // refused: the pill stays
    EXPECT_EQ(p->saved_pill->text(), "Not saved");
    // Drops the save of 1.5, so that the count below covers just the check box, the background and
    // the path. The path counts although it was empty before and stays empty.
    saves.clear();
    p->auto_box->setChecked(true);
    p->bg()->select(1);
    p->path->setText("");
    p->_path_done();
    EXPECT_EQ(saves.size(), 3u);
    // Those three saves succeeded, but the refused "7" is still unsaved in its field, so the pill
    // must not turn to "Saved".
    EXPECT_EQ(p->saved_pill->text(), "Not saved");
}

TEST_F(HorrorGameplayPageTest, AFailedSaveIsShownAndChangesNothingOnThePage) {
    auto p = make();
    fail_with("config_horror.json: Expecting value: line 1 column 12 (char 11)");
    type(p->fields.at("punch_force"), "1.5");
    EXPECT_FALSE(p->save());
    EXPECT_EQ(s.shown,
              std::vector<std::string>{
                  "error|Gameplay|Could not save: config_horror.json: Expecting value: line 1 column "
                  "12 (char 11)"});
    EXPECT_EQ(p->saved_pill->text(), "Not saved");
    // The message line is for input refused by the checks; a failure reported by the op goes to a
    // dialog instead.
    EXPECT_TRUE(p->msg->isHidden());
    EXPECT_TRUE(gui.lines().empty());

    // The check box goes back to what is stored, without a second save.
    s.shown.clear();
    saves.clear();
    p->auto_box->setChecked(true);
    EXPECT_FALSE(p->auto_box->isChecked());
    // Setting the box back is itself a change of state; a count of 1 proves that it did not start
    // another save.
    EXPECT_EQ(saves.size(), 1u);
    EXPECT_EQ(s.shown,
              std::vector<std::string>{"error|Gameplay|Could not save: config_horror.json: Expecting "
                                       "value: line 1 column 12 (char 11)"});

    // The path field keeps the text; the dialog names the game program.
    s.shown.clear();
    p->path->setText("");
    p->_path_done();
    EXPECT_EQ(s.shown.size(), 1u);
    // rfind with position 0 can match just at the start, so this is a prefix test.
    EXPECT_EQ(s.shown[0].rfind("error|Game program|Could not save: ", 0), 0u) << s.shown[0];

    // No answer within the wait: given up, and the op may no longer write.
    s.shown.clear();
    s.hold(OP);
    // With no time to wait, the page gives up at once; the "10 s" in the dialog is fixed text, not
    // a measured time.
    s.max_wait = 0.0;
    EXPECT_FALSE(p->save());
    EXPECT_EQ(s.shown, std::vector<std::string>{"error|Gameplay|Could not save: no answer within 10 s"});
    ASSERT_TRUE(last_claim);
    EXPECT_TRUE(last_claim->abandoned());

    // Claimed by the op just before the wait ran out: stored, and the page says so.
    s.shown.clear();
    // Lets the hook publish again. max_wait is still 0, so the success below comes from the claim
    // and not from a longer wait.
    fails.clear();
    s.claim_in_time(OP, "saved");
    EXPECT_TRUE(p->save());
    EXPECT_EQ(p->saved_pill->text(), "Saved");
    s.claim_in_time(OP, "saved");
    p->auto_box->setChecked(true);
    EXPECT_TRUE(p->auto_box->isChecked());
    EXPECT_TRUE(s.shown.empty());
}

TEST_F(HorrorGameplayPageTest, TheSaveMeBackground) {
    auto p = make();
    // Dark first, so a colour typed afterwards switches to "Custom colour".
    p->bg()->buttons()[0]->click();
    // Picking a background other than the custom one saves that key alone and leaves the stored
    // colour untouched.
    EXPECT_EQ(saves, std::vector<Json>{Json({{"overlay_background", "dark"}})});
    EXPECT_EQ(p->preview()->styleSheet(), stream::save_me_preview_sheet("#14161a"));
    saves.clear();
    restyles = 0;
    gui.clear();

    type(p->hex(), "ff8800");
    EXPECT_EQ(p->preview()->styleSheet(), stream::save_me_preview_sheet("#FF8800"));  // shown, not saved
    EXPECT_TRUE(saves.empty());
    QTest::keyClick(p->hex(), Qt::Key_Return);
    EXPECT_EQ(p->hex()->text(), "#FF8800");
    EXPECT_EQ(p->bg()->index(), 2);
    // One save carries both keys. Moving the selection from dark to custom must not add a save of
    // its own, and the log and the restyle count below show one change as well.
    EXPECT_EQ(saves,
              std::vector<Json>{Json({{"overlay_background", "custom"}, {"overlay_color", "#FF8800"}})});
    EXPECT_EQ(restyles, 1);
    EXPECT_EQ(gui.take(), std::vector<std::string>{"SAVE ME window background: custom colour #FF8800"});
    EXPECT_EQ(p->preview()->styleSheet(), stream::save_me_preview_sheet("#ff8800"));

    // Unchanged while "Custom colour" is selected: nothing; four digits: the stored colour back.
    saves.clear();
    p->hex()->setText("#FF8800");
    p->colors()._hex_done();
    // Four digits are not a complete colour, so finishing the edit puts #FF8800 back without a
    // save.
    type(p->hex(), "1234");
    p->colors()._hex_done();
    EXPECT_EQ(p->hex()->text(), "#FF8800");
    EXPECT_TRUE(saves.empty());

    // "Custom colour" picked with an incomplete text: the stored colour.
    p->bg()->buttons()[1]->click();
    // Forgets the save made by the click above, leaving just the one that the custom choice makes.
    saves.clear();
    p->hex()->setText("#12");
    p->bg()->buttons()[2]->click();
    EXPECT_EQ(saves,
              std::vector<Json>{Json({{"overlay_background", "custom"}, {"overlay_color", "#FF8800"}})});

    // A failed write: the dialog, no restyle, and the swatch shows the background still stored.
    fail_with("could not write config_horror.tmp");
    restyles = 0;
    p->bg()->buttons()[1]->click();
    EXPECT_EQ(s.shown,
              std::vector<std::string>{"error|Gameplay|Could not save: could not write config_horror.tmp"});
    EXPECT_EQ(restyles, 0);
    EXPECT_EQ(p->preview()->styleSheet(), stream::save_me_preview_sheet("#ff8800"));
    // The pill follows the two number fields, so a failed background save does not change it.
    EXPECT_EQ(p->saved_pill->text(), "Saved");
}

TEST_F(HorrorGameplayPageTest, TheGameProgram) {
    testing::TempDir dir;
    const fs::path exe = dir.path() / "Murkfall.exe";
    // The file must exist for the path to be accepted; its content does not matter.
    testing::write_file(exe, "x");
    auto p = make();

    // Chosen: the field and the save.
    chosen = QString::fromStdString(exe.string());
    p->_browse();
    ASSERT_EQ(opened.size(), 1u);
    // The field is still empty here, so the dialog starts in the home folder.
    EXPECT_EQ(opened[0], "Choose the game program|" + QDir::homePath().toStdString() +
                             "|Murkfall.exe (Murkfall.exe);;Programs (*.exe)");
    EXPECT_EQ(p->path->text().toStdString(), exe.string());
    EXPECT_EQ(saves, std::vector<Json>{Json({{"game_path", exe.string()}})});

    // Cancelled: nothing; the dialog starts at the field's text.
    saves.clear();
    chosen.clear();
    p->browse->click();
    EXPECT_EQ(opened.back().rfind("Choose the game program|" + exe.string() + "|", 0), 0u);
    EXPECT_EQ(p->path->text().toStdString(), exe.string());
    EXPECT_TRUE(saves.empty());

    // A folder or a missing file: the dialog, nothing saved, the field keeps the text.
    for (const fs::path& bad : {dir.path(), dir.path() / "gone.exe"}) {
        s.shown.clear();
        // The spaces are stripped for the check and for the dialog's text, but the field keeps
        // them as typed.
        p->path->setText(QString::fromStdString(" " + bad.string() + " "));
        p->_path_done();
        EXPECT_EQ(s.shown,
                  std::vector<std::string>{"error|Game program|" + bad.string() + " does not exist."});
        EXPECT_EQ(p->path->text().toStdString(), " " + bad.string() + " ");
    }
    EXPECT_TRUE(saves.empty());

    // Cleared: "" without a dialog.
    s.shown.clear();
    p->path->setFocus();
    p->path->clear();
    QTest::keyClick(p->path, Qt::Key_Return);
    // The empty path is stored as a value of its own instead of being checked as a file; the field
    // then shows its "found automatically" placeholder.
    EXPECT_EQ(saves, std::vector<Json>{Json({{"game_path", ""}})});
    EXPECT_TRUE(s.shown.empty());
}

TEST_F(HorrorGameplayPageTest, TheCheckBoxSavesEachChange) {
    auto p = make();
    p->auto_box->setChecked(true);
    p->auto_box->setChecked(false);
    EXPECT_EQ(saves, (std::vector<Json>{Json({{"auto_launch", true}}), Json({{"auto_launch", false}})}));
    EXPECT_EQ(p->saved_pill->text(), "Saved");
    EXPECT_TRUE(s.shown.empty());
}

TEST(HorrorPages, PhasesAndNumbers) {
    // Phases with a label of their own get that label, such as "dying" giving "Caught!". Another
    // text is capitalised word by word, so "deep DIVE" becomes "Deep Dive", and an empty one stays
    // empty.
    const std::pair<const char*, const char*> phases[] = {
        {"dying", "Caught!"},
        {"boot", "Starting"},
        {"not running", "Not running"},
        {"menu", "In the main menu"},
        {"loading", "Loading"},
        {"deep DIVE", "Deep Dive"},
        {"", ""},
    };
    for (const auto& [phase, shown] : phases)
        EXPECT_EQ(phase_label(phase), QString::fromUtf8(shown)) << phase;
    EXPECT_EQ(PHASES.size(), 9u);
    EXPECT_EQ(PHASES.front().first, "menu");
    EXPECT_EQ(PHASES.back().first, "not running");
    EXPECT_EQ(number_text(600, true), "600");
    EXPECT_EQ(number_text(3.0, false), "3.0");
    EXPECT_EQ(number_text(0.25, false), "0.25");
    // The text follows the type of the stored number: a float keeps its decimal even when it is
    // whole.
    EXPECT_EQ(stored_text(Json(60.0)), "60.0");
    // Python's round(x, 2) on the exact double: ties to even, 2.675 lies just below its tie.
    const GameplayField& force = GAMEPLAY_FIELDS[1];
    // field_value() converts without checking the range: 0.125 is below the minimum of 0.2 and
    // still gives 0.12, so the refusal has to happen in Save. 0.125 and 0.375 are exact in binary
    // and therefore true ties, going to the even digits 0.12 and 0.38.
    EXPECT_EQ(field_value(force, 0.125), Json(0.12));
    EXPECT_EQ(field_value(force, 0.375), Json(0.38));
    EXPECT_EQ(field_value(force, 2.675), Json(2.67));
    // The countdown is cut, not rounded: the nearest whole number to 45.9 would be 46.
    EXPECT_EQ(field_value(GAMEPLAY_FIELDS[0], 45.9), Json(45));
}

}  // namespace
}  // namespace ostrel::qtui::horror
