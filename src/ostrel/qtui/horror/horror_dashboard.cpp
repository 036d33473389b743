/*
 * Builds the whole page once in the constructor, then maps each snapshot onto the existing widgets
 * in refresh(). Control flows the other way through host_: clicks and Return call its functions,
 * and their effect comes back with a later snapshot, except for the launch answer, which
 * on_launch() writes itself. refresh() works from top to bottom and can stop early, so whatever it
 * has not reached keeps what the previous call wrote. The phase helpers decide which sentence,
 * tile note and tone a game state gets.
 */
#include "ostrel/qtui/horror/horror_dashboard.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <tuple>

#include "ostrel/bridge/snap_view.hpp"
#include "ostrel/config/modes/horror.hpp"
#include "ostrel/qtui/bridge/window_services.hpp"
#include "ostrel/qtui/horror/horror_pages.hpp"
#include "ostrel/qtui/kit/base/guard.hpp"
#include "ostrel/qtui/kit/controls/help.hpp"
#include "ostrel/qtui/kit/widgets/card.hpp"
#include "ostrel/qtui/kit/widgets/helpers.hpp"
#include "ostrel/qtui/kit/widgets/pill.hpp"
#include "ostrel/qtui/kit/widgets/side_row.hpp"
#include "ostrel/qtui/kit/widgets/stat_tile.hpp"
#include "ostrel/qtui/pages/status_helpers.hpp"
#include "ostrel/qtui/stream/reset_hold.hpp"
#include "ostrel/util/json_access.hpp"

