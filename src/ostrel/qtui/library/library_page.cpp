/*
 * Puts a stage with texts and a Play button above a row of tiles, and keeps them in step through
 * pick(). A tile click calls pick(), which changes `picked` and the display but starts nothing.
 * Play calls act(), which passes the mode to the owner's switch callback. `running` stays fixed,
 * so what varies between picks is whether the picked game is the running one.
 */
#include "ostrel/qtui/library/library_page.hpp"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <array>

#include "ostrel/qtui/kit/base/guard.hpp"
#include "ostrel/qtui/kit/base/qs.hpp"
#include "ostrel/qtui/kit/widgets/helpers.hpp"
#include "ostrel/qtui/kit/widgets/pill.hpp"
#include "ostrel/qtui/library/game_tile.hpp"
#include "ostrel/qtui/library/look.hpp"
#include "ostrel/qtui/library/stage.hpp"
#include "ostrel/qtui/shell/tables.hpp"

namespace ostrel::qtui::library {

namespace {

using widgets::hbox;
using widgets::label;
using widgets::set_text;
using widgets::vbox;

}  // namespace

QString LibraryPage::kicker_text(const std::string& mode) {
    const Look lk = look(mode);
    const int number = shell::mode_index(mode) + 1;
    // The position counts from 1 and is padded to two digits: index 0 reads "01", index 9 reads
    // "10". For "parkour" the genre part becomes "MINECRAFT PARKOUR".
    return QStringLiteral("<span style='color:") + qs(lk.acc) + QStringLiteral("'>") +
           QStringLiteral("%1").arg(number, 2, 10, QLatin1Char('0')) + QStringLiteral("</span>&nbsp;&nbsp;") +
           qs(lk.genre).toUpper();
}

LibraryPage::LibraryPage(std::string running_, SwitchMode switch_mode)
    : Page("Library", "Your Velmora games. Pick one to play; the app restarts in that game."),
      running(std::move(running_)),
      picked(running),
      switch_mode_(std::move(switch_mode)) {
    stage = new Stage;
    QVBoxLayout* over = vbox(stage, {48, 36, 48, 36}, 0);
    // Together with the equal stretch after the column this centres the texts vertically on the
    // stage.
    over->addStretch(1);

    auto* column = new QWidget;
    column->setMaximumWidth(520);
    QVBoxLayout* col = vbox(column, {}, 10);
    st_kicker = label({}, "kicker");
    QFont kf = st_kicker->font();
    kf.setLetterSpacing(QFont::AbsoluteSpacing, 1.8);
    st_kicker->setFont(kf);
    st_title = label({}, "stageTitle", true);
    QFont tf = st_title->font();
    tf.setLetterSpacing(QFont::PercentageSpacing, 97);
    st_title->setFont(tf);
    st_line = label({}, "stageLine", true);
    col->addWidget(st_kicker);
    col->addWidget(st_title);
    col->addWidget(st_line);
    col->addSpacing(10);
    QHBoxLayout* buttons = hbox(nullptr, {}, 10);
    st_pill = new widgets::Pill({}, "muted", true);
    buttons->addWidget(st_pill, 0, Qt::AlignVCenter);
    play_btn = widgets::button("Play", "primary");
    // `picked` is read at the time of the click, so this one connection serves whichever game is
    // shown.
    connect(play_btn, &QPushButton::clicked, this, slot(this, "Play", [this] { act(picked); }));
    buttons->addWidget(play_btn);
    buttons->addStretch(1);
    col->addLayout(buttons);
    over->addWidget(column, 0, Qt::AlignLeft);
    over->addStretch(1);
    add(stage);

    auto* row = new QWidget;
    auto* grid = new QGridLayout(row);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(14);
    for (std::size_t i = 0; i < shell::MODE_ORDER.size(); ++i) {
        const int at = static_cast<int>(i);
        auto* tile =
            new GameTile([this](const std::string& m) { pick(m); }, std::string(shell::MODE_ORDER[i]), at);
        grid->addWidget(tile, 0, at);
        // Equal stretch shares the row's spare width evenly among the tiles.
        grid->setColumnStretch(at, 1);
        cards.push_back(tile);
    }
    add(row);
    finish();

    // Once is enough, because the running mode does not change during the page's life.
    for (GameTile* tile : cards) tile->update_state(running);
    // Comes last because pick() writes to the labels, the pill, the button, the tiles and the
    // stage, which must all exist. Nothing was shown before, so it does not animate.
    pick(picked, false);
}

void LibraryPage::pick(const std::string& mode, bool animate) {
    // The argument may be `picked` itself, as in the constructor's call; assigning a string to
    // itself leaves it unchanged.
    picked = mode;
    const Look lk = look(mode);
    set_text(st_kicker, kicker_text(mode));
    const shell::ModeInfo* info = shell::mode_info(mode);
    set_text(st_title, info ? qs(info->title) : QString());
    set_text(st_line, qs(lk.line));
    for (GameTile* tile : cards) {
        const bool on = tile->mode == mode;
        // Going from one game to another repaints two tiles, the old one and the new one.
        if (tile->picked == on) continue;
        tile->picked = on;
        tile->update();
    }
    const bool here = mode == running;
    if (here)
        st_pill->set(QStringLiteral("\u25CF  Playing now"), "ok");
    else
        st_pill->set("In your library", "accent");
    const QString play = here ? QStringLiteral("Playing") : QStringLiteral("Play");
    if (play_btn->text() != play) play_btn->setText(play);
    // For the running game the button is both disabled and hidden, which matches act() refusing
    // that mode.
    play_btn->setEnabled(!here);
    play_btn->setVisible(!here);
    stage->show_game(mode, animate);
}

void LibraryPage::act(const std::string& mode) {
    // An empty callback is tested too, since calling an empty std::function throws.
    if (mode == running || !switch_mode_) return;
    switch_mode_(mode);
}

}  // namespace ostrel::qtui::library
