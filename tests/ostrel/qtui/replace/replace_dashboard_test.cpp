// Chunk Replacement's dashboard against fixture snapshots (FakeWindowServices, motion off).

#include "ostrel/qtui/replace/replace_dashboard.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "change_events.hpp"
#include "fake_window_services.hpp"
#include "kit_test.hpp"
#include "ostrel/qtui/kit/live/countdown_ring.hpp"
#include "ostrel/qtui/kit/live/gift_feed.hpp"
#include "ostrel/qtui/kit/live/vote_race.hpp"
#include "ostrel/qtui/kit/widgets/card.hpp"
#include "ostrel/qtui/kit/widgets/stat_tile.hpp"
#include "sweep.hpp"

namespace ostrel::qtui::replace {
namespace {

using testing::FakeWindowServices;

// A healthy round 12 with nobody voting yet; tests change single keys of it. The summary's
// duration of 5.0 differs from the configured 8 s on purpose of the check in
// RefreshFollowsTheSummary, so keep the two apart.
Json replace_snap() {
    return Json::parse(R"({
      "ready": true, "error": "",
      "tiktok": {"state": "CONNECTED", "username": "streamer", "detail": ""},
      "mc": {"online": true, "player": "Alex", "server_running": true},
      "end_destroyed": false, "paused": false, "block": null, "pool": null,
      "votes": {"open": {}, "next_s": 4.0, "last": null, "stats": {"votes": 0, "comments": 0, "rounds_won": 0}},
      "blocks": {"t": 5.0, "remaining": 3.2, "duration": 5.0, "phase": "voting", "round": 12, "paused": false,
                 "reasons": [], "manual": false, "menu_open": false, "ranking": [], "last": null,
                 "deleting": null, "replacing": null, "where": {}, "plugin_ok": true, "black_hole": null,
                 "stats": {"rounds": 11, "votes": 12800, "replaced": 1204}, "auto_menu": true,
                 "test_mode": false}
    })");
}

// Tests change a copy of replace_snap(), hand it to page->refresh() and read the widgets. Several
// build a new page for each case, because the page keeps state between refreshes.
class ReplaceDashboardTest : public testing::KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        install_theme_once();
        // The round length read by refresh(). The constructor does not use it: before the first
        // refresh the ring's total is 5.0, afterwards it is 8.0.
        s.cfg =
            std::make_shared<const Json>(Json::parse(R"({"mode": "replace", "replace": {"round_s": 8}})"));
        // The host and both callbacks are empty because these tests read the page and click
        // nothing.
        page = std::make_unique<ReplaceDashboard>(
            s, pages::DashboardHost{}, [] {}, [] {});
    }
    void TearDown() override {
        // The page goes before the kit's tear-down, so that no widget outlives the test and none
        // is deleted twice.
        page.reset();
        KitTest::TearDown();
    }
    // Items without a widget, such as a stretch, and widgets of other types are skipped by the
    // cast. A tile is left out only when it was hidden itself; a hidden parent makes no
    // difference.
    static std::vector<std::string> titles(QHBoxLayout* row) {
        std::vector<std::string> out;
        for (int i = 0; i < row->count(); ++i)
            if (auto* t = qobject_cast<widgets::StatTile*>(row->itemAt(i)->widget()); t && !t->isHidden())
                out.push_back(t->title->text().toStdString());
        return out;
    }
    // One string per row, as in "Round 3|Stone · 1,024 blocks|1 vote", in the order the feed holds
    // its entries.
    std::vector<std::string> feed_rows() const {
        std::vector<std::string> out;
        for (const FeedEntry& e : page->rounds->entries())
            out.push_back(e.who.toStdString() + "|" + e.what.toStdString() + "|" + e.status.toStdString());
        return out;
    }

    // Declared before `page` and therefore destroyed after it, since the page is built on these
    // services.
    FakeWindowServices s;
    std::unique_ptr<ReplaceDashboard> page;
};

