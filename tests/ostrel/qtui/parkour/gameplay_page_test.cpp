// The Parkour gameplay page over FakeWindowServices with the real settings writer on the test
// ROOT's config_parkour.json and a GlobalHotkey over platform::FakeHotkeys.

#include "ostrel/qtui/parkour/gameplay_page.hpp"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "control_places.hpp"
#include "dashboard_fixture.hpp"
#include "ostrel/config/modes/parkour.hpp"
#include "ostrel/platform/hotkey.hpp"
#include "ostrel/qtui/kit/controls/shortcut_edit.hpp"
#include "ostrel/qtui/kit/live/feed_sync.hpp"
#include "ostrel/qtui/kit/widgets/pill.hpp"
#include "ostrel/qtui/kit/widgets/segmented.hpp"
#include "ostrel/qtui/shell/hotkey.hpp"

namespace ostrel::qtui::parkour {
namespace {

namespace fs = std::filesystem;

// Drives the gameplay page through its own widgets and compares what the user sees with what is
// stored. Each test gets its page from page(), which loads the mode's settings, lets the test edit
// them, and wires the host callbacks to recorders and to the real settings writer. A saved change
// can be followed through on_disk() for the file, records for the log, calls for the notices sent
// onward and s.shown for the dialogs. Failures are provoked by a directory named
// config_parkour.tmp, which stays in the way for the rest of a test unless removed.
class GameplayTest : public DashboardTest {
protected:
    // Runs edit twice, once on the loaded configuration and once on the file, so that both start
    // from the same parkour section. With with_key false the member key is left as it is, not
    // cleared: a test that wants a page with no shortcut object has to reset key first.
    std::unique_ptr<ParkourGameplayPage> page(const std::function<void(Json&)>& edit = {},
                                              bool with_key = true) {
        cfg = modes::load("parkour");
        if (edit) {
            edit(cfg["parkour"]);
            // The file is parsed and edited by itself instead of being overwritten with a dump of
            // cfg, so anything that differs between the loaded configuration and the file outside
            // the edit is kept.
            Json doc = parse_json(testing::read_file(file()));
            edit(doc["parkour"]);
            testing::write_file(file(), doc.dump(2));
        }
        // The page sees a copy of the configuration. Later changes to cfg stay invisible to it
        // until the save callback below puts a new copy in place.
        s.cfg = std::make_shared<const Json>(cfg);
        if (with_key) {
            // On a second page() call the assignment destroys the earlier shortcut object before
            // set() runs on the new one, so the two never hold a shortcut on the shared fake at
            // the same time.
            key = std::make_unique<GlobalHotkey>(fake);
            key->set_wait_bounds(std::chrono::milliseconds(2000), std::chrono::milliseconds(2000));
            std::string seq = cfg["parkour"].value("unstuck_hotkey", std::string());
            // A missing or empty stored shortcut is registered as Ctrl+Shift+U:
            // BuiltFromTheModesDefaults stores "" and still finds Ctrl+Shift+U in the editor.
            key->set(QString::fromStdString(seq.empty() ? std::string("Ctrl+Shift+U") : seq));
            records->lines.clear();  // the shortcut object's own line
        }
        ParkourGameplayHost h;
        h.pk_safety_changed = [this] { calls.push_back("pk_safety_changed"); };
        h.pk_victory_changed = [this] { calls.push_back("pk_victory_changed"); };
        h.pk_overlay_restyle = [this] { calls.push_back("pk_overlay_restyle"); };
        // A default QColor is invalid, which is also what Qt's colour dialog returns when it is
        // cancelled.
        h.pick_color = [](const QColor&, QWidget*, const QString&) { return QColor(); };
        // Reads key at the time of the call, so pages that already exist see a replaced or reset
        // shortcut object.
        h.unstuck_key = [this] { return key.get(); };
        // Writes first and publishes the new snapshot afterwards. If the writer throws, the second
        // step is skipped and the page goes on reading the last stored values, which the failure
        // tests rely on.
        h.save_settings = [this](const Json& values) {
            ostrel::parkour::save_settings(cfg, values);
            s.cfg = std::make_shared<const Json>(cfg);
        };
        auto p = std::make_unique<ParkourGameplayPage>(s, "parkour", std::move(h));
        // The status line is filled by this call and not by the constructor; a page built without
        // a key keeps it empty.
        if (key) p->show_hotkey(*key);
        return p;
    }
    fs::path file() const { return root() / "config_parkour.json"; }
    Json on_disk() const { return parse_json(testing::read_file(file())); }
    // Sends real key events because QLineEdit emits textEdited for typing but not for setText().
    // The old text is cleared first, or the keys would be added to it.
    static void type(QLineEdit* e, const QString& t) {
        e->clear();
        QTest::keyClicks(e, t);
    }

