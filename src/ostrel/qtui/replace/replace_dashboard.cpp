#include "ostrel/qtui/replace/replace_dashboard.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "ostrel/config/modes/replace.hpp"
#include "ostrel/qtui/blocks/round_text.hpp"
#include "ostrel/qtui/bridge/window_services.hpp"
#include "ostrel/qtui/kit/base/qs.hpp"
#include "ostrel/qtui/kit/live/countdown_ring.hpp"
#include "ostrel/qtui/kit/live/gift_feed.hpp"
#include "ostrel/qtui/kit/live/vote_race.hpp"
#include "ostrel/qtui/kit/widgets/card.hpp"
#include "ostrel/qtui/kit/widgets/helpers.hpp"
#include "ostrel/qtui/kit/widgets/stat_tile.hpp"
#include "ostrel/qtui/replace/replace_text.hpp"
#include "ostrel/util/json_access.hpp"

namespace ostrel::qtui::replace {

using blocks::fmt_time;
using blocks::plain;
using widgets::Card;
using widgets::label;
using widgets::set_text;
using widgets::StatTile;

const QString ReplaceDashboard::VOTE_EMPTY_TEXT = QStringLiteral(
    "No votes yet. Viewers vote by typing a block name in your LIVE chat (\"water\", \"gold block\", "
    "\"turtle egg\"). Every 5 seconds the block with the most votes replaces the ground around and below "
    "you.");
const QString ReplaceDashboard::ROUNDS_EMPTY_TEXT =
    QStringLiteral("The winning block of each round shows up here.");

namespace {

// Takes `w` out of whichever layout under `lay` holds it (nested rows included).
bool take_out(QLayout* lay, QWidget* w) {
    for (int i = 0; i < lay->count(); ++i) {
        QLayoutItem* item = lay->itemAt(i);
        if (item->widget() == w) {
            delete lay->takeAt(i);
            return true;
        }
        if (item->layout() && take_out(item->layout(), w)) return true;
    }
    return false;
}

}  // namespace

QString cut(const QString& text, int n) {
    const QList<uint> points = text.toUcs4();
    if (points.size() <= n) return text;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), n);
}

ReplaceDashboard::ReplaceDashboard(WindowServices& w, pages::DashboardHost host,
                                   std::function<void()> toggle_pause, std::function<void()> countdown)
    : blocks::BlocksDashboard(w, std::move(host), std::move(toggle_pause), std::move(countdown)) {
    vote_empty->setText(VOTE_EMPTY_TEXT);
    timer_btn->setToolTip(
        "Stops the Chunk Replacement countdown (no votes, no replacement) until you resume");
    paused_sentence = " The Chunk Replacement countdown is paused.";

    // The live card: the ring and its note on the left, the vote race on the right.
    live_card = new Card(28, 0);
    QHBoxLayout* row = widgets::hbox(nullptr, {}, 36);
    QVBoxLayout* left = widgets::vbox(nullptr, {}, 8);
    ring = new CountdownRing(220);
    left->addWidget(ring, 0, Qt::AlignHCenter);
    // The note (the round, or why the countdown is paused: up to 60 characters) wraps within the
    // ring's width on lines kept for it, so the vote race beside it never moves when it changes.
    ring_note = label("", "muted");
    ring_note->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    ring_note->setWordWrap(true);
    ring_note->setFixedWidth(ring->minimumWidth());
    ring_note->setMinimumHeight(3 * ring_note->fontMetrics().lineSpacing());
    left->addWidget(ring_note);
    row->addLayout(left);
    QVBoxLayout* right = widgets::vbox(nullptr, {}, 12);
    for (QWidget* moved : {static_cast<QWidget*>(next_spawn), static_cast<QWidget*>(race),
                           static_cast<QWidget*>(vote_empty), static_cast<QWidget*>(vote_foot)})
        take_out(vote_card->lay, moved);
    QHBoxLayout* head = widgets::hbox(nullptr, {}, 8);
    head->addWidget(label("Chat is voting", "cardTitle"), 1);
    head->addWidget(next_spawn);
    right->addLayout(head);
    right->addWidget(race);
    // The empty round's text keeps the race's room: the card, and Disconnect and everything below
    // it, keep their places between a round with votes and one without.
    vote_empty->setMinimumHeight(race->minimumHeight());
    vote_empty->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    right->addWidget(vote_empty);
    right->addStretch(1);
    right->addWidget(vote_foot);
    row->addLayout(right, 1);
    live_card->lay->addLayout(row);

    vote_card->hide();
    body->insertWidget(body->indexOf(tiles_box), live_card);

    // This mode has no mobs or bosses: its own numbers lead the (hidden) tiles row.
    t_mobs->hide();
    t_boss->hide();
    t_round = new StatTile("Round");
    t_votes = new StatTile("Votes this round");
    t_repl = new StatTile("Replacements");
    tiles->insertWidget(0, t_round, 1);
    tiles->insertWidget(1, t_votes, 1);
    tiles->insertWidget(2, t_repl, 1);

    rounds_card = new Card(24, 12);
    rounds_card->lay->addWidget(label("Recent rounds", "cardTitle"));
    rounds = new GiftFeed(5);
    rounds->set_empty(ROUNDS_EMPTY_TEXT);
    rounds_card->lay->addWidget(rounds);
    rounds_card->lay->addStretch(1);
    main_row->insertWidget(0, rounds_card, 3);
}