TEST_F(ReplaceDashboardTest, ConstructionPutsTheRoundUpFront) {
    EXPECT_EQ(page->vote_empty->text(), ReplaceDashboard::VOTE_EMPTY_TEXT);
    EXPECT_EQ(page->timer_btn->toolTip(),
              "Stops the Chunk Replacement countdown (no votes, no replacement) until you resume");
    // The live card directly above the tiles row, which stays hidden.
    const int live = page->body->indexOf(page->live_card);
    // indexOf() gives -1 for a missing card, and the next line would then look for the tiles at
    // index 0. The test has to stop here instead.
    ASSERT_GE(live, 0);
    EXPECT_EQ(page->body->indexOf(page->tiles_box), live + 1);
    // The box is hidden but its tiles are not hidden themselves, which is why titles() still finds
    // all five of them on the next line.
    EXPECT_TRUE(page->tiles_box->isHidden());
    EXPECT_EQ(titles(page->tiles), (std::vector<std::string>{"Round", "Votes this round", "Replacements",
                                                             "Gifts waiting", "Worlds ready"}));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(page->tiles->stretch(i), 1);
    // The vote widgets now live in the live card.
    for (QWidget* w : {static_cast<QWidget*>(page->race), static_cast<QWidget*>(page->vote_empty),
                       static_cast<QWidget*>(page->vote_foot), static_cast<QWidget*>(page->next_spawn)})
        EXPECT_TRUE(page->live_card->isAncestorOf(w));
    // Recent rounds (3), the hidden vote card, the connections (2).
    ASSERT_EQ(page->main_row->count(), 3);
    EXPECT_EQ(page->main_row->itemAt(0)->widget(), page->rounds_card);
    EXPECT_EQ(page->main_row->stretch(0), 3);
    EXPECT_EQ(page->main_row->itemAt(1)->widget(), page->vote_card);
    // The hidden vote card keeps its slot in the row, so the connections sit at index 2 and not at
    // 1.
    EXPECT_TRUE(page->vote_card->isHidden());
    EXPECT_EQ(page->main_row->itemAt(2)->widget(), page->conn_card);
    EXPECT_EQ(page->main_row->stretch(2), 2);
    // Before the first refresh: 0 of a 5 s round "to vote", loading tiles, the feed's empty text.
    EXPECT_EQ(page->ring->state().total, 5.0);
    EXPECT_EQ(page->ring->state().left, 0.0);
    EXPECT_EQ(page->ring->state().caption, "to vote");
    EXPECT_TRUE(page->ring->state().leader.isEmpty());
    EXPECT_EQ(page->ring->width(), 220);
    // These tiles leave the loading state when a refresh brings a "blocks" summary; without one
    // they stay as they are here.
    for (auto* t : {page->t_round, page->t_votes, page->t_repl}) EXPECT_TRUE(t->loading());
    EXPECT_EQ(page->rounds->empty(), "The winning block of each round shows up here.");
    EXPECT_TRUE(page->rounds->entries().empty());
    EXPECT_TRUE(page->ring_note->text().isEmpty());
}

