/*
 * Checks the gameplay page by building it on a fake window's configuration, feeding it JSON
 * snapshots through refresh() and reading back label texts, hidden flags and layout places. Two
 * inputs drive what the page shows: the configuration in the fixture's s.cfg, which is read while
 * the page is built and again on a refresh, and the snapshot passed to refresh(). Output in the
 * other direction, from button clicks, ends up in the fixture's list of calls. A test that needs
 * another configuration therefore sets s.cfg before make(), or swaps it and refreshes.
 */
#include "ostrel/qtui/gameplay/gameplay_page.hpp"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "control_places.hpp"
#include "fake_window_services.hpp"
#include "kit_test.hpp"
#include "ostrel/qtui/kit/widgets/card.hpp"
#include "ostrel/qtui/kit/widgets/pill.hpp"
#include "ostrel/qtui/pages/status_helpers.hpp"

namespace ostrel::qtui::gameplay {
namespace {

using testing::FakeWindowServices;

// The entries are uneven on purpose. lifetime_per_type has a real 0 for warden, 120 for wither and
// nothing for ender_dragon, so the boss text must tell "zero" from "not set". The gifts section
// mixes two gifts with the keys "_names" and "_disabled", which must not turn up as gifts.
Json base_cfg() {
    return Json::parse(R"({
        "bosses": {"max_total": 3, "lifetime_s": 300, "lifetime_per_type": {"warden": 0, "wither": 120}},
        "gifts": {"Rose": {"action": "zombie"}, "_names": {}, "5655": {"action": "tnt"}, "_disabled": []}
    })");
}

// A ready snapshot with nothing going on.
Json quiet_snap() {
    // Tests copy this and change only the keys they are about. It has no "sim_live" key, and "per"
    // and "max_per" are empty, so the page has to cope with missing entries: a boss type without a
    // count reads as 0 alive, and one without its own maximum uses "max".
    return Json::parse(R"({
        "t": 1.0, "simulate": false, "error": null, "ready": true, "perf_paused": false,
        "mobs": {"n": 12, "max": 60, "lifetime": 90.0},
        "votes": {"window": 60.0},
        "bosses": {"n": 0, "max": 3, "per": {}, "max_per": {}},
        "queue": {"give": 0, "boss": 0, "jobs": [], "boss_jobs": []},
        "limits": {}
    })");
}

// An empty why is stored as JSON null rather than as "". That is the difference the queue row
// shows: null gives "spawning next", a text gives "waiting: " and the text.
Json boss_job(const std::string& mob, bool test = false, const std::string& why = "") {
    Json j{{"mob", mob}, {"viewer", "anna"}, {"gift", "Rose"}, {"test", test}, {"attempts", 0}};
    j["why"] = why.empty() ? Json(nullptr) : Json(why);
    return j;
}

// Holds what a page needs around it: the fake window services with the configuration, and the log
// that the page's actions write to. Both are members, so they outlive the page a test keeps in a
// local variable.
class GameplayPageTest : public testing::KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        install_theme_once();
        // The configuration is shared as const, so a test never edits it in place. A save is
        // played by building a new Json and putting a new pointer into s.cfg.
        s.cfg = std::make_shared<const Json>(base_cfg());
    }
    // The actions capture this and append to calls, so the order of clicks can be compared as one
    // list. With simulate false the page has no simulation card and p->sim stays null.
    std::unique_ptr<GameplayPage> make(bool simulate = false) {
        GameplayActions a;
        a.clear = [this] { calls.push_back("clear"); };
        a.sim_toggle_live = [this] { calls.push_back("toggle"); };
        a.sim_drop = [this] { calls.push_back("drop"); };
        a.sim_end_live = [this] { calls.push_back("end"); };
        a.sim_flood = [this] { calls.push_back("flood"); };
        // The argument is logged after the colon, so an empty comment still leaves the trace
        // "comment:" and can be told from no call.
        a.sim_send_comment = [this](const std::string& t) { calls.push_back("comment:" + t); };
        a.sim_send_gift = [this](const std::string& t) { calls.push_back("gift:" + t); };
        return std::make_unique<GameplayPage>(s, simulate, std::move(a));
    }
    // Gives UTF-8, which lets the expected texts hold characters such as the no-break space and
    // the middle dot as plain string literals.
    static std::string text(QLabel* l) { return l->text().toStdString(); }

    FakeWindowServices s;
    std::vector<std::string> calls;
};

