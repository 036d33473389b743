#pragma once

// One screen of the main window: a vertical scroll area whose content is a column of at most
// 1344 px, centred in wider windows. At the top of the column the title row: the kicker (a small
// upper-case line, hidden while empty), the title, the subtitle, a chips row, and the page's
// action buttons on the right. The title row is a GameStage: a plain row until set_stage turns it
// into the game's stage. The page owns at most one save bar. GUI thread only.
//
//   auto* page = new Page("Gifts", "Which gift does what in the game.");
//   page->actions->addWidget(button("Reload"));
//   page->add(card);
//   page->finish();
//   page->save_bar([this] { save(); })->set_dirty(true);   // on the first edit

#include <QScrollArea>
#include <QString>
#include <functional>
#include <string>

#include "ostrel/qtui/kit/motion/page_head.hpp"
#include "ostrel/qtui/kit/widgets/lines_label.hpp"

class QHBoxLayout;
class QLabel;
class QLayout;
class QVBoxLayout;

namespace ostrel::qtui {
class GameStage;
}
namespace ostrel::qtui::stage {
class SaveBar;
}

namespace ostrel::qtui::widgets {

// Q_OBJECT for findChild and qobject_cast.
class Page : public QScrollArea, public PageHead {
    Q_OBJECT
public:
    static constexpr int COLUMN_MAX = 1344;
    // The lines a tall stage's subtitle holds; a longer text is cut, whole in its tooltip.
    static constexpr int STATUS_LINES = 3;

    explicit Page(const QString& title, const QString& subtitle = {}, bool fill = false,
                  QWidget* parent = nullptr);

    QVBoxLayout* body = nullptr;     // the column: the title row first, then the content
    GameStage* stage = nullptr;      // the title row's widget; a plain row until set_stage
    QHBoxLayout* actions = nullptr;  // the page's buttons
    QHBoxLayout* chips = nullptr;    // a row under the subtitle; the kit puts nothing in it

    QLabel* kicker() const override { return kicker_; }
    QLabel* h1() const override { return h1_; }
    QLabel* sub() const override { return sub_; }

    // Upper-cased and escaped after a small violet square; an empty text hides the line.
    void set_kicker(const QString& text);
    // Turns the title row into a game's stage: the game's tint and art, its height (268 px tall,
    // 212 otherwise) and the row's margins clear of the art's screen; the stage roles for the
    // title and subtitle; the actions moved under the titles at their left. Once per page.
    void set_stage(const std::string& mode, bool tall = false);
    void set_stage(const QString& mode, bool tall = false) { set_stage(mode.toStdString(), tall); }
    void set_stage(const char* mode, bool tall = false) { set_stage(std::string(mode), tall); }
    // The page's one save bar, made on the first call with `save` as its button's action; later
    // calls return the same bar and do not use their argument. A child of the scroll area itself,
    // so it floats over the page's bottom edge; hidden until its owner marks the page changed.
    stage::SaveBar* save_bar(std::function<void()> save);
    // Appends a widget or a layout to the column.
    void add(QWidget* w, int stretch = 0);
    void add(QLayout* l, int stretch = 0);
    // Closes the column: a trailing stretch unless the page was made with fill.
    void finish();

    // The kicker's rich text for `text` (empty for an empty text).
    static QString kicker_html(const QString& text);

private:
    QHBoxLayout* head_ = nullptr;
    QVBoxLayout* titles_ = nullptr;
    QLabel* kicker_ = nullptr;
    QLabel* h1_ = nullptr;
    LinesLabel* sub_ = nullptr;
    const bool fill_;
    stage::SaveBar* save_bar_ = nullptr;
};

}  // namespace ostrel::qtui::widgets
