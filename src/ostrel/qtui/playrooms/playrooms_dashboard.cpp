/*
 * Builds the Playrooms page as two cards side by side, the game and the connections, and wires
 * their controls to the window's actions. The constructor makes the widgets and leaves their
 * changing texts and enabled states to refresh(), which finds them through the public pointers and
 * the test_btns and gift_row_parts collections filled here. Most clicks go straight to a function
 * of host_ when it is set. Three handlers do more: the Monsters choice is saved from here, Connect
 * picks its action from the latest snapshot, and Launch shows the answer it gets.
 */
#include "ostrel/qtui/playrooms/playrooms_dashboard.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <nlohmann/json.hpp>
#include <tuple>

#include "ostrel/config/modes/playrooms.hpp"
#include "ostrel/playrooms/game.hpp"
#include "ostrel/qtui/bridge/window_services.hpp"
#include "ostrel/qtui/kit/base/gui_log.hpp"
#include "ostrel/qtui/kit/base/qs.hpp"
#include "ostrel/qtui/kit/widgets/card.hpp"
#include "ostrel/qtui/kit/widgets/helpers.hpp"
#include "ostrel/qtui/kit/widgets/pill.hpp"
#include "ostrel/qtui/kit/widgets/side_row.hpp"
#include "ostrel/qtui/kit/widgets/segmented.hpp"
#include "ostrel/qtui/pages/status_helpers.hpp"
#include "ostrel/util/json_access.hpp"
#include "ostrel/util/log.hpp"

