// The Victory Celebration card over the real sound board (a caller-driven audio output) and the real
// settings writer on the test ROOT's config_parkour.json; the test job answered from the script.

#include "ostrel/qtui/parkour/victory_card.hpp"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>

#include "../../sound/sound_fixtures.hpp"
#include "dashboard_fixture.hpp"
#include "ostrel/config/modes/parkour.hpp"
#include "ostrel/qtui/parkour/parkour_pages.hpp"
#include "ostrel/sound/device.hpp"
#include "ostrel/sound/sounds.hpp"

namespace ostrel::qtui::parkour {
namespace {

namespace fs = std::filesystem;

// Tests a card whose settings live in two sections of one file: the switch and the volume go
// through save_settings into "parkour", while the chosen sound is an entry of the sound board
// under "sounds". make_card() loads the mode, installs a board on the same configuration and wires
// the host to recorders, so its order of load, install and build matters. The board is shared by
// the whole process, and each make_card() with a board replaces it. The tests then check that both
// sections agree, that the buttons match the stored sound, and that a failed save leaves
// everything as it was.
class VictoryCardTest : public DashboardTest {
protected:
    // The installed board is reached through sounds::board() and would outlive the test, still
    // pointing at its folders, so it is replaced before the base class cleans up.
    void TearDown() override {
        // The next test's board: one of no file.
        sounds::install(Json{{"sounds", Json::object()}}, root() / "none", backend);
        DashboardTest::TearDown();
    }
    // The mode's configuration (file and memory) with `edit` on its parkour section, and a board.
    std::unique_ptr<VictoryCard> make_card(const std::string& mode = "parkour",
                                           const std::function<void(Json&)>& edit = {}, bool board = true) {
        cfg = modes::load(mode);
        if (edit) {
            edit(cfg["parkour"]);
            // The same edit goes to the file, or the first save would meet other values on disk
            // than the card was built from.
            Json doc = parse_json(testing::read_file(file(mode)));
            edit(doc["parkour"]);
            testing::write_file(file(mode), doc.dump(2));
        }
        s.cfg = std::make_shared<const Json>(cfg);
        // Remembers the folder of the latest card's mode, so checks through this member have to
        // come before a card for another mode is made.
        state = root() / "state" / mode;
        fs::create_directories(state);
        if (board) sounds::install(*s.cfg, state, backend);
        VictoryHost h;
        // An explicit null is needed here: leaving the callback out could let the card find a
        // board that an earlier call installed.
        if (!board) h.board = [] { return std::shared_ptr<sounds::SoundBoard>(); };
        h.pk_victory_changed = [this] { calls.push_back("pk_victory_changed"); };
        // Answers at once and on the same thread, so a test can read the message directly after
        // the click.
        h.pk_test_celebration = [this](std::function<void(const std::string&)> done) {
            calls.push_back("pk_test_celebration");
            done(test_answer);
        };
        h.save_settings = [this](const Json& values) {
            ostrel::parkour::save_settings(cfg, values);
            s.cfg = std::make_shared<const Json>(cfg);
        };
        return std::make_unique<VictoryCard>(s, mode, std::move(h), cfg["parkour"]);
    }
    fs::path file(const std::string& mode = "parkour") const { return root() / ("config_" + mode + ".json"); }
    Json on_disk(const std::string& mode = "parkour") const {
        return parse_json(testing::read_file(file(mode)));
    }
    // The length is a parameter so that a test can get a file with different content, which
    // matters where equal files share one stored copy.
    fs::path wav(const std::string& name, double seconds = 0.5) {
        const fs::path f = root() / "picked" / name;
        fs::create_directories(f.parent_path());
        testing::write_wav(f, 44100, 2, seconds);
        return f;
    }