    // Shared with the GlobalHotkey, so a test can mark a combination as taken while the shortcut
    // object is in use.
    std::shared_ptr<platform::FakeHotkeys> fake = std::make_shared<platform::FakeHotkeys>();
    std::unique_ptr<GlobalHotkey> key;
};

TEST_F(GameplayTest, BuiltFromTheModesDefaults) {
    const std::string before_file = [&] {
        modes::load("parkour");
        return testing::read_file(file());
    }();
    // Each value tests another path: an empty shortcut, a stored false against a missing switch
    // (which has to come out ticked), a lower-case colour that is shown in capitals, and a
    // background other than the first choice.
    auto p = page([](Json& pk) {
        pk["unstuck_hotkey"] = "";
        pk["auto_reset_lava"] = false;
        pk.erase("auto_reset_void");
        pk["overlay_color"] = "#ff00aa";
        pk["overlay_background"] = "green";
    });
    const std::string file_after_build = testing::read_file(file());
    EXPECT_EQ(p->fields.at("reset_seconds")->text(), "60");
    EXPECT_EQ(p->fields.at("punch_arrows")->text(), "1");
    EXPECT_EQ(p->fields.at("punch_power")->text(), "2");
    // The pause is the one field shown with a decimal; the three others hold whole numbers.
    EXPECT_EQ(p->fields.at("punch_cooldown_s")->text(), "0.0");
    EXPECT_EQ(
        p->fields.at("reset_seconds")->toolTip(),
        "10 to 600 \u00b7 How long viewers have to send the SAVE RESET gift before a RESET sends you back to "
        "Level 1.");
    EXPECT_EQ(p->units.at("punch_arrows")->text(), "");
    EXPECT_EQ(p->key_edit->keySequence().toString(QKeySequence::PortableText), "Ctrl+Shift+U");
    EXPECT_FALSE(p->lava_box->isChecked());
    EXPECT_TRUE(p->void_box->isChecked());
    EXPECT_EQ(p->hex_->text(), "#FF00AA");
    EXPECT_EQ(p->bg_->index(), 1);
    EXPECT_EQ(p->saved_pill->text(), "Saved");
    EXPECT_TRUE(p->msg->isHidden());
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(records->lines.empty());
    EXPECT_EQ(testing::read_file(file()), file_after_build);

    // "neon" is no known background and falls back to index 0, the same as "dark". The empty
    // colour in each round has to give #FF00FF.
    for (auto [stored, index] : {std::pair{"custom", 2}, {"dark", 0}, {"neon", 0}}) {
        // The init-capture is there because a structured binding can't be captured by name before
        // C++20.
        auto q = page([&, stored = stored](Json& pk) {
            pk["overlay_background"] = stored;
            pk["overlay_color"] = "";
        });
        EXPECT_EQ(q->bg_->index(), index) << stored;
        EXPECT_EQ(q->hex_->text(), "#FF00FF");
    }

    // Typing the saved value back still leaves "Not saved"; Enter saves.
    type(p->fields.at("reset_seconds"), "61");
    EXPECT_EQ(p->saved_pill->text(), "Not saved");
    type(p->fields.at("reset_seconds"), "60");
    EXPECT_EQ(p->saved_pill->text(), "Not saved");
    // The page p is older than the pages built in the loop, but its save callback goes through the
    // fixture, so it writes with the cfg that the last page() call loaded.
    type(p->fields.at("punch_power"), "3");
    QTest::keyClick(p->fields.at("punch_power"), Qt::Key_Return);
    EXPECT_EQ(on_disk()["parkour"]["punch_power"], 3);
    EXPECT_EQ(p->saved_pill->text(), "Saved");
}

// All cases run on one page, so each save also has to remove the message the previous case left.
// That is why accepted input comes after refused input too.
TEST_F(GameplayTest, SaveReadsEveryFieldAndStoresAllOrNothing) {
    auto p = page();
    struct Case {
        const char* reset;
        const char* arrows;
        const char* power;
        const char* pause;
        const char* msg;  // empty: saved
        // Left null in the refused cases, where the loop goes on before reading it.
        Json want;        // the four stored values when saved
    };
    // Whole numbers are rounded half to even: 2.5 becomes 2 and 3.5 becomes 4. The range is
    // checked on the typed value before rounding, so 9.99 is refused although it would round to
    // 10, and 5.4 although it would round to 5. "nan" and "inf" count as numbers and fail the
    // range, while "0x10", "1_0", "1 0" and "nan(1)" are not numbers at all. Spaces around a
    // value, a decimal comma and an exponent are accepted.
    const Case cases[] = {
        {" 60 ", "2.5", "2", "1,5", "", {60, 2, 2, 1.5}},
        {"600", "3.5", "5", "3", "", {600, 4, 5, 3.0}},
        {"10", "1", "1", "0", "", {10, 1, 1, 0.0}},
        {"9.99", "1", "2", "0", "SAVE ME countdown: 10 to 600", {}},
        {"600.4", "1", "2", "0", "SAVE ME countdown: 10 to 600", {}},
        {"60", "0.6", "2", "0", "Arrows per PUNCH: 1 to 5", {}},
        {"60", "5.4", "2", "0", "Arrows per PUNCH: 1 to 5", {}},
        {"60", "", "2", "0", "Arrows per PUNCH: enter a number", {}},
        {"nan", "inf", "2", "0", "SAVE ME countdown: 10 to 600 \u00b7 Arrows per PUNCH: 1 to 5", {}},
        {"0x10",
         "1_0",
         "1 0",
         "nan(1)",
         "SAVE ME countdown: enter a number \u00b7 Arrows per PUNCH: enter a number \u00b7 Punch strength: "
         "enter a "
         "number \u00b7 Pause between PUNCH gifts: enter a number",
         {}},
        {"9.99", "", "2", "0", "SAVE ME countdown: 10 to 600 \u00b7 Arrows per PUNCH: enter a number", {}},
        {"60", "1", "2", "1e0", "", {60, 1, 2, 1.0}},
    };
    // In the order of the columns in Case and of the values in want, since the loop below uses one
    // index for both.
    const char* keys[] = {"reset_seconds", "punch_arrows", "punch_power", "punch_cooldown_s"};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.reset) + "|" + c.arrows + "|" + c.power + "|" + c.pause);
        p->fields.at("reset_seconds")->setText(c.reset);
        p->fields.at("punch_arrows")->setText(c.arrows);
        p->fields.at("punch_power")->setText(c.power);
        p->fields.at("punch_cooldown_s")->setText(c.pause);
        // Read again for each case, because the accepted ones before it have changed the file.
        const std::string before = testing::read_file(file());
        const bool ok = p->save();
        EXPECT_EQ(ok, *c.msg == 0);
        EXPECT_EQ(p->msg->text().toStdString(), c.msg);
        EXPECT_EQ(p->msg->isHidden(), *c.msg == 0);
        if (!ok) {
            // One bad field holds back the three good ones as well: the file is unchanged to the
            // byte.
            EXPECT_EQ(testing::read_file(file()), before);
            continue;
        }
        const Json pk = on_disk()["parkour"];
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(pk[keys[i]], c.want[i]) << keys[i];
            // nlohmann compares 3 and 3.0 as equal, so the check above can't tell them apart. The
            // type is tested separately: only the pause, at index 3, is stored as a float, even
            // when "0" or "3" was typed.
            EXPECT_EQ(pk[keys[i]].is_number_float(), i == 3) << keys[i];
        }
    }
    // The log carries the stored values and not the typed ones: 2.5 arrows appear as 2.
    EXPECT_TRUE(
        records->has("INFO|Parkour settings saved: reset_seconds=60, punch_arrows=2, punch_power=2, "
                     "punch_cooldown_s=1.5"));
    EXPECT_TRUE(
        records->has("INFO|Parkour settings saved: reset_seconds=600, punch_arrows=4, punch_power=5, "
                     "punch_cooldown_s=3.0"));

    // A failing write: the message under the card, the pill left, nothing logged.
    p->saved_pill->set("Not saved", "warn");
    records->lines.clear();
    // The writer needs this name for its temporary file. A directory there makes the write fail
    // while config_parkour.json itself stays readable.
    fs::create_directory(root() / "config_parkour.tmp");
    EXPECT_FALSE(p->save());
    EXPECT_TRUE(p->msg->text().startsWith("Could not save: ")) << p->msg->text().toStdString();
    EXPECT_EQ(p->saved_pill->text(), "Not saved");
    EXPECT_TRUE(records->lines.empty());
}