namespace ostrel::qtui::playrooms {

using widgets::button;
using widgets::hbox;
using widgets::label;

namespace {

// One source for this text, because the constructor reserves room for it and on_launch() shows it;
// separate copies could drift apart.
QString launching() {
    return QString::fromUtf8(
        "Starting Playrooms through Steam\u2026 the run starts by itself once the game is in its menu.");
}

const char* const TEST_TIP =
    "Runs the action through the real game connection, like a gift (not saved, not counted)";

const char* const DESCRIPTION =
    "Your Steam copy of Playrooms, with the Velmora mod: the run starts with the Ball Vacuum in your hand, "
    "Flashlight and Sprint, every room door open, no lights-out and a sack that never fills. Viewers ADD "
    "balls (more work) or REMOVE balls (less work); RESET starts the run over unless someone saves you.";

}  // namespace

// The services are kept by reference and must outlive the page, while the host's functions are
// moved in. Widgets are created first and signals connected at the end.
PlayroomsDashboard::PlayroomsDashboard(WindowServices& w, PlayroomsHost host)
    : widgets::Page("Good evening", QString::fromUtf8("Starting\u2026")), w_(w), host_(std::move(host)) {
    // The subtitle carries the engine's start-up error and the TikTok name.
    sub()->setTextFormat(Qt::PlainText);
    pause_btn = button("Pause gifts");
    // These are the two texts refresh() switches between, so a change of wording there has to be
    // made here too.
    widgets::hold_widest(pause_btn, {"Pause gifts", "Resume gifts"});
    newrun_btn = button("Start New Run", "primary");
    actions->addWidget(pause_btn);
    actions->addWidget(newrun_btn);

    auto* main_row = new widgets::SideRow(20);
    auto* left = widgets::vbox(nullptr, {}, 20);

    auto* game = new widgets::Card(24, 12);
    auto* title_line = hbox(nullptr, {}, 8);
    title_line->addWidget(label(qs(ostrel::playrooms::GAME_NAME), "cardTitle"), 1);
    // The same text and tone refresh() gives when the mod is not connected and no game is running,
    // so the pill is right before the first snapshot.
    game_pill = new widgets::Pill("Not running", "muted");
    title_line->addWidget(game_pill);
    game->lay->addLayout(title_line);
    game->lay->addWidget(label(DESCRIPTION, "muted14", true));

    auto* launch_line = hbox(nullptr, {}, 10);
    launch_btn = button("Launch game", "primary", "big");
    continue_btn = button("Continue run");
    // Launch game's answer beside it keeps the room of the longest answer the game gives by name:
    // three lines of it stand taller than the button, and would move the rows below.
    launch_msg = new widgets::RoomLabel("strong");
    launch_msg->foresee({launching(), qs(ostrel::playrooms::NOT_FOUND), qs(ostrel::playrooms::MOD_MISSING),
                         qs(ostrel::playrooms::ALREADY_RUNNING)});
    launch_msg->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    launch_line->addWidget(launch_btn);
    launch_line->addWidget(continue_btn);
    launch_line->addWidget(launch_msg, 1);
    game->lay->addLayout(launch_line);

    auto* monsters_line = hbox(nullptr, {}, 10);
    monsters_line->addWidget(label("Monsters", "name"));
    // The order carries meaning: _monsters() and stored_monsters() both take segment 0 as on and 1
    // as off.
    monsters = new widgets::Segmented({"On (can't end the run)", "Off (Cozy)"});
    monsters->setToolTip(
        "On: the game's Normal mode - monsters appear and may chase or catch you, but they never kill you, "
        "restart the day or reset your progress.\n"
        "Off: the game's own Cozy mode (no monsters). Applies to the next new run.");
    monsters_line->addWidget(monsters);
    monsters_line->addStretch(1);
    cancel_reset_btn = button("Cancel reset", "secondary", "small");
    monsters_line->addWidget(cancel_reset_btn);
    game->lay->addLayout(monsters_line);

    auto* test_line = hbox(nullptr, {}, 8);
    test_line->addWidget(label("Test", "name"));
    for (const TestButton& t : TESTS) {
        QPushButton* b = button(t.label, "secondary", "small");
        b->setToolTip(TEST_TIP);
        // Each button asks for its own key; the click's checked flag is not passed on.
        const std::string key = t.key;
        connect(b, &QPushButton::clicked, this, [this, key] {
            if (host_.pr_test) host_.pr_test(key);
        });
        // refresh() sets these buttons by key: "reset" needs a run being played with no reset
        // pending, "save" one with a reset pending, and the others just a run being played. A key
        // renamed in TESTS must be renamed there as well.
        test_btns[key] = b;
        test_line->addWidget(b);
    }
    test_line->addStretch(1);
    game->lay->addLayout(test_line);

    auto* window_line = hbox(nullptr, {}, 10);
    notes_btn = button("Notification window", "secondary", "small");
    notes_btn->setToolTip(
        QString::fromUtf8("\"Velmora Ball Notifications\": +N / \u2212N BALLS. Add it with Window Capture in "
                          "TikTok LIVE Studio"));
    save_win_btn = button("SAVE ME window", "secondary", "small");
    save_win_btn->setToolTip("The \"Velmora SAVE ME\" window (the same one as in the other modes)");
    window_line->addWidget(notes_btn);
    window_line->addWidget(save_win_btn);
    window_line->addStretch(1);
    game->lay->addLayout(window_line);
    // What the streamer presses through a stream: a stream window opening never hides them.
    widgets::keep_in_sight(pause_btn);
    widgets::keep_in_sight(launch_btn);
    widgets::keep_in_sight(notes_btn);
    widgets::keep_in_sight(save_win_btn);
    // Starts without the page addresses; refresh() fills it even when the engine has not started.
    urls = pages::browser_source_label();
    game->lay->addWidget(urls);

    mod_line = label({}, "small", true);
    // The game folder and the mod's problem are outside text.
    mod_line->setTextFormat(Qt::PlainText);
    mod_line->setTextInteractionFlags(Qt::TextSelectableByMouse);
    game->lay->addWidget(mod_line);

    left->addWidget(game);
    left->addStretch(1);
    main_row->add(left, 3);

    auto* conn = new widgets::Card(24, 12);
    conn->lay->addWidget(label("Connections", "cardTitle"));
    // The tuple's order must match these three members. The raw config pointer comes from a
    // temporary shared_ptr, which lives until the end of this statement, so it is good for this
    // call and not for keeping.
    std::tie(r_tt, user, connect_btn) = pages::tiktok_row(w_.config().get());
    conn->lay->addWidget(r_tt);
    r_game = new pages::ConnRow("Game link");
    conn->lay->addWidget(r_game);
    conn->lay->addSpacing(6);
    conn->lay->addWidget(label("Latest gifts", "strong"));
    for (int i = 0; i < GIFT_ROWS; ++i) {
        // The row has no parent at first; adding it to the card's layout below gives it one, and
        // with that an owner.
        auto* row = new QWidget;
        auto* lay = hbox(row, {0, 2, 0, 2}, 8);
        QLabel* text = label({}, "name");
        text->setTextFormat(Qt::PlainText);
        auto* pill = new widgets::Pill();
        lay->addWidget(text, 1);
        lay->addWidget(pill);
        conn->lay->addWidget(row);
        // Hidden explicitly, so showing the page does not bring up blank rows. refresh_gifts()
        // shows as many as there are gifts, at most GIFT_ROWS, unless a feed has taken their
        // place.
        row->hide();
        gift_row_parts.emplace_back(row, text, pill);
    }
    gifts_empty = label("No gifts yet.", "muted", true);
    conn->lay->addWidget(gifts_empty);
    conn->lay->addStretch(1);
    main_row->add(conn, 2);

    add(main_row);
    finish();

    // The stored choice first, so the connection below never sees it as a change.
    monsters->select(stored_monsters());

    // The button and Return in the name field share one handler. refresh() disables the field
    // unless TikTok is DISCONNECTED, so Return normally serves to connect.
    connect(connect_btn, &QPushButton::clicked, this, [this] { on_connect_btn(); });
    connect(user, &QLineEdit::returnPressed, this, [this] { on_connect_btn(); });
    connect(pause_btn, &QPushButton::clicked, this, [this] {
        if (host_.on_pause) host_.on_pause();
    });
    // The flag tells the two run buttons apart: true asks for a new run, false for continuing the
    // present one.
    connect(newrun_btn, &QPushButton::clicked, this, [this] {
        if (host_.pr_start_run) host_.pr_start_run(true);
    });
    connect(continue_btn, &QPushButton::clicked, this, [this] {
        if (host_.pr_start_run) host_.pr_start_run(false);
    });
    connect(launch_btn, &QPushButton::clicked, this, [this] { on_launch(); });
    connect(monsters, &widgets::Segmented::changed, this, [this](int i) { _monsters(i); });
    connect(cancel_reset_btn, &QPushButton::clicked, this, [this] {
        if (host_.pr_cancel_reset) host_.pr_cancel_reset();
    });
    connect(notes_btn, &QPushButton::clicked, this, [this] {
        if (host_.pr_notes_window) host_.pr_notes_window();
    });
    connect(save_win_btn, &QPushButton::clicked, this, [this] {
        if (host_.pk_overlay) host_.pk_overlay("saveme");
    });
}

// Gives the row widgets in display order, in a new vector; the widgets still belong to the card.
// Index 0 relies on the tuple order used when the rows were made.
std::vector<QWidget*> PlayroomsDashboard::gift_rows() const {
    std::vector<QWidget*> rows;
    for (const auto& r : gift_row_parts) rows.push_back(std::get<0>(r));
    return rows;
}

int PlayroomsDashboard::stored_monsters() const {
    // Held in a local because the value below is read through a reference, not a copy.
    const auto cfg = w_.config();
    const Json& stored = json_member(section_of(cfg), "monsters");
    // A missing key counts as on: no "monsters" gives segment 0, and so does true, while false
    // gives segment 1.
    return stored.is_null() || py_truthy(stored) ? 0 : 1;
}

void PlayroomsDashboard::_monsters(int i) {
    const bool on = i == 0;
    // save_settings() returns the failure text, or nothing when the choice was stored; the control
    // already shows the new segment at this point.
    if (const auto failure = save_settings(w_, host_, Json{{"monsters", on}})) {
        // Not stored, so not in force: the control shows the choice the next run will use.
        monsters->blockSignals(true);
        monsters->select(stored_monsters());
        monsters->blockSignals(false);
        // Reported after the control is put back, so the message and the shown choice agree.
        w_.error("Monsters", "Could not save: " + *failure);
        return;
    }
    gui_log().info("Playrooms monsters: %s (applies to the next new run)",
                   std::string(on ? "on, they can't end the run" : "off (Cozy)"));
}

void PlayroomsDashboard::on_connect_btn() {
    // The starting value stands when there is no snapshot, no "tiktok" part, or a state that is
    // not text or is empty; in each case the click connects.
    std::string state = "DISCONNECTED";
    if (const auto snap = w_.snapshot(); snap) {
        const Json& st = json_member(json_member(*snap, "tiktok"), "state");
        // The type test must come first, since get_ref() throws when the value is not a string.
        if (st.is_string() && !st.get_ref<const std::string&>().empty()) state = st.get<std::string>();
    }
    // Everything but DISCONNECTED takes the other branch, so a click during an attempt still under
    // way, and not just on a live connection, asks to disconnect.
    if (state == "DISCONNECTED") {
        if (host_.on_connect) host_.on_connect(user->text().toStdString());
    } else if (host_.on_disconnect) {
        host_.on_disconnect();
    }
}

void PlayroomsDashboard::on_launch() {
    const std::string answer = host_.pr_launch ? host_.pr_launch() : std::string();
    // An empty answer stands for a start under way; other text is shown as it came. refresh() does
    // not write launch_msg, so the line stays until Launch is pressed again.
    launch_msg->show_text(answer.empty() ? launching() : QString::fromStdString(answer));
}

}  // namespace ostrel::qtui::playrooms