namespace ostrel::qtui::horror {

using widgets::label;
using widgets::set_button_text;
using widgets::set_enabled;
using widgets::set_prop;
using widgets::set_text;

namespace {

QString num(long long n) { return QString::number(n); }

const QString DOT = QString::fromUtf8(" \u00B7 ");
const int LEVELS = ostrel::horror::LEVELS;

bool is_in(std::string_view phase, std::initializer_list<std::string_view> set) {
    return std::find(set.begin(), set.end(), phase) != set.end();
}
// Where the level sentence shows, where the Level tile shows a penalty, where gifts are delivered.
bool play_phase(std::string_view p) { return is_in(p, {"playing", "dying", "transition"}); }
// Adds "paused" to the play phases so that a penalty stays on the Level tile while the game itself
// is paused.
bool penalty_phase(std::string_view p) { return is_in(p, {"playing", "dying", "transition", "paused"}); }
// Differs from the penalty set in both directions: "victory" still counts as delivering, while the
// game's own "paused" makes the gifts wait.
bool delivery_phase(std::string_view p) { return is_in(p, {"playing", "dying", "transition", "victory"}); }

// The value at `key` of an object, null when absent.
const Json* member(const Json& o, const char* key) {
    if (!o.is_object()) return nullptr;
    auto it = o.find(key);
    return it == o.end() ? nullptr : &*it;
}
bool truthy_at(const Json& o, const char* key) {
    const Json* v = member(o, key);
    return v && py_truthy(*v);
}
// A whole number (the integer part of a real one); `fallback` when absent, null or not a number.
long long int_at(const Json& o, const char* key, long long fallback = 0) {
    const Json* v = member(o, key);
    if (!v || !v->is_number()) return fallback;
    if (v->is_number_integer()) return v->get<long long>();
    // The cast drops the fraction towards zero: 2.9 gives 2 and -2.9 gives -2.
    return static_cast<long long>(v->get<double>());
}
// A text; "" when absent or not a text.
std::string text_at(const Json& o, const char* key) {
    const Json* v = member(o, key);
    return v && v->is_string() ? v->get<std::string>() : std::string();
}
// A value the engine always sends once started.
const Json& required(const SnapView& s, std::string_view path) {
    const Json* v = s.find(path);
    // The exception leaves refresh() at this point, so a missing value is reported instead of
    // being shown as a plausible zero.
    if (!v) throw std::runtime_error("the snapshot has no " + std::string(path));
    return *v;
}

}  // namespace

long long reset_seconds_shown(double remaining) {
    // Adding 0.999 before truncating rounds up but forgives the last thousandth. With 0.5 s left,
    // 1.499 gives 1, so the display does not reach 0 while a noticeable part of a second remains.
    return std::max(0LL, static_cast<long long>(std::trunc(remaining + 0.999)));
}

// Creates every widget first and connects the signals last, since the connections use the buttons
// and fields directly. The page is the context object of each connection, so Qt drops them when
// the page is destroyed and the lambdas cannot run on a dead this.
HorrorDashboard::HorrorDashboard(WindowServices& w, HorrorDashboardHost host)
    : widgets::Page("Good evening", QString::fromUtf8("Starting\u2026")), w_(w), host_(std::move(host)) {
    // The subtitle carries the start-up error and the TikTok name.
    sub()->setTextFormat(Qt::PlainText);
    pause_btn = widgets::button("Pause gifts");
    // Lists both captions that refresh() gives this button. A new wording there has to be added
    // here too.
    widgets::hold_widest(pause_btn, {"Pause gifts", "Resume gifts"});
    newrun_btn = widgets::button("Start New Run", "primary");
    actions->addWidget(pause_btn);
    actions->addWidget(newrun_btn);

    tiles_box = new QWidget;
    QHBoxLayout* tiles = widgets::hbox(tiles_box, {}, 16);
    t_level = new widgets::StatTile("Level");
    t_reset = new widgets::StatTile("SAVE ME countdown");
    t_gifts = new widgets::StatTile("Gifts waiting");
    t_game = new widgets::StatTile("Game");
    for (widgets::StatTile* t : {t_level, t_reset, t_gifts, t_game}) {
        t->note->setTextFormat(Qt::PlainText);  // the level's name comes from the game
        tiles->addWidget(t, 1);
    }
    add(tiles_box);
    // The tiles stay hidden, yet refresh() writes to them on each full pass, so they must exist.
    tiles_box->hide();

    auto* main_row = new widgets::SideRow(20);
    QVBoxLayout* left = widgets::vbox(nullptr, {}, 20);

    auto* game = new widgets::Card(24, 12);
    // Created without a parent: the card's layout takes ownership in addLayout() below. The other
    // rows of this card work the same way.
    QHBoxLayout* head = widgets::hbox(nullptr, {}, 8);
    head->addWidget(label(qs(ostrel::horror::GAME_NAME), "cardTitle"), 1);
    game_pill = new widgets::Pill("Not running", "muted");
    game_pill->setTextFormat(Qt::PlainText);  // a phase the table lacks is the game's word
    head->addWidget(game_pill);
    game->lay->addLayout(head);
    game->lay->addWidget(
        label(QStringLiteral("A first-person horror parkour game: one %1-level course of platforms "
                             "above dark water. Something in the water hears every splash. Your "
                             "viewers send UP / DOWN, a crow PUNCH, RESET and SAVE RESET gifts; "
                             "Velmora passes them to the game.")
                  .arg(LEVELS),
              "muted14", true));
    QHBoxLayout* launch_row = widgets::hbox(nullptr, {}, 10);
    launch_btn = widgets::button("Launch game", "primary", "big");
    launch_row->addWidget(launch_btn);
    launch_msg = label({}, "strong", true);
    launch_msg->setTextFormat(Qt::PlainText);
    launch_row->addWidget(launch_msg, 1);
    game->lay->addLayout(launch_row);
    how = label(
        "Click <b>Launch game</b>, then <b>Play</b> or <b>New Run</b> in the game. Gifts wait while the "
        "game is in its menu and are delivered as soon as you play.",
        "muted14", true);
    // The bold words need rich text. The string is fixed here, so no text from the game or a
    // viewer is read as markup.
    how->setTextFormat(Qt::RichText);
    game->lay->addWidget(how);
    QHBoxLayout* level_row = widgets::hbox(nullptr, {}, 10);
    level_row->addWidget(label("Go to level", "name"));
    goto_field = new QLineEdit;
    goto_field->setFixedWidth(90);
    // The range is only a hint. No validator is set, so letters, an empty field or a number
    // outside the range all reach hz_goto.
    goto_field->setPlaceholderText("1-" + num(LEVELS));
    level_row->addWidget(goto_field);
    goto_btn = widgets::button("Go", "secondary", "small");
    level_row->addWidget(goto_btn);
    // Its text never moves the Cancel button: the line takes the room left of it.
    reset_line = label({}, "note");
    reset_line->setTextFormat(Qt::PlainText);  // the viewer's name
    level_row->addWidget(reset_line, 1, Qt::AlignRight);
    cancel_reset_btn = widgets::button("Cancel reset", "secondary", "small");
    level_row->addWidget(cancel_reset_btn);
    game->lay->addLayout(level_row);
    QHBoxLayout* window_row = widgets::hbox(nullptr, {}, 10);
    save_win_btn = widgets::button("SAVE ME window", "secondary", "small");
    save_win_btn->setToolTip(
        "The \"Velmora SAVE ME\" window (the same one as in Parkour): add it with Window Capture in TikTok "
        "LIVE "
        "Studio");
    window_row->addWidget(save_win_btn);
    widgets::keep_in_sight(pause_btn);
    widgets::keep_in_sight(save_win_btn);
    window_row->addWidget(
        label("The level counter and UP / DOWN are in the game itself (top right).", "small"), 1);
    game->lay->addLayout(window_row);
    urls = pages::browser_source_label();
    game->lay->addWidget(urls);
    exe_line = label({}, "small", true);
    exe_line->setTextFormat(Qt::PlainText);
    // Lets the user select and copy the program path.
    exe_line->setTextInteractionFlags(Qt::TextSelectableByMouse);
    game->lay->addWidget(exe_line);
    left->addWidget(game);
    left->addStretch(1);
    main_row->add(left, 3);

    auto* conn = new widgets::Card(24, 12);
    conn->lay->addWidget(label("Connections", "cardTitle"));
    // One helper makes the row, the name field and the button. All three are used again by the
    // connections below and by refresh().
    std::tie(r_tt, user, connect_btn) = pages::tiktok_row(w_.config().get());
    conn->lay->addWidget(r_tt);
    r_game = new pages::ConnRow("Game link");
    conn->lay->addWidget(r_game);
    conn->lay->addSpacing(6);
    conn->lay->addWidget(label("Latest gifts", "strong"));
    // The rows are created once, empty and hidden. refresh() fills them by index and gift_rows()
    // hands out the same widgets, so their number and order stay fixed for the life of the page.
    for (int i = 0; i < GIFT_ROWS; ++i) {
        auto* row = new QWidget;
        QHBoxLayout* lay = widgets::hbox(row, {0, 2, 0, 2}, 8);
        QLabel* text = label({}, "name");
        text->setTextFormat(Qt::PlainText);
        lay->addWidget(text, 1);
        auto* pill = new widgets::Pill;
        lay->addWidget(pill);
        conn->lay->addWidget(row);
        row->hide();
        rows.push_back({row, text, pill});
    }
    gifts_empty = label("No gifts yet.", "muted", true);
    conn->lay->addWidget(gifts_empty);
    conn->lay->addStretch(1);
    main_row->add(conn, 2);

    add(main_row);
    finish();

    // The button and Return in the name field share one handler, which chooses between connecting
    // and disconnecting. refresh() disables the field unless the state is DISCONNECTED, so Return
    // is there for connecting.
    connect(connect_btn, &QPushButton::clicked, this, slot(this, "Connect", [this] { on_connect_btn(); }));
    connect(user, &QLineEdit::returnPressed, this, slot(this, "Connect", [this] { on_connect_btn(); }));
    connect(pause_btn, &QPushButton::clicked, this, slot(this, "Pause gifts", [this] {
                // Calling an empty std::function throws std::bad_function_call, hence the test
                // before each host call.
                if (host_.on_pause) host_.on_pause();
            }));
    connect(newrun_btn, &QPushButton::clicked, this, slot(this, "Start New Run", [this] {
                if (host_.hz_new_run) host_.hz_new_run();
            }));
    connect(launch_btn, &QPushButton::clicked, this, slot(this, "Launch game", [this] { on_launch(); }));
    // The level goes to the action as typed; the action checks it.
    auto go = [this] {
        if (host_.hz_goto) host_.hz_goto(goto_field->text().toStdString());
    };
    connect(goto_btn, &QPushButton::clicked, this, slot(this, "Go to level", go));
    connect(goto_field, &QLineEdit::returnPressed, this, slot(this, "Go to level", go));
    connect(cancel_reset_btn, &QPushButton::clicked, this, slot(this, "Cancel reset", [this] {
                if (host_.hz_cancel_reset) host_.hz_cancel_reset();
            }));
    connect(save_win_btn, &QPushButton::clicked, this, slot(this, "SAVE ME window", [this] {
                if (host_.pk_overlay) host_.pk_overlay("saveme");
            }));
}

std::vector<QWidget*> HorrorDashboard::gift_rows() const {
    std::vector<QWidget*> out;
    out.reserve(rows.size());
    for (const GiftRow& r : rows) out.push_back(r.row);
    return out;
}

// Decides by the current snapshot and not by the button's caption, which can lag behind until the
// next refresh(). A click during CONNECTING or RECONNECTING therefore disconnects, which also
// gives a way to abandon an attempt.
void HorrorDashboard::on_connect_btn() {
    const std::string state = SnapView(w_.snapshot()).text("tiktok/state", "DISCONNECTED");
    if (state == "DISCONNECTED") {
        if (host_.on_connect) host_.on_connect(user->text().toStdString());
    } else if (host_.on_disconnect) {
        host_.on_disconnect();
    }
}

// Runs the launch on the spot and shows its answer. refresh() never touches launch_msg, so the
// text stays until the next launch. Without a launch function the answer is empty and the starting
// message appears.
void HorrorDashboard::on_launch() {
    const std::string answer = host_.hz_launch ? host_.hz_launch() : std::string();
    set_text(launch_msg,
             answer.empty()
                 ? QString::fromUtf8("Starting the game\u2026 it connects by itself in a few seconds.")
                 : qs(answer));
}

// Works in three stages: heading and overlay link for any snapshot, then the error or start-up
// subtitle with an early return, then the full page for a ready engine. A throw from required() or
// from the reset checks skips the remaining sections until a later call gets through.
void HorrorDashboard::refresh(const Json& snapshot) {
    // A view that does not own the snapshot: the caller keeps it alive for the call.
    const SnapView s(std::shared_ptr<const Json>(std::shared_ptr<const Json>(), &snapshot));

    // Header.
    if (host_.game_title) set_text(h1(), host_.game_title());
    // The overlay serves whether the engine started or not.
    pages::show_browser_source_line(urls, snapshot, {"/saveme"});
    // Tested before "ready", so that an engine that failed to start shows its error and not an
    // endless "Starting".
    const std::string error = s.text("error");
    if (!error.empty()) {
        set_text(sub(), "The app could not start: " + qs(error));
        return;
    }
    if (!s.truthy("ready")) {
        set_text(sub(), QString::fromUtf8("Starting\u2026"));
        return;
    }

    // Status sentence.
    const Json& tt = required(s, "tiktok");
    const std::string state = required(s, "tiktok/state").get<std::string>();
    // Static so that hz can refer to it without a copy. With "horror" absent or not an object,
    // each lookup below takes its fallback: level 0, empty texts, not connected.
    static const Json EMPTY = Json::object();
    const Json* found = s.find("horror");
    const Json& hz = found && found->is_object() ? *found : EMPTY;
    const bool live = state == "CONNECTED";
    const bool connected = truthy_at(hz, "connected");
    std::string phase = text_at(hz, "phase");
    if (phase.empty() && !connected) phase = "not running";

    // The heading above names the game already.
    QStringList parts;
    if (live)
        parts << "You're live as @" + qs(required(s, "tiktok/username").get<std::string>()) + ".";
    else if (state == "RECONNECTING")
        parts << QString::fromUtf8("Reconnecting to TikTok\u2026");
    else if (state == "CONNECTING")
        parts << QString::fromUtf8("Connecting to TikTok\u2026");
    else
        parts << "TikTok is not connected.";
    // At most one game sentence is added. A connected game in another phase, such as "paused" or
    // "victory", adds none, and the subtitle goes straight on to the gifts.
    if (!connected)
        parts << "Launch the game to start.";
    else if (phase == "menu")
        parts << "The game is in its main menu: click Play or New Run there.";
    else if (play_phase(phase))
        parts << "Level " + num(int_at(hz, "level")) + " of " + num(LEVELS) + ".";
    const bool paused = py_truthy(required(s, "paused"));
    // The user's own pause outranks the queue's reason, so only one explanation for waiting gifts
    // is shown. The queue's reason is left out while the game is away or outside the play phases,
    // where the previous sentence covers the menu and a missing game.
    if (paused)
        parts << "Gifts are paused.";
    else if (const std::string why = s.text("queue/give_why"); connected && play_phase(phase) && !why.empty())
        parts << "The next gift waits: " + qs(why) + ".";  // what holds the queue while the game plays
    set_text(sub(), parts.join(QLatin1Char(' ')));
    set_button_text(pause_btn, paused ? "Resume gifts" : "Pause gifts");

    // Level tile.
    const long long lv = int_at(hz, "level");
    // The order of the cases matters: a completed run wins over whatever level number is still
    // reported, and the penalty case must come before the general one, which accepts any level but
    // 0.
    if (truthy_at(hz, "completed")) {
        t_level->set(num(LEVELS) + "/" + num(LEVELS), "All " + num(LEVELS) + " levels completed!", "ok");
    } else if (lv <= 0 && connected && penalty_phase(phase)) {
        // Levels of 0 and below count the penalty. For -2 the note ends in "2 more times", for -1
        // in "1 more time", and 0 means the penalty is worked off and turns the tone to ok.
        const QString note =
            lv == 0 ? QString::fromUtf8("Penalty cleared \u00B7 Level 1 course")
                    : "Penalty: Level 1 course " + num(-lv) + " more time" + (lv < -1 ? "s" : "");
        t_level->set(num(lv) + "/" + num(LEVELS), note, lv < 0 ? "warn" : "ok");
    } else if (lv != 0) {
        // A best of 0 or none at all is replaced by the current level: level 7 without a best
        // reads "best 7".
        const long long best = int_at(hz, "best");
        t_level->set(num(lv) + "/" + num(LEVELS),
                     qs(text_at(hz, "level_name")) + DOT + "best " + num(best ? best : lv), "ok");
    } else {
        // Reached with level 0 when the game is not connected or is outside the penalty phases,
        // which includes a snapshot without horror data.
        t_level->set(QString::fromUtf8("\u2013"), "No run yet", "muted");
    }

    // SAVE ME countdown tile.
    const Json* r = member(hz, "reset");
    // Null, a missing key and an empty object all mean that no reset is pending. Once one is, a
    // numeric "remaining" is required.
    const bool pending = r && r->is_object() && !r->empty();
    if (pending) {
        const Json* remaining = member(*r, "remaining");
        if (!remaining || !remaining->is_number())
            throw std::runtime_error("the reset has no remaining time");
        // A hold reason takes the place of the sender, so "viewer" is required only while the
        // countdown runs. A viewer that is not a text is shown as its JSON form.
        const std::optional<std::string> hold = stream::reset_hold(*r);
        QString note;
        if (hold) {
            note = stream::hold_note(*hold);
        } else {
            const Json* viewer = member(*r, "viewer");
            if (!viewer) throw std::runtime_error("the reset has no viewer");
            note = "RESET by " + qs(viewer->is_string() ? viewer->get<std::string>() : viewer->dump());
        }
        // With 4.002 s remaining this is "5 s", and the line beside the Cancel button reads "SAVE
        // ME 5 s", a dot and the note. Tile and line share the same strings, so they cannot
        // disagree.
        const QString seconds = num(reset_seconds_shown(remaining->get<double>())) + " s";
        t_reset->set(seconds, note, "warn");
        set_text(reset_line, "SAVE ME " + seconds + DOT + note);
        set_prop(reset_line, "tone", "warn");
    } else {
        t_reset->set(QString::fromUtf8("\u2013"), "No reset pending", "muted");
        set_text(reset_line, {});
    }

    // Gifts waiting tile.
    const long long waiting = required(s, "queue/give").get<long long>();
    const bool ready = connected && delivery_phase(phase);
    if (waiting != 0) {
        // Here paused is the app's switch for gifts, not the game's phase. If the user paused the
        // gifts and the game is in its menu, the note names the pause; if only the game's phase is
        // "paused", ready is false and the note is "Waiting for the game".
        const bool held = paused || !ready;
        const QString note = paused   ? "Paused: they wait"
                             : !ready ? "Waiting for the game"
                                      : QString::fromUtf8("Delivering\u2026");
        t_gifts->set(num(waiting), note, held ? "warn" : "ok");
    } else {
        // The counter is read only when nothing waits, so a snapshot without "gift_stats" raises
        // its error only on this branch.
        const long long done = int_at(required(s, "gift_stats"), "jobs_done");
        t_gifts->set(num(waiting), num(done) + " delivered this session", "muted");
    }

    // Game tile and pill.
    const QString ph = phase_label(phase);
    // Running but not connected is the stretch between the process starting and its link coming
    // up. It gets its own "Starting" state, so the user does not take it for a failed launch.
    const bool running = truthy_at(hz, "game_running");
    if (connected) {
        t_game->set(
            "Connected",
            ph + DOT + "falls " + num(int_at(hz, "falls")) + DOT + "caught " + num(int_at(hz, "deaths")),
            "ok");
        game_pill->set(ph.isEmpty() ? QString("Connected") : ph, "ok");
    } else if (running) {
        t_game->set("Starting", "Waiting for the game to connect", "warn");
        game_pill->set("Starting", "warn");
    } else {
        t_game->set("Not running", "Click Launch game", "muted");
        game_pill->set("Not running", "muted");
    }
    // Disabled from the moment the process is seen, not only once it has connected, so a slow
    // start does not invite a second launch.
    set_enabled(launch_btn, !connected && !running);

    // Game program line.
    const std::string exe = text_at(hz, "game_exe");
    QString line = !exe.empty() ? "Game program: " + qs(exe)
                                : "The " + qs(ostrel::horror::GAME_NAME) +
                                      " game was not found. Set its location on the Gameplay page (Game "
                                      "program).";
    // Port 0 or no port means there is no link to name, and the line ends after the program part.
    if (const long long port = int_at(hz, "port"); port != 0)
        line += DOT + "local link 127.0.0.1:" + num(port);
    set_text(exe_line, line);

    // TikTok row and Connect.
    const Json& detail_value = required(s, "tiktok/detail");
    const std::string detail = detail_value.is_string() ? detail_value.get<std::string>() : std::string();
    // The first source that applies wins: the text from sim_live_off_detail(), then the engine's
    // detail while not live, then the user name while live. A detail sent during a live connection
    // is therefore not shown.
    QString det;
    if (const auto sim = pages::sim_live_off_detail(snapshot, false, w_.config().get()))
        det = *sim;
    else if (!detail.empty() && !live)
        det = qs(detail);
    else if (live)
        det = "@" + qs(text_at(tt, "username"));
    // Covers the connecting states as well as the live one, matching on_connect_btn(): the caption
    // says "Disconnect" exactly for the states in which a click disconnects. The name field is
    // locked for as long.
    const bool busy = state != "DISCONNECTED";
    r_tt->set(live                                                 ? "live"
              : (state == "CONNECTING" || state == "RECONNECTING") ? "warn_fg"
                                                                   : "muted",
              pages::tt_name(state) + (det.isEmpty() ? QString() : DOT + det));
    set_button_text(connect_btn, busy ? "Disconnect" : "Connect");
    set_prop(connect_btn, "kind", busy ? "secondary" : "primary");
    set_enabled(user, !busy);

    // Game link row.
    const std::string link_error = text_at(hz, "link_error");
    if (connected)
        r_game->set("live", "Connected" + DOT + "game " + qs(text_at(hz, "game_version")) + DOT + ph);
    else if (!link_error.empty())
        r_game->set("#EF4444", qs(link_error));
    else
        r_game->set("muted", "Waiting for the game (local only, 127.0.0.1)");

    set_enabled(newrun_btn, connected);
    // Depends on the countdown alone, so a pending reset can still be cancelled after the game's
    // link has dropped.
    set_enabled(cancel_reset_btn, pending);

    // Latest gifts.
    const std::vector<GiftEntry> items = host_.latest ? host_.latest() : std::vector<GiftEntry>{};
    // Runs over the rows and not over the entries: with two gifts, rows 0 and 1 are filled and
    // rows 2 to 5 hidden, while entries beyond the last row are ignored. Texts and pills are
    // updated even when a feed has taken over; only showing the row depends on feed_.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const GiftRow& row = rows[i];
        if (i < items.size()) {
            const FeedItem item = feed_item(items[i]);
            set_text(row.text, item.who + " " + item.what);
            row.pill->set(item.status, item.tone);
            // Once the window's polish gave the page a feed, the feed shows the entries instead.
            if (!feed_ && row.row->isHidden()) row.row->show();
        } else if (!row.row->isHidden()) {
            // isHidden() reports the row's own flag. isVisible() would also be false whenever the
            // page is off screen, and a surplus row would then be missed and reappear with its old
            // text.
            row.row->hide();
        }
    }
    widgets::set_shown(gifts_empty, items.empty());
}

}  // namespace ostrel::qtui::horror
