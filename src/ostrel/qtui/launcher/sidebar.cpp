/*
 * Builds the whole column once in the constructor; later calls move the selection, hide game rows
 * or change the width. A click leaves as `picked` without touching `selected_`, which changes in
 * select() alone, so the owner has to answer a pick with select(). The key is kept across layout
 * changes, and filtering, narrowing and showing all apply it again. The highlight is a child
 * outside the layout that copies the chosen row's geometry, so it has to be placed again whenever
 * that row moves.
 */
#include "ostrel/qtui/launcher/sidebar.hpp"

#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include "ostrel/qtui/kit/base/guard.hpp"
#include "ostrel/qtui/kit/base/qs.hpp"
#include "ostrel/qtui/kit/look/tokens.hpp"
#include "ostrel/qtui/launcher/account_row.hpp"
#include "ostrel/qtui/launcher/brand_row.hpp"
#include "ostrel/qtui/launcher/highlight.hpp"
#include "ostrel/qtui/launcher/nav_row.hpp"
#include "ostrel/qtui/launcher/paint_kit.hpp"
#include "ostrel/qtui/launcher/status_pill.hpp"

namespace ostrel::qtui::launcher {

Sidebar::Sidebar(const Modes& modes, const QString& current, bool library, const QString& version,
                 bool glass) {
    setObjectName("Sidebar");
    setFixedWidth(WIDTH);
    const QString bg = glass ? QString("rgba(255,255,255,0.035)") : qs(tokens::BG_2);
    // The selector names this one frame by its object name, so the background and border do not
    // spread to child frames.
    setStyleSheet("QFrame#Sidebar{background:" + bg +
                  ";border:none;border-right:1px solid rgba(255,255,255,0.07)}");

    auto* col = new QVBoxLayout(this);
    // The style sheet's 1 px right border already takes one pixel off the contents, so 13 leaves
    // the rows 14 px clear of the hairline: 224 px wide, 44 in the compact column.
    col->setContentsMargins(14, 18, 13, 16);
    col->setSpacing(2);

    brand = new BrandRow;
    connect(brand, &QPushButton::clicked, this,
            slot(this, "sidebar pick", [this] { Q_EMIT picked("home"); }));
    col->addWidget(brand);
    col->addSpacing(18);

    struct Nav {
        const char* key;
        const char* text;
    };
    for (const Nav& n :
         {Nav{"home", "Home"}, Nav{"library", "Library"}, Nav{"store", "Store"}, Nav{"support", "Support"}}) {
        const QString key = n.key;
        // Without the library flag no row is made, so row("library") gives null and selecting that
        // key hides the highlight.
        if (key == "library" && !library) continue;
        auto* r = new NavRow(n.text, key);
        r->setToolTip(n.text);
        // These two leave the window, so they cannot be checked: select() skips them when it sets
        // the check marks.
        if (key == "store" || key == "support") {
            r->mark = "external";
            r->setCheckable(false);
        }
        // The key is captured by value because the loop's own copy is gone by the time of a click.
        connect(r, &QPushButton::clicked, this,
                slot(this, "sidebar pick", [this, key] { Q_EMIT picked(key); }));
        col->addWidget(r);
        rows.emplace_back(key, r);
    }
    col->addSpacing(20);

    games_label = new QLabel("GAMES");
    games_label->setFont(_font(11, QFont::ExtraBold, 1.8));
    games_label->setStyleSheet("color:" + qs(tokens::TEXT_3) +
                               ";background:transparent;padding-left:12px;font-size:11px;font-weight:800");
    col->addWidget(games_label);
    col->addSpacing(6);

    for (const auto& [mode, name] : modes) {
        auto* r = new NavRow(name, {}, mode);
        const bool running = mode == current;
        r->mark = running ? "running" : "";
        r->setToolTip(running ? QString("Running now") : "Switch to " + name);
        // The prefix keeps mode ids apart from page keys, and filter() relies on it to find the
        // game rows.
        const QString key = "game:" + mode;
        connect(r, &QPushButton::clicked, this,
                slot(this, "sidebar pick", [this, key] { Q_EMIT picked(key); }));
        col->addWidget(r);
        rows.emplace_back(key, r);
    }
    col->addStretch(1);

    status = new StatusPill;
    col->addWidget(status);
    col->addSpacing(10);

    // Not one of `rows`: selection, filter and the compact rules walk those alone.
    account = new AccountRow(version);
    connect(account, &QPushButton::clicked, this,
            slot(this, "sidebar pick", [this] { Q_EMIT picked("account"); }));
    col->addWidget(account);

    hl = new Highlight(this);
}

// Null for a key without a row, such as "account" or the empty key before the first select(), so
// callers have to test the result.
NavRow* Sidebar::row(const QString& key) const {
    for (const auto& [k, r] : rows)
        if (k == key) return r;
    return nullptr;
}

void Sidebar::select(const QString& key) {
    // Stored before the lookup, so selected() also reports a key that has no row, and the later
    // re-selects use it.
    selected_ = key;
    for (const auto& [k, r] : rows)
        if (r->isCheckable()) r->setChecked(k == key);
    NavRow* r = row(key);
    if (!r) {
        hl->hide();
        return;
    }
    // Until the sidebar is shown its rows are not visible and have no final geometry; showEvent()
    // repeats the selection for that case.
    if (r->isVisible()) hl->to(r->geometry());
}

void Sidebar::set_compact(bool compact) {
    // An unset `compact_` counts as wide, the width the constructor gave, so a first
    // set_compact(false) returns here.
    if (compact == compact_.value_or(false)) return;
    compact_ = compact;
    setFixedWidth(compact ? COMPACT_WIDTH : WIDTH);
    games_label->setVisible(!compact);
    for (const auto& [k, r] : rows) r->update();
    brand->update();
    status->update();
    account->update();
    // The new width reaches the rows when the layout runs, so the highlight is placed after that.
    reselect_later();
}

void Sidebar::filter(const QString& text) {
    // Trimmed and lowered on both sides of the match: " PARK " becomes "park" and keeps a row
    // named "Parkour". Blanks alone count as empty and show every game.
    const QString query = text.trimmed().toLower();
    for (const auto& [k, r] : rows) {
        if (!k.startsWith("game:")) continue;
        r->setVisible(query.isEmpty() || r->text().toLower().contains(query));
    }
    select(selected_);
}

void Sidebar::resizeEvent(QResizeEvent* e) {
    QFrame::resizeEvent(e);
    // Set directly instead of through to(), so the highlight stays on its row while the window is
    // being dragged larger or smaller.
    if (NavRow* r = row(selected_)) hl->setGeometry(r->geometry());
}

void Sidebar::showEvent(QShowEvent* e) {
    QFrame::showEvent(e);
    reselect_later();
}

void Sidebar::reselect_later() {
    // A zero timer fires once control is back in the event loop. With `this` as its context the
    // call is dropped if the sidebar is destroyed first.
    QTimer::singleShot(0, this, slot(this, "sidebar re-select", [this] { select(selected_); }));
}

}  // namespace ostrel::qtui::launcher

#include "moc_sidebar.cpp"
