/*
 * Builds the Home page once, then keeps it current through a few small entry points. The greeting
 * depends on the name, the hour, the label's font and the viewport width, so set_name, restyle and
 * resizeEvent all end in _fit_greeting. The grid depends on the search text and the column count,
 * so filter and resizeEvent end in _relayout, which rebuilds only when its key changes. Signals
 * from the cards and the featured card are passed on as the page's own.
 */
#include "ostrel/qtui/launcher/home_page.hpp"

#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QTime>
#include <QVBoxLayout>
#include <algorithm>

#include "ostrel/qtui/kit/base/guard.hpp"
#include "ostrel/qtui/kit/base/qs.hpp"
#include "ostrel/qtui/kit/look/theme.hpp"
#include "ostrel/qtui/kit/look/theme_manager.hpp"
#include "ostrel/qtui/kit/look/tokens.hpp"
#include "ostrel/qtui/launcher/featured.hpp"
#include "ostrel/qtui/launcher/game_card.hpp"
#include "ostrel/qtui/launcher/paint_kit.hpp"

namespace ostrel::qtui::launcher {

namespace {

QString escaped(QString s) {
    // The ampersand goes first: replaced later, it would also hit the entities just written and
    // turn "&lt;" into "&amp;lt;".
    s.replace("&", "&amp;");
    s.replace("<", "&lt;");
    s.replace(">", "&gt;");
    s.replace("\"", "&quot;");
    s.replace("'", "&#x27;");
    return s;
}

}  // namespace

QString part_of_day(int hour) {
    if (hour >= 5 && hour < 12) return "Good morning";
    if (hour >= 12 && hour < 18) return "Good afternoon";
    return "Good evening";
}

QString greeting(int hour, const QString& name) {
    const QString part = part_of_day(hour);
    // Without a name the comma and the full stop go too.
    if (name.isEmpty()) return part;
    return part + ", <span style='font-family:\"" + qs(theme::SERIF) +
           "\";font-style:italic;font-weight:400'>" + escaped(name) + ".</span>";
}

// 80 is the body's left and right margins of 40 each. The division drops the remainder: 1199 gives
// 3 columns, 1200 gives 4. The lower bound also keeps the count above zero, which _relayout needs
// to divide by it.
int columns_for(int viewport_width) { return std::clamp((viewport_width - 80) / 280, 2, 4); }

HomePage::HomePage(const std::vector<GameEntry>& games, const QString& current, const QString& name,
                   const QString& meta, std::function<int()> local_hour)
    : local_hour_(local_hour ? std::move(local_hour) : [] { return QTime::currentTime().hour(); }) {
    setObjectName("Page");
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget;
    body->setObjectName("PageBody");
    setWidget(body);
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(40, 34, 40, 40);
    col->setSpacing(0);

    greet = new QLabel;
    greet->setTextFormat(Qt::RichText);
    // The label's wish for width is ignored, so its text cannot push the body wider than the
    // viewport.
    greet->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    col->addWidget(greet);
    col->addSpacing(4);
    ready_ = new QLabel("Ready when you are.");
    col->addWidget(ready_);
    col->addSpacing(28);

    // If no entry has the current id, the id itself stands in as the name and the description
    // stays empty.
    QString loaded_name = current, loaded_desc;
    for (const GameEntry& g : games)
        if (g.mode == current) {  // the last entry with the id counts
            loaded_name = g.name;
            loaded_desc = g.desc;
        }
    featured = new Featured(current, loaded_name, loaded_desc, meta);
    connect(featured, &Featured::play, this, slot(this, "home play", [this] { Q_EMIT play(); }));
    connect(featured, &Featured::gifts, this, slot(this, "home gifts", [this] { Q_EMIT gifts(); }));
    col->addWidget(featured);
    col->addSpacing(36);

    auto* head = new QHBoxLayout;
    head->setSpacing(10);
    title_ = new QLabel("Your games");
    head->addWidget(title_);
    count = new QLabel(QString::number(games.size()));
    head->addWidget(count, 0, Qt::AlignVCenter);
    head->addStretch(1);
    col->addLayout(head);
    col->addSpacing(10);

    grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);
    for (const GameEntry& g : games) {
        // The cards have no parent yet; they get the page body as parent when _relayout adds them
        // to the grid.
        auto* card = new GameCard(g.mode, g.name, g.desc, g.badge);
        connect(card, &GameCard::clicked, this,
                slot(this, "home open", [this](const QString& m) { Q_EMIT open_game(m); }));
        connect(card, &GameCard::hovered, this,
                slot(this, "home hover", [this](const QString& m) { Q_EMIT hovered(m); }));
        cards.push_back(card);
    }
    empty = new QLabel("No game matches your search.");
    empty->hide();
    // The grid must hang in the body's layout before _relayout shows the cards, or each would open
    // as a window of its own.
    col->addLayout(grid);
    col->addWidget(empty);
    col->addStretch(1);

