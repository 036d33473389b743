#pragma once

// Help that stays out of sight until asked for: the "?" dot whose explanation shows at once on
// hover, the rich-text tooltip form of a help text, the settings row (name, dot, control) and
// fold_help, which folds a finished card's long grey paragraphs into one dot beside its title.
// Help texts are plain text; paragraphs are separated by an empty line. GUI thread only.
//
//   card->lay->addWidget(setting_row("Voting duration", "How long chat may vote.", slider));
//   fold_help(card);

#include <QLabel>
#include <QString>
#include <optional>
#include <utility>

class QLayout;
class QWidget;

namespace ostrel::qtui::controls {

// A label that must never fold carries this dynamic property set to true.
inline constexpr const char* KEEP_VISIBLE = "keep_visible";

class InfoDot : public QLabel {
    Q_OBJECT
public:
    // `text`: the explanation, plain or the rich text of tip_html, shown unchanged.
    explicit InfoDot(const QString& text, QWidget* parent = nullptr);

    const QString& tip() const { return tip_; }

protected:
    // Shows the tooltip at once, 4 px right of the dot, level with its top.
    void enterEvent(QEnterEvent* event) override;

private:
    QString tip_;
};

// The tooltip of a help text: each non-blank paragraph escaped (& < > " ') into a <p>, inside a
// 380 px table so long lines wrap.
QString tip_html(const QString& text);

// A settings row: the name column (name_width px: the name with role "setting", a dot when there
// is help, a stretch), then the control (a QWidget or a QLayout) with stretch 1. Parentless.
QWidget* setting_row(const QString& name, const QString& help_text, QWidget* control, int name_width = 250);
QWidget* setting_row(const QString& name, const QString& help_text, QLayout* control, int name_width = 250);

// The layout inside `lay` (itself or a nested layout, depth-first, never a child widget's layout)
// holding `w` directly, with w's item index in it.
std::optional<std::pair<QLayout*, int>> layout_of(QLayout* lay, const QWidget* w);

// Folds the card's grey wrapped labels of at least min_len characters (code points) into one dot
// beside its first "cardTitle" label. Labels of a nested card named "Card" are left alone; a card
// without title, paragraph or a findable title place is unchanged; a second call changes nothing.
void fold_help(QWidget* card, int min_len = 70);

}  // namespace ostrel::qtui::controls