TEST_F(ReplaceDashboardTest, RefreshFollowsTheSummary) {
    // `patch` is laid over the "blocks" of replace_snap(), and the other fields are what the page
    // should then show. The tile strings have the form value|note|tone.
    struct Case {
        const char* name;
        const char* patch;  // merged into "blocks"
        double ring_left;
        bool ring_paused;
        const char* leader;
        const char* caption;
        const char* next;
        const char* note;
        const char* round_tile;  // value|note|tone
        const char* votes_tile;
        const char* foot;
        const char* repl_tile;
    };
    // Times are rounded up, so 3.2 becomes "4 s", and 75 is written "1:15 s". The text follows
    // blocks.remaining and not votes.next_s, which is 4.0 in every case. The votes tile adds up
    // the ranking: 3 and 2 give 5. During a black hole the ring shows 0 and no leader in spite of
    // 4.0 s remaining and a vote for Water, while the tile goes on naming Water. An empty reason
    // list gives a bare "Paused".
    const std::vector<Case> cases{
        {"counting", R"({})", 3.2, false, "", "to vote", "Replacement in 4 s", "Round 12", "12|4 s left|ok",
         "0|Waiting for chat|muted", "12,800 block votes and 1,204 replacements this session",
         "1,204|This session|muted"},
        {"ranking", R"({"ranking": [["water", "Water", 3], ["stone", "Stone", 2]]})", 3.2, false, "Water",
         "to vote", "Replacement in 4 s", "Round 12", "12|4 s left|ok", "5|Leading: Water|ok",
         "12,800 block votes and 1,204 replacements this session", "1,204|This session|muted"},
        {"black hole", R"({"paused": true, "reasons": ["Black Hole"], "remaining": 4.0,
            "ranking": [["water", "Water", 3]], "black_hole": {"state": "running", "removed": 5, "total": 9}})",
         0.0, true, "", "black hole", "Paused", "Paused: Black Hole", "12|Paused|warn", "3|Leading: Water|ok",
         "12,800 block votes and 1,204 replacements this session", "1,204|This session|muted"},
        {"paused", R"({"paused": true, "reasons": [], "remaining": 2.5})", 2.5, true, "", "paused", "Paused",
         "Paused", "12|Paused|warn", "0|Waiting for chat|muted",
         "12,800 block votes and 1,204 replacements this session", "1,204|This session|muted"},
        {"paused by the streamer", R"({"paused": true, "reasons": ["paused"], "manual": true})", 3.2, true,
         "", "paused", "Paused", "Paused: by you", "12|Paused|warn", "0|Waiting for chat|muted",
         "12,800 block votes and 1,204 replacements this session", "1,204|This session|muted"},
        {"long note",
         R"({"paused": true, "reasons": ["TikTok not connected", "Minecraft menu open", "no player online"]})",
         3.2, true, "", "paused", "Paused", "Paused: TikTok not connected, Minecraft menu open, no player",
         "12|Paused|warn", "0|Waiting for chat|muted",
         "12,800 block votes and 1,204 replacements this session", "1,204|This session|muted"},
        {"no stats", R"({"stats": null, "remaining": 75})", 75.0, false, "", "to vote",
         "Replacement in 1:15 s", "Round 12", "12|1:15 s left|ok", "0|Waiting for chat|muted",
         "0 block votes and 0 replacements this session", "0|This session|muted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new page for each case, so nothing shown for the last one, such as a leader or a
        // pause, can carry over.
        page = std::make_unique<ReplaceDashboard>(
            s, pages::DashboardHost{}, [] {}, [] {});
        Json snap = replace_snap();
        // merge_patch replaces arrays as a whole and removes a key whose patch value is null. The
        // "no stats" case therefore tests a summary without "stats", not one holding null.
        snap["blocks"].merge_patch(Json::parse(c.patch));
        page->refresh(snap);
        const RingState& r = page->ring->state();
        EXPECT_EQ(r.left, c.ring_left);
        EXPECT_EQ(r.total, 8.0);  // the configured round, not the summary's duration
        EXPECT_EQ(r.paused, c.ring_paused);
        EXPECT_EQ(r.leader.toStdString(), c.leader);
        EXPECT_EQ(r.caption.toStdString(), c.caption);
        EXPECT_EQ(page->next_spawn->text().toStdString(), c.next);
        EXPECT_EQ(page->ring_note->text().toStdString(), c.note);
        // The long note shows the limit: the reasons are joined and cut after 60 characters, which
        // drops " online" from "no player online".
        EXPECT_LE(page->ring_note->text().size(), 60);
        // The tone is read from the note label's property, so a right text in the wrong colour
        // fails as well.
        auto tile = [](widgets::StatTile* t) {
            return t->value->text().toStdString() + "|" + t->note->text().toStdString() + "|" +
                   t->note->property("tone").toString().toStdString();
        };
        EXPECT_EQ(tile(page->t_round), c.round_tile);
        EXPECT_EQ(tile(page->t_votes), c.votes_tile);
        EXPECT_EQ(tile(page->t_repl), c.repl_tile);
        EXPECT_EQ(page->vote_foot->text().toStdString(), c.foot);
    }
}

