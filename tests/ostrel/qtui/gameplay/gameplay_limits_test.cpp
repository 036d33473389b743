// The Spawning & limits card and the live switch cards over FakeWindowServices: the checks and the
// lag question before the file, the file step apart from the engine's apply, and the switches'
// hand-over with its outcomes. Each test writes its own config.json (the shipped one).

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "control_places.hpp"
#include "fake_window_services.hpp"
#include "kit_test.hpp"
#include "ostrel/ops/gameplay.hpp"
#include "ostrel/qtui/gameplay/gameplay_page.hpp"
#include "ostrel/qtui/kit/widgets/pill.hpp"
#include "ostrel/qtui/kit/widgets/segmented.hpp"
#include "ostrel/util/future.hpp"
#include "ostrel/util/log.hpp"
#include "temp_root.hpp"

namespace ostrel::qtui::gameplay {
namespace {

namespace fs = std::filesystem;
using testing::FakeWindowServices;
using Changes = std::vector<std::string>;

class LimitsCardTest : public testing::KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        install_theme_once();
        file = tmp.path() / "config.json";
        shipped = testing::read_file(fs::path(OSTREL_SOURCE_DIR) / "assets" / "config.json");
        testing::write_file(file, shipped);
    }
    // The page over the shipped configuration, changed by `edit` in memory only.
    std::unique_ptr<GameplayPage> make(const std::function<void(Json&)>& edit = {}) {
        Json cfg = Json::parse(shipped);
        if (edit) edit(cfg);
        cfg["_path"] = file.string();
        s.cfg = std::make_shared<const Json>(cfg);
        return std::make_unique<GameplayPage>(s, false);
    }
    std::string bytes() const { return testing::read_file(file); }
    Json on_disk() const { return Json::parse(bytes()); }
    static std::string msg(const GameplayPage& p) { return p.limits_msg->text().toStdString(); }
    static void type(QLineEdit* f, const QString& text) {
        f->selectAll();
        QTest::keyClicks(f, text);  // textEdited, as the streamer's typing
    }

    testing::TempDir tmp;
    fs::path file;
    std::string shipped;
    FakeWindowServices s;
};

TEST_F(LimitsCardTest, FieldsShowTheConfigurationWithTheirRules) {
    auto p = make();
    ASSERT_EQ(p->limit_fields.size(), 8u);
    EXPECT_EQ(p->limit_fields["max_active"]->text(), "60");
    EXPECT_EQ(p->limit_fields["window_s"]->text(), "1") << "a float in the short form";
    EXPECT_EQ(p->limit_fields["min_interval_s"]->text(), "2");
    EXPECT_EQ(p->limit_fields["max_active"]->toolTip().toStdString(),
              "1 to 200 · When it's reached, the oldest chat mob is removed first. Natural mobs and pets are "
              "never touched.");
    EXPECT_EQ(p->limit_fields["wither"]->toolTip(), "1 to 30");
    EXPECT_EQ(p->limit_fields["window_s"]->toolTip().left(11), "0.5 to 10 ·");
    EXPECT_EQ(p->limits_pill->text(), "Saved");
    EXPECT_TRUE(p->limits_msg->isHidden());
    EXPECT_TRUE(s.called.empty());
    EXPECT_EQ(bytes(), shipped);
}

