// The main window's header and tabs, its launcher side (sidebar, Home, search) and the page
// entrances.

#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVariantAnimation>
#include <nlohmann/json.hpp>

#include "ostrel/bridge/snap_view.hpp"
#include "ostrel/config/modes/horror.hpp"
#include "ostrel/playrooms/steam.hpp"
#include "ostrel/qtui/entry/program.hpp"
#include "ostrel/qtui/kit/base/guard.hpp"
#include "ostrel/qtui/kit/base/qs.hpp"
#include "ostrel/qtui/kit/look/cardstyle.hpp"
#include "ostrel/qtui/kit/look/theme.hpp"
#include "ostrel/qtui/kit/look/theme_manager.hpp"
#include "ostrel/qtui/kit/motion/backdrop.hpp"
#include "ostrel/qtui/kit/motion/clock.hpp"
#include "ostrel/qtui/kit/motion/curtain.hpp"
#include "ostrel/qtui/kit/motion/policy.hpp"
#include "ostrel/qtui/kit/stage/tab_rail.hpp"
#include "ostrel/qtui/kit/widgets/avatar.hpp"
#include "ostrel/qtui/kit/widgets/badges.hpp"
#include "ostrel/qtui/kit/widgets/helpers.hpp"
#include "ostrel/qtui/kit/widgets/mode_picker.hpp"
#include "ostrel/qtui/kit/widgets/page.hpp"
#include "ostrel/qtui/kit/widgets/pill.hpp"
#include "ostrel/qtui/launcher/home_page.hpp"
#include "ostrel/qtui/launcher/nav_row.hpp"
#include "ostrel/qtui/launcher/search_box.hpp"
#include "ostrel/qtui/launcher/sidebar.hpp"
#include "ostrel/qtui/parkour/dashboard.hpp"
#include "ostrel/qtui/shell/main_window.hpp"
#include "ostrel/qtui/shell/mode_needs.hpp"