// Save's answer shows beside the button, in the room its row has anyway: nothing below it moves
// (the victory card's Choose… sits there), for one refused field, for all four (two lines) and for
// a write that fails.
TEST_F(GameplayTest, SavesAnswerMovesNothing) {
    auto p = page();
    // The page needs a size and has to be shown before its layout gives the controls their places.
    p->resize(1000, 900);
    p->show();
    const auto before = testing::control_places(p.get());
    // Without this check two equal maps could both lack the button below the card, and the
    // comparison would prove nothing about it.
    ASSERT_TRUE(before.contains("button Choose\u2026"));
    struct Case {
        const char* fields[4];
        bool fail_write;
    };
    // One value below its range, then four that are not numbers, then four valid ones, so that the
    // last refusal can come only from the write. That case has to stay last because its directory
    // is not removed.
    const Case cases[] = {
        {{"5", "1", "1", "0"}, false},
        {{"0x10", "1_0", "1 0", "nan(1)"}, false},
        {{"60", "1", "2", "0"}, true},
    };
    const char* keys[] = {"reset_seconds", "punch_arrows", "punch_power", "punch_cooldown_s"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields[0]);
        for (int i = 0; i < 4; ++i) p->fields.at(keys[i])->setText(c.fields[i]);
        if (c.fail_write) fs::create_directory(root() / "config_parkour.tmp");
        EXPECT_FALSE(p->save());
        // Were the message still hidden, unmoved controls would be no result.
        ASSERT_FALSE(p->msg->isHidden());
        EXPECT_EQ(testing::control_places(p.get()), before) << p->msg->text().toStdString();
    }
}