TEST_F(LimitsCardTest, RefusalsLeaveTheFileAlone) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, QString>> fields;
        std::string message;
        std::function<void(Json&)> edit;
    };
    const std::vector<Case> cases{
        {"empty lifetime", {{"lifetime_s", ""}}, "Not saved: Chat mob lifetime: enter a number", {}},
        {"zero mobs", {{"max_active", "0"}}, "Not saved: Maximum chat mobs: 1 to 200", {}},
        {"several, in the card's order",
         {{"min_interval_s", "99"}, {"window_s", "soon"}, {"max_active", "0"}, {"wither", "2.5"}},
         "Not saved: Maximum chat mobs: 1 to 200; Spawn interval: enter a number; Withers at once: whole "
         "numbers only; Pause between boss spawns: 0 to 30",
         {}},
        {"no value in the configuration",
         {},
         "Not saved: Withers at once: enter a number",
         [](Json& c) { c["bosses"]["max_per_type"].erase("wither"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto p = make(c.edit);
        for (const auto& [key, text] : c.fields) p->limit_fields[key]->setText(text);
        if (c.edit) {
            EXPECT_EQ(p->limit_fields["wither"]->text(), "");
        }
        p->save_limits();
        EXPECT_EQ(msg(*p), c.message);
        EXPECT_FALSE(p->limits_msg->isHidden());
        EXPECT_EQ(bytes(), shipped);
        EXPECT_TRUE(s.called.empty());
        EXPECT_TRUE(s.shown.empty());
    }
    // The validator holds Return back for a value out of range: nothing is checked or saved.
    auto p = make();
    type(p->limit_fields["max_active"], "0");
    EXPECT_EQ(p->limits_pill->text(), "Not saved");
    QTest::keyClick(p->limit_fields["max_active"], Qt::Key_Return);
    EXPECT_TRUE(p->limits_msg->isHidden());
    EXPECT_EQ(bytes(), shipped);
}

TEST_F(LimitsCardTest, CommaLagQuestionAndSave) {
    log::Capture logs;
    s.answer<Changes>("limits.apply", Changes{"Spawn interval 1.0 -> 2.5"});
    auto p = make();
    type(p->limit_fields["window_s"], "2,5");
    p->save_limits();
    EXPECT_EQ(on_disk()["voting"]["window_s"], 2.5);
    EXPECT_EQ(s.called, (std::vector<std::string>{"limits.apply"}));
    EXPECT_TRUE(logs.contains("Spawning & limits saved: Spawn interval 1.0 -> 2.5"));
    EXPECT_EQ(p->limits_pill->text(), "Saved");
    EXPECT_TRUE(p->limits_msg->isHidden());

    // 150 chat mobs: asked first, in the warning tone; Cancel writes nothing.
    const std::string before = bytes();
    type(p->limit_fields["max_active"], "150");
    s.confirm_answers = {false};
    p->save_limits();
    const std::string question =
        "warn|Spawning & limits|These settings can make the game lag:\n\n• Maximum chat mobs above 120 can "
        "make "
        "the game lag on this PC.\n\nSave anyway?|Save anyway";
    ASSERT_EQ(s.shown, std::vector<std::string>{question});
    EXPECT_EQ(bytes(), before);
    EXPECT_EQ(p->limits_pill->text(), "Not saved");
    EXPECT_EQ(s.called.size(), 1u);

    s.confirm_answers = {true};
    p->save_limits();
    EXPECT_EQ(on_disk()["mobs"]["max_active"], 150);
    EXPECT_EQ(msg(*p), "Saved. Maximum chat mobs above 120 can make the game lag on this PC.");
    EXPECT_FALSE(p->limits_msg->isHidden());
    EXPECT_EQ(p->limits_pill->text(), "Saved");
}

TEST_F(LimitsCardTest, TheFileStepAndTheApplyFailApart) {
    // The apply does not answer: the file holds the new values and the card says the game has not
    // taken them; an ERROR line says the same.
    log::Capture logs;
    s.fail<Changes>("limits.apply", std::make_exception_ptr(FutureTimeout("no answer within 10 s")));
    auto p = make();
    type(p->limit_fields["max_active"], "80");
    p->save_limits();
    EXPECT_EQ(on_disk()["mobs"]["max_active"], 80);
    const std::string late =
        "Saved in config.json, but the running game has not taken it yet: no answer within 10 s";
    EXPECT_EQ(msg(*p), late);
    EXPECT_TRUE(logs.contains(log::Level::ERROR, late));
    EXPECT_FALSE(logs.contains("Spawning & limits saved: Maximum chat mobs 60 -> 80"));
    // The typed value and "Not saved" stay, so Save hands it over again.
    QCoreApplication::processEvents();
    EXPECT_EQ(p->limit_fields["max_active"]->text(), "80");
    EXPECT_EQ(p->limits_pill->text(), "Not saved");
    EXPECT_EQ(msg(*p), late);

    // The file cannot be written (a folder where config.tmp goes): "Not saved", nothing handed over.
    s.called.clear();
    const std::string before = bytes();
    fs::create_directories(tmp.path() / "config.tmp");
    type(p->limit_fields["max_active"], "90");
    p->save_limits();
    EXPECT_EQ(msg(*p).rfind("Not saved: ", 0), 0u) << msg(*p);
    EXPECT_GT(msg(*p).size(), std::string("Not saved: ").size());
    EXPECT_TRUE(s.called.empty());
    EXPECT_EQ(bytes(), before);
    EXPECT_EQ(p->limits_pill->text(), "Not saved");
}

TEST_F(LimitsCardTest, AFailedOrLateApplyKeepsTheEdits) {
    log::Capture logs;
    auto p = make();
    // A failed apply, then a save of another field: the first edit was never reloaded away.
    s.fail<Changes>("limits.apply", std::make_exception_ptr(std::runtime_error("the game is gone")));
    type(p->limit_fields["max_active"], "80");
    p->save_limits();
    QCoreApplication::processEvents();
    EXPECT_EQ(msg(*p), "Saved in config.json, but the running game has not taken it yet: the game is gone");
    s.answer<Changes>("limits.apply", Changes{"Maximum chat mobs 60 -> 80", "Chat mob lifetime 90 -> 45"});
    type(p->limit_fields["lifetime_s"], "45");
    p->save_limits();
    EXPECT_EQ(on_disk()["mobs"]["max_active"], 80);
    EXPECT_EQ(on_disk()["mobs"]["lifetime_s"], 45);

    // An answer after the wait, to a card edited since: the newer text and "Not saved" stay; the
    // message that the game had not taken it goes.
    s.max_wait = 0.0;
    s.hold("limits.apply");
    type(p->limit_fields["max_active"], "90");
    p->save_limits();
    EXPECT_EQ(msg(*p),
              "Saved in config.json, but the running game has not taken it yet: no answer within 10 s");
    type(p->limit_fields["lifetime_s"], "50");
    s.complete<Changes>("limits.apply", Changes{"Maximum chat mobs 80 -> 90"});
    QCoreApplication::processEvents();
    EXPECT_EQ(p->limit_fields["lifetime_s"]->text(), "50");
    EXPECT_EQ(p->limit_fields["max_active"]->text(), "90");
    EXPECT_EQ(p->limits_pill->text(), "Not saved");
    EXPECT_TRUE(p->limits_msg->isHidden());
    EXPECT_TRUE(logs.contains(log::Level::INFO, "Spawning & limits saved: Maximum chat mobs 80 -> 90"));

    // To a clean card the late answer shows what the game holds.
    p->save_limits();
    p->limits_reset->click();
    const int loads = p->limit_loads;
    s.complete<Changes>("limits.apply", Changes{});
    QCoreApplication::processEvents();
    EXPECT_EQ(p->limit_loads, loads + 1);
    EXPECT_EQ(logs.messages(log::Level::ERROR).size(), 3u) << "the failure and the two waits that ran out";
}

TEST_F(LimitsCardTest, ALateAnswerFindsNeitherAGonePageNorGoneServices) {
    for (const bool page_goes : {true, false}) {
        SCOPED_TRACE(page_goes ? "the page is gone" : "its services are gone");
        auto services = std::make_unique<FakeWindowServices>();
        Json cfg = Json::parse(shipped);
        cfg["_path"] = file.string();
        services->cfg = std::make_shared<const Json>(cfg);
        services->max_wait = 0.0;
        services->hold("limits.apply");
        auto p = std::make_unique<GameplayPage>(*services, false);
        type(p->limit_fields["max_active"], "80");
        p->save_limits();
        p->limits_reset->click();  // clean: an answer that got through would reload from the services
        const int loads = p->limit_loads;
        services->complete<Changes>("limits.apply", Changes{});
        if (page_goes)
            p.reset();
        else
            services.reset();
        QCoreApplication::processEvents();
        if (p) {
            EXPECT_EQ(p->limit_loads, loads);
        }
    }
}

TEST_F(LimitsCardTest, UndoAndBlockMode) {
    auto p = make();
    type(p->limit_fields["lifetime_s"], "45");
    type(p->limit_fields["max_total"], "5");
    EXPECT_TRUE(p->limits_dirty);
    p->limits_reset->click();
    EXPECT_FALSE(p->limits_dirty);
    EXPECT_EQ(p->limit_fields["lifetime_s"]->text(), "90");
    EXPECT_EQ(p->limit_fields["max_total"]->text(), "8");
    EXPECT_EQ(p->limits_pill->text(), "Saved");
    EXPECT_EQ(p->limits_pill->property("pill").toString(), "ok");
    EXPECT_TRUE(p->limits_msg->isHidden());

    // Block mode hides the chat-mob column; its values are saved unchanged with the boss values.
    s.answer<Changes>("limits.apply", Changes{"Maximum bosses at once 8 -> 5"});
    p->block_mode();
    EXPECT_TRUE(p->limit_cols["Chat mobs"]->isHidden());
    type(p->limit_fields["max_total"], "5");
    p->save_limits();
    const Json disk = on_disk();
    EXPECT_EQ(disk["bosses"]["max_total"], 5);
    EXPECT_EQ(disk["mobs"]["max_active"], 60);
    EXPECT_EQ(disk["mobs"]["lifetime_s"], 90);
    EXPECT_EQ(disk["voting"]["window_s"], 1.0);
}

// ---- the switch cards -------------------------------------------------------------------------

class SwitchCardsTest : public LimitsCardTest {
protected:
    static std::string pill(const widgets::Pill* p) {
        return p->text().toStdString() + "|" + p->property("pill").toString().toStdString();
    }
};

TEST_F(SwitchCardsTest, BuiltFromTheConfigurationWithoutCallingAnything) {
    struct Case {
        const char* what;
        Json gameplay;  // null: no section
        std::vector<std::string> pills;
        std::vector<int> controls;
    };
    const std::vector<Case> cases{
        {"no section", nullptr, {"Off|muted", "Off|muted", "3x3 on|ok"}, {0, 0, 1}},
        {"all on",
         {{"mining_brightness", true}, {"bright_end", true}, {"god_pickaxe_3x3", true}},
         {"On · Overworld only|ok", "On|ok", "3x3 on|ok"},
         {1, 1, 1}},
        {"pickaxe off", {{"god_pickaxe_3x3", false}}, {"Off|muted", "Off|muted", "Off|muted"}, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto p = make([&](Json& cfg) {
            cfg.erase("gameplay");
            if (!c.gameplay.is_null()) cfg["gameplay"] = c.gameplay;
        });
        EXPECT_EQ((std::vector<std::string>{pill(p->bright_pill), pill(p->end_pill), pill(p->pick_pill)}),
                  c.pills);
        EXPECT_EQ((std::vector<int>{p->bright_seg->index(), p->end_seg->index(), p->pick_seg->index()}),
                  c.controls);
        EXPECT_TRUE(s.called.empty());
        EXPECT_EQ(bytes(), shipped);
    }
    // Choosing what is shown already calls nothing.
    auto p = make([](Json& cfg) { cfg.erase("gameplay"); });
    p->pick_seg->select(1);
    p->bright_seg->select(0);
    EXPECT_TRUE(s.called.empty());
}

// The plugin refuses a switch (the snapshot's "plugin/refused"): a switch that is on reads as saved
// but not in effect, with the engine's text; one that is off, or confirmed, reads as before.
TEST_F(SwitchCardsTest, ASwitchThePluginRefusesReadsSavedButNotInEffect) {
    const std::string mining =
        "Mining Brightness needs the Felnor plugin 1.8: Felnor.jar is missing beside "
        "Velmora; put it in /opt/velmora/plugin";
    const std::string pick =
        "God Kit Pickaxe and viewer-mob focus need the Felnor plugin 1.9: restart the "
        "Minecraft server";
    const std::string end = "Brighter End needs the Felnor plugin 1.19: restart the Minecraft server once";
    auto p = make([](Json& cfg) {
        cfg["gameplay"] = {{"mining_brightness", true}, {"bright_end", false}, {"god_pickaxe_3x3", true}};
    });
    const auto notes = [&p] {
        std::vector<std::string> out;
        for (const char* key : {"mining_brightness", "bright_end", "god_pickaxe_3x3"}) {
            const QLabel* note = p->switch_notes.at(key);
            out.push_back(note->isHidden() ? "(hidden)" : note->text().toStdString());
        }
        return out;
    };
    struct Case {
        const char* what;
        Json refused;  // "plugin/refused"; null: a snapshot without the block
        std::vector<std::string> pills;
        std::vector<std::string> notes;
    };
    const Case cases[] = {
        {"the plugin refuses all three",
         {{"mining_brightness", mining}, {"bright_end", end}, {"god_pickaxe_3x3", pick}},
         {"On · Overworld only · not in effect|warn", "Off|muted", "3x3 on · not in effect|warn"},
         {"Saved, but not in effect: " + mining, "(hidden)", "Saved, but not in effect: " + pick}},
        {"confirmed",
         Json::object(),
         {"On · Overworld only|ok", "Off|muted", "3x3 on|ok"},
         {"(hidden)", "(hidden)", "(hidden)"}},
        {"only the pickaxe refused",
         {{"god_pickaxe_3x3", pick}},
         {"On · Overworld only|ok", "Off|muted", "3x3 on · not in effect|warn"},
         {"(hidden)", "(hidden)", "Saved, but not in effect: " + pick}},
        {"no plugin block",
         nullptr,
         {"On · Overworld only|ok", "Off|muted", "3x3 on|ok"},
         {"(hidden)", "(hidden)", "(hidden)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Json snap = Json::parse(R"({"t": 1.0, "simulate": false, "error": null, "ready": true,
            "mobs": {"n": 0, "max": 60, "lifetime": 90.0}, "votes": {"window": 60.0},
            "bosses": {"n": 0, "max": 3, "per": {}, "max_per": {}},
            "queue": {"give": 0, "boss": 0, "jobs": [], "boss_jobs": []}, "limits": {}})");
        if (!c.refused.is_null()) snap["plugin"] = {{"refused", c.refused}};
        p->refresh(snap);
        EXPECT_EQ((std::vector<std::string>{pill(p->bright_pill), pill(p->end_pill), pill(p->pick_pill)}),
                  c.pills);
        EXPECT_EQ(notes(), c.notes);
    }
    // Switched off while refused: Off is what the game has, so nothing is said.
    p->refresh([&] {
        Json snap = Json::parse(R"({"t": 1.0, "simulate": false, "error": null, "ready": true,
            "mobs": {}, "votes": {}, "bosses": {}, "queue": {}, "limits": {}})");
        snap["plugin"] = {{"refused", {{"mining_brightness", mining}}}};
        return snap;
    }());
    s.hold("gameplay.set");
    p->bright_seg->select(0);
    EXPECT_EQ(pill(p->bright_pill), "Off|muted");
    EXPECT_TRUE(p->switch_notes.at("mining_brightness")->isHidden());
}

// The refusal comes with a later snapshot, while the streamer may be reaching for a card below:
// its note shows in room the card kept for it, so nothing below moves, nor when it goes again, for
// the plugin's every advice with the program's folder at 10 to 120 characters and at every width
// of the page from the window's minimum to a full screen. The advice that names one folder fits
// whole; a longer one is cut, whole in its tooltip.
TEST_F(SwitchCardsTest, ARefusalsNoteMovesNothing) {
    auto p = make([](Json& cfg) {
        cfg["gameplay"] = {{"mining_brightness", true}, {"bright_end", true}, {"god_pickaxe_3x3", true}};
    });
    const auto snap = [](const Json& refused) {
        Json s = Json::parse(R"({"t": 1.0, "simulate": false, "error": null, "ready": true,
            "mobs": {"n": 0, "max": 60, "lifetime": 90.0}, "votes": {"window": 60.0},
            "bosses": {"n": 0, "max": 3, "per": {}, "max_per": {}},
            "queue": {"give": 0, "boss": 0, "jobs": [], "boss_jobs": []}, "limits": {}})");
        s["plugin"] = {{"refused", refused}};
        return s;
    };
    const auto folder = [](int n) {
        std::string f = "/home";
        while (int(f.size()) < n) f += "/streaming";
        return f.substr(0, std::size_t(n));
    };
    // The engine's three advices after each switch's "needs the plugin": restart, the jar missing
    // beside the program, the jar not in the server's plugins folder.
    const auto advices = [](const std::string& root) {
        return std::vector<std::pair<std::string, bool>>{
            {"restart the Minecraft server once", true},
            {"Felnor.jar is missing beside Velmora; put it in " + root + "/plugin", true},
            {"Felnor.jar is not in the server's plugins folder; copy it from " + root + "/plugin into " + root +
                 "/server/plugins, then restart the Minecraft server",
             false}};
    };
    const int lengths[] = {10, 30, 45, 60, 100, 120};
    const int widths[] = {860, 1126, 1360, 1680};
    int shown = 0, cut = 0;
    for (const int w : widths) {
        p->resize(w, 900);
        p->show();
        p->refresh(snap(Json::object()));
        const auto before = testing::control_places(p.get());
        ASSERT_TRUE(before.contains("button Save limits"));
        for (const int n : lengths) {
            for (const auto& [advice, whole] : advices(folder(n))) {
                SCOPED_TRACE("width " + std::to_string(w) + ", folder of " + std::to_string(n) + ": " + advice);
                const Json refused{
                    {"mining_brightness", "Mining Brightness needs the Felnor plugin 1.8: " + advice},
                    {"bright_end", "Brighter End needs the Felnor plugin 1.19: " + advice},
                    {"god_pickaxe_3x3", "God Kit Pickaxe and viewer-mob focus need the Felnor plugin 1.9: " + advice}};
                p->refresh(snap(refused));
                EXPECT_EQ(testing::control_places(p.get()), before);
                for (const auto& [key, note] : p->switch_notes) {
                    EXPECT_FALSE(note->isHidden());
                    if (whole) {
                        EXPECT_FALSE(note->is_cut()) << key;
                    }
                    EXPECT_EQ(note->toolTip(), note->is_cut() ? note->text() : QString()) << key;
                    cut += note->is_cut();
                    ++shown;
                }
                p->refresh(snap(Json::object()));
                EXPECT_EQ(testing::control_places(p.get()), before);
                EXPECT_TRUE(p->switch_notes.at("mining_brightness")->isHidden());
            }
        }
    }
    std::printf("GAMEPLAY-NOTES | survival | 3 switches x 3 advices x %zu folders x %zu widths | %d notes, %d cut\n",
                std::size(lengths), std::size(widths), shown, cut);
}

TEST_F(SwitchCardsTest, ThePillFollowsTheChoiceAndTheOutcomeDecides) {
    log::Capture logs;
    auto p = make([](Json& cfg) { cfg.erase("gameplay"); });

    // Handed over without waiting: the pill follows at once.
    s.hold("gameplay.set");
    p->bright_seg->select(1);
    EXPECT_EQ(s.called, std::vector<std::string>{"gameplay.set"});
    EXPECT_EQ(pill(p->bright_pill), "On · Overworld only|ok");
    s.complete<ops::gameplay::SetOutcome>("gameplay.set", ops::gameplay::SetOutcome{});
    QCoreApplication::processEvents();
    EXPECT_EQ(pill(p->bright_pill), "On · Overworld only|ok") << "until the published configuration has it";
    p->bright_seg->select(0);
    EXPECT_EQ(pill(p->bright_pill), "Off|muted");
    s.complete<ops::gameplay::SetOutcome>("gameplay.set", ops::gameplay::SetOutcome{});
    QCoreApplication::processEvents();

    // Saved but not sent: the switch stays On, one WARNING.
    s.answer<ops::gameplay::SetOutcome>("gameplay.set", ops::gameplay::SetOutcome{"", "Connection refused"});
    p->end_seg->select(1);
    QCoreApplication::processEvents();
    EXPECT_EQ(p->end_seg->index(), 1);
    EXPECT_EQ(pill(p->end_pill), "On|ok");
    EXPECT_EQ(
        logs.messages(log::Level::WARNING),
        std::vector<std::string>{"Brighter End saved; the game server gets it later: Connection refused"});

    // Not saved: the control and the pill go back, one ERROR.
    s.answer<ops::gameplay::SetOutcome>(
        "gameplay.set", ops::gameplay::SetOutcome{"[Errno 21] Is a directory: 'config.tmp'", ""});
    const int calls = static_cast<int>(s.called.size());
    p->pick_seg->select(0);
    EXPECT_EQ(pill(p->pick_pill), "Off|muted");
    QCoreApplication::processEvents();
    EXPECT_EQ(p->pick_seg->index(), 1);
    EXPECT_EQ(pill(p->pick_pill), "3x3 on|ok");
    EXPECT_TRUE(
        logs.contains(log::Level::ERROR,
                      "Could not save God Kit Pickaxe: 3x3 mining: [Errno 21] Is a directory: 'config.tmp'"));
    EXPECT_EQ(static_cast<int>(s.called.size()), calls + 1) << "putting the control back calls nothing";
}

TEST_F(SwitchCardsTest, AnAnswerAfterTheTimeOutIsNoFailedSave) {
    log::Capture logs;
    auto p = make([](Json& cfg) { cfg.erase("gameplay"); });
    s.hold("gameplay.set");
    p->end_seg->select(1);
    s.scheduler_fake().fire_all();  // the hand-over's 20 s
    QCoreApplication::processEvents();
    EXPECT_EQ(p->end_seg->index(), 1);
    EXPECT_EQ(pill(p->end_pill), "On|ok");
    EXPECT_TRUE(logs.contains(
        log::Level::INFO, "Brighter End: the game has not confirmed the change yet (no answer within 20 s)"));
    s.complete<ops::gameplay::SetOutcome>("gameplay.set", ops::gameplay::SetOutcome{});
    QCoreApplication::processEvents();
    EXPECT_EQ(p->end_seg->index(), 1);
    EXPECT_EQ(pill(p->end_pill), "On|ok");
    EXPECT_TRUE(logs.messages(log::Level::ERROR).empty());
}

}  // namespace
}  // namespace ostrel::qtui::gameplay