// Underscores turn into spaces one for one, so "a__b" keeps two. Letters are lowered except where
// a word starts, and a digit does not count as part of the word: in "1st_mob" the s follows the 1
// and becomes "S", giving "1St Mob".
TEST(GameplayText, MobName) {
    for (auto [in, out] :
         std::vector<std::pair<std::string, std::string>>{{"", ""},
                                                          {"zombie", "Zombie"},
                                                          {"ZOMBIE_villager", "Zombie Villager"},
                                                          {"a__b", "A  B"},
                                                          {"1st_mob", "1St Mob"},
                                                          {"ender_dragon", "Ender Dragon"}})
        EXPECT_EQ(pages::mob_name(in).toStdString(), out) << in;
}

TEST_F(GameplayPageTest, BuildTimeStateAndSnapshotsThatChangeNothing) {
    auto p = make();
    // No snapshot has arrived yet, so the 3 and the 300 can only come from max_total and
    // lifetime_s in the configuration.
    EXPECT_EQ(text(p->boss_lbl),
              "At most 3 bosses at once; more wait in the queue. Each lives 300 s unless set per type.");
    EXPECT_EQ(text(p->mobs_lbl), "");
    // isHidden() reports the widget's own hidden flag. isVisible() would be false for every child
    // here, because the page itself is not shown.
    EXPECT_TRUE(p->bq_card->isHidden());
    EXPECT_EQ(p->sim, nullptr);

    // Two separate reasons to leave the live texts alone: the snapshot is not ready, or it is
    // ready but carries an error. Both still hold mob and boss numbers, so an empty label proves
    // that they were not used.
    Json not_ready = quiet_snap();
    not_ready["ready"] = false;
    Json failed = quiet_snap();
    failed["error"] = "ConfigError: bad";
    for (const Json& snap : {not_ready, failed}) {
        p->refresh(snap);
        EXPECT_EQ(text(p->mobs_lbl), "");
        EXPECT_EQ(text(p->boss_rows["warden"]), "");
        // rfind with position 0 can match only at the start, so a result of 0 means "starts with".
        // The part after "more" differs between the build-time text and the live one, and the
        // check leaves it open.
        EXPECT_EQ(text(p->boss_lbl).rfind("At most 3 bosses at once; more", 0), 0u);
    }
}

TEST_F(GameplayPageTest, ChatMobsText) {
    auto p = make();
    const std::string head =
        "12 of at most 60 viewer mobs are in the world. Each one is removed after 90\u00A0s. A vote round lasts ";
    struct Case {
        double window;
        bool paused;
        std::string want;
    };
    for (const Case& c :
         std::vector<Case>{{60.0, false, head + "60\u00A0s; the most-voted mob spawns."},
                           {7.5, false, head + "7.5\u00A0s; the most-voted mob spawns."},
                           {60.0, true,
                            head + "60\u00A0s; the most-voted mob spawns.\nPerformance pause: the server is slow, "
                                   "spawning waits until it recovers."}}) {
        Json snap = quiet_snap();
        snap["votes"]["window"] = c.window;
        // The pause adds a second line after the vote sentence; it does not replace it. The same
        // page goes through all cases, so each refresh must also rebuild the text from scratch.
        snap["perf_paused"] = c.paused;
        p->refresh(snap);
        EXPECT_EQ(text(p->mobs_lbl), c.want);
    }
}