    std::shared_ptr<sounds::ManualAudioBackend> backend = std::make_shared<sounds::ManualAudioBackend>();
    fs::path state;
    std::string test_answer;
};

TEST_F(VictoryCardTest, BuiltFromTheSectionWithoutWritingAnything) {
    struct Case {
        Json volume;  // null: no key
        int slider;
    };
    // A missing volume gives 100, values outside 0 to 100 go to the nearer end (150 to 100, -5 to
    // 0), and fractions are cut and not rounded: 62.9 shows as 62.
    for (const Case& c : {Case{Json(), 100}, Case{150, 100}, Case{62.9, 62}, Case{-5, 0}}) {
        auto card = make_card("parkour", [&](Json& pk) {
            // Removed in every round, so the ticked box below is the default and not a stored
            // value.
            pk.erase("victory_enabled");
            if (c.volume.is_null())
                pk.erase("victory_volume");
            else
                pk["victory_volume"] = c.volume;
        });
        const std::string before = testing::read_file(file());
        EXPECT_TRUE(card->vic_box->isChecked());
        EXPECT_EQ(card->vic_vol->value(), c.slider);
        EXPECT_EQ(card->vic_vol_text->text(), QString::number(c.slider) + " %");
        EXPECT_EQ(card->vic_msg->text(), "");
        // Putting 150 on the slider as 100 must not count as a change by the user: the stored
        // number stays until someone moves the slider.
        EXPECT_EQ(testing::read_file(file()), before);
    }
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(records->lines.empty());
    auto card = make_card();
    EXPECT_TRUE(card->vic_explain->text().endsWith("The same on all 4 maps."));
    EXPECT_EQ(card->vic_sound->text(), "None: Minecraft's own sounds only");
    // Remove and Play make sense only with a stored sound, so both start switched off.
    EXPECT_FALSE(card->vic_remove->isEnabled());
    EXPECT_FALSE(card->vic_play->isEnabled());
    // The number of maps follows the card's mode: 4 for parkour, 2 for the Dropper.
    EXPECT_TRUE(make_card("dropper")->vic_explain->text().endsWith("The same on all 2 maps."));
}

TEST_F(VictoryCardTest, TheBoxAndTheSliderStoreTheirSetting) {
    auto card = make_card();
    card->vic_box->setChecked(false);
    EXPECT_EQ(on_disk()["parkour"]["victory_enabled"], false);
    EXPECT_EQ(cfg["parkour"]["victory_enabled"], false);
    EXPECT_TRUE(records->has("INFO|Victory celebration: victory_enabled=False"));
    EXPECT_EQ(calls, std::vector<std::string>{"pk_victory_changed"});
    // Switching the celebration off must not create a sound entry. "gifts" is looked for first
    // because the section may not have it yet.
    EXPECT_FALSE(on_disk()["sounds"].contains("gifts") &&
                 on_disk()["sounds"]["gifts"].contains("__victory__"));

    // Dragging shows every value and stores nothing until the release.
    const std::string before = testing::read_file(file());
    // Stands for holding the handle: value changes that arrive while the slider is down count as
    // dragging.
    card->vic_vol->setSliderDown(true);
    card->vic_vol->setValue(70);
    EXPECT_EQ(card->vic_vol_text->text(), "70 %");
    card->vic_vol->setValue(80);
    EXPECT_EQ(card->vic_vol_text->text(), "80 %");
    EXPECT_EQ(testing::read_file(file()), before);
    card->vic_vol->setSliderDown(false);  // the release
    EXPECT_EQ(on_disk()["parkour"]["victory_volume"], 80);
    EXPECT_TRUE(records->has("INFO|Victory celebration: victory_volume=80"));

    // With a victory sound the entry's volume follows.
    ASSERT_TRUE(card->set_victory_sound(wav("win.wav").string()));
    card->vic_vol->setSliderDown(true);
    card->vic_vol->setValue(45);
    card->vic_vol->setSliderDown(false);
    EXPECT_EQ(on_disk()["parkour"]["victory_volume"], 45);
    // The volume is kept twice, in the parkour section and in the sound's own entry, and one
    // release has to update both.
    EXPECT_EQ(on_disk()["sounds"]["gifts"]["__victory__"]["volume"], 45);
}

TEST_F(VictoryCardTest, ChoosingAVictorySound) {
    auto card = make_card("parkour", [](Json& pk) { pk["victory_volume"] = 70; });
    struct Case {
        std::string path;
        const char* msg;
    };
    testing::write_file(root() / "picked" / "x.ogg", "x");
    // The .ogg file exists, so it can be refused only for its type; the .wav has the right type
    // and is refused because it is missing.
    for (const Case& c : {Case{(root() / "picked" / "x.ogg").string(), "Use a .wav or .mp3 file."},
                          Case{(root() / "picked" / "gone.wav").string(), "The sound file is missing."}}) {
        EXPECT_FALSE(card->set_victory_sound(c.path));
        EXPECT_EQ(card->vic_msg->text().toStdString(), c.msg);
        EXPECT_EQ(card->vic_sound->text(), "None: Minecraft's own sounds only");
    }
    const fs::path win = wav("win.wav");
    ASSERT_TRUE(card->set_victory_sound(win.string()));
    const Json entry = on_disk()["sounds"]["gifts"]["__victory__"];
    const std::string stored = entry["file"].get<std::string>();
    EXPECT_EQ(stored.rfind("win-", 0), 0u);
    // The stored name is the original stem, a dash, ten more characters and the extension: 18
    // characters for win.wav.
    EXPECT_EQ(stored.size(), std::string("win-0123456789.wav").size());
    EXPECT_TRUE(fs::exists(state / "sounds" / stored));
    EXPECT_EQ(entry["original"], "win.wav");
    // A new entry starts with the card's volume, 70 from the edit above, and not with a default of
    // its own.
    EXPECT_EQ(entry["volume"], 70);
    EXPECT_EQ(entry["enabled"], true);
    EXPECT_EQ(card->vic_sound->text(), "win.wav");
    EXPECT_TRUE(card->vic_remove->isEnabled());
    EXPECT_TRUE(card->vic_play->isEnabled());
    EXPECT_EQ(card->vic_msg->text(),
              "Victory sound saved. It plays when you complete all 100 levels (and on Test).");
    EXPECT_TRUE(records->has("INFO|Victory sound: win.wav"));
    // The same file again: the same stored copy.
    ASSERT_TRUE(card->set_victory_sound(win.string()));
    // The name does not change for the same file, so choosing it again adds no second copy.
    EXPECT_EQ(on_disk()["sounds"]["gifts"]["__victory__"]["file"], stored);

    // Removed.
    card->vic_remove->click();
    EXPECT_EQ(card->vic_sound->text(), "None: Minecraft's own sounds only");
    EXPECT_FALSE(card->vic_remove->isEnabled());
    EXPECT_FALSE(card->vic_play->isEnabled());
    EXPECT_EQ(card->vic_msg->text(), "Victory sound removed: Minecraft's own celebration sounds only.");
    // The whole entry goes, not just its file name.
    EXPECT_FALSE(on_disk()["sounds"]["gifts"].contains("__victory__"));

    // The Dropper keeps its sounds in its own folder.
    auto dropper = make_card("dropper");
    ASSERT_TRUE(dropper->set_victory_sound(win.string()));
    // The same picked file is copied again under the Dropper's state folder, so removing a sound
    // in one mode can't take it from the other.
    EXPECT_TRUE(fs::exists(root() / "state" / "dropper" / "sounds" /
                           on_disk("dropper")["sounds"]["gifts"]["__victory__"]["file"].get<std::string>()));

    // No board.
    auto none = make_card("parkour", {}, false);
    EXPECT_FALSE(none->set_victory_sound(win.string()));
    EXPECT_EQ(none->vic_msg->text(), "Sounds are not available on this PC.");
}

// Goes through the reasons for silence one by one on the same card: no entry, muted, volume 0, and
// at last a file that can't be read.
TEST_F(VictoryCardTest, Preview) {
    auto card = make_card();
    card->vic_play->click();  // no entry: nothing
    EXPECT_EQ(card->vic_msg->text(), "");
    ASSERT_TRUE(card->set_victory_sound(wav("win.wav").string()));
    auto board = sounds::board();
    board->set_muted(true);
    card->vic_play->click();
    EXPECT_EQ(card->vic_msg->text(), "All sounds are muted (untick Mute on the Gifts page to hear it).");
    board->set_muted(false);
    // Sound is on again at this point, so the message can come only from the volume.
    board->set_volume(VICTORY_SOUND, 0);
    card->vic_play->click();
    EXPECT_EQ(card->vic_msg->text(), "Can't play it: nothing to play");
    board->set_volume(VICTORY_SOUND, 100);
    // A marker text: playing with success has to leave the line alone, which an empty line could
    // not show.
    card->vic_msg->setText("earlier");
    card->vic_play->click();
    EXPECT_EQ(card->vic_msg->text(), "earlier");
    // A stored file that no longer decodes.
    const std::string stored = board->entry(VICTORY_SOUND)["file"].get<std::string>();
    // Damages the board's stored copy and not the picked file, since the copy is the one that gets
    // played.
    testing::write_file(state / "sounds" / stored, "broken");
    auto fresh = make_card();  // a new board reads the broken file
    fresh->vic_play->click();
    EXPECT_TRUE(fresh->vic_msg->text().startsWith("Can't play it: ")) << fresh->vic_msg->text().toStdString();
    // A file that can't be decoded has to give its own reason and not the text for volume 0.
    EXPECT_NE(fresh->vic_msg->text(), "Can't play it: nothing to play");
}

TEST_F(VictoryCardTest, TestAnswers) {
    auto card = make_card();
    card->resize(900, 400);
    card->show();
    // Each answer is shown word for word, except the empty one, which means success and is
    // replaced by a fixed sentence. It comes last, so the layout checks below start from a
    // one-line message.
    for (const char* answer :
         {"The app is still starting.", "The celebration test is still running\u2026",
          "No answer from the Parkour server (no answer within 10 s).",
          "The Parkour plugin is too old for the celebration: restart the Parkour server.", ""}) {
        test_answer = answer;
        card->vic_test->click();
        EXPECT_EQ(card->vic_msg->text().toStdString(),
                  *answer ? answer : "Celebration playing in Minecraft now (your run is not changed).");
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(card->vic_msg->isVisible());
    EXPECT_GT(card->vic_msg->height(), 0);
    // The answer shows right under the button that was pressed, before the explanation: scrolled
    // to Test Celebration, the card's foot is out of sight. A two-line answer moves nothing.
    const int below_test = card->vic_test->mapTo(card.get(), QPoint(0, card->vic_test->height())).y();
    // The message has to begin within 20 pixels below the button.
    EXPECT_GE(card->vic_msg->y(), below_test);
    EXPECT_LE(card->vic_msg->y(), below_test + 20);
    EXPECT_LT(card->vic_msg->y(), card->vic_explain->y());
    const int box_at = card->vic_box->y();
    test_answer = "A longer answer from the plugin that needs the whole width of the card and then some more "
                  "words, so that it wraps onto a second line of the message";
    card->vic_test->click();
    QCoreApplication::processEvents();
    // The box lies in the same card, so it would shift if the message took its second line from
    // the layout instead of from room already kept for it.
    EXPECT_EQ(card->vic_box->y(), box_at);
}

TEST_F(VictoryCardTest, AFailedSaveChangesNothingAndSaysSo) {
    auto card = make_card();
    fs::create_directory(root() / "config_parkour.tmp");
    const std::string before = testing::read_file(file());
    card->vic_box->setChecked(false);
    EXPECT_TRUE(card->vic_msg->text().startsWith("Could not save: ")) << card->vic_msg->text().toStdString();
    // The box goes back to the stored state, and that step back must neither save nor notify, as
    // the next two checks show.
    EXPECT_TRUE(card->vic_box->isChecked());
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(records->lines.empty());
    EXPECT_EQ(testing::read_file(file()), before);
    fs::remove(root() / "config_parkour.tmp");
    // Stored at the next try: the line no longer says it was not.
    card->vic_box->setChecked(false);
    EXPECT_FALSE(card->vic_box->isChecked());
    EXPECT_EQ(card->vic_msg->text(), "");

    // A new sound whose board save fails keeps the previous sound's file.
    ASSERT_TRUE(card->set_victory_sound(wav("one.wav").string()));
    const std::string first = on_disk()["sounds"]["gifts"]["__victory__"]["file"].get<std::string>();
    fs::create_directory(root() / "config_parkour.tmp");
    // The length of 0.7 s makes the content differ from one.wav, so this is a real replacement and
    // not the same stored copy again.
    EXPECT_FALSE(card->set_victory_sound(wav("two.wav", 0.7).string()));
    EXPECT_FALSE(card->vic_msg->text().isEmpty());
    // The old file may be deleted only after the new entry is saved. In the other order a failed
    // save would leave the stored entry naming a file that is gone.
    EXPECT_TRUE(fs::exists(state / "sounds" / first));
    EXPECT_EQ(on_disk()["sounds"]["gifts"]["__victory__"]["file"], first);
}

}  // namespace
}  // namespace ostrel::qtui::parkour
