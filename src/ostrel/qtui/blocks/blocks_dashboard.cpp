/*
 * Draws the block vote from a JSON snapshot on top of the dashboard it inherits. The constructor
 * rewords widgets the base has already built and puts two buttons ahead of the header's others.
 * Every refresh lets the base page write first, then overwrites what the `blocks` summary decides:
 * the pause caption, the race or its placeholder, the round texts and, during a paused LIVE, the
 * subtitle. A missing or empty summary leaves the base's output standing, and `refresh_votes`
 * makes the same test so that only one side fills the vote card.
 */
#include "ostrel/qtui/blocks/blocks_dashboard.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ostrel/bridge/snap_view.hpp"
#include "ostrel/qtui/blocks/round_text.hpp"
#include "ostrel/qtui/kit/base/qs.hpp"
#include "ostrel/qtui/kit/live/vote_race.hpp"
#include "ostrel/qtui/kit/widgets/helpers.hpp"
#include "ostrel/util/json_access.hpp"

namespace ostrel::qtui::blocks {

using widgets::set_button_text;
using widgets::set_text;

const QString BlocksDashboard::BLOCK_VOTE_EMPTY_TEXT = QStringLiteral(
    "No block votes in this round yet. Viewers vote by typing a block name in your LIVE chat (\"stone\", "
    "\"diamond ore\", \"water\"); when the countdown ends, the block with the most votes is deleted from the "
    "area around you.");

BlocksDashboard::BlocksDashboard(WindowServices& w, pages::DashboardHost host,
                                 std::function<void()> toggle_pause, std::function<void()> countdown)
    : pages::Dashboard(w, std::move(host)) {
    // The base constructor has run by now, so its labels exist as children. The card title is
    // found by its exact wording, so a different title in the base would stay as it is.
    for (QLabel* l : findChildren<QLabel*>())
        if (l->text() == "Mob vote") l->setText("Block vote");
    vote_empty->setText(BLOCK_VOTE_EMPTY_TEXT);
    race->set_swatch(true);
    timer_btn = widgets::button("Pause countdown");
    widgets::hold_widest(timer_btn, {"Pause countdown", "Resume countdown"});
    timer_btn->setToolTip("Stops the Block Destruction countdown (no votes, no deletion) until you resume");
    // The callback is captured by value because the constructor's parameter is gone by the time of
    // a click. Calling an empty std::function throws, hence the test.
    connect(timer_btn, &QPushButton::clicked, this, [toggle_pause] {
        if (toggle_pause) toggle_pause();
    });
    window_btn = widgets::button("Countdown window");
    window_btn->setToolTip(
        "The circular countdown as its own window, for Window Capture in TikTok LIVE Studio");
    connect(window_btn, &QPushButton::clicked, this, [countdown] {
        if (countdown) countdown();
    });
    actions->insertWidget(0, window_btn);
    actions->insertWidget(1, timer_btn);
    widgets::keep_in_sight(window_btn);
    widgets::keep_in_sight(timer_btn);
}

void BlocksDashboard::refresh_votes(const Json& s, bool live) {
    const Json& b = json_member(s, "blocks");
    if (!b.is_object() || b.empty()) pages::Dashboard::refresh_votes(s, live);
}

void BlocksDashboard::round_texts(const Json& b, bool ranked) {
    // The empty owner makes this a pointer that neither copies nor frees `b`; the view must not
    // outlive the reference it was built from.
    const SnapView v(std::shared_ptr<const Json>(std::shared_ptr<const Json>(), &b));
    const bool paused = v.truthy("paused");
    // A running deletion outranks a pause, so a round that is paused while it deletes still reads
    // as deleting.
    if (v.truthy("deleting"))
        set_text(next_spawn, QString::fromUtf8("Deleting\u2026"));
    else if (paused)
        set_text(next_spawn, "Paused");
    else
        set_text(next_spawn, qs("Deletion in " + fmt_time(v.number("remaining")) + " s"));

    std::string foot;
    std::string tip;
    if (const Json* last = v.find("last");
        !ranked && last && last->is_object() && py_truthy(json_member(*last, "key"))) {
        // A winner that could not be deleted deleted nothing: its failure stands in the result's place,
        // the server's whole reply in the tooltip.
        const std::string failed = failed_round(*last);
        // A last round named Stone with 57 found gives "Last round: Stone (57 blocks deleted)";
        // with votes in the current round this part is left out and the line starts at "Round".
        foot = "Last round: " + (failed.empty() ? plain(json_member(*last, "name")) + " (" +
                                                      plain(json_member(*last, "found")) + " blocks deleted)"
                                                : failed);
        if (!failed.empty()) tip = "Last round: " + failed_round_tip(*last);
    }
    // An empty tip is written too, which clears an earlier failure's tooltip once a later round
    // succeeds or votes come in.
    if (vote_foot->toolTip() != qs(tip)) vote_foot->setToolTip(qs(tip));
    const Json& stats = v.value("stats", Json::object());
    const Json& votes = json_member(stats, "votes");
    const Json& removed = json_member(stats, "removed");
    // The counts are the session's, said before them: under "No block votes in this round yet" a
    // bare "57 block votes" read as this round's.
    std::string line = (foot.empty() ? "" : foot + " \u00b7 ") + "Round " + plain(v.value("round", Json(1))) +
                       " \u00b7 this session: " + (votes.is_null() ? "0" : plain(votes)) + " block votes, " +
                       (removed.is_null() ? "0" : plain(removed)) + " blocks deleted";
    if (paused) {
        const std::string reasons = pause_reasons(b);
        line += " \u00b7 paused" + (reasons.empty() ? std::string() : ": " + reasons);
    }
    set_text(vote_foot, qs(line));
}

void BlocksDashboard::refresh(const Json& s) {
    // Must come first: the subtitle step below puts its sentence in front of the text the base
    // leaves there.
    pages::Dashboard::refresh(s);
    const Json& b = json_member(s, "blocks");
    if (!b.is_object() || b.empty()) return;
    const SnapView v(std::shared_ptr<const Json>(std::shared_ptr<const Json>(), &b));

    set_button_text(timer_btn, v.truthy("manual") ? "Resume countdown" : "Pause countdown");
    const bool live = json_member(json_member(s, "tiktok"), "state") == Json("CONNECTED");
    const bool paused = v.truthy("paused");

    std::vector<RaceEntry> rank;
    // Entries that are not arrays of at least three values are skipped, and a third value that is
    // not a number counts as 0. So ["stone", "Stone", 5] is kept with 5, while ["stone", "Stone"]
    // is dropped.
    if (const Json* r = v.find("ranking"); r && r->is_array())
        for (const Json& t : *r)
            if (t.is_array() && t.size() >= 3)
                rank.push_back({qs(plain(t[0])), qs(plain(t[1])), t[2].is_number() ? t[2].get<int>() : 0});
    race->set_ranking(rank);
    // Rows the race still holds keep it on show after the ranking has emptied. The placeholder
    // gets the opposite value, so the two are never shown together.
    const bool show_race = !rank.empty() || !race->items().empty();
    widgets::set_shown(race, show_race);
    widgets::set_shown(vote_empty, !show_race);

    round_texts(b, !rank.empty());

    // Only for a pause of the countdown alone; when the snapshot's own top-level `paused` is set,
    // the base's subtitle stands. The search for "countdown" keeps the sentence from being put in
    // front twice.
    if (paused && live && !py_truthy(json_member(s, "paused"))) {
        const QString text = sub()->text();
        // The paused countdown leads, as the dashboard's own held sentences do.
        if (!text.contains("countdown")) set_text(sub(), paused_sentence.trimmed() + " " + text);
    }
}

}  // namespace ostrel::qtui::blocks

#include "moc_blocks_dashboard.cpp"