// Each row joins three sources: the living count from "per", the limit from "max_per" or else
// "max", and the waiting jobs of that type. With "per" and "max_per" both 1 for wither, its row
// reads "1 of 1" while warden stays at "0 of 3".
TEST_F(GameplayPageTest, BossRowsAndExplanation) {
    auto p = make();
    struct Case {
        Json bosses;
        Json jobs;
        std::string warden, wither;
    };
    const Json none = Json::array();
    for (const Case& c : std::vector<Case>{
             {Json::parse(R"({"max": 3, "per": {}, "max_per": {}})"), none, "0 of 3 alive", "0 of 3 alive"},
             {Json::parse(R"({"max": 3, "per": {}, "max_per": {}})"),
              Json::array({boss_job("warden"), boss_job("warden")}), "0 of 3 alive · 2 queued",
              "0 of 3 alive"},
             {Json::parse(R"({"max": 3, "per": {"wither": 1}, "max_per": {"wither": 1}})"), none,
              "0 of 3 alive", "1 of 1 alive"}}) {
        Json snap = quiet_snap();
        snap["bosses"] = c.bosses;
        // The jobs are counted by their mob: two warden jobs add "2 queued" to the warden row and
        // leave the wither row as it was. With no job of a type the suffix is dropped altogether.
        snap["queue"]["boss_jobs"] = c.jobs;
        snap["queue"]["boss"] = c.jobs.size();
        p->refresh(snap);
        EXPECT_EQ(text(p->boss_rows["warden"]), c.warden);
        EXPECT_EQ(text(p->boss_rows["wither"]), c.wither);
    }
    // After a ready snapshot the explanation lists the lifetimes by type. Warden's configured 0 is
    // printed as 0 and not taken for "unset"; Ender Dragon has no entry and falls back to the
    // general 300.
    EXPECT_EQ(
        text(p->boss_lbl),
        "At most 3 bosses at once (change it below); more wait in the boss queue. Wardens live 0 s (also "
        "after you die); Withers 120 s, Ender Dragons 300 s.");
}

// A boss that starts to wait shows its card where it pushes nothing: Send gift and every other
// control stay under the pointer.
TEST_F(GameplayPageTest, TheBossQueueCardMovesNothing) {
    auto p = make(true);
    // Size and show come first because the layout has to be worked out before places can be
    // compared.
    p->resize(1300, 900);
    p->show();
    p->refresh(quiet_snap());
    const auto before = testing::control_places(p.get());
    // Makes sure the button this test is about is among the recorded places; without it the
    // comparison below could succeed and say nothing about Send gift.
    ASSERT_TRUE(before.contains("button Send gift"));
    Json waiting = quiet_snap();
    waiting["queue"]["boss"] = 3;
    waiting["queue"]["boss_jobs"] = Json::array({boss_job("wither"), boss_job("warden"), boss_job("wither")});
    p->refresh(waiting);
    // The card must really have appeared, otherwise unchanged places would prove nothing.
    ASSERT_FALSE(p->bq_card->isHidden());
    EXPECT_EQ(testing::control_places(p.get(), p->bq_card), before);
}

