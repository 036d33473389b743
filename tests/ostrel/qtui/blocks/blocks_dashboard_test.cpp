// Block Destruction's dashboard against fixture snapshots (FakeWindowServices).

#include "ostrel/qtui/blocks/blocks_dashboard.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "change_events.hpp"
#include "fake_window_services.hpp"
#include "kit_test.hpp"
#include "ostrel/qtui/kit/live/vote_race.hpp"
#include "ostrel/qtui/kit/motion/clock.hpp"
#include "temp_root.hpp"

namespace ostrel::qtui::blocks {
namespace {

using testing::FakeWindowServices;

// Drives the Block Destruction dashboard with JSON snapshots and reads its widgets back. Every
// test starts from this healthy baseline (connected, voting, no votes yet, 312 Stone deleted last
// round), changes the fields it is about and passes the result to refresh(). It carries two
// countdowns on purpose: blocks.remaining 60.0 must show as "Deletion in 1:00 s", while
// votes.next_s 4.0 shows as "Next spawn in 4 s" once "blocks" is gone, so the label tells which
// one was used.
Json block_snap() {
    return Json::parse(R"({
      "ready": true, "error": "",
      "tiktok": {"state": "CONNECTED", "username": "streamer", "detail": ""},
      "mc": {"online": true, "player": "Alex", "server_running": true},
      "end_destroyed": false, "paused": false, "block": null, "pool": null,
      "votes": {"open": {}, "next_s": 4.0, "last": null, "stats": {"votes": 0, "comments": 0, "rounds_won": 0}},
      "blocks": {"t": 5.0, "remaining": 60.0, "duration": 60.0, "phase": "voting", "round": 5, "paused": false,
                 "reasons": [], "manual": false, "menu_open": false, "menu_reason": "", "ranking": [],
                 "round_votes": 0, "last": {"key": "stone", "name": "Stone", "found": 312, "round": 4},
                 "deleting": null, "where": {}, "plugin_ok": true, "lucky": [],
                 "stats": {"rounds": 4, "empty": 0, "removed": 1210, "votes": 57}, "ignored_paused": 0,
                 "warn_s": 10.0, "danger_s": 5.0, "auto_menu": true, "test_mode": false, "types": 120}
    })");
}

class BlocksDashboardTest : public testing::KitTest {
protected:
    // The theme and the config are in place before the page is built, because its constructor
    // already receives the services. The two callbacks record a label instead of acting, so a test
    // can tell which button reached which callback.
    void SetUp() override {
        KitTest::SetUp();
        install_theme_once();
        s.cfg = std::make_shared<const Json>(Json::parse(R"({"tiktok": {"username": "streamer"}})"));
        page = std::make_unique<BlocksDashboard>(
            s, pages::DashboardHost{}, [this] { calls.push_back("bd_toggle_pause button"); },
            [this] { calls.push_back("bd_countdown"); });
    }
    void TearDown() override {
        // The widgets go while the base fixture is still set up; after KitTest::TearDown() they
        // would be destroyed too late.
        page.reset();
        KitTest::TearDown();
    }
    std::string foot() const { return page->vote_foot->text().toStdString(); }
    // One label serves both the deletion countdown and the Survival spawn countdown, so its
    // wording shows which refresh wrote it last.
    std::string next() const { return page->next_spawn->text().toStdString(); }