void ReplaceDashboard::refresh(const Json& s) {
    blocks::BlocksDashboard::refresh(s);
    const Json& b = json_member(s, "blocks");
    if (!b.is_object() || b.empty()) return;

    const Json& bh_v = json_member(b, "black_hole");
    const Json bh = bh_v.is_object() ? bh_v : Json::object();
    const Json& rank_v = json_member(b, "ranking");
    const Json rank = rank_v.is_array() ? rank_v : Json::array();
    std::string lead;
    if (!rank.empty() && rank[0].is_array() && rank[0].size() > 1) lead = plain(rank[0][1]);

    // The full circle is the configured round, not the summary's.
    double total = 5.0;
    if (const std::shared_ptr<const Json> cfg = w_.config()) {
        const Json rs = ostrel::replace::settings(*cfg);
        if (const Json& round_s = json_member(rs, "round_s"); round_s.is_number())
            total = round_s.get<double>();
    }

    const bool paused = py_truthy(need(b, "paused"));
    if (json_member(bh, "state") == Json("running")) {
        ring->set_state(0.0, total, true, QString(), "black hole");
    } else {
        const Json& rem = json_member(b, "remaining");
        ring->set_state(rem.is_number() ? std::optional<double>(rem.get<double>()) : std::nullopt, total,
                        paused, qs(lead), paused ? "paused" : "to vote");
    }

    set_text(next_spawn, paused ? QStringLiteral("Paused")
                                : qs("Replacement in " + fmt_time(seconds(need(b, "remaining"))) + " s"));

    const Json& st_v = json_member(b, "stats");
    const Json st = st_v.is_object() ? st_v : Json::object();

    std::string why;
    if (paused) {
        const std::string reasons = blocks::pause_reasons(b);
        why = reasons.empty() ? std::string("Paused") : "Paused: " + reasons;
    }
    const std::string round = plain(need(b, "round"));
    set_text(ring_note, why.empty() ? qs("Round " + round) : cut(qs(why), 60));

    set_text(vote_foot, qs(grouped(json_member(st, "votes")) + " block votes and " +
                           grouped(json_member(st, "replaced")) + " replacements this session"));

    // Only the eight ranked blocks: votes behind them are not in the summary.
    long long n_votes = 0;
    for (const Json& r : rank)
        if (r.is_array() && r.size() > 2 && r[2].is_number()) n_votes += r[2].get<long long>();

    t_round->set(qs(round),
                 paused ? QStringLiteral("Paused") : qs(fmt_time(seconds(need(b, "remaining"))) + " s left"),
                 paused ? "warn" : "ok");
    t_votes->set(QString::number(n_votes),
                 lead.empty() ? QStringLiteral("Waiting for chat") : qs("Leading: " + lead),
                 lead.empty() ? "muted" : "ok");
    t_repl->set(qs(grouped(json_member(st, "replaced"))), "This session", "muted");

    // The engine keeps the recent rounds: a round won while another page was shown is there too,
    // and an empty round after it pushes nothing out.
    const Json& recent = json_member(b, "recent");
    std::vector<FeedItem> items;
    if (recent.is_array()) {
        for (const Json& r : recent) {
            if (items.size() >= HISTORY) break;
            if (!r.is_object() || !py_truthy(json_member(r, "key"))) continue;
            const std::string n = plain(json_member(r, "round"));
            const std::string votes = count(json_member(r, "votes"));
            items.push_back(
                {qs("r" + n), qs("Round " + n),
                 qs(plain(need(r, "name")) + " \u00b7 " + grouped(json_member(r, "found")) + " blocks"),
                 qs(votes + " vote" + (votes == "1" ? "" : "s")), "ok"});
        }
    }
    rounds->set_items(items);
}

}  // namespace ostrel::qtui::replace

#include "moc_replace_dashboard.cpp"