TEST_F(GameplayPageTest, BossQueue) {
    auto p = make();
    auto jobs = [](int n) {
        Json a = Json::array();
        // The job list stops at 50 entries even when the count is higher. With a count of 60 the
        // page gets 50 jobs, shows 8 and must say "52 more" (60 − 8), not 42, so the remainder has
        // to come from the queue's count and not from the list's length.
        for (int i = 0; i < n && i < 50; ++i) a.push_back(boss_job("wither"));
        return a;
    };
    struct Case {
        int count;
        int rows;
        std::string pill, tone, more;
    };
    // Eight rows is the most the card shows: 9 jobs fill 8 rows and leave "1 more", 2 jobs fill 2
    // and leave no such line. The last case comes after a longer one, so rows used before must be
    // hidden again.
    for (const Case& c : std::vector<Case>{{0, 0, "Empty", "muted", ""},
                                           {9, 8, "9 waiting", "warn", "… and 1 more"},
                                           {60, 8, "60 waiting", "warn", "… and 52 more"},
                                           {2, 2, "2 waiting", "warn", ""}}) {
        Json snap = quiet_snap();
        snap["queue"]["boss"] = c.count;
        snap["queue"]["boss_jobs"] = jobs(c.count);
        p->refresh(snap);
        SCOPED_TRACE(c.count);
        EXPECT_EQ(p->bq_pill->text().toStdString(), c.pill);
        // The pill's tone is kept in a dynamic property named "pill", so it can be read without
        // looking at colours.
        EXPECT_EQ(p->bq_pill->property("pill").toString().toStdString(), c.tone);
        int shown = 0;
        // The row widgets are there whether they are needed or not, so the number shown is the
        // number not hidden.
        for (auto& r : p->bq_rows) shown += r.row->isHidden() ? 0 : 1;
        EXPECT_EQ(shown, c.rows);
        EXPECT_EQ(text(p->bq_more), c.more);
        EXPECT_EQ(p->bq_more->isHidden(), c.more.empty());
        EXPECT_EQ(p->bq_empty->isHidden(), c.count > 0);
        // With nothing waiting the whole card goes, yet its pill and its empty note are still set
        // to match, as the checks above require.
        EXPECT_EQ(p->bq_card->isHidden(), c.count == 0);
    }

    Json snap = quiet_snap();
    snap["queue"]["boss"] = 3;
    snap["queue"]["boss_jobs"] =
        Json::array({boss_job("wither", true), boss_job("warden", false, "boss cap 10 reached"),
                     boss_job("ender_dragon")});
    snap["queue"]["boss_jobs"][2]["viewer"] = "<b>x</b>";
    p->refresh(snap);
    // A test job says "Test" in place of the viewer's name, although the job still carries "anna".
    // The number in front is the place in the queue, counted from 1.
    EXPECT_EQ(text(p->bq_rows[0].name), "1. Wither · Test · Rose");
    EXPECT_EQ(p->bq_rows[0].pill->text(), "Test");
    EXPECT_EQ(p->bq_rows[0].pill->property("pill").toString(), "muted");
    EXPECT_EQ(text(p->bq_rows[0].why), "spawning next");
    EXPECT_EQ(text(p->bq_rows[1].name), "2. Warden · @anna · Rose");
    EXPECT_EQ(p->bq_rows[1].pill->text(), "Paid");
    EXPECT_EQ(p->bq_rows[1].pill->property("pill").toString(), "accent");
    EXPECT_EQ(text(p->bq_rows[1].why), "waiting: boss cap 10 reached");
    // A nickname is shown as typed, never as markup.
    EXPECT_EQ(text(p->bq_rows[2].name), "3. Ender Dragon · @<b>x</b> · Rose");
    // QLabel::text() returns the string unchanged even when the label would render it as rich
    // text, so the text check alone cannot tell. A label left on Qt's automatic format would read
    // <b> as a tag.
    EXPECT_EQ(p->bq_rows[2].name->textFormat(), Qt::PlainText);
}

TEST_F(GameplayPageTest, LimitFieldsReloadOnlyWhenCleanAndDifferent) {
    auto p = make();
    QLineEdit field("2");
    // The test puts its own field under the key, holding "2", so that limit_loads depends on this
    // known text and on the snapshot's value.
    p->limit_fields["mobs.max_active"] = &field;
    struct Case {
        Json value;
        bool dirty;
        int loads;
    };
    // Values are compared as numbers, so "2" equals both 2 and 2.0. A load needs a real difference
    // and no unsaved edits: 2.5 against "2" loads once when clean and not at all when dirty. A
    // null value counts as nothing to load.
    for (const Case& c : std::vector<Case>{{2.0, false, 0},  // 2 for 2.0 is no difference
                                           {2, false, 0},
                                           {2.5, true, 0},  // unsaved edits: left alone
                                           {2.5, false, 1},
                                           {nullptr, false, 0}}) {
        p->limit_loads = 0;
        p->limits_dirty = c.dirty;
        Json snap = quiet_snap();
        // "other.key" has no field on the page. It is in each snapshot, including those that must
        // cause no load, so an unknown key has to be passed over.
        snap["limits"] = Json{{"other.key", 9}, {"mobs.max_active", c.value}};
        p->refresh(snap);
        EXPECT_EQ(p->limit_loads, c.loads) << c.value.dump() << " dirty " << c.dirty;
    }
}

// Counts property changes and show/hide of every widget under the page.
class ChangeCounter : public QObject {
public:
    int changes = 0;
    // Returning false lets each event go on to its widget, so counting does not alter what the
    // page does. Qt sends ShowToParent and HideToParent for a child's own show or hide even while
    // the page is not on screen, which is the case here.
    bool eventFilter(QObject*, QEvent* e) override {
        switch (e->type()) {
            case QEvent::DynamicPropertyChange:
            case QEvent::ShowToParent:
            case QEvent::HideToParent:
                ++changes;
                break;
            default:
                break;
        }
        return false;
    }
};