namespace ostrel::qtui {

namespace {

// The vertical scroll bar of a scroll-area page, or null.
QScrollBar* scroll_bar_of(QWidget* page) {
    // The cast gives null for a page that is no scroll area and for a null page alike, so callers
    // must test the result; _place_crown_for takes null as a scroll of 0.
    auto* area = qobject_cast<QScrollArea*>(page);
    return area ? area->verticalScrollBar() : nullptr;
}

}  // namespace

// Header and tabs --------------------------------------------------------------------------------

QFrame* MainWindow::_header() {
    // The frame is returned without a parent, so the caller has to place it in the window. The
    // buttons are appended to tab_btns, which is not cleared here: call this once per window, or
    // the button indices no longer match the pages.
    auto* frame = new QFrame;
    frame->setObjectName("Header");
    frame->setFixedHeight(60);
    QHBoxLayout* row = widgets::hbox(frame, {28, 0, 28, 0}, 28);

    search = new launcher::SearchBox(this);
    connect(search, &QLineEdit::textChanged, this,
            slot(this, "search", [this](const QString& text) { _search(text); }));
    row->addWidget(search, 0, Qt::AlignVCenter);

    // The records follow MODE_ORDER, so a picker index is a position in that order. _side_picked
    // hands _mode_clicked an index from shell::mode_index, so both must count alike.
    std::vector<widgets::ModeRecord> records;
    for (std::string_view id : shell::MODE_ORDER) {
        const shell::ModeInfo* info = shell::mode_info(id);
        records.push_back({qs(id), qs(info->title), qs(info->tagline), qs(info->emoji), QString()});
    }
    mode_seg = new widgets::ModePicker(std::move(records));
    mode_seg->setAccessibleName("Game mode");
    // Selected before the signal is connected, so the initial choice cannot reach _mode_clicked. A
    // negative index, for a mode that is not found, becomes the first entry.
    mode_seg->select(std::max(0, shell::mode_index(mode)));
    connect(mode_seg, &widgets::ModePicker::changed, this,
            slot(this, "mode picker", [this](int i) { _mode_clicked(i); }));
    // The header owns the picker but no layout places it. The explicit hide matters: without it,
    // showing the header would show this child too.
    mode_seg->setParent(frame);
    mode_seg->hide();

    tab_box = new QWidget;
    tab_box->setAttribute(Qt::WA_TranslucentBackground);
    QHBoxLayout* tab_row = widgets::hbox(tab_box, {}, 24);
    for (std::size_t k = 0; k < tabs.size(); ++k) {
        QPushButton* btn = widgets::button(QString::fromStdString(tabs[k]), "tab");
        btn->setCheckable(true);
        widgets::hold_weight(btn, QFont::Bold);  // the checked tab's weight in either theme
        // k is captured by value and doubles as the page's index in the stack, so button 2 opens
        // page 2. A click toggles a checkable button by itself, so clicking the current tab
        // unchecks it first; show_tab then sets the checked state of the whole row again.
        connect(btn, &QPushButton::clicked, this,
                slot(this, "tab", [this, k] { show_tab(static_cast<int>(k)); }));
        tab_row->addWidget(btn, 0, Qt::AlignBottom);
        tab_btns.push_back(btn);
    }
    row->addWidget(tab_box, 0, Qt::AlignBottom);
    row->addStretch(1);

    // The rail is a child of the header, outside the row's layout; show_tab moves it to the chosen
    // button. It is made after the loop because it has to watch the finished buttons.
    tab_rail = new stage::TabRail(frame);
    for (QPushButton* btn : tab_btns) tab_rail->watch(btn);

    QHBoxLayout* right = widgets::hbox(nullptr, {}, 12);
    // Like the avatar below, the pill is a hidden child of the header that is added to no layout.
    live_pill = new widgets::Pill("\u25CF Offline", "muted", true, frame);
    live_pill->hide();
    toggle = new widgets::ThemeToggle;
    connect(toggle, &QPushButton::clicked, this, slot(this, "theme toggle", [] {
                if (theme::ThemeManager* m = theme::manager()) m->toggle();
            }));
    right->addWidget(toggle);
    avatar = new widgets::Avatar(frame);
    connect(avatar, &QPushButton::clicked, this, slot(this, "avatar", [this] { open_account(); }));
    avatar->hide();
    row->addLayout(right);
    return frame;
}

// Selects page i everywhere it shows: sidebar, tab buttons, rail, stack and crown. The tab row is
// shown again first, since show_home hides it.
void MainWindow::show_tab(int i) {
    if (tab_box) {
        tab_box->show();
        if (tab_rail) tab_rail->setVisible(true);
    }
    // The library has a sidebar row of its own; any other tab lights the running game's row.
    const bool is_library = i >= 0 && i < static_cast<int>(pages.size()) && pages[i] == library;
    if (sidebar) sidebar->select(is_library ? QString("library") : "game:" + QString::fromStdString(mode));
    for (std::size_t k = 0; k < tab_btns.size(); ++k) tab_btns[k]->setChecked(static_cast<int>(k) == i);
    if (tab_rail && i >= 0 && i < static_cast<int>(tab_btns.size())) tab_rail->move_to(tab_btns[i]);
    // Must be read before the stack switches, or the index would always look unchanged. The second
    // half serves the first entrance: showEvent calls this with the index already current, and
    // only shown_once_ being false lets the animation play.
    const bool changes = stack->currentIndex() != i || !shown_once_;
    stack->setCurrentIndex(i);
    _place_crown_for(stack->currentWidget());
    cardstyle::invalidate(this);
    // Before the first answer the snapshot is an empty object and there is nothing to fill the
    // page with.
    if (snap_ && !snap_->empty()) _refresh_page(i);
    // While the window is hidden no entrance plays and shown_once_ stays false, which leaves the
    // first entrance to showEvent.
    if (changes && curtain && isVisible()) {
        shown_once_ = true;
        _enter(stack->currentWidget());
    }
}

// Home is not a tab, so the tab row and its rail are hidden; show_tab brings both back.
void MainWindow::show_home() {
    if (tab_box) {
        tab_box->hide();
        if (tab_rail) tab_rail->hide();
    }
    if (sidebar) sidebar->select("home");
    // Taken before the switch. Unlike show_tab it ignores shown_once_: on a first show with Home
    // already current, showEvent calls _enter itself.
    const bool changes = stack->currentWidget() != home;
    stack->setCurrentWidget(home);
    _place_crown_for(home);
    // Only arriving on Home starts a new look at the other modes; calling this while Home is
    // already current does not queue another.
    if (changes) _look_for_games();
    if (changes && curtain && isVisible()) {
        shown_once_ = true;
        _enter(home);
    }
}

void MainWindow::_place_crown_for(QWidget* page) {
    CrownRoot* cr = crown_root();
    if (!cr) return;
    QScrollBar* bar = scroll_bar_of(page);
    // The mark on the bar keeps this to one connection per page. Without it each visit would add
    // another, and one scroll step would run the slot many times.
    if (bar && !bar->property("crownHooked").toBool()) {
        bar->setProperty("crownHooked", true);
        QPointer<QWidget> watched(page);
        // The bar stays connected after its page is left, so the slot checks that the page still
        // exists and is current; a hidden page must not move the crown.
        connect(bar, &QScrollBar::valueChanged, this, slot(this, "crown scroll", [this, watched](int v) {
                    if (watched && stack->currentWidget() == watched) crown_root()->set_scroll(v);
                }));
    }
    // valueChanged fires only on a change, so the position of a page that was scrolled earlier is
    // handed over here.
    cr->set_scroll(bar ? bar->value() : 0);
    // Until the first show has raised the crown, only the scroll is set; showEvent does the first
    // placing.
    if (crown_up_) cr->place_crown(page == library ? CROWN_LIBRARY : backdrop::CROWN_HOME);
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // The limit itself is not compact: a width of 1559 is, 1560 is not. The sidebar may not exist
    // yet when a resize arrives.
    if (sidebar) sidebar->set_compact(width() < COMPACT_BELOW);
}

// Launcher navigation and the page entrance -------------------------------------------------------

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Show events also come when a hidden window is shown again; the intro and the first entrance
    // belong to the first one only.
    if (first_show_done_) return;
    first_show_done_ = true;
    if (CrownRoot* cr = crown_root(); cr && !crown_up_) {
        // Set before the intro starts, so page changes from now on place the crown themselves.
        crown_up_ = true;
        cr->play_intro(0.9);
        // The root is looked up again when the delay ends instead of being captured now.
        scheduler_->single_shot(250, this, "crown home", [this] {
            if (CrownRoot* r = crown_root()) r->place_crown(backdrop::CROWN_HOME);
        });
    }
    if (!shown_once_ && curtain) {
        // Remembered now and used when the delay ends. Home needs its own branch: show_home would
        // find Home already current and play nothing, while show_tab lets the first entrance
        // through by its shown_once_ test.
        const bool on_home = stack->currentWidget() == home;
        scheduler_->single_shot(60, this, "first entrance", [this, on_home] {
            if (on_home) {
                shown_once_ = true;
                _enter(home);
            } else {
                show_tab(stack->currentIndex());
            }
        });
    }
}

