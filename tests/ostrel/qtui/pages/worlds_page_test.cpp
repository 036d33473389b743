// The worlds page from fixture snapshots: the start state, the current world's detail line, the
// pool rows and their progress, the lower cards and the problems card's look.

#include "ostrel/qtui/pages/worlds_page.hpp"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <nlohmann/json.hpp>

#include "fake_window_services.hpp"
#include "kit_test.hpp"
#include "ostrel/qtui/kit/widgets/card.hpp"
#include "ostrel/qtui/kit/widgets/indicators.hpp"
#include "ostrel/qtui/kit/widgets/pill.hpp"

namespace ostrel::qtui::pages {
namespace {

using testing::FakeWindowServices;

// Ages on the page are this minus a record's created time, so a world created at 1799999980.0 is
// 20 s old.
constexpr double NOW = 1'800'000'000.0;  // the page's wall clock

// A ready snapshot with the pool off; tests add to it.
Json base_snap() {
    // A null pool means the world pool is off. Each call parses a new object, so a test may change
    // what it gets without touching another test's snapshot.
    return Json::parse(R"({"ready": true, "error": null,
      "tiktok": {"state": "DISCONNECTED"}, "mc": {"online": true, "player": "Steve"}, "pool": null})");
}

// A pool summary whose active world is the level name.
Json pool() {
    // The empty gen_times leaves the page without a typical generation time, and the empty worlds
    // map leaves it without pool rows. Tests fill in what they need.
    return Json::parse(R"({"active": "world", "ready": 0, "generating": 0, "switching": false,
      "switch_status": "", "status": "", "error": "", "gen_paused": false, "hold_reason": "",
      "worlds": {}, "last_switch_s": null, "stats": {"switches": 0, "gen_times": []},
      "ready_target": 3, "confirm": true})");
}

// The host's answers come from the fields below, and the three actions append a word to calls, so
// a test drives the page by changing a field and refreshing.
class WorldsPageTest : public testing::KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        install_theme_once();
        WorldsHost host;
        // These lambdas read the fields when called, not when the page is built, so a test can
        // flip resetting or can_next between two refreshes of the same page.
        host.resetting = [this] { return resetting; };
        host.reset_status = [this] { return reset_status; };
        host.can_next_world = [this](const Json&) { return can_next; };
        host.props = [this] { return props; };
        host.wall_now = [] { return NOW; };
        // With UTC the epoch 1791191220 reads Oct 05, 09:07 on every machine; the machine's own
        // zone would make the expected texts depend on where the test runs.
        host.local_time = [](std::int64_t epoch) {  // a fixed zone: UTC
            const std::time_t t = static_cast<std::time_t>(epoch);
            std::tm out{};
            gmtime_r(&t, &out);
            return out;
        };
        host.on_next_world = [this] { calls.push_back("next"); };
        host.on_new_world = [this] { calls.push_back("new"); };
        host.open_backups = [this] { calls.push_back("backups"); };
        page = new WorldsPage(services, std::move(host));  // top level: the fixture deletes it
    }
    void show(const Json& s) { page->refresh(s); }
    // Puts a copy of the pool into a fresh base snapshot, so a test can go on changing its own
    // pool and wrap it again for the next refresh.
    Json with_pool(const Json& p) {
        Json s = base_snap();
        s["pool"] = p;
        return s;
    }
    // Uses isHidden, which tells a row's own hidden state. isVisible would also be false for a row
    // that is merely inside a window not yet shown.
    std::vector<bool> visible_rows() const {
        std::vector<bool> out;
        for (auto* r : page->pool_rows) out.push_back(!r->isHidden());
        return out;
    }

    FakeWindowServices services;
    WorldsPage* page = nullptr;
    bool resetting = false;
    std::string reset_status;
    bool can_next = true;
    // Matches the active name in pool(), so by default the server's level and the pool's active
    // world agree.
    std::map<std::string, std::string> props{{"level-name", "world"}};
    std::vector<std::string> calls;
};