    // With no search text the first _relayout adds every card, so each has a parent before a
    // filter can leave it out.
    query_.clear();
    set_name(name);
    restyle();
    if (theme::ThemeManager* m = theme::manager())
        connect(m, &theme::ThemeManager::changed, this, slot(this, "home theme", [this](const QString&) { restyle(); }));
    _relayout();
}

void HomePage::restyle() {
    greet->setStyleSheet("color:" + _ink(tokens::TEXT, "text") + ";background:transparent;font-size:" +
                         QString::number(tokens::T_DISPLAY + 4) + "px;font-weight:300");
    // The new style sheet can change the greeting's font, so the room for the name has to be
    // measured again.
    _fit_greeting();
    ready_->setStyleSheet("color:" + _ink(tokens::TEXT_2, "muted") + ";background:transparent;font-size:16px");
    title_->setStyleSheet("color:" + _ink(tokens::TEXT, "text") + ";background:transparent;font-size:" +
                          QString::number(tokens::T_H2) + "px;font-weight:800");
    count->setStyleSheet("color:" + _ink(tokens::TEXT_3, "muted") +
                         ";background:" + _ink("rgba(255,255,255,0.06)", "track") + ";border-radius:10px;padding:2px 9px;font-size:13px;"
                         "font-weight:700");
    empty->setStyleSheet("color:" + _ink(tokens::TEXT_3, "muted") +
                         ";background:transparent;font-size:14px;padding:12px 6px");
}

void HomePage::set_name(const QString& name) {
    // Every poll names the streamer: the same name in the same hour changes nothing.
    if (name == name_ && local_hour_() == hour_) return;
    name_ = name;
    _fit_greeting();
}

void HomePage::_fit_greeting() {
    // The clock is read once, so the measured and the shown part of the day agree.
    const int hour = hour_ = local_hour_();
    QString shown = name_;
    if (!name_.isEmpty()) {
        // Applies the style sheet's font to the label first; the widths below would otherwise come
        // from another font.
        greet->ensurePolished();
        QFont serif = greet->font();
        serif.setFamily(qs(theme::SERIF));
        serif.setItalic(true);
        serif.setWeight(QFont::Normal);
        const QMargins m = widget()->layout()->contentsMargins();
        // What is left on the line for the name, less 8 px of slack: at a viewport of 900, a
        // prefix of 250 and a full stop of 5, it is 900 - 80 - 250 - 5 - 8 = 557.
        const int room = viewport()->width() - m.left() - m.right() -
                         QFontMetrics(greet->font()).horizontalAdvance(part_of_day(hour) + ", ") -
                         QFontMetrics(serif).horizontalAdvance(QStringLiteral(".")) - 8;
        shown = QFontMetrics(serif).elidedText(name_, Qt::ElideRight, std::max(room, 0));
    }
    // The name is cut before greeting() escapes it, so the measure sees the drawn characters and
    // no entity is split.
    greet->setText(greeting(hour, shown));
    greet->setToolTip(shown == name_ ? QString() : part_of_day(hour) + ", " + name_ + ".");
}

void HomePage::set_meta(const QString& meta) { featured->set_meta(meta); }

void HomePage::set_badge(const QString& mode, const QString& badge) {
    // Cards that share the id all get the badge; an unknown id changes nothing.
    for (GameCard* card : cards)
        if (card->mode == mode) card->set_badge(badge);
}

void HomePage::filter(const QString& text) {
    query_ = text.trimmed().toLower();
    _relayout();
}

void HomePage::resizeEvent(QResizeEvent* e) {
    QScrollArea::resizeEvent(e);
    _fit_greeting();
    _relayout();
}

void HomePage::_relayout() {
    const int cols = columns_for(viewport()->width());
    std::vector<GameCard*> shown;
    for (GameCard* c : cards)
        if (query_.isEmpty() || c->name.toLower().contains(query_)) shown.push_back(c);
    // The pair holds its own copy of shown, so moving the key away below leaves the list usable.
    // Widths 900 and 919 both give 2 columns and, with the same cards, no rebuild; 920 gives 3.
    auto key = std::make_pair(cols, shown);
    if (key_ && *key_ == key) return;
    key_ = std::move(key);
    ++rebuilds_;
    // takeAt hands over the layout item, not the card: the item is deleted, while the card stays a
    // hidden child of the body for the next pass.
    while (grid->count() > 0) {
        QLayoutItem* item = grid->takeAt(0);
        if (QWidget* w = item->widget()) w->hide();
        delete item;
    }
    for (std::size_t i = 0; i < shown.size(); ++i) {
        // Filled row by row: with 3 columns, index 4 lands in row 1, column 1.
        grid->addWidget(shown[i], static_cast<int>(i) / cols, static_cast<int>(i) % cols);
        shown[i]->show();
    }
    // Runs over the maximum of 4 columns to reset those no longer used; after a change from 4 to
    // 2, the empty ones would still claim width.
    for (int c = 0; c < 4; ++c) grid->setColumnStretch(c, c < cols ? 1 : 0);
    empty->setVisible(shown.empty());
    count->setText(QString::number(shown.size()));
}

}  // namespace ostrel::qtui::launcher

#include "moc_home_page.cpp"