    FakeWindowServices s;
    std::vector<std::string> calls;
    // Declared last, so it is destroyed before the services and the list its callbacks write to,
    // even if TearDown did not run.
    std::unique_ptr<BlocksDashboard> page;
};

TEST_F(BlocksDashboardTest, HeaderVoteCardAndButtons) {
    std::vector<std::string> header;
    // Walks the layout rather than findChildren(), because the order of the buttons in the row is
    // part of the check. A spacer has no widget; qobject_cast turns that null into null, and the
    // item is skipped.
    for (int i = 0; i < page->actions->count(); ++i)
        if (auto* b = qobject_cast<QPushButton*>(page->actions->itemAt(i)->widget()))
            header.push_back(b->text().toStdString());
    EXPECT_EQ(header, (std::vector<std::string>{"Countdown window", "Pause countdown", "Pause interactions",
                                                "Next World"}));
    bool titled = false;
    // A "Mob vote" title left on any label fails, while a single "Block vote" is enough: titled
    // stays true once it is set.
    for (QLabel* l : page->findChildren<QLabel*>()) {
        EXPECT_NE(l->text(), "Mob vote");
        titled = titled || l->text() == "Block vote";
    }
    EXPECT_TRUE(titled);
    // No refresh has run in this test, so this text, the swatch and the tooltips must already be
    // right after construction.
    EXPECT_EQ(
        page->vote_empty->text().toStdString(),
        "No block votes in this round yet. Viewers vote by typing a block name in your LIVE chat (\"stone\", "
        "\"diamond ore\", \"water\"); when the countdown ends, the block with the most votes is deleted from "
        "the area around you.");
    EXPECT_TRUE(page->race->swatch());
    EXPECT_EQ(page->timer_btn->toolTip(),
              "Stops the Block Destruction countdown (no votes, no deletion) until you resume");
    EXPECT_EQ(page->window_btn->toolTip(),
              "The circular countdown as its own window, for Window Capture in TikTok LIVE Studio");
    // click() runs the connected callbacks before it returns, so calls can be compared at once.
    // Clicking in this order also exposes swapped callbacks, which would give the two labels in
    // reverse.
    page->timer_btn->click();
    page->window_btn->click();
    EXPECT_EQ(calls, (std::vector<std::string>{"bd_toggle_pause button", "bd_countdown"}));
}

TEST_F(BlocksDashboardTest, RefreshFollowsTheRound) {
    // Rows that leave out tip expect an empty tooltip; they are checked for it too.
    struct Case {
        const char* change;  // merged into "blocks"
        const char* next;
        const char* timer;
        const char* foot;
        const char* tip = "";  // the footer's tooltip
    };
    // In a merge patch null removes a key: the second row leaves last without key and name, and
    // "stats": null drops the counters, which then read as 0. A running deletion outranks
    // "Paused", the reason "paused" is worded "by you", and a paused countdown with no reasons
    // shows the bare word. Once the ranking has an entry, the footer leaves the last round out.
    const std::vector<Case> cases{
        {"{}", "Deletion in 1:00 s", "Pause countdown",
         "Last round: Stone (312 blocks deleted) \u00b7 Round 5 \u00b7 this session: 57 block votes, 1210 "
         "blocks deleted"},
        {R"({"remaining": 59.0, "last": {"key": null, "name": null, "found": 0}})", "Deletion in 59 s",
         "Pause countdown", "Round 5 \u00b7 this session: 57 block votes, 1210 blocks deleted"},
        {R"({"ranking": [["stone", "Stone", 3]]})", "Deletion in 1:00 s", "Pause countdown",
         "Round 5 \u00b7 this session: 57 block votes, 1210 blocks deleted"},
        {R"({"paused": true, "reasons": ["Minecraft menu open"], "menu_open": true})", "Paused",
         "Pause countdown",
         "Last round: Stone (312 blocks deleted) \u00b7 Round 5 \u00b7 this session: 57 block votes, 1210 "
         "blocks deleted \u00b7 paused: Minecraft menu open"},
        {R"({"paused": true, "reasons": ["paused"], "manual": true, "deleting": {"name": "Stone", "found": 3}})",
         "Deleting\u2026", "Resume countdown",
         "Last round: Stone (312 blocks deleted) \u00b7 Round 5 \u00b7 this session: 57 block votes, 1210 "
         "blocks deleted \u00b7 paused: by you"},
        {R"({"paused": true, "reasons": []})", "Paused", "Pause countdown",
         "Last round: Stone (312 blocks deleted) \u00b7 Round 5 \u00b7 this session: 57 block votes, 1210 "
         "blocks deleted \u00b7 paused"},
        // A round that could not delete shows its failure where the result would be.
        {R"({"last": {"key": "stone", "name": "Stone", "found": 0, "round": 4,
                      "error": "ERR no area: the world is not loaded"}})",
         "Deletion in 1:00 s", "Pause countdown",
         "Last round: Stone won but could not be deleted: ERR no area: the world is not loaded \u00b7 Round "
         "5 "
         "\u00b7 this session: 57 block votes, 1210 blocks deleted",
         "Last round: Stone won but could not be deleted: ERR no area: the world is not loaded"},
        // Without the plugin: the reason alone, the server's reply in the tooltip.
        {R"({"last": {"key": "stone", "name": "Stone", "found": 0, "round": 4,
                      "error": "ERR usage: ttblocks <enable|chunk|materials|delete|job|announce|bhstatus|bhloc>",
                      "reason": "Block Destruction needs the Felnor plugin 1.11 on this server: restart the Minecraft server once"}})",
         "Deletion in 1:00 s", "Pause countdown",
         "Last round: Stone won but could not be deleted: Block Destruction needs the Felnor plugin 1.11 on "
         "this "
         "server: restart the Minecraft server once \u00b7 Round 5 "
         "\u00b7 this session: 57 block votes, 1210 blocks deleted",
         "Last round: Stone won but could not be deleted: Block Destruction needs the Felnor plugin 1.11 on "
         "this "
         "server: restart the Minecraft server once (server: ERR usage: ttblocks "
         "<enable|chunk|materials|delete|job|announce|bhstatus|bhloc>)"},
        // A failed round whose reply was empty still reads as failed.
        {R"({"last": {"key": "stone", "name": "Stone", "found": 0, "round": 4, "error": ""}})",
         "Deletion in 1:00 s", "Pause countdown",
         "Last round: Stone won but could not be deleted: the server gave no answer \u00b7 Round 5 \u00b7 "
         "this session: 57 block votes, 1210 blocks deleted",
         "Last round: Stone won but could not be deleted: the server gave no answer"},
        {R"({"stats": null})", "Deletion in 1:00 s", "Pause countdown",
         "Last round: Stone (312 blocks deleted) \u00b7 Round 5 \u00b7 this session: 0 block votes, 0 blocks "
         "deleted"},
    };
    // One page takes all rows in order, so leftovers show up: the last row expects an empty
    // tooltip right after a row that set one. The snapshot is built anew each time, so patches do
    // not add up.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        Json snap = block_snap();
        snap["blocks"].merge_patch(Json::parse(c.change));
        page->refresh(snap);
        EXPECT_EQ(next(), c.next);
        EXPECT_EQ(page->timer_btn->text().toStdString(), c.timer);
        EXPECT_EQ(foot(), c.foot);
        EXPECT_EQ(page->vote_foot->toolTip().toStdString(), c.tip);
    }
}

