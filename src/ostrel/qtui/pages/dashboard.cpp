/*
 * Turns one state snapshot into the dashboard's texts, vote ranking, connection rows and gift
 * feed. The constructor builds the widgets once and wires the buttons to the host's callbacks.
 * refresh() then drives everything: it writes the title and the subtitle, stops there while the
 * app has failed or is not ready, and otherwise passes the snapshot on to the votes and
 * connections parts and asks the host for the gifts. Clicks change nothing on the page themselves;
 * their effect shows with a later refresh.
 */
#include "ostrel/qtui/pages/dashboard.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <tuple>

#include "ostrel/qtui/bridge/window_services.hpp"
#include "ostrel/qtui/kit/base/qs.hpp"
#include "ostrel/qtui/kit/live/gift_feed.hpp"
#include "ostrel/qtui/kit/live/vote_race.hpp"
#include "ostrel/qtui/kit/widgets/card.hpp"
#include "ostrel/qtui/kit/widgets/helpers.hpp"
#include "ostrel/qtui/kit/widgets/stat_tile.hpp"
#include "ostrel/qtui/pages/status_helpers.hpp"
#include "ostrel/server/server_ports.hpp"
#include "ostrel/util/pyvalue.hpp"

namespace ostrel::qtui::pages {

using widgets::label;
using widgets::set_prop;
using widgets::set_text;

// Must end in a full stop: refresh() cuts off the last character to go on with a colon, giving
// "(--no-server): click Start server, or start it yourself."
const QString Dashboard::NO_SERVER_TEXT =
    QStringLiteral("This run starts no Minecraft server by itself (--no-server).");

const QString Dashboard::VOTE_EMPTY_TEXT = QStringLiteral(
    "No votes in this round yet. Viewers vote by typing a mob name in your LIVE chat; the mob with "
    "the most votes spawns next to you.");

namespace {

// A text field that may be null or missing reads as empty.
std::string text_or_empty(const Json& j, const char* key) {
    // find() gives end() when j is not an object, so a null parent reads as empty too, as does a
    // number under the key.
    auto it = j.find(key);
    if (it == j.end() || !it->is_string()) return {};
    return it->get<std::string>();
}

// Missing and null both read as false. Any other value that is not a boolean makes get<bool>()
// throw.
bool flag(const Json& j, const char* key) {
    auto it = j.find(key);
    return it != j.end() && !it->is_null() && it->get<bool>();
}

}  // namespace

long long next_spawn_seconds(double next_s) {
    // Adding 0.49 before rounding makes this nearly a ceiling, without pushing a whole number up:
    // 4.2 becomes 4.69 and gives 5, while 4.0 becomes 4.49 and stays 4.
    const double n = py::round_half_even(next_s + 0.49);
    // Zero and negative times show as 1, so the countdown does not read "0 s" while a spawn is
    // due.
    return std::max(1LL, static_cast<long long>(n));
}

Dashboard::Dashboard(WindowServices& w, DashboardHost host)
    : widgets::Page("Good evening", QString::fromUtf8("Starting\u2026")), w_(w), host_(std::move(host)) {
    // The subtitle carries the engine's start-up error, the TikTok name and the player's name.
    sub()->setTextFormat(Qt::PlainText);
    pause_btn = widgets::button("Pause interactions");
    widgets::hold_widest(pause_btn, {"Pause interactions", "Resume interactions"});
    next_btn = widgets::button("Next World", "primary");
    actions->addWidget(pause_btn);
    actions->addWidget(next_btn);
    widgets::keep_in_sight(pause_btn);

    tiles_box = new QWidget;
    tiles = widgets::hbox(tiles_box, {}, 16);
    t_mobs = new widgets::StatTile("Mobs in world");
    t_boss = new widgets::StatTile("Bosses alive");
    t_gifts = new widgets::StatTile("Gifts waiting");
    t_worlds = new widgets::StatTile("Worlds ready");
    for (auto* t : {t_mobs, t_boss, t_gifts, t_worlds}) tiles->addWidget(t, 1);
    add(tiles_box);
    tiles_box->hide();

    main_row = widgets::hbox(nullptr, {}, 20);
    vote_card = new widgets::Card(24, 16);
    auto* head = widgets::hbox(nullptr, {}, 8);
    head->addWidget(label("Mob vote", "cardTitle"), 1);
    next_spawn = label({}, "muted");
    head->addWidget(next_spawn);
    vote_card->lay->addLayout(head);
    race = new VoteRace(5, false);
    race->hide();
    vote_card->lay->addWidget(race);
    vote_empty = label(VOTE_EMPTY_TEXT, "muted", true);
    vote_card->lay->addWidget(vote_empty);
    vote_foot = label({}, "small", true);
    vote_card->lay->addWidget(vote_foot);
    vote_card->lay->addStretch(1);
    // The stretch factors 3 here and 2 for the connections card share the row's spare width 3 to
    // 2.
    main_row->addWidget(vote_card, 3);

    conn_card = new widgets::Card(24, 12);
    conn_card->lay->addWidget(label("Connections", "cardTitle"));
    // tiktok_row hands back the row, the name field and the button together; the order in std::tie
    // has to match its result.
    std::tie(r_tt, user, connect_btn) = tiktok_row(w_.config().get());
    conn_card->lay->addWidget(r_tt);
    r_mc = new ConnRow("Minecraft server");
    server_btn = widgets::button("Start server", "secondary", "small");
    r_mc->lay->addWidget(server_btn);
    conn_card->lay->addWidget(r_mc);
    r_pool = new ConnRow("World pool");
    conn_card->lay->addWidget(r_pool);
    conn_card->lay->addSpacing(6);
    conn_card->lay->addWidget(label("Latest gifts", "strong"));
    feed_ = new GiftFeed(5);
    feed_->hide();
    conn_card->lay->addWidget(feed_);
    gifts_empty = label("No gifts yet.", "muted", true);
    conn_card->lay->addWidget(gifts_empty);
    conn_card->lay->addStretch(1);
    main_row->addWidget(conn_card, 2);

    add(main_row);
    finish();

    connect(connect_btn, &QPushButton::clicked, this, [this] { on_connect_btn(); });
    // Enter in the name field goes through the same handler as the button. refresh_connections
    // disables the field while a connection exists or is being made.
    connect(user, &QLineEdit::returnPressed, this, [this] { on_connect_btn(); });
    connect(server_btn, &QPushButton::clicked, this, [this] {
        if (host_.on_start_server) host_.on_start_server();
    });
    connect(pause_btn, &QPushButton::clicked, this, [this] {
        if (host_.on_pause) host_.on_pause();
    });
    // The click's checked flag is not passed on: Next World keeps its default world choice.
    connect(next_btn, &QPushButton::clicked, this, [this] {
        if (host_.on_next_world) host_.on_next_world();
    });
}

// Decides from the current snapshot, not from the button's label, which may be one refresh old.
// With no snapshot, no tiktok object or an empty state it counts as disconnected, so the click
// connects. Each other state, one still connecting included, makes the click disconnect. The name
// is passed on as typed.
void Dashboard::on_connect_btn() {
    std::string state = "DISCONNECTED";
    if (auto snap = w_.snapshot(); snap && snap->is_object()) {
        auto it = snap->find("tiktok");
        if (it != snap->end() && it->is_object()) {
            const std::string st = text_or_empty(*it, "state");
            if (!st.empty()) state = st;
        }
    }
    if (state == "DISCONNECTED") {
        if (host_.on_connect) host_.on_connect(user->text().toStdString());
    } else if (host_.on_disconnect) {
        host_.on_disconnect();
    }
}

void Dashboard::refresh(const Json& s) {
    // Set before the early returns below, so the title follows the game even during start-up or
    // after a failed start.
    if (host_.game_title) set_text(h1(), host_.game_title());

    const std::string error = s.is_object() ? text_or_empty(s, "error") : std::string();
    // A start-up error wins over everything else in the snapshot. This return and the next one
    // leave the cards and buttons as the last full refresh set them.
    if (!error.empty()) {
        set_text(sub(), "The app could not start: " + qs(error));
        return;
    }
    if (!s.is_object() || !flag(s, "ready")) {
        // A start-up that waits for the mode's server folder says what the streamer does about it.
        const std::string waiting = s.is_object() ? text_or_empty(s, "waiting") : std::string();
        if (!waiting.empty())
            set_text(sub(), qs(waiting));
        else if (!host_.starts_server)
            set_text(sub(), QString::fromUtf8("Starting the app\u2026 ") + NO_SERVER_TEXT);
        else
            set_text(sub(), QString::fromUtf8("Starting the Minecraft server and the app\u2026"));
        return;
    }

    // From here the snapshot has to be complete: at() throws when tiktok, mc, paused, block, votes
    // or pool is missing. The host's callbacks may be unset, which reads as no reset running.
    const bool resetting = host_.resetting && host_.resetting();
    const std::string reset_status = host_.reset_status ? host_.reset_status() : std::string();

    const Json& tt = s.at("tiktok");
    const std::string state = tt.at("state").get<std::string>();
    const bool live = state == "CONNECTED";
    const Json& mc = s.at("mc");
    const bool online = mc.at("online").get<bool>();
    const std::string player = text_or_empty(mc, "player");
    const ServerView server = server_view(mc);
    const bool paused = s.at("paused").get<bool>();
    const Json& block = s.at("block");
    // block is null when nothing holds spawning, otherwise it is the reason as a string.
    const bool blocked = !block.is_null();

    // The chain below adds exactly one sentence about the server, and the first match wins. A
    // reset hides the server's state, an answering server hides earlier failures, and a recorded
    // start failure shows only when no current state explains more. For example, an offline server
    // with state "none", no at_once text and a start_failure gives "Stopped during start: ...".
    QStringList parts{tiktok_sentence(state, live ? qs(tt.at("username").get<std::string>()) : QString())};
    if (resetting)
        parts << "A new world is being created.";
    else if (online)
        parts << (!player.empty() ? qs(player) + " is in the world."
                                  : QString("Join localhost in Minecraft to start."));
    else if (server.state == "other" || server.state == "refused")
        parts << qs(server.text);
    else if (server.state == "named")
        parts << QString("Your Minecraft server does not answer yet.");
    else if (server.state == "starting")
        parts << QString("The Minecraft server is starting.");
    else if (server.ours())
        // Not this run's start (an earlier run's, one started by hand in the folder, --no-server).
        parts << "The Minecraft server of this folder is running but does not answer yet." +
                     (host_.starts_server ? QString() : " " + NO_SERVER_TEXT);
    else if (!server.at_once.empty())
        parts << qs(server.at_once);
    else if (const std::string failure = text_or_empty(mc, "start_failure"); !failure.empty())
        parts << "Stopped during start: " + first_chars(failure, 120);
    else if (!server.ended.empty())
        parts << qs(ended_sentence(server));
    else if (!server.refused.empty())
        parts << "The Minecraft server did not start: " + qs(server.refused) + ".";
    else
        parts << (host_.starts_server
                      ? QString("The Minecraft server is offline.")
                      : NO_SERVER_TEXT.chopped(1) + ": click Start server, or start it yourself.");
    // The streamer's own server is named as such whatever it answers.
    if (server.state == "named" && !resetting) parts << qs(server_ports::named_sentence(server.text));
    if (flag(s, "end_destroyed")) parts << "A nuke destroyed the End: press Next World for a fresh world.";
    // What the streamer set or is waiting on leads the line: the line has a fixed number of rows, and
    // a long outside text after it (another program's server in a long folder) is what gets cut.
    QStringList held;
    // A pause hides the other two reasons: with paused set, a block and a give_why text, only
    // "Interactions are paused." appears. Without the pause, the block and the waiting gift can
    // both be listed. The block is mentioned only while the LIVE is connected.
    if (paused)
        held << "Interactions are paused.";
    else if (blocked && live)
        held << "Spawning is on hold (" + qs(block.get<std::string>()) + ").";
    // Why the next paid gift is held (a dead player, the server's reason); not while paused.
    if (const auto queue = s.find("queue"); !paused && queue != s.end() && queue->is_object()) {
        if (const std::string why = text_or_empty(*queue, "give_why"); !why.empty())
            held << "The next gift waits: " + qs(why) + ".";
    }
    set_text(sub(), (held + parts).join(QLatin1Char(' ')));

    const QString pause_text = paused ? "Resume interactions" : "Pause interactions";
    if (pause_btn->text() != pause_text) pause_btn->setText(pause_text);
    pause_btn->setEnabled(true);
    // Without a can_next_world callback the button stays disabled.
    next_btn->setEnabled(host_.can_next_world && host_.can_next_world(s));

    refresh_votes(s, live && !blocked);
    refresh_connections(s, state, resetting, reset_status);
    refresh_gifts();
}

// spawning is true only while the LIVE is connected and nothing blocks spawning; otherwise the
// countdown gives way to the hold text.
void Dashboard::refresh_votes(const Json& s, bool spawning) {
    const Json& votes = s.at("votes");
    if (spawning)
        set_text(
            next_spawn,
            "Next spawn in " + QString::number(next_spawn_seconds(votes.at("next_s").get<double>())) + " s");
    else
        set_text(next_spawn, "Spawning on hold");

    // Shows the open round, or the last round's votes while the open one is still empty, so the
    // result stays up until the first new vote. A null or empty last means there was no earlier
    // round, and the ranking is empty. counts points into s and is valid only during this call.
    const Json* counts = &votes.at("open");
    QString prefix;
    const Json& last = votes.at("last");
    if (counts->empty() && last.is_object() && !last.empty()) {
        counts = &last.at("votes");
        prefix = "Last spawn: " + mob_name(last.at("winner").get<std::string>());
    }
    std::vector<std::pair<std::string, long long>> top;
    for (auto it = counts->begin(); it != counts->end(); ++it)
        top.emplace_back(it.key(), it.value().get<long long>());
    // The sort is stable, so mobs with equal votes keep their order from the JSON object and do
    // not swap places when other counts change. With zombie 3, creeper 5, pig 3 in that order, the
    // ranking is creeper, zombie, pig. Cutting to five must come after the sort, or a leader could
    // be lost.
    std::stable_sort(top.begin(), top.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    if (top.size() > 5) top.resize(5);
    std::vector<RaceEntry> ranking;
    ranking.reserve(top.size());
    for (const auto& [id, n] : top) ranking.push_back({qs(id), mob_name(id), static_cast<int>(n)});
    race->set_ranking(ranking);

    // Read after set_ranking: the race may still hold items when the new ranking is empty, and it
    // stays visible until they are gone.
    race->setVisible(!top.empty() || !race->items().empty());
    // isHidden() tells whether the race itself was hidden. isVisible() would also be false
    // whenever the whole page is not on show, and the empty text would then appear beside the
    // race.
    vote_empty->setVisible(race->isHidden());

    const Json& st = votes.at("stats");
    // The prefix is set only when the last round is shown, so with open votes the line starts
    // directly with the session's totals.
    QString foot = prefix.isEmpty() ? QString() : prefix + QString::fromUtf8(" \u00B7 ");
    foot += plural(st.at("votes").get<long long>(), "vote") + " from " +
            plural(st.at("comments").get<long long>(), "comment") + ", " +
            plural(st.at("rounds_won").get<long long>(), "mob") + " spawned this session";
    set_text(vote_foot, foot);
}

void Dashboard::refresh_connections(const Json& s, const std::string& state, bool resetting,
                                    const std::string& reset_status) {
    const Json& tt = s.at("tiktok");
    const bool live = state == "CONNECTED";
    // busy is wider than live: a state between the two, such as connecting, already offers
    // Disconnect and locks the name, but passes no username to the row yet.
    const bool busy = state != "DISCONNECTED";
    // With the simulated LIVE off, Connect can only answer "not LIVE": say where it goes LIVE.
    set_tiktok_row(r_tt, state, sim_live_off_detail(s, true).value_or(qs(text_or_empty(tt, "detail"))),
                   live ? qs(tt.at("username").get<std::string>()) : QString());

    const QString btn_text = busy ? "Disconnect" : "Connect";
    if (connect_btn->text() != btn_text) connect_btn->setText(btn_text);
    set_prop(connect_btn, "kind", busy ? "secondary" : "primary");
    // A reset blocks only a new connection; disconnecting stays possible throughout.
    connect_btn->setEnabled(busy || !resetting);
    user->setEnabled(!busy);

    const Json& mc = s.at("mc");
    const bool online = mc.at("online").get<bool>();
    const ServerView server = server_view(mc);
    const std::string player = text_or_empty(mc, "player");
    // The order matches the subtitle in refresh(), which passes the same reset values in, so the
    // row and the sentence agree: a reset first, then an answering server, then the reasons it is
    // offline.
    if (resetting)
        r_mc->set("warn_fg",
                  QString::fromUtf8("Creating a new world\u2026 ") + first_chars(reset_status, 60));
    else if (online)
        r_mc->set("live", !player.empty()
                              ? QString::fromUtf8("Ready \u00B7 ") + qs(player) + " is playing"
                              : QString::fromUtf8("Ready \u00B7 join localhost in Minecraft 1.21.11"));
    else
        set_server_row(*r_mc, server, text_or_empty(mc, "start_failure"), host_.starts_server);
    // Offered again once nothing holds the folder's ports.
    server_btn->setVisible(!online && server.state == "none" && !resetting);

    const Json& pool = s.at("pool");
    // A missing pool has two meanings, and the named test must come first, or a streamer with an
    // own server would be told to look at world_pool in the config. When a pool object exists, a
    // named server makes no difference here.
    if (pool.is_null() && server.named) {
        // The pool swaps the worlds of the program's own server; the streamer's own keeps its world.
        r_pool->set("muted", "Not used: your own server keeps its world");
    } else if (pool.is_null()) {
        r_pool->set("muted", "Off (world_pool in config.json)");
    } else if (pool.at("switching").get<bool>()) {
        // No step named yet: no colon with nothing after it.
        const std::string step = text_or_empty(pool, "switch_status");
        r_pool->set("warn_fg",
                    (step.empty() ? QString("Switching worlds") : "Switching worlds: " + qs(step)) +
                        QString::fromUtf8("\u2026"));
    } else {
        const std::string err = text_or_empty(pool, "error");
        const long long ready = pool.at("ready").get<long long>();
        const long long generating = pool.at("generating").get<long long>();
        // An error outranks the count in both colour and text: two ready worlds with an error show
        // the warning and not the number. Without an error, the row is "live" from one ready world
        // on and muted at zero.
        const QString color = !err.empty() ? "warn_fg" : ready != 0 ? "live" : "muted";
        QString text;
        if (!err.empty()) {
            // The generator's "taken" and "held" texts whole (the holder, the advice or the hold come
            // last); any other cut
            // text says it is cut, so it never seems to end at a colon or mid-word.
            text = flag(pool, "taken") || flag(pool, "held") ? qs(err) : first_chars(err, 90);
            // Comparing with the full text finds out whether anything was cut: a 120-character
            // error gets the ellipsis, while a 40-character one and the uncut "taken" and "held"
            // texts do not.
            if (text != qs(err)) text += QString::fromUtf8("\u2026");
        } else {
            text = plural(ready, "fresh world") + " ready";
            // A paused generation is reported even when generating is not zero, so the row does
            // not promise another world while the work is held. Without a given reason it says
            // "game busy".
            if (flag(pool, "gen_paused")) {
                const std::string hold = text_or_empty(pool, "hold_reason");
                text += QString::fromUtf8(" \u00B7 generation paused (") +
                        (hold.empty() ? QString("game busy") : qs(hold)) + ")";
            } else if (generating != 0) {
                text += QString::fromUtf8(" \u00B7 generating another");
            }
        }
        r_pool->set(color, text);
    }
}

// The gifts come from the host, not from the snapshot, and the full list is handed to the feed
// each time. An unset callback counts as no gifts. The feed and the "No gifts yet." label swap on
// the same test, so exactly one of them is shown.
void Dashboard::refresh_gifts() {
    const std::vector<GiftEntry> items = host_.latest ? host_.latest() : std::vector<GiftEntry>{};
    std::vector<FeedItem> lines;
    lines.reserve(items.size());
    for (const GiftEntry& e : items) lines.push_back(feed_item(e));
    feed_->set_items(lines);
    feed_->setVisible(!items.empty());
    gifts_empty->setVisible(items.empty());
}

}  // namespace ostrel::qtui::pages