TEST_F(ReplaceDashboardTest, ASummaryWithoutItsKeysFailsTheRefreshAndNoneChangesNothing) {
    Json snap = replace_snap();
    snap["blocks"].erase("paused");
    // The type matters: the exceptions of nlohmann's own at() do not derive from
    // std::out_of_range, so a lookup changed to that call would fail here.
    EXPECT_THROW(page->refresh(snap), std::out_of_range);
    snap = replace_snap();
    snap["blocks"].erase("remaining");
    EXPECT_THROW(page->refresh(snap), std::out_of_range);
    snap = replace_snap();
    // This entry lacks "name" and "votes". A missing "found" is accepted and counts as 0 blocks,
    // as the Sand row in the next test shows.
    snap["blocks"]["recent"] = Json::parse(R"([{"key": "stone", "round": 2}])");
    EXPECT_THROW(page->refresh(snap), std::out_of_range);
    // The refreshes above stopped halfway and may have filled part of the page, so the last check
    // starts on a new one.
    page = std::make_unique<ReplaceDashboard>(
        s, pages::DashboardHost{}, [] {}, [] {});
    snap = replace_snap();
    snap.erase("blocks");
    // With no "blocks" at all the refresh succeeds and leaves the round widgets in their first
    // state, unlike a summary that is there but incomplete.
    page->refresh(snap);
    EXPECT_TRUE(page->t_round->loading());
    EXPECT_TRUE(page->ring_note->text().isEmpty());
}

// The rows come from the engine's recent rounds, so an empty round after a win and rounds won
// while another page was shown change nothing of what the list says.
TEST_F(ReplaceDashboardTest, RecentRoundsShowTheEnginesWinnersNewestFirst) {
    Json snap = replace_snap();
    // Given as "last" in every case. The expected rows ignore it, which shows that the list is
    // built from "recent" alone.
    const Json empty_last = Json::parse(R"({"round": 4, "key": null, "name": ""})");
    struct Case {
        const char* name;
        const char* recent;
        std::vector<std::string> rows;
    } cases[] = {
        {"a win, then an empty round",
         R"([{"round": 3, "key": "stone", "name": "Stone", "votes": 1, "found": 1024}])",
         {"Round 3|Stone \u00b7 1,024 blocks|1 vote"}},
        {"rounds won while another page was shown",
         R"([{"round": 9, "key": "ice", "name": "Ice", "votes": 9, "found": 3},
             {"round": 8, "key": "dirt", "name": "Dirt", "votes": 7, "found": 3},
             {"round": 6, "key": "sand", "name": "Sand", "votes": 2},
             {"round": 5, "key": "water", "name": "Water", "votes": 0, "found": 12},
             {"round": 3, "key": "stone", "name": "Stone", "votes": 1, "found": 1024},
             {"round": 2, "key": "mud", "name": "Mud", "votes": 1, "found": 1}])",
         {"Round 9|Ice \u00b7 3 blocks|9 votes", "Round 8|Dirt \u00b7 3 blocks|7 votes",
          "Round 6|Sand \u00b7 0 blocks|2 votes", "Round 5|Water \u00b7 12 blocks|0 votes",
          "Round 3|Stone \u00b7 1,024 blocks|1 vote"}},
        {"an entry without a block adds nothing",
         R"([{"round": 7, "key": null, "name": ""}, {"round": 3, "key": "stone", "name": "Stone", "votes": 2,
             "found": 1}])",
         {"Round 3|Stone \u00b7 1 blocks|2 votes"}},
        {"none yet", "[]", {}},
    };
    // One page serves all cases, so the list also has to shrink: from five rows to one and then to
    // none. The second case sends six rounds and expects the newest five, without Mud.
    for (const Case& c : cases) {
        snap["blocks"]["recent"] = Json::parse(c.recent);
        snap["blocks"]["last"] = empty_last;
        page->refresh(snap);
        EXPECT_EQ(feed_rows(), c.rows) << c.name;
    }
    // Fills the list again after the empty case, to look at fields that feed_rows() leaves out.
    snap["blocks"]["recent"] = Json::parse(cases[0].recent);
    page->refresh(snap);
    ASSERT_EQ(page->rounds->entries().size(), 1u);
    // The key is made from the round number, so the same round keeps its identity from one refresh
    // to the next.
    EXPECT_EQ(page->rounds->entries()[0].key, "r3");
    EXPECT_EQ(page->rounds->entries()[0].tone, "ok");
}