TEST_F(GameplayPageTest, SecondRefreshWithTheSameSnapshotChangesNothing) {
    auto p = make(true);
    Json snap = quiet_snap();
    snap["perf_paused"] = true;
    snap["queue"]["boss"] = 9;
    // Nine jobs fill all rows and the "more" line. Even numbers are test jobs and odd ones are
    // paid, so both kinds of pill take part in the second refresh.
    for (int i = 0; i < 9; ++i) snap["queue"]["boss_jobs"].push_back(boss_job("warden", i % 2 == 0, "x"));
    snap["sim_live"] = true;
    p->refresh(snap);

    std::vector<std::pair<QLabel*, QString>> texts;
    // Labels are remembered by pointer, which relies on refresh() reusing the widgets and not
    // building new ones.
    for (QLabel* l : p->findChildren<QLabel*>()) texts.emplace_back(l, l->text());
    ChangeCounter counter;
    // The filters go on after the first refresh, so its many changes are not counted. Only what
    // the second refresh does to the widgets can raise the counter.
    for (QWidget* w : p->findChildren<QWidget*>()) w->installEventFilter(&counter);
    const QString live = p->sim_live_btn->text();

    p->refresh(snap);
    // The counter sees properties and visibility but not texts, which is why labels and the live
    // button are compared on their own below.
    EXPECT_EQ(counter.changes, 0);
    for (auto& [l, t] : texts) EXPECT_EQ(l->text(), t);
    EXPECT_EQ(p->sim_live_btn->text(), live);
}

TEST_F(GameplayPageTest, BlockMode) {
    auto p = make();
    p->block_mode();
    EXPECT_TRUE(p->c_mobs->isHidden());
    int row, col, rows, cols;
    // getItemPosition() returns row, column, row span and column span in that order. The expected
    // {0, 0, 1, 2} means that the boss card starts in the top left cell and spans both columns,
    // filling the place of the hidden mobs card.
    p->grid->getItemPosition(p->grid->indexOf(p->c_boss), &row, &col, &rows, &cols);
    EXPECT_EQ(std::vector<int>({row, col, rows, cols}), std::vector<int>({0, 0, 1, 2}));
    EXPECT_EQ(p->sub()->text(), "How gift mobs, bosses and kits behave right now.");
}