TEST_F(WorldsPageTest, StartStateButtonsAndIgnoredSnapshots) {
    EXPECT_EQ(page->cur_name->text(), QString::fromUtf8("\u2013"));
    for (QLabel* l :
         {page->cur_detail, page->target, page->none_lbl, page->last_lbl, page->none_rule, page->err_lbl})
        EXPECT_TRUE(l->text().isEmpty()) << l->text().toStdString();
    EXPECT_TRUE(page->pool_rows.empty());
    EXPECT_EQ(page->err_pill->text(), "None");
    EXPECT_TRUE(page->next_btn->isEnabled());
    EXPECT_TRUE(page->reset_btn->isEnabled());
    EXPECT_EQ(page->c_err->objectName(), "Card");

    // click() runs the connected slot before it returns and does nothing on a disabled button, so
    // calls holds the words in click order and also proves that the three buttons were enabled.
    page->backups_btn->click();
    page->next_btn->click();
    page->reset_btn->click();
    EXPECT_EQ(calls, (std::vector<std::string>{"backups", "next", "new"}));

    // Not ready, or an error: nothing changes, the buttons included.
    can_next = false;
    // The first snapshot fails on ready alone and the second on error alone. can_next is already
    // false, so a refresh that got past either check would disable the Next World button and be
    // noticed below.
    show(Json::parse(R"({"t": 1.0, "simulate": false, "error": null, "ready": false})"));
    show(Json::parse(R"({"t": 1.0, "simulate": false, "error": "ConfigError: bad", "ready": true})"));
    EXPECT_EQ(page->cur_name->text(), QString::fromUtf8("\u2013"));
    EXPECT_TRUE(page->cur_detail->text().isEmpty());
    EXPECT_TRUE(page->next_btn->isEnabled());
    // Ready and without an error, so this one goes through and the false can_next reaches the
    // button.
    show(base_snap());
    EXPECT_FALSE(page->next_btn->isEnabled());
    const QString detail = page->cur_detail->text();
    // An unready snapshot after a good one keeps the last text instead of clearing it.
    show(Json::parse(R"({"ready": false})"));
    EXPECT_EQ(page->cur_detail->text(), detail);
}

TEST_F(WorldsPageTest, PoolOffWithAPlayer) {
    props = {};  // no level-name: "world"
    show(base_snap());
    EXPECT_EQ(page->cur_name->text(), "world");
    EXPECT_EQ(page->cur_detail->text(), "Steve is playing here.");
    // Without a pool record there is no seed to draw from, so the thumbnail takes its seed from a
    // hash of the name.
    EXPECT_EQ(page->thumb->seed(), name_seed("world"));
    EXPECT_EQ(visible_rows(), std::vector<bool>{});
    EXPECT_FALSE(page->none_lbl->isHidden());
    EXPECT_EQ(page->none_lbl->text(),
              "The world pool is off (world_pool in config.json), so Next World is not available.");
    // With the pool off the two lower cards hold a dash and the target stays empty, while the
    // problems card still reads as normal: a pool that is off is not an error.
    EXPECT_EQ(page->last_lbl->text(), QString::fromUtf8("\u2013"));
    EXPECT_EQ(page->none_rule->text(), QString::fromUtf8("\u2013"));
    EXPECT_TRUE(page->target->text().isEmpty());
    EXPECT_EQ(page->err_pill->text(), "None");
    EXPECT_EQ(page->err_lbl->text(), "The world pool and the generator are running normally.");
}

