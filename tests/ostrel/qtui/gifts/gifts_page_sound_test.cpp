// The gift editor's sound section over the real sound board (a caller-driven audio output): what a
// gift with and without a sound shows, assigning, removing, preview, the debounced slider save, the
// output devices and the fold-out link.

#include <QApplication>
#include <QFontMetrics>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QKeySequence>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <chrono>
#include <functional>

#include "../../sound/sound_fixtures.hpp"
#include "fake_window_services.hpp"
#include "gifts_fixture.hpp"
#include "ostrel/gifts/gifts.hpp"
#include "ostrel/qtui/gifts/gifts_page.hpp"
#include "ostrel/sound/sounds.hpp"

namespace ostrel::qtui::gifts {
namespace {

namespace fs = std::filesystem;
using ostrel::testing::read_file;
using ostrel::testing::write_file;

class GiftSoundTest : public ostrel::testing::RootTest {
protected:
    // The shipped configuration ("Rose" gives a totem, "GG" golden apples) with `sounds` as its
    // sound settings; the board is installed over it before the page is made, "Rose" is shown.
    std::unique_ptr<GiftsPage> make(const Json& sounds = Json()) {
        fs::create_directories(state());
        file = root() / "config.json";
        Json cfg = Json::parse(read_file(fs::path(OSTREL_SOURCE_DIR) / "assets" / "config.json"));
        if (!sounds.is_null()) cfg["sounds"] = sounds;
        write_file(file, cfg.dump(2));
        cfg["_path"] = file.string();
        s.cfg = std::make_shared<const Json>(cfg);
        s.gift_state = state();
        board = sounds::install(*s.cfg, state(), backend);
        EXPECT_TRUE(board->wait_preloaded(std::chrono::seconds(20)));
        auto p = std::make_unique<GiftsPage>(s);
        show(*p, "Rose");
        return p;
    }
    fs::path state() const { return root() / "state"; }
    static void show(GiftsPage& p, const QString& key) {
        p.view->setCurrentIndex(p.model->index(p.model->row_of(key)));
        ASSERT_TRUE(p.current);
        ASSERT_EQ(p.current->key, key);
    }
    fs::path wav(const std::string& name, double seconds) {
        const fs::path f = root() / "picked" / name;
        fs::create_directories(f.parent_path());
        ostrel::testing::write_wav(f, 44100, 2, seconds);
        return f;
    }
    Json on_disk() const { return Json::parse(read_file(file)); }
    static std::string role(QWidget* w) { return w->property("role").toString().toStdString(); }
    static std::string msg(const GiftsPage& p) {
        return p.snd_msg->isHidden() ? std::string("<hidden>") : p.snd_msg->text().toStdString();
    }
    // Fires the delayed sound saves not fired yet (only those: the page schedules other work too).
    void fire_saves() {
        auto& calls = s.scheduler_fake().calls;
        const std::size_t known = calls.size();
        for (std::size_t i = 0; i < known; ++i)
            if (calls[i].what == "sound settings save") s.scheduler_fake().fire(i);
    }
    // A save of config.json fails while a folder stands where its temporary file goes.
    void block_saves() { fs::create_directories(root() / "config.tmp"); }
    void unblock_saves() { fs::remove_all(root() / "config.tmp"); }