// Plays a page's entrance: the curtain over the painted sky, or a fade of the page itself over a
// crown root. The curtain is used unchecked, so callers test it first.
void MainWindow::_enter(QWidget* page) {
    ++entrances_;
    if (!crown_root()) {
        curtain->play(root_widget, page, stack);
        return;
    }
    // With motion off the page simply stands at full opacity, and entrance_ keeps what it had.
    if (!motion::motion_ok()) return;
    auto* effect = new QGraphicsOpacityEffect(page);
    // Set before the effect is installed, because Qt's default opacity of 0.7 would otherwise
    // apply until the first step.
    effect->setOpacity(0.0);
    // The page takes ownership and deletes its former effect. An earlier entrance still running on
    // this page then finds its QPointer null and writes nothing.
    page->setGraphicsEffect(effect);
    auto* anim = new QVariantAnimation(page);
    anim->setDuration(420);
    // Most of the fade happens early: halfway, at 210 ms, the opacity is already 1 - 0.5^3 =
    // 0.875.
    anim->setEasingCurve(QEasingCurve::OutCubic);
    anim->setStartValue(0.0);
    anim->setEndValue(1.0);
    QPointer<QGraphicsOpacityEffect> fx(effect);
    connect(anim, &QVariantAnimation::valueChanged, page, slot(page, "entrance", [fx](const QVariant& v) {
                if (fx) fx->setOpacity(v.toDouble());
            }));
    QPointer<QWidget> target(page);
    // The effect is removed once the page is opaque; left on, it would send every repaint through
    // an offscreen pixmap.
    connect(anim, &QVariantAnimation::finished, page, slot(page, "entrance end", [target] {
                if (target) target->setGraphicsEffect(nullptr);
            }));
    // The animation deletes itself when it stops, and the QPointer then turns null, so entrance()
    // needs no reset.
    entrance_ = anim;
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

QString MainWindow::game_title() const {
    const shell::ModeInfo* info = shell::mode_info(mode);
    return info ? qs(info->title) : qs(theme::PRODUCT_NAME);
}

launcher::Sidebar* MainWindow::_sidebar() {
    launcher::Sidebar::Modes games;
    // The result of mode_info is used unchecked, here as in _header and _home: every id in
    // MODE_ORDER must have an entry.
    for (std::string_view id : shell::MODE_ORDER) games.emplace_back(qs(id), qs(shell::mode_info(id)->title));
    auto* side = new launcher::Sidebar(games, QString::fromStdString(mode), true, qs(VERSION),
                                       crown_root() != nullptr);
    connect(side, &launcher::Sidebar::picked, this,
            slot(this, "sidebar", [this](const QString& key) { _side_picked(key); }));
    // A build without a site address has nowhere for Store and Support to lead: they are not offered.
    if (options_.site_url.value_or(QString()).isEmpty())
        for (const char* key : {"store", "support"})
            if (QWidget* r = side->row(key)) r->hide();
    return side;
}

launcher::HomePage* MainWindow::_home() {
    std::vector<launcher::GameEntry> games;
    for (std::string_view id : shell::MODE_ORDER) {
        const shell::ModeInfo* info = shell::mode_info(id);
        // "Ready" is only the starting text for the other modes; _look_for_games replaces it when
        // its answer arrives.
        games.push_back({qs(id), qs(info->title), qs(info->tagline),
                         id == mode ? _home_badge() : QString("Ready")});
    }
    auto* page = new launcher::HomePage(games, QString::fromStdString(mode), display_name(), _home_meta());
    // The prefix turns a card into a sidebar key, so both take the same path through _side_picked.
    connect(page, &launcher::HomePage::open_game, this,
            slot(this, "open game", [this](const QString& m) { _side_picked("game:" + m); }));
    if (crown_root()) {
        // An empty id, with no card hovered, brings back the running mode's light.
        connect(page, &launcher::HomePage::hovered, this, slot(this, "card hover", [this](const QString& m) {
                    if (CrownRoot* cr = crown_root()) cr->set_light(m.isEmpty() ? mode : m.toStdString());
                }));
    }
    connect(page, &launcher::HomePage::play, this, slot(this, "play", [this] { show_tab(0); }));
    connect(page, &launcher::HomePage::gifts, this, slot(this, "gifts", [this] {
                // A mode without a "Gifts" tab opens its first tab.
                int at = 0;
                for (std::size_t k = 0; k < tabs.size(); ++k)
                    if (tabs[k] == "Gifts") {
                        at = static_cast<int>(k);
                        break;
                    }
                show_tab(at);
            }));
    return page;
}

bool MainWindow::_engine_failed() const { return !SnapView(snap_).text("error", "").empty(); }

namespace {

// What the Home page says of the running mode: its card's badge and the meta line's state. A mode
// is not "ready" while the game it plays is not found, its server folder lacks what the map needs
// (`prepared`: the Parkour modes' readiness, none while unknown) or another program's server holds
// its port, nor "running" when its server did not start.
struct HomeState {
    // Both members point at string literals, so a HomeState can be copied and kept without owning
    // anything.
    const char* badge;
    const char* meta;
};

// The first match wins, so the order is the priority: an engine error hides all else, and an
// unprepared folder is reported even before the engine is ready. Only an explicit false counts as
// unprepared; none passes on.
HomeState home_state(const SnapView& s, std::string_view mode, std::optional<bool> prepared) {
    if (!s.text("error", "").empty()) return {"Not started", "COULD NOT START"};
    if (prepared && !*prepared) return {"Setup needed", "SERVER NOT SET UP"};
    if (s.truthy("ready")) {
        // A section absent from the snapshot does not count as a missing game. With "horror"
        // holding an empty "game_exe" the card reads "Game missing"; with no "horror" object the
        // checks go on.
        const auto game_missing = [&s](const char* section, const char* key) {
            const Json* summary = s.find(section);
            return summary && summary->is_object() && s.text(std::string(section) + "/" + key).empty();
        };
        if ((mode == "horror" && game_missing("horror", "game_exe")) ||
            (mode == "playrooms" && game_missing("playrooms", "game_dir")))
            return {"Game missing", "GAME NOT FOUND"};
        if (!s.text("mc/start_failure").empty()) return {"Server failed", "SERVER DID NOT START"};
        if (!s.text("mc/ended").empty()) return {"Server ended", "SERVER ENDED"};
        if (s.text("mc/server/state") == "other") return {"Port taken", "ANOTHER SERVER HOLDS THE PORT"};
    }
    // The meta line says what the card under it says: the other modes' cards read "Ready".
    return {"Running", s.text("tiktok/state", "DISCONNECTED") == "CONNECTED" ? "LIVE NOW" : "RUNNING"};
}

}  // namespace

// Joins the engine's label and the state, as in "label   ·   RUNNING". Badge and meta come from
// the same HomeState, so card and line cannot contradict each other for one snapshot.
QString MainWindow::_home_meta() const {
    return qs(shell::engine_label(mode)) + "   \u00B7   " +
           home_state(SnapView(snap_), mode, _prepared()).meta;
}

QString MainWindow::_home_badge() const { return home_state(SnapView(snap_), mode, _prepared()).badge; }

std::optional<bool> MainWindow::_prepared() const {
    // The cast doubles as the mode test: another dashboard, or none yet, gives null and so no
    // answer. The local pk hides the member of that name.
    auto* pk = dynamic_cast<parkour::ParkourDashboard*>(dashboard);
    return pk ? pk->prepared(motion::now()) : std::nullopt;
}

void MainWindow::_look_for_games() {
    // Only the running mode's engine looks at its own needs; the other modes are looked at here,
    // off the GUI thread (a game search walks Steam's libraries and the install folders, the
    // Minecraft modes' looks read their configuration files and server folders).
    std::vector<std::string> modes;
    for (std::string_view id : shell::MODE_ORDER)
        if (id != mode) modes.emplace_back(id);
    if (modes.empty() || !home) return;
    // Fetched on the calling thread; the job holds the shared pointer, which keeps this
    // configuration alive while the worker reads it.
    std::shared_ptr<const Json> cfg = config();
    game_looks_.post([this, cfg, modes] {
        std::vector<std::pair<std::string, std::string>> badges;
        // The try stands inside the loop, so one mode's failing look leaves the others' answers
        // intact.
        for (const std::string& m : modes) {
            std::string badge;  // a look that fails says nothing against the mode
            try {
                if (m == "horror")
                    badge = ostrel::horror::find_game(*cfg).has_value() ? "" : "Game missing";
                else if (m == "playrooms")
                    badge = ostrel::playrooms::find_game(cfg.get()).dir.has_value() ? "" : "Game missing";
                else
                    badge = shell::minecraft_needs(m, *cfg);
            } catch (...) {
                badge.clear();
            }
            badges.emplace_back(m, badge.empty() ? "Ready" : badge);
        }
        // Queued to this window: a window that is gone drops the answer with its posted events.
        QMetaObject::invokeMethod(
            this,
            [this, badges] {
                // Runs on the window's thread, where widgets may be touched; the worker itself
                // sets no badge.
                if (!home) return;
                for (const auto& [m, badge] : badges) home->set_badge(qs(m), qs(badge));
            },
            Qt::QueuedConnection);
    });
}

void MainWindow::_side_picked(const QString& key) {
    if (key == "home") {
        show_home();
        return;
    }
    // Without a library page the key falls through to the "game:" test below and does nothing.
    if (key == "library" && library) {
        for (std::size_t k = 0; k < pages.size(); ++k)
            if (pages[k] == library) show_tab(static_cast<int>(k));
        return;
    }
    if (key == "support" || key == "store") {
        const QString base = options_.site_url.value_or(QString());
        if (base.isEmpty()) return;
        const QString address = base + "/" + key;
        if (!options_.open_url(address))
            error(key == "store" ? "Store" : "Support",
                  "Could not open the browser: " + address.toStdString());
        return;
    }
    if (key == "account") {
        open_account();
        return;
    }
    if (!key.startsWith("game:")) return;
    // Drops the five characters of "game:", so "game:horror" gives "horror".
    const std::string m = key.mid(5).toStdString();
    if (m == mode) {
        show_tab(0);
        return;
    }
    const int at = shell::mode_index(m);
    if (at < 0) return;
    _mode_clicked(at);
    // This window still runs its own mode after the call, so the highlight goes back from the
    // picked game to Home or the running game.
    if (sidebar)
        sidebar->select(stack->currentWidget() == home ? QString("home")
                                                       : "game:" + QString::fromStdString(mode));
}

void MainWindow::_search(const QString& text) {
    // Both filters also get blank text, so clearing the box reaches them. Only non-blank text
    // brings Home up, and only when another page is current, so further typing does not switch
    // again.
    if (home) home->filter(text);
    if (sidebar) sidebar->filter(text);
    if (!text.trimmed().isEmpty() && stack->currentWidget() != home) show_home();
}

bool MainWindow::_take_open_game() {
    try {
        QSettings settings;
        const bool open = settings.value(OPEN_GAME_KEY, false).toBool();
        // The flag works once: it is removed as it is read, so the next start does not open the
        // game again.
        if (open) settings.remove(OPEN_GAME_KEY);
        return open;
    } catch (...) {
        return false;
    }
}

void MainWindow::show_as_left() {
    bool maximized = false;
    try {
        QSettings settings;
        maximized = settings.value(OPEN_MAXIMIZED_KEY, false).toBool();
        // Removed whatever its value, so it affects one start only. If the settings throw, the
        // window is still shown.
        settings.remove(OPEN_MAXIMIZED_KEY);
    } catch (...) {
    }
    if (maximized)
        showMaximized();
    else
        show();
}

QString MainWindow::display_name() const {
    const std::shared_ptr<const Json> cfg = config();
    std::string user;
    // Each level is checked before it is read, because operator[] on a const Json must not be
    // given a missing key.
    if (cfg->is_object() && cfg->contains("tiktok")) {
        const Json& t = (*cfg)["tiktok"];
        // A missing or non-text name counts as unset.
        if (t.is_object() && t.contains("username") && t["username"].is_string())
            user = t["username"].get<std::string>();
    }
    // The placeholder name counts as unset too. The player name from the snapshot then stands in,
    // and the result can be empty when that is unknown as well.
    if (!user.empty() && user != "YOUR_TIKTOK_USERNAME") return QString::fromStdString(user);
    return QString::fromStdString(SnapView(snap_).text("mc/player"));
}

}  // namespace ostrel::qtui