TEST_F(BlocksDashboardTest, PausedSentenceOnlyWhileLiveAndNotPausedByTheStreamer) {
    struct Case {
        const char* state;
        bool interactions_paused;
        bool countdown_paused;
        bool sentence;
    };
    // The first row is the only one with the sentence. Each of the others changes one condition:
    // not connected, interactions paused as well, or a countdown that runs.
    for (const Case& c : std::vector<Case>{{"CONNECTED", false, true, true},
                                           {"DISCONNECTED", false, true, false},
                                           {"CONNECTED", true, true, false},
                                           {"CONNECTED", false, false, false}}) {
        Json snap = block_snap();
        snap["tiktok"]["state"] = c.state;
        snap["paused"] = c.interactions_paused;
        snap["blocks"]["paused"] = c.countdown_paused;
        // The sentence is added to a subtitle that the Survival refresh writes first. The second
        // pass with the same snapshot must still count 1, not 2.
        for (int i = 0; i < 2; ++i) {
            page->refresh(snap);
            const QString sub = page->sub()->text();
            EXPECT_EQ(sub.count("The Block Destruction countdown is paused."), c.sentence ? 1 : 0)
                << c.state << " " << sub.toStdString();
        }
    }
    // Without "blocks" only the Survival refresh runs.
    Json survival = block_snap();
    survival.erase("blocks");
    page->refresh(survival);
    EXPECT_EQ(next(), "Next spawn in 4 s");
}