// One page goes through all the steps, and each refusal is measured against the shortcut the step
// before it left in place, so their order matters.
TEST_F(GameplayTest, TheShortcut) {
    auto p = page();
    EXPECT_EQ(p->key_state->text(),
              "Active: press Ctrl+Shift+U while playing (also in Minecraft). The Dashboard's Emergency Unstuck "
              "button always works.");
    // Alone: refused, the old one back.
    p->_set_key("U");
    EXPECT_EQ(s.shown.back(),
              "info|Keyboard shortcut|U: use Ctrl, Shift or Alt with this key (alone it would type into "
              "Minecraft)");
    // A refusal has to leave three places in agreement: the editor, the registered shortcut and
    // the file.
    EXPECT_EQ(p->key_edit->keySequence().toString(QKeySequence::PortableText), "Ctrl+Shift+U");
    EXPECT_EQ(key->seq(), "Ctrl+Shift+U");
    EXPECT_EQ(on_disk()["parkour"]["unstuck_hotkey"], "Ctrl+Shift+U");
    // Held by another program.
    fake->mark_taken(3, 'B');
    p->_set_key("Ctrl+Alt+B");
    EXPECT_EQ(s.shown.back(),
              "info|Keyboard shortcut|Ctrl+Alt+B is already used by another program (or reserved by "
              "the desktop). Choose another shortcut.");
    EXPECT_EQ(key->seq(), "Ctrl+Shift+U");
    // The tone stays "ok" because the old shortcut is still registered and working.
    EXPECT_EQ(p->key_state->property("tone").toString(), "ok");
    // Accepted.
    p->_set_key("Ctrl+Alt+K");
    EXPECT_EQ(on_disk()["parkour"]["unstuck_hotkey"], "Ctrl+Alt+K");
    EXPECT_TRUE(records->has("INFO|Emergency Unstuck shortcut: Ctrl+Alt+K"));
    EXPECT_EQ(p->key_state->text(),
              "Active: press Ctrl+Alt+K while playing (also in Minecraft). The Dashboard's Emergency Unstuck "
              "button always works.");
    EXPECT_EQ(p->key_state->property("tone").toString(), "ok");
    // Starts from Ctrl+Alt+K, so the button has to change both the file and the registration to
    // get back to the default.
    p->key_reset->click();
    EXPECT_EQ(on_disk()["parkour"]["unstuck_hotkey"], "Ctrl+Shift+U");
    EXPECT_EQ(key->seq(), "Ctrl+Shift+U");

    // A cleared editor does nothing.
    const std::size_t dialogs = s.shown.size();
    p->key_edit->clear();
    p->_key_done();
    EXPECT_EQ(s.shown.size(), dialogs);
    EXPECT_EQ(key->seq(), "Ctrl+Shift+U");

    // A press of Ctrl+Alt+K in the editor runs _key_done once with it.
    p->show();
    p->key_edit->setFocus();
    // The result is checked with no wait, so the editor has to finish on this key press. A plain
    // QKeySequenceEdit by default waits a while for further keys first.
    QTest::keyClick(p->key_edit, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(key->seq(), "Ctrl+Alt+K");
    EXPECT_EQ(on_disk()["parkour"]["unstuck_hotkey"], "Ctrl+Alt+K");

    // With the stored shortcut missing a refusal restores the default.
    auto q = page([](Json& pk) { pk.erase("unstuck_hotkey"); });
    // There is no stored text to go back to here, so the page has to supply Ctrl+Shift+U itself.
    q->_set_key("U");
    EXPECT_EQ(key->seq(), "Ctrl+Shift+U");

    // Without a shortcut object: shown, saved, logged; the status line stays.
    key.reset();
    auto r = page({}, false);
    r->_set_key("Ctrl+Alt+J");
    EXPECT_EQ(r->key_edit->keySequence().toString(QKeySequence::PortableText), "Ctrl+Alt+J");
    EXPECT_EQ(on_disk()["parkour"]["unstuck_hotkey"], "Ctrl+Alt+J");
    EXPECT_EQ(r->key_state->text(), "");
}

TEST_F(GameplayTest, SwitchesAndTheirFailures) {
    auto p = page();
    // setChecked() emits toggled like a click does, and the switch is stored at once, without the
    // Save button.
    p->lava_box->setChecked(false);
    EXPECT_EQ(on_disk()["parkour"]["auto_reset_lava"], false);
    EXPECT_EQ(calls, std::vector<std::string>{"pk_safety_changed"});

    // The writer's way blocked: a dialog, the switch back, nothing sent.
    calls.clear();
    fs::create_directory(root() / "config_parkour.tmp");
    p->void_box->setChecked(false);
    ASSERT_FALSE(s.shown.empty());
    // rfind() with position 0 can match only at the start, so this tests the beginning of the text
    // and leaves the system's reason open.
    EXPECT_EQ(s.shown.back().rfind("error|Gameplay|Could not save: ", 0), 0u) << s.shown.back();
    EXPECT_TRUE(p->void_box->isChecked());
    // Putting the switch back changes the box a second time, and that change must not be taken for
    // a new choice and announced.
    EXPECT_TRUE(calls.empty());
    // A shortcut: registered for the run, the dialog says it was not saved.
    p->_set_key("Ctrl+Alt+K");
    // Registration comes before saving and is not undone when the save fails, so the active
    // shortcut and the stored one differ from here on.
    EXPECT_EQ(key->seq(), "Ctrl+Alt+K");
    EXPECT_EQ(s.shown.back().rfind("error|Gameplay|Could not save: ", 0), 0u);
    EXPECT_EQ(on_disk()["parkour"]["unstuck_hotkey"], "Ctrl+Shift+U");
    // The SAVE ME background: the dialog, no repaint asked, the preview from the saved look.
    const std::size_t shown = s.shown.size();
    p->bg_->select(1);
    // Exactly one dialog: setting the choice back must not start a second save that fails as well.
    EXPECT_EQ(s.shown.size(), shown + 1);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(on_disk()["parkour"]["overlay_background"], "dark");
}

TEST_F(GameplayTest, TheSaveMeBackground) {
    auto p = page();
    p->bg_->select(1);
    EXPECT_EQ(on_disk()["parkour"]["overlay_background"], "green");
    EXPECT_TRUE(records->has("INFO|SAVE ME window background: green"));
    EXPECT_EQ(calls, std::vector<std::string>{"pk_overlay_restyle"});
    p->show();
    p->hex_->setFocus();
    p->hex_->selectAll();
    // Typing a colour is enough to change the background from green to "custom"; the third choice
    // is never selected by hand. The colour is stored in capitals.
    QTest::keyClicks(p->hex_, "#00ff00");
    QTest::keyClick(p->hex_, Qt::Key_Return);
    EXPECT_EQ(on_disk()["parkour"]["overlay_background"], "custom");
    EXPECT_EQ(on_disk()["parkour"]["overlay_color"], "#00FF00");
    EXPECT_TRUE(records->has("INFO|SAVE ME window background: custom colour #00FF00"));
    // One notice for green and one for the colour: the single key presses on the way to Enter send
    // none.
    EXPECT_EQ(calls.size(), 2u);
    EXPECT_TRUE(p->preview_->styleSheet().contains("#00FF00", Qt::CaseInsensitive))
        << p->preview_->styleSheet().toStdString();
}

TEST_F(GameplayTest, RefreshSetsTheTestButton) {
    auto p = page();
    // A message set after the window's polish takes its place on the shown page.
    polish_page(p.get());
    p->resize(1100, 900);
    p->show();
    p->victory->vic_msg->setText("Victory sound saved.");
    // Lets the layout work that the new text has queued take place before sizes are read.
    QCoreApplication::processEvents();
    EXPECT_TRUE(p->victory->vic_msg->isVisible());
    EXPECT_GT(p->victory->vic_msg->height(), 0);
    EXPECT_LE(p->victory->vic_msg->geometry().bottom(), p->victory->height());
    struct Case {
        const char* snap;
        bool enabled;
    };
    // The button needs all three: the server online, a player name that is not empty, and no
    // celebration under way. Null or missing sections have to be accepted and leave it off.
    const Case cases[] = {
        {"{}", false},
        {R"({"parkour": null, "mc": null})", false},
        {R"({"mc": {"online": true, "player": null}})", false},
        {R"({"mc": {"online": true, "player": ""}})", false},
        {R"({"mc": {"online": true, "player": "Steve"}, "parkour": {"celebrating": true}})", false},
        {R"({"mc": {"online": true, "player": "Steve"}, "parkour": {"celebrating": false}})", true},
        {R"({"mc": {"online": false, "player": "Steve"}})", false},
    };
    for (const auto& c : cases) {
        // The same page is refreshed throughout, so the offline case after the enabled one shows
        // that the button is also switched off again.
        p->refresh(Json::parse(c.snap));
        EXPECT_EQ(p->victory->vic_test->isEnabled(), c.enabled) << c.snap;
    }
}

}  // namespace
}  // namespace ostrel::qtui::parkour