TEST_F(ReplaceDashboardTest, APausedCountdownDuringTheLiveNamesThisMode) {
    Json snap = replace_snap();
    snap["tiktok"]["state"] = "CONNECTED";
    // There are two pause flags. The top-level one stays false and the one in "blocks" is true, so
    // the subtitle has to react to the countdown's own flag.
    snap["paused"] = false;
    snap["blocks"]["paused"] = true;
    page->refresh(snap);
    const std::string sub = page->sub()->text().toStdString();
    EXPECT_NE(sub.find("The Chunk Replacement countdown is paused."), std::string::npos) << sub;
    // The wording must name this mode, so the other mode's name may not appear anywhere in the
    // subtitle.
    EXPECT_EQ(sub.find("Block Destruction"), std::string::npos) << sub;
}

TEST_F(ReplaceDashboardTest, ASecondRefreshWithTheSameSnapshotChangesNothing) {
    Json snap = replace_snap();
    // The snapshot fills as many parts as it can at once: a leader, a pause with a reason, a
    // finished round and a lost TikTok connection. Each is something a repeated refresh could
    // needlessly set again.
    snap["blocks"]["ranking"] = Json::parse(R"([["stone", "Stone", 3]])");
    snap["blocks"]["paused"] = true;
    snap["blocks"]["reasons"] = Json::parse(R"(["no player online"])");
    snap["blocks"]["last"] =
        Json::parse(R"({"round": 3, "key": "stone", "name": "Stone", "votes": 2, "found": 9})");
    snap["blocks"]["recent"] = Json::array({snap["blocks"]["last"]});
    snap["tiktok"]["state"] = "DISCONNECTED";
    page->resize(1400, 900);
    page->show();
    page->refresh(snap);
    // Showing the page posts layout and style events. They are worked off before anything is
    // recorded, so they aren't mistaken for changes by the second refresh.
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    std::vector<QString> texts;
    for (auto* l : page->findChildren<QLabel*>()) texts.push_back(l->text());
    // A copy, because the second refresh may rewrite the feed's own list.
    const std::vector<FeedEntry> rows = page->rounds->entries();
    testing::ChangeEvents changes;
    // Names for the failure message, so a change can be traced to its widget.
    changes.names[page->live_card] = "live";
    changes.names[page->rounds_card] = "rounds";
    changes.names[page->t_round] = "t_round";
    // The race, the feeds and the ring get no event filter. Their labels, if they have any, still
    // count in the text comparison, and the entries of `rounds` are compared at the end.
    for (auto* w : page->findChildren<QWidget*>())
        if (w != page->race && w != page->feed() && w != page->rounds && w != page->ring)
            w->installEventFilter(&changes);
    QApplication::processEvents();
    // Drops what arrived while the filters were being installed, so that `seen` holds just the
    // effects of the next refresh.
    changes.seen.clear();
    page->refresh(snap);
    QApplication::processEvents();
    EXPECT_TRUE(changes.seen.empty()) << ::testing::PrintToString(changes.seen);
    std::vector<QString> again;
    for (auto* l : page->findChildren<QLabel*>()) again.push_back(l->text());
    EXPECT_EQ(texts, again);
    ASSERT_EQ(page->rounds->entries().size(), rows.size());
    EXPECT_EQ(page->rounds->entries()[0].key, rows[0].key);
    // An equal `born` shows that the row was kept. A row made anew would have the same key but
    // could count as a fresh arrival.
    EXPECT_EQ(page->rounds->entries()[0].born, rows[0].born);
}