TEST_F(BlocksDashboardTest, TheRaceStaysWhileItsLastRowsFadeOut) {
    // The rows have to fade for real here, so reduced motion is taken out for this scope, and the
    // fake clock lets the test decide how much time passes.
    testing::ScopedEnv motion("VELMORA_REDUCE_MOTION", std::nullopt);
    motion::ScopedFakeClock clock;
    Json snap = block_snap();
    snap["blocks"]["ranking"] = Json::parse(R"([["stone", "Stone", 3], ["dirt", "Dirt and Grass", 1]])");
    page->refresh(snap);
    ASSERT_EQ(page->race->items().size(), 2u);
    EXPECT_EQ(page->race->items()[0].second.n, 3);
    EXPECT_FALSE(page->race->isHidden());
    EXPECT_TRUE(page->vote_empty->isHidden());
    snap["blocks"]["ranking"] = Json::array();
    // The ranking is empty now, but the race still holds its rows. Switching to the empty text at
    // this point would cut the fade short.
    page->refresh(snap);
    EXPECT_FALSE(page->race->isHidden());  // fading
    EXPECT_TRUE(page->vote_empty->isHidden());
    // At most 40 steps of 0.05 s, so 2 s of fake time. The limit ends the loop if the rows never
    // leave, and the assertion after it reports that.
    for (int i = 0; i < 40 && !page->race->items().empty(); ++i) {
        clock.advance(0.05);
        page->race->ambient_tick(clock.now());
    }
    ASSERT_TRUE(page->race->items().empty());
    // The swap to the empty text is expected from a refresh that finds the race without rows, so
    // the same snapshot is passed once more.
    page->refresh(snap);
    EXPECT_TRUE(page->race->isHidden());
    EXPECT_FALSE(page->vote_empty->isHidden());
}

TEST_F(BlocksDashboardTest, ASecondRefreshWithTheSameSnapshotChangesNothing) {
    Json snap = block_snap();
    snap["blocks"]["ranking"] = Json::parse(R"([["stone", "Stone", 3]])");
    snap["blocks"]["paused"] = true;
    snap["blocks"]["reasons"] = Json::parse(R"(["no player online"])");
    // Offline, so the paused sentence (which the Survival refresh rewrites first) stays out.
    snap["tiktok"]["state"] = "DISCONNECTED";
    page->resize(1200, 800);
    page->show();
    page->refresh(snap);
    // Showing the page and the first refresh post further events; several rounds let them run out
    // before the comparison begins.
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    std::vector<QString> texts;
    for (auto* l : page->findChildren<QLabel*>()) texts.push_back(l->text());
    testing::ChangeEvents changes;
    // The race and the feed get no filter, so events sent to these two widgets do not count as
    // changes.
    for (auto* w : page->findChildren<QWidget*>())
        if (w != page->race && w != page->feed()) w->installEventFilter(&changes);
    // Events still queued when the filters went in belong to the first refresh. They are delivered
    // and dropped, so whatever is seen afterwards comes from the second one.
    QApplication::processEvents();
    changes.seen.clear();
    page->refresh(snap);
    QApplication::processEvents();
    EXPECT_TRUE(changes.seen.empty()) << ::testing::PrintToString(changes.seen);
    // The texts are compared besides the events. As whole lists they also differ if the refresh
    // adds, removes or reorders a label.
    std::vector<QString> again;
    for (auto* l : page->findChildren<QLabel*>()) again.push_back(l->text());
    EXPECT_EQ(texts, again);
}

}  // namespace
}  // namespace ostrel::qtui::blocks