// The God Kit Pickaxe card is offered only where something can hand out that pickaxe, as the
// configuration says, and follows each save.
TEST_F(GameplayPageTest, GodKitPickaxeCardOnlyWhereAGiftOrFollowGivesThePickaxe) {
    // What marks the pickaxe is the item's "special" value. The cases below use this kit also
    // under the name "my_pick", and the plain kit also under "god_kit", so the action's name alone
    // cannot decide.
    const Json kit = Json::parse(R"({"type": "give", "items": [
        {"item": "netherite_pickaxe", "count": 1, "special": "god_pickaxe"}, {"item": "bread", "count": 32}]})");
    const Json plain_kit = Json::parse(R"({"type": "give", "items": [{"item": "bread", "count": 32}]})");
    struct Case {
        const char* what;
        Json actions;
        Json gifts;  // merged into the base gifts
        Json follow;
        bool shown;
    };
    // Being named by a gift or by the follow action is what counts. A gift listed in "_disabled"
    // still brings the card, and a name inside a list of actions counts like a single one. Null
    // stands for a section without content.
    const std::vector<Case> cases{
        {"a gift gives the kit", {{"god_kit", kit}}, {{"Finger Heart", "god_kit"}}, nullptr, true},
        {"the kit is there, no gift names it", {{"god_kit", kit}}, Json::object(), nullptr, false},
        {"a list names it, the gift switched off",
         {{"god_kit", kit}, {"totem", plain_kit}},
         {{"Galaxy", {"totem", "god_kit"}}, {"_disabled", {"galaxy"}}},
         nullptr,
         true},
        {"the assigned kit holds no god pickaxe", {{"god_kit", plain_kit}}, {{"Finger Heart", "god_kit"}}, nullptr,
         false},
        {"an own action with the pickaxe", {{"my_pick", kit}}, {{"Lion", "my_pick"}}, nullptr, true},
        {"a follow gives the kit", {{"god_kit", kit}}, Json::object(), {{"action", "god_kit"}}, true},
        {"a follow gives something else", {{"god_kit", kit}, {"totem", plain_kit}}, Json::object(),
         {{"action", "totem"}}, false},
        {"no actions at all", nullptr, {{"Finger Heart", "god_kit"}}, nullptr, false},
    };
    for (const Case& c : cases) {
        Json cfg = base_cfg();
        cfg["actions"] = c.actions;
        // update() replaces keys that exist and adds the others. Rose and 5655 with their ordinary
        // actions stay in each case, and a "_disabled" from the case takes the place of the empty
        // one.
        cfg["gifts"].update(c.gifts);
        cfg["follow"] = c.follow;
        s.cfg = std::make_shared<const Json>(cfg);
        auto p = make();
        p->block_mode();
        ASSERT_NE(p->pick_card, nullptr);
        EXPECT_EQ(!p->pick_card->isHidden(), c.shown) << c.what;
        // The brightness pill does not depend on the pickaxe, so it must be there also when the
        // card is hidden.
        EXPECT_FALSE(p->bright_pill->isHidden()) << c.what;
    }
    // A gift assigned the kit on the Gifts page brings the card with the next refresh.
    Json cfg = base_cfg();
    cfg["actions"] = {{"god_kit", kit}};
    s.cfg = std::make_shared<const Json>(cfg);
    auto p = make();
    ASSERT_TRUE(p->pick_card->isHidden());
    cfg["gifts"]["Finger Heart"] = "god_kit";
    s.cfg = std::make_shared<const Json>(cfg);
    // The snapshot is not ready on purpose: the card follows the configuration, so it has to be
    // updated even on a refresh that leaves the live texts alone.
    p->refresh(Json::parse(R"({"ready": false, "error": null})"));
    EXPECT_FALSE(p->pick_card->isHidden());
}

// The block modes' chat votes for no mobs: the comment box offers no Survival mob name.
TEST_F(GameplayPageTest, BlockModeOffersNoMobNameToComment) {
    auto p = make(true);
    // The field starts out with "zombie" in it. Checking this first shows that block_mode() is
    // what empties it.
    ASSERT_EQ(p->sim_comment->text(), "zombie");
    p->block_mode();
    EXPECT_EQ(p->sim_comment->text(), "");
    EXPECT_EQ(p->sim_comment->placeholderText(), "A viewer's comment");
}

TEST_F(GameplayPageTest, RemoveViewerMobsCallsTheClearAction) {
    auto p = make();
    p->clear_btn->click();
    EXPECT_EQ(calls, std::vector<std::string>{"clear"});
}

TEST_F(GameplayPageTest, SimulatedTikTokCard) {
    auto p = make(true);
    ASSERT_NE(p->sim, nullptr);
    // The page's last card but the boss queue, which comes and goes below it.
    EXPECT_EQ(p->body->indexOf(p->sim), p->body->count() - 3);
    EXPECT_EQ(p->body->indexOf(p->bq_card), p->body->count() - 2);  // before the closing stretch
    EXPECT_EQ(p->sim_comment->text(), "zombie");
    QStringList gifts;
    for (int i = 0; i < p->sim_gift->count(); ++i) gifts << p->sim_gift->itemText(i);
    // Rose comes before 5655 as in the configuration's text; sorting by text would put the digits
    // first. The keys that start with an underscore are left out.
    EXPECT_EQ(gifts, QStringList({"Rose", "5655"}));
    EXPECT_EQ(p->sim_gift->lineEdit()->placeholderText(), "");

    p->sim_live_btn->click();
    p->sim_flood_btn->click();
    // An empty comment is still passed on, unlike an empty gift name, for which the button is
    // disabled.
    p->sim_comment->setText("");
    p->sim_comment_btn->click();
    p->sim_gift->setEditText("Galaxy");
    p->sim_gift_btn->click();
    p->sim_drop_btn->click();
    p->sim_end_btn->click();
    // Every control goes through the window's actions, which check for the engine first.
    EXPECT_EQ(calls, (std::vector<std::string>{"toggle", "flood", "comment:", "gift:Galaxy", "drop", "end"}));
    // Clicks must not reach the window services directly; they are expected in calls alone.
    EXPECT_TRUE(s.called.empty());

    for (auto [live, want] : std::vector<std::pair<Json, QString>>{
             {true, "End sim LIVE (offline)"}, {false, "Go LIVE"}, {nullptr, "Go LIVE"}}) {
        Json snap = quiet_snap();
        // The null case leaves the key out, so a snapshot without "sim_live" must give the same
        // button text as one that says false.
        if (!live.is_null()) snap["sim_live"] = live;
        p->refresh(snap);
        EXPECT_EQ(p->sim_live_btn->text(), want);
    }
}