// A round with votes and one without: the race takes the room the empty text kept for it, so
// Disconnect and every control below the live card stay where they are, at every window width.
TEST_F(ReplaceDashboardTest, ARoundWithOrWithoutVotesMovesNothing) {
    // No votes, one block, three blocks and eight blocks. The empty ranking has to stay first,
    // because its positions are what the others are compared with.
    const char* rankings[] = {
        R"([])",
        R"([["water", "Water", 9]])",
        R"([["water", "Water", 9], ["gold_block", "Gold Block", 6], ["turtle_egg", "Turtle Egg", 2]])",
        R"([["a", "A", 8], ["b", "B", 7], ["c", "C", 6], ["d", "D", 5], ["e", "E", 4], ["f", "F", 3],
            ["g", "G", 2], ["h", "H", 1]])",
    };
    // The Dashboard's width in windows of 1100 (the minimum) to 1920 pixels.
    const int widths[] = {860, 1126, 1360, 1680};
    // Counts the comparisons made, for the check at the end of the test.
    int compared = 0;
    for (const int w : widths) {
        // Positions depend on the width, so each width gets its own starting point.
        std::map<std::string, std::string> empty;
        for (const char* ranking : rankings) {
            SCOPED_TRACE("width " + std::to_string(w) + ", ranking " + ranking);
            page = std::make_unique<ReplaceDashboard>(s, pages::DashboardHost{}, [] {}, [] {});
            page->set_stage(std::string("replace"), true);
            page->resize(w, 1000);
            page->show();
            Json snap = replace_snap();
            snap["blocks"]["ranking"] = Json::parse(ranking);
            page->refresh(snap);
            // Positions are read after the layouts have settled; before that they could still be
            // those of an unfinished layout.
            testing::settle_layouts();
            // Makes sure the two states really differ, with the race shown for votes and hidden
            // without. If both looked the same, equal positions would prove nothing.
            ASSERT_EQ(page->race->isHidden(), snap["blocks"]["ranking"].empty());
            ASSERT_EQ(page->connect_btn->text(), "Disconnect");
            // Each round on a fresh page (the race keeps a round's rows while they fade): the same
            // controls by name.
            std::map<std::string, std::string> now;
            for (const auto& [widget, place] : testing::screen_places(page.get())) {
                const QRect& r = place.rect;
                // Position and size go into one string, so a control that merely grows or shrinks
                // fails too.
                now[place.name] = std::to_string(r.x()) + "," + std::to_string(r.y()) + " " +
                                  std::to_string(r.width()) + "x" + std::to_string(r.height());
            }
            if (empty.empty()) {
                empty = now;
                continue;
            }
            // The whole maps are compared, so a control that appears or goes missing is noticed as
            // well as one that moves.
            EXPECT_EQ(now, empty);
            ++compared;
        }
    }
    // Four widths with three rankings compared at each make 12. If screen_places() returned
    // nothing, `empty` would stay empty, every pass would take the `continue`, and this count
    // would be 0.
    EXPECT_EQ(compared, 12);
}

// The ring's note (the round, or why the countdown is paused, up to 60 characters) changes with
// the state; the vote card beside it stays where it is.
TEST_F(ReplaceDashboardTest, TheRingsNoteMovesNothingBesideIt) {
    // From the shortest note to one that has to be cut: the four reasons of the last entry, joined
    // behind "Paused: ", come to more than 60 characters.
    const std::vector<std::pair<bool, Json>> notes{
        {false, Json::array()},
        {true, Json::array({"paused"})},
        {true, Json::array({"paused", "menu open", "the server is restarting", "no player online"})},
    };
    for (const int w : {860, 1126, 1680}) {
        // Reset for each width; the positions under the unpaused note become the measure for the
        // two paused ones.
        std::string first;
        for (const auto& [paused, reasons] : notes) {
            SCOPED_TRACE("width " + std::to_string(w) + ", reasons " + reasons.dump());
            page = std::make_unique<ReplaceDashboard>(s, pages::DashboardHost{}, [] {}, [] {});
            page->set_stage(std::string("replace"), true);
            page->resize(w, 1000);
            page->show();
            Json snap = replace_snap();
            snap["blocks"]["paused"] = paused;
            snap["blocks"]["reasons"] = reasons;
            page->refresh(snap);
            testing::settle_layouts();
            std::string places;
            for (QWidget* beside : {static_cast<QWidget*>(page->vote_empty), static_cast<QWidget*>(page->vote_foot)}) {
                // mapTo() gives the position within the page. A widget's own pos() is relative to
                // its parent and would miss a move of the card around it.
                const QRect r(beside->mapTo(page.get(), QPoint(0, 0)), beside->size());
                places += std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) +
                          "x" + std::to_string(r.height()) + "; ";
            }
            // The first note is compared with itself, so each width makes two real comparisons.
            if (first.empty()) first = places;
            EXPECT_EQ(places, first);
        }
    }
}

}  // namespace
}  // namespace ostrel::qtui::replace