    fs::path file;
    ostrel::testing::FakeWindowServices s;
    std::shared_ptr<sounds::ManualAudioBackend> backend = std::make_shared<sounds::ManualAudioBackend>();
    std::shared_ptr<sounds::SoundBoard> board;
};

TEST_F(GiftSoundTest, GiftWithoutSoundAndFoldOut) {
    auto p = make();
    EXPECT_EQ(p->snd_name->text(), "No sound");
    EXPECT_EQ(role(p->snd_name), "muted");
    EXPECT_EQ(p->snd_name->toolTip(), "");
    EXPECT_EQ(p->snd_choose->text(), "Choose sound…");
    for (QWidget* w : std::initializer_list<QWidget*>{p->snd_preview, p->snd_remove, p->snd_on, p->snd_vol})
        EXPECT_FALSE(w->isEnabled()) << w->metaObject()->className();
    // No "Remove sound" offered for a gift with no sound.
    EXPECT_TRUE(p->snd_remove->isHidden());
    EXPECT_FALSE(p->snd_on->isChecked());
    EXPECT_EQ(p->snd_vol->value(), 100);
    EXPECT_EQ(p->snd_vol_lbl->text(), "100%");
    EXPECT_EQ(msg(*p), "<hidden>");
    EXPECT_EQ(p->snd_master_lbl->text(), "80%");
    EXPECT_EQ(p->snd_dev->itemText(0), "System default");
    EXPECT_FALSE(p->assign_sound("")) << "nothing assigned for an empty path";

    // The link's "&&" shows one "&" and makes no shortcut key.
    const auto shown = [](QString t) { return t.replace("&&", "&"); };
    EXPECT_TRUE(p->snd_global->isHidden());
    EXPECT_EQ(p->snd_more->text(), "▸ All sounds: volume && output");
    EXPECT_EQ(shown(p->snd_more->text()), "▸ All sounds: volume & output");
    EXPECT_TRUE(QKeySequence::mnemonic(p->snd_more->text()).isEmpty());
    p->show();
    p->snd_more->click();
    EXPECT_TRUE(p->snd_global->isVisible());
    EXPECT_EQ(p->snd_more->text(), "▾ All sounds: volume && output");
    EXPECT_EQ(shown(p->snd_more->text()), "▾ All sounds: volume & output");
    EXPECT_TRUE(QKeySequence::mnemonic(p->snd_more->text()).isEmpty());
    p->snd_more->click();
    EXPECT_TRUE(p->snd_global->isHidden());
}

TEST_F(GiftSoundTest, AssignStoresSavesAndRefusesBadFiles) {
    auto p = make();
    // Choose: the file dialog's title and filter; a cancelled dialog assigns nothing.
    std::vector<QString> asked;
    QString answer;
    p->pick_sound = [&](QWidget*, const QString& title, const QString& filter) {
        asked.insert(asked.end(), {title, filter});
        return answer;
    };
    p->snd_choose->click();
    EXPECT_EQ(asked, (std::vector<QString>{"Choose a sound for this gift", "Sounds (*.wav *.mp3)"}));
    EXPECT_EQ(p->snd_name->text(), "No sound");
    answer = QString::fromStdString(wav("My Sound!.wav", 2.0).string());
    p->snd_choose->click();
    const Json entry = on_disk()["sounds"]["gifts"]["rose"];
    ASSERT_TRUE(entry.is_object()) << on_disk()["sounds"].dump();
    const std::string stored = entry["file"].get<std::string>();
    EXPECT_TRUE(
        QRegularExpression("^My_Sound_-[0-9a-f]{10}\\.wav$").match(QString::fromStdString(stored)).hasMatch())
        << stored;
    EXPECT_TRUE(fs::exists(state() / "sounds" / stored));
    EXPECT_EQ(entry["original"], "My Sound!.wav");
    EXPECT_EQ(entry["volume"], 100);
    EXPECT_EQ(entry["enabled"], true);
    EXPECT_EQ(msg(*p), "Sound saved. It plays when this gift's action happens.");
    EXPECT_EQ(role(p->snd_msg), "small");
    EXPECT_EQ(p->snd_name->text(), "My Sound!.wav");
    EXPECT_EQ(p->snd_name->toolTip().toStdString(), stored);
    EXPECT_EQ(role(p->snd_name), "name");
    EXPECT_EQ(p->snd_choose->text(), "Replace…");
    EXPECT_TRUE(p->snd_on->isChecked());
    EXPECT_TRUE(p->snd_preview->isEnabled());

    const fs::path txt = root() / "picked" / "notes.txt";
    write_file(txt, "not a sound");
    struct Case {
        fs::path path;
        std::string text;
    };
    for (const auto& c : {Case{txt, "Use a .wav or .mp3 file."},
                          Case{wav("long.wav", 31.0), "The sound is 31 s long; use one of at most 30 s."}}) {
        SCOPED_TRACE(c.path.filename().string());
        EXPECT_FALSE(p->assign_sound(QString::fromStdString(c.path.string())));
        EXPECT_EQ(msg(*p), c.text);
        EXPECT_EQ(role(p->snd_msg), "error");
        EXPECT_EQ(p->snd_name->text(), "My Sound!.wav") << "the previous sound stays";
        EXPECT_EQ(on_disk()["sounds"]["gifts"]["rose"]["file"], stored);
    }

    // A gift shown without a key of its own (no gift) assigns nothing.
    p->_set_editor(std::nullopt);
    EXPECT_FALSE(p->assign_sound(QString::fromStdString(wav("b.wav", 1.0).string())));
}

TEST_F(GiftSoundTest, RemoveDeletesTheFileOnlyOnceSaved) {
    auto p = make();
    ASSERT_TRUE(p->assign_sound(QString::fromStdString(wav("a.wav", 1.0).string())));
    EXPECT_FALSE(p->snd_remove->isHidden());
    const fs::path stored =
        state() / "sounds" / on_disk()["sounds"]["gifts"]["rose"]["file"].get<std::string>();

    block_saves();
    p->on_sound_remove();
    EXPECT_EQ(msg(*p).rfind("Could not save the sound settings: ", 0), 0u) << msg(*p);
    EXPECT_EQ(role(p->snd_msg), "error");
    EXPECT_TRUE(fs::exists(stored)) << "config.json still names it";
    EXPECT_TRUE(on_disk()["sounds"]["gifts"].contains("rose"));
    EXPECT_EQ(p->snd_name->text(), "No sound") << "removed in the board all the same";

    unblock_saves();
    ASSERT_TRUE(p->assign_sound(QString::fromStdString(wav("a.wav", 1.0).string())));
    p->on_sound_remove();
    EXPECT_EQ(msg(*p), "Sound removed.");
    EXPECT_FALSE(fs::exists(stored));
    EXPECT_FALSE(on_disk()["sounds"]["gifts"].contains("rose"));
    EXPECT_EQ(p->snd_choose->text(), "Choose sound…");
}

TEST_F(GiftSoundTest, PreviewSaysWhyNothingPlays) {
    auto p = make();
    ASSERT_TRUE(p->assign_sound(QString::fromStdString(wav("a.wav", 1.0).string())));
    struct Case {
        const char* name;
        std::function<void()> set, undo;
        std::string text;  // "" : it plays, and the line under the button says so
        std::string role;
    };
    const std::vector<Case> cases = {
        {"output fails", [&] { backend->fail_open("no such card"); },
         [&] {
             backend->fail_open("");
             board->reopen();
         },
         "Gift sounds are off until the app restarts: no sound output could be opened (no such card). Check "
         "that speakers or a headset are connected.",
         "error"},
        {"muted", [&] { p->snd_mute->setChecked(true); }, [&] { p->snd_mute->setChecked(false); },
         "All sounds are muted (untick Mute to hear it).", "small"},
        {"gift volume 0", [&] { p->snd_vol->setValue(0); }, [&] { p->snd_vol->setValue(100); },
         "Can't play it: nothing to play", "error"},
        {"master volume 0", [&] { p->snd_master->setValue(0); }, [&] { p->snd_master->setValue(80); },
         "Can't play it: nothing to play", "error"},
        {"switched off", [&] { p->snd_on->setChecked(false); }, [&] { p->snd_on->setChecked(true); }, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        p->_snd_note({});
        c.set();
        p->_snd_note({});
        const int before = board->engine()->playing();
        p->on_sound_preview();
        if (c.text.empty()) {
            EXPECT_EQ(msg(*p), "Playing: a.wav");
            EXPECT_EQ(role(p->snd_msg), "small");
            EXPECT_EQ(board->engine()->playing(), before + 1);
        } else {
            EXPECT_EQ(msg(*p), c.text);
            EXPECT_EQ(role(p->snd_msg), c.role);
            EXPECT_EQ(board->engine()->playing(), before);
        }
        c.undo();
    }
}

// A warning set while the page shows is fitted in the error style it is drawn in: all its lines lie
// inside its place, and a cut one ends with "…" (fitted in the smaller style, it lost its second
// line to the place's edge with no mark of the cut).
TEST_F(GiftSoundTest, AWarningFitsInTheStyleItIsDrawnIn) {
    auto p = make();
    ASSERT_TRUE(p->assign_sound(QString::fromStdString(wav("a.wav", 1.0).string())));
    p->resize(1200, 900);
    p->show();
    QApplication::processEvents();
    p->_snd_note("All sounds are muted (untick Mute to hear it).", false);
    const QString whole = "This sound can't be played: the output failed (ALSA: Couldn't open audio device: " +
                          QString("No such file or directory ").repeated(4) + ") Choose another file.";
    p->_snd_note(whole, true);
    QApplication::processEvents();
    const QLabel* l = p->snd_msg;
    const QFontMetrics fm(l->font());
    const QRect need = fm.boundingRect(QRect(0, 0, l->contentsRect().width(), 1 << 20), Qt::TextWordWrap, l->text());
    EXPECT_LE(need.height(), l->contentsRect().height()) << l->text().toStdString();
    EXPECT_TRUE(l->text().endsWith(u'\u2026')) << l->text().toStdString();
    EXPECT_EQ(l->toolTip(), whole);
}

// The editor scrolls: Preview's answer comes right under the button, in a place kept for it that
// never grows (a long answer is cut, whole in the tip), so it is in view where the press was and
// moves nothing below.
TEST_F(GiftSoundTest, PreviewAnswersUnderTheButtonAndMovesNothing) {
    auto p = make();
    ASSERT_TRUE(p->assign_sound(QString::fromStdString(wav("a.wav", 1.0).string())));
    const std::string off =
        "Gift sounds are off until the app restarts: no sound output could be opened (no such card). Check "
        "that speakers or a headset are connected.";
    // A note set before the page has its width (a gift shown with a broken file) is cut once it has.
    p->_snd_note(QString::fromStdString(off), true);
    p->resize(1200, 900);
    p->show();
    QApplication::processEvents();
    EXPECT_TRUE(p->snd_msg->text().endsWith(u'\u2026')) << p->snd_msg->text().toStdString();
    EXPECT_EQ(p->snd_msg->toolTip().toStdString(), off);
    const auto at = [&p](QWidget* w) { return w->mapTo(p.get(), QPoint(0, 0)); };
    struct Case {
        const char* name;
        std::function<void()> set;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"muted", [&] { p->snd_mute->setChecked(true); }, "All sounds are muted (untick Mute to hear it)."},
        {"output fails, four lines long",
         [&] {
             p->snd_mute->setChecked(false);
             backend->fail_open("no such card");
         },
         off},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        p->_snd_note({});
        c.set();
        QApplication::processEvents();
        const QPoint remove_at = at(p->remove_btn), save_at = at(p->save_btn), volume_at = at(p->snd_vol);
        p->snd_preview->click();
        QApplication::processEvents();
        ASSERT_TRUE(p->snd_msg->isVisible());
        const int gap = at(p->snd_msg).y() - (at(p->snd_preview).y() + p->snd_preview->height());
        EXPECT_GE(gap, 0);
        EXPECT_LE(gap, 16) << "the answer is not under the button";
        const QString whole = p->snd_msg->toolTip().isEmpty() ? p->snd_msg->text() : p->snd_msg->toolTip();
        EXPECT_EQ(whole.toStdString(), c.text);
        EXPECT_TRUE(c.text.starts_with(p->snd_msg->text().chopped(p->snd_msg->text().endsWith(u'\u2026')).toStdString()));
        EXPECT_EQ(at(p->remove_btn), remove_at);
        EXPECT_EQ(at(p->save_btn), save_at);
        EXPECT_EQ(at(p->snd_vol), volume_at);
    }
}

TEST_F(GiftSoundTest, AGiftSavedUnderItsIdKeepsItsSound) {
    // "Rose" is assigned by name and the catalogue knows one Rose: the save stores it by its id.
    fs::create_directories(state());
    test::write_catalog(state(), Json::array({Json{{"id", 5655}, {"name", "Rose"}, {"coins", 1}}}));
    auto p = make();
    s.answer<void>("gifts.apply");
    ASSERT_TRUE(p->assign_sound(QString::fromStdString(wav("rose.wav", 1.0).string())));
    ASSERT_TRUE(p->on_save());
    const Json disk = on_disk();
    EXPECT_EQ(disk["gifts"]["_names"]["5655"], "Rose");
    ASSERT_TRUE(disk["sounds"]["gifts"]["5655"].is_object()) << disk["sounds"].dump();
    EXPECT_FALSE(disk["sounds"]["gifts"].contains("rose"));
    EXPECT_EQ(p->current->key, "5655");
    EXPECT_EQ(p->snd_name->text(), "rose.wav");
    EXPECT_EQ(msg(*p), "<hidden>");

    // A Rose sent live is looked up by the key the gifts section now uses, and plays.
    const Json running = Json::parse(read_file(file));
    GiftProcessor engine(running, root() / "engine");
    GiftInput rose;
    rose.gift_id = 5655;
    rose.gift_name = "Rose";
    const std::string key = engine.gift_key(rose);
    EXPECT_EQ(key, "5655");
    const int before = board->engine()->playing();
    EXPECT_NE(board->play_for(key), 0);
    EXPECT_EQ(board->engine()->playing(), before + 1);
}

TEST_F(GiftSoundTest, SlidersSaveOnce600MsAfterTheLastStep) {
    auto p = make();
    ASSERT_TRUE(p->assign_sound(QString::fromStdString(wav("a.wav", 1.0).string())));
    p->snd_vol->setValue(50);
    fire_saves();
    ASSERT_EQ(on_disk()["sounds"]["gifts"]["rose"]["volume"], 50);

    const std::string before = read_file(file);
    const auto calls_before = s.scheduler_fake().calls.size();  // every call after it is a slider's
    for (int v = 51; v <= 80; ++v) {
        p->snd_vol->setValue(v);
        EXPECT_EQ(p->snd_vol_lbl->text(), QString::number(v) + "%");
        EXPECT_EQ(board->entry("Rose")["volume"], v) << "the board holds each step at once";
    }
    auto& calls = s.scheduler_fake().calls;
    ASSERT_EQ(calls.size(), calls_before + 30);
    for (std::size_t i = calls_before; i + 1 < calls.size(); ++i) {
        EXPECT_EQ(calls[i].ms, 600);
        s.scheduler_fake().fire(i);
        ASSERT_EQ(read_file(file), before) << "a delay that a later step replaced writes nothing";
    }
    s.scheduler_fake().fire(calls.size() - 1);
    EXPECT_EQ(on_disk()["sounds"]["gifts"]["rose"]["volume"], 80);

    // A failed delayed save says so; a save still waiting is written by shutdown.
    block_saves();
    p->snd_master->setValue(30);
    EXPECT_EQ(p->snd_master_lbl->text(), "30%");
    fire_saves();
    EXPECT_EQ(msg(*p).rfind("Could not save the sound settings: ", 0), 0u) << msg(*p);
    EXPECT_EQ(role(p->snd_msg), "error");
    unblock_saves();
    p->snd_master->setValue(20);
    p->shutdown();
    EXPECT_EQ(on_disk()["sounds"]["master"], 20);
    const std::string flushed = read_file(file);
    fire_saves();
    EXPECT_EQ(read_file(file), flushed);
}

TEST_F(GiftSoundTest, OutputDevices) {
    auto p = make(Json{{"master", 80}, {"muted", false}, {"device", "Old Card"}, {"gifts", Json::object()}});
    // The system lists two other devices (the page reads the list once; made again here).
    p->list_outputs = [] { return std::vector<std::string>{"Speakers", "Headset"}; };
    p->snd_dev->clear();
    p->_show_sound();
    ASSERT_EQ(p->snd_dev->count(), 4);
    EXPECT_EQ(p->snd_dev->itemText(0), "System default");
    EXPECT_EQ(p->snd_dev->itemText(1), "Speakers");
    EXPECT_EQ(p->snd_dev->currentText(), "Old Card (not found)");
    p->_show_sound();
    EXPECT_EQ(p->snd_dev->count(), 4) << "the missing device is added once";

    const auto choose = [&](int i) {
        p->snd_dev->setCurrentIndex(i);
        Q_EMIT p->snd_dev->activated(i);
    };
    choose(0);
    EXPECT_EQ(board->device(), "");
    EXPECT_EQ(on_disk()["sounds"]["device"], "");
    EXPECT_EQ(msg(*p), "Sounds now play on: System default");
    EXPECT_EQ(role(p->snd_msg), "small");

    // The device already set: the board changes nothing, the section is still written.
    Json cut = on_disk();
    cut.erase("sounds");
    write_file(file, cut.dump(2));
    p->_snd_note({});
    choose(0);
    EXPECT_EQ(on_disk()["sounds"]["device"], "");
    EXPECT_EQ(msg(*p), "Sounds now play on: System default");

    choose(2);
    EXPECT_EQ(board->device(), "Headset");
    EXPECT_EQ(on_disk()["sounds"]["device"], "Headset");
}

TEST_F(GiftSoundTest, ShowingAGiftWritesNothing) {
    fs::create_directories(state() / "sounds");
    write_file(state() / "sounds" / "broken.wav", "RIFF but nothing else");
    // Rose: a quiet sound switched off; GG: a stored file that cannot be decoded.
    fs::copy_file(wav("rose.wav", 1.0), state() / "sounds" / "rose.wav");
    auto p = make(Json{
        {"master", 40},
        {"muted", true},
        {"device", ""},
        {"gifts",
         {{"rose", {{"file", "rose.wav"}, {"volume", 30}, {"enabled", false}}},
          {"gg", {{"file", "broken.wav"}, {"original", "bad.wav"}, {"volume", 1e10}, {"enabled", true}}}}}});
    const std::string bytes = read_file(file);
    const Json section = board->section();

    EXPECT_EQ(p->snd_name->text(), "rose.wav") << "no original: the stored name";
    EXPECT_EQ(p->snd_vol->value(), 30);
    EXPECT_EQ(p->snd_vol_lbl->text(), "30%");
    EXPECT_FALSE(p->snd_on->isChecked());
    EXPECT_TRUE(p->snd_on->isEnabled());
    EXPECT_EQ(p->snd_master->value(), 40);
    EXPECT_TRUE(p->snd_mute->isChecked());

    show(*p, "GG");
    EXPECT_EQ(msg(*p),
              "This sound can't be played: This file can't be played (damaged, or not really WAV/MP3). "
              "Choose another file.");
    EXPECT_EQ(role(p->snd_msg), "error");
    EXPECT_EQ(p->snd_vol->value(), 100) << "a hand-edited 1e10 shows as the slider's top";
    EXPECT_TRUE(p->snd_on->isChecked());
    show(*p, "Rose");
    EXPECT_EQ(msg(*p), "<hidden>");
    p->_set_editor(std::nullopt);
    EXPECT_EQ(p->snd_name->text(), "No sound");

    EXPECT_EQ(board->section(), section) << "no board change";
    EXPECT_EQ(read_file(file), bytes) << "no file write";
    for (const auto& c : s.scheduler_fake().calls) EXPECT_NE(c.what, "sound settings save");
}

}  // namespace
}  // namespace ostrel::qtui::gifts