TEST_F(WorldsPageTest, DetailLineOfTheCurrentWorld) {
    struct Case {
        const char* what;
        Json mc;
        std::string active;
        Json record;  // null: none
        std::string detail;
    };
    // The created time has a fraction; the host's local_time takes whole seconds, and 1791191220
    // gives the 09:07 expected below.
    const Json made = Json::parse(R"({"status": "active", "seed": -42, "created": 1791191220.7})");
    const Case cases[] = {
        {"original world, nobody on", Json::parse(R"({"online": true, "player": null})"), "world", nullptr,
         "Nobody is online right now. Your original world (never deleted by Next World)."},
        {"offline server", Json::parse(R"({"online": false, "player": ""})"), "world", nullptr,
         "Your original world (never deleted by Next World)."},
        {"pool world in use", Json::parse(R"({"online": true, "player": "Anna"})"),
         "ttw_20261005_090700_a1b2", made,
         "Anna is playing here. Seed -42. Made Oct 05, 09:07. Folder: ttw_20261005_090700_a1b2"},
        {"seed 0, no time", Json::parse(R"({"online": false})"), "ttw_20261005_090700_a1b2",
         Json::parse(R"({"seed": 0, "created": 0})"), "Seed 0. Folder: ttw_20261005_090700_a1b2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Json p = pool();
        p["active"] = c.active;
        // The record is added just for the cases that have one. The cases without it expect the
        // sentence about the original world in place of seed, time and folder.
        if (!c.record.is_null()) p["worlds"][c.active] = c.record;
        Json s = with_pool(p);
        s["mc"] = c.mc;
        show(s);
        EXPECT_EQ(page->cur_detail->text().toStdString(), c.detail);
        // Seed 0 counts as no seed for the picture though the text still says "Seed 0.". The third
        // case draws from -42, the fourth from the hash of its folder name, and the first two from
        // the hash of "world".
        const auto seed = c.record.is_null() ? 0 : c.record["seed"].get<std::int64_t>();
        EXPECT_EQ(page->thumb->seed(), seed != 0 ? seed : name_seed(c.active));
    }
    // The page still shows the last case. The heading comes from the folder name, where
    // 20261005_090700 becomes "Oct 5, 9:07" without leading zeros, unlike the "Oct 05, 09:07" of
    // the detail line.
    EXPECT_EQ(page->cur_name->text(), QString::fromUtf8("Fresh world \u00B7 Oct 5, 9:07"));

    // A New World replaces every piece with its progress, cut to 80 characters.
    resetting = true;
    reset_status = std::string(79, 'x') + "\u00e9\u00e9tail";
    show(with_pool(pool()));
    EXPECT_EQ(page->cur_detail->text(), QString::fromUtf8("Creating a brand-new world: ") + QString(79, 'x') +
                                            QString::fromUtf8("\u00e9"));
    EXPECT_FALSE(page->reset_btn->isEnabled());
    resetting = false;
    Json s = with_pool(pool());
    // Even with no reset running, a TikTok connection in progress keeps the New World button off;
    // it comes back once the state is DISCONNECTED.
    s["tiktok"]["state"] = "CONNECTING";
    show(s);
    EXPECT_FALSE(page->reset_btn->isEnabled());
    s["tiktok"]["state"] = "DISCONNECTED";
    show(s);
    EXPECT_TRUE(page->reset_btn->isEnabled());
}

TEST_F(WorldsPageTest, PoolRowsInCreationOrderWithProgress) {
    Json p = pool();
    // Six worlds give five rows, because the retired one gets none. The keys are deliberately not
    // in time order: the rows follow created, with a missing time first, then 500, 700, 1000 and
    // 1799999980.
    p["worlds"] = Json::parse(R"({
      "ttw_20261020_113810_a503": {"status": "ready", "seed": 7, "created": 1000.0, "gen_s": 12.5},
      "ttw_20261020_110000_b111": {"status": "ready", "seed": 0, "created": 500.0},
      "ttw_20261020_120000_c222": {"status": "generating", "seed": 9, "created": 1799999980.0},
      "ttw_20261020_090000_dddd": {"status": "generating", "seed": 3},
      "ttw_20261019_080000_eeee": {"status": "ready", "seed": 5, "created": 700.0, "gen_s": 0},
      "ttw_20261018_080000_ffff": {"status": "retired", "seed": 6, "created": 10.0}
    })");
    // The typical time from 30 and 50 is 40 s, which the "usually about" texts and the bar's
    // fraction below rest on.
    p["stats"]["gen_times"] = Json::array({30.0, 50.0});
    show(with_pool(p));
    ASSERT_EQ(page->pool_rows.size(), 5u);
    EXPECT_EQ(visible_rows(), std::vector<bool>(5, true));
    EXPECT_TRUE(page->none_lbl->isHidden());
    struct Want {
        const char* name;
        std::int64_t seed;
        double bar;
        const char* sub;
        const char* pill;
    };
    // The world aged 20 s of a usual 40 s has its bar at 0.5. A gen_s of 12.5 shows as 12 s, while
    // a gen_s of 0 reads "Ready to play" just like a missing one. A row with seed 0 draws its
    // picture from seed 1, not from the name's hash as the current world does.
    const Want want[] = {
        // No creation time: first, age 0.
        {"Fresh world \u00B7 Oct 20, 9:00", 3, 0.0, "Generating \u00B7 0 s so far (usually about 40 s)",
         "Generating"},
        {"Fresh world \u00B7 Oct 20, 11:00", 1, 1.0, "Ready to play", "Ready"},
        {"Fresh world \u00B7 Oct 19, 8:00", 5, 1.0, "Ready to play", "Ready"},
        {"Fresh world \u00B7 Oct 20, 11:38", 7, 1.0, "Generated in 12 s", "Ready"},
        {"Fresh world \u00B7 Oct 20, 12:00", 9, 0.5, "Generating \u00B7 20 s so far (usually about 40 s)",
         "Generating"},
    };
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        PoolRow* r = page->pool_rows[i];
        EXPECT_EQ(r->name->text().toStdString(), want[i].name);
        EXPECT_EQ(r->thumb->seed(), want[i].seed);
        EXPECT_DOUBLE_EQ(r->bar->value(), want[i].bar);
        EXPECT_EQ(r->sub->text().toStdString(), want[i].sub);
        EXPECT_EQ(r->pill->text().toStdString(), want[i].pill);
        // The pill's look hangs on this dynamic property, so it has to change together with the
        // text.
        EXPECT_EQ(r->pill->property("pill").toString(), std::string(want[i].pill) == "Ready" ? "ok" : "warn");
    }
    // Row 1 is ready and row 4 is generating, and the bar's colour tells the two apart.
    EXPECT_EQ(page->pool_rows[1]->bar->color(), "#10B981");
    EXPECT_EQ(page->pool_rows[4]->bar->color(), "#4F46E5");
    EXPECT_EQ(
        page->none_rule->text().toStdString(),
        "Next World waits until a fresh world is finished; it never sends you into a half-made world. A "
        "replacement is always generated in the background (about 40 s here).");

    // Older than usual: the bar stops at 0.95. Without a typical time: an empty bar, no "usually".
    p["worlds"]["ttw_20261020_120000_c222"]["created"] = NOW - 60.0;
    // The age of 60 s over a usual 40 s would be 1.5; the limit of 0.95 keeps a world that is
    // still generating from looking finished.
    show(with_pool(p));
    EXPECT_DOUBLE_EQ(page->pool_rows[4]->bar->value(), 0.95);
    // With no past times there is nothing to divide the age by, so the bar stays empty, the row
    // tells just the age, and the rule below loses its "(about 40 s here)".
    p["stats"]["gen_times"] = Json::array();
    show(with_pool(p));
    EXPECT_DOUBLE_EQ(page->pool_rows[4]->bar->value(), 0.0);
    EXPECT_EQ(page->pool_rows[4]->sub->text().toStdString(), "Generating \u00B7 60 s so far");
    EXPECT_TRUE(page->none_rule->text().endsWith("in the background."));

    // Two listed later: the rest are hidden and kept.
    Json two = pool();
    two["worlds"] =
        Json::parse(R"({"a": {"status": "ready", "created": 1.0}, "b": {"status": "generating"}})");
    show(with_pool(two));
    EXPECT_EQ(page->pool_rows.size(), 5u);
    EXPECT_EQ(visible_rows(), (std::vector<bool>{true, true, false, false, false}));
    // World b has no created time, so it comes before a despite its key. Its name does not have
    // the dated folder form and is shown as it is.
    EXPECT_EQ(page->pool_rows[0]->name->text(), "b");
}