TEST_F(GameplayPageTest, EmptyGiftsSectionGivesAnEmptyListAndATypedNameIsSent) {
    Json cfg = base_cfg();
    cfg["gifts"] = Json::object();
    s.cfg = std::make_shared<const Json>(cfg);
    auto p = make(true);
    EXPECT_EQ(p->sim_gift->count(), 0);
    // The empty list says why, where the name goes.
    EXPECT_EQ(p->sim_gift->lineEdit()->placeholderText(), "No gift assigned yet");
    // Nothing to send yet: no gift named "" goes out.
    EXPECT_FALSE(p->sim_gift_btn->isEnabled());
    // click() on a disabled button does nothing, so this covers the way from the button to the
    // action as well as its enabled state.
    p->sim_gift_btn->click();
    EXPECT_TRUE(calls.empty());
    p->sim_gift->setEditText("Rose");
    EXPECT_TRUE(p->sim_gift_btn->isEnabled());
    p->sim_gift_btn->click();
    EXPECT_EQ(calls, std::vector<std::string>{"gift:Rose"});
    // Spaces alone count as no name, so the button goes back to disabled.
    p->sim_gift->setEditText("  ");
    EXPECT_FALSE(p->sim_gift_btn->isEnabled());
}

// The gift list follows the gifts section each time it is saved (the engine republishes the
// configuration), also while the mode waits and the snapshot is not ready: a gift assigned by id
// on the Gifts page is offered without a restart. What is chosen or typed stays.
TEST_F(GameplayPageTest, TheGiftListFollowsEachSaveOfTheGiftsSection) {
    auto p = make(true);
    const auto offered = [&] {
        QStringList gifts;
        for (int i = 0; i < p->sim_gift->count(); ++i) gifts << p->sim_gift->itemText(i);
        return gifts;
    };
    ASSERT_EQ(offered(), QStringList({"Rose", "5655"}));
    // "Galaxy" is not among the offered gifts, so it can survive the rebuilding of the list only
    // if the typed text is kept apart from the entries.
    p->sim_gift->setEditText("Galaxy");

    Json cfg = base_cfg();
    cfg["gifts"]["6064"] = Json{{"action", "zombie"}};
    // One gift goes and one comes, so neither appending to the old list nor keeping it would give
    // the expected result.
    cfg["gifts"].erase("Rose");
    s.cfg = std::make_shared<const Json>(cfg);
    Json waiting = Json::parse(R"({"ready": false, "error": null, "waiting": "Start the server once."})");
    p->refresh(waiting);
    EXPECT_EQ(offered(), QStringList({"5655", "6064"}));
    EXPECT_EQ(p->sim_gift->currentText(), "Galaxy");
    p->sim_gift_btn->click();
    EXPECT_EQ(calls, std::vector<std::string>{"gift:Galaxy"});

    // A save that changes nothing in the section changes nothing here.
    p->sim_gift->setCurrentIndex(1);
    // A new pointer to equal content, as after a save of some other section. The choice of index
    // 1, "6064", must survive it.
    s.cfg = std::make_shared<const Json>(cfg);
    p->refresh(quiet_snap());
    EXPECT_EQ(offered(), QStringList({"5655", "6064"}));
    EXPECT_EQ(p->sim_gift->currentText(), "6064");
}

}  // namespace
}  // namespace ostrel::qtui::gameplay