TEST_F(WorldsPageTest, LowerCardsAndTarget) {
    struct Case {
        Json change;  // merged into the pool
        const char* last;
        const char* target;
        const char* none;
    };
    const char* yet = "No fresh worlds yet. The first one is being prepared in the background.";
    // 3.25 s shows as 3.2, a missing switches count reads as 0, and "switch" is singular just for
    // 1. A running switch hides the last one's time. An error with nothing generating drops the
    // promise of a first world; with generating at 1 the promise stays.
    const Case cases[] = {
        {Json::parse(R"({"last_switch_s": 3.25, "stats": {"switches": 1, "gen_times": []}})"),
         "Took 3.2 s \u00B7 1 switch since the app started.", "Keeps 3 ready", yet},
        {Json::parse(R"({"last_switch_s": 8, "stats": {"switches": 2, "gen_times": []}})"),
         "Took 8.0 s \u00B7 2 switches since the app started.", "Keeps 3 ready", yet},
        {Json::parse(R"({"last_switch_s": 1.0, "stats": {"gen_times": []}})"),
         "Took 1.0 s \u00B7 0 switches since the app started.", "Keeps 3 ready", yet},
        {Json::object(), "No switch since the app started.", "Keeps 3 ready", yet},
        {Json::parse(R"({"switching": true, "switch_status": "Moving the player", "last_switch_s": 2.0})"),
         "Switching now: Moving the player\u2026", "Keeps 3 ready", yet},
        {Json::parse(R"({"gen_paused": true, "hold_reason": null})"), "No switch since the app started.",
         "Paused during heavy moments", yet},
        {Json::parse(R"({"gen_paused": true, "hold_reason": "nuke"})"), "No switch since the app started.",
         "Paused during nuke", yet},
        {Json::parse(R"({"error": "Generator crashed", "generating": 0})"),
         "No switch since the app started.", "Keeps 3 ready", "No fresh worlds."},
        {Json::parse(R"({"error": "Generator crashed", "generating": 1})"),
         "No switch since the app started.", "Keeps 3 ready", yet},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change.dump());
        Json p = pool();
        // update replaces whole top-level keys, so a case that changes stats must bring gen_times
        // along. It also stores a null as a value, which is how hold_reason reaches the page as
        // null.
        p.update(c.change);
        show(with_pool(p));
        EXPECT_EQ(page->last_lbl->text().toStdString(), c.last);
        EXPECT_EQ(page->target->text().toStdString(), c.target);
        EXPECT_EQ(page->none_lbl->text().toStdString(), c.none);
        EXPECT_FALSE(page->none_lbl->isHidden());
    }
}

TEST_F(WorldsPageTest, ProblemsCardSwapsItsLookOnlyOnAChange) {
    Json p = pool();
    show(with_pool(p));
    // The card starts in its normal look, so a first refresh without an error has nothing to
    // restyle.
    EXPECT_EQ(page->err_restyles(), 0);
    p["error"] = "The generator stopped: out of disk space";
    show(with_pool(p));
    // The same error a second time must not restyle the card again: five refreshes in this test
    // end with a count of 2, one for each real change.
    show(with_pool(p));
    EXPECT_EQ(page->c_err->objectName(), "WarnCard");
    EXPECT_EQ(page->err_pill->text(), "Needs attention");
    EXPECT_EQ(page->err_pill->property("pill").toString(), "warn");
    EXPECT_EQ(page->err_lbl->text(), "The generator stopped: out of disk space");
    EXPECT_EQ(page->err_restyles(), 1);
    // A null error counts as no error, just like the empty string in pool().
    p["error"] = nullptr;
    show(with_pool(p));
    show(with_pool(p));
    EXPECT_EQ(page->c_err->objectName(), "Card");
    EXPECT_EQ(page->err_pill->text(), "None");
    EXPECT_EQ(page->err_pill->property("pill").toString(), "ok");
    EXPECT_EQ(page->err_lbl->text(), "The world pool and the generator are running normally.");
    EXPECT_EQ(page->err_restyles(), 2);
}

TEST(WorldsHelpers, NameSeedAndMadeText) {
    // SHA-256's first eight bytes, big-endian, low 60 bits.
    EXPECT_EQ(name_seed("world"), 607603741173070671LL);
    EXPECT_EQ(name_seed("ttw_20261020_113810_a503"), 453348256252980211LL);
    // The range has to hold for a name of any length and for letters of several bytes: never
    // negative, and below 2 to the power of 60.
    for (const char* n : {"", "a", "\u00e9t\u00e9"}) {
        EXPECT_GE(name_seed(n), 0);
        EXPECT_LT(name_seed(n), std::int64_t(1) << 60);
    }
    // tm_mon counts from 0, so 0 is January. The year stays unset because the text does not show
    // it.
    std::tm t{};
    t.tm_mon = 0;
    t.tm_mday = 5;
    t.tm_hour = 9;
    t.tm_min = 7;
    EXPECT_EQ(made_text(t), "Jan 05, 09:07");
}

}  // namespace
}  // namespace ostrel::qtui::pages
