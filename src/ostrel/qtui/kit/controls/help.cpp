/*
 * Builds the on-demand help of settings pages: a hoverable dot, the rich text it shows, and the
 * rows and cards that carry it. Both users of the dot, a new settings row and a finished card
 * being folded, pass their plain text through tip_html first. Folding collects the title and the
 * long paragraphs, looks up the title's slot with layout_of, and only then changes the card. It
 * works on the widget tree as it stands, so it belongs after the card is filled.
 */
#include "ostrel/qtui/kit/controls/help.hpp"

#include <QBoxLayout>
#include <QEnterEvent>
#include <QStringList>
#include <QToolTip>
#include <QWidget>
#include <vector>

#include "ostrel/qtui/kit/widgets/card.hpp"

namespace ostrel::qtui::controls {

// The text goes to Qt's own tooltip as well as into tip_, which enterEvent shows without waiting
// for Qt's hover delay.
InfoDot::InfoDot(const QString& text, QWidget* parent) : QLabel(QStringLiteral("?"), parent), tip_(text) {
    setObjectName(QStringLiteral("InfoDot"));
    setFixedSize(18, 18);
    setAlignment(Qt::AlignCenter);
    setCursor(Qt::WhatsThisCursor);
    setToolTip(text);
    setAccessibleDescription(text);
}

void InfoDot::enterEvent(QEnterEvent* event) {
    // The anchor's 22 px are the dot's fixed 18 px plus a 4 px gap, so a change of the dot's size
    // has to change this number too.
    QToolTip::showText(mapToGlobal(QPoint(22, 0)), tip_, this);
    QLabel::enterEvent(event);
}

QString tip_html(const QString& text) {
    QString body;
    // Three line breaks in a row split into a paragraph and one that starts with a line break; a
    // piece of white space alone is dropped, so it adds no empty gap.
    for (const QString& piece : text.split(QStringLiteral("\n\n"))) {
        if (piece.trimmed().isEmpty()) continue;
        QString escaped;
        escaped.reserve(piece.size());
        // One pass over the characters, so the ampersand of an inserted entity is not escaped
        // again: "a < b" becomes "a &lt; b". Surrogate halves pass through the default branch and
        // stay in order.
        for (QChar c : piece) {
            switch (c.unicode()) {
                case u'&':
                    escaped += QStringLiteral("&amp;");
                    break;
                case u'<':
                    escaped += QStringLiteral("&lt;");
                    break;
                case u'>':
                    escaped += QStringLiteral("&gt;");
                    break;
                case u'"':
                    escaped += QStringLiteral("&quot;");
                    break;
                case u'\'':
                    escaped += QStringLiteral("&#x27;");
                    break;
                default:
                    escaped += c;
            }
        }
        body += QStringLiteral("<p style='margin:0 0 6px 0'>") + escaped + QStringLiteral("</p>");
    }
    return QStringLiteral("<table width='380' cellpadding='2'><tr><td>") + body +
           QStringLiteral("</td></tr></table>");
}

namespace {

// Returns the row with its layout so that the two setting_row overloads differ only in how they
// add the control. The fixed name column makes the controls of stacked rows start at the same x.
std::pair<QWidget*, QHBoxLayout*> row_with_name(const QString& name, const QString& help_text,
                                                int name_width) {
    auto* row = new QWidget;
    auto* lay = new QHBoxLayout(row);
    lay->setContentsMargins(0, 6, 0, 6);
    lay->setSpacing(12);
    auto* column = new QWidget;
    column->setFixedWidth(name_width);
    auto* col_lay = new QHBoxLayout(column);
    col_lay->setContentsMargins(0, 0, 0, 0);
    col_lay->setSpacing(8);
    auto* name_label = new QLabel(name);
    // This role is none of those foldable accepts, so fold_help leaves the names of settings rows
    // in place.
    name_label->setProperty("role", QStringLiteral("setting"));
    col_lay->addWidget(name_label);
    if (!help_text.isEmpty()) col_lay->addWidget(new InfoDot(tip_html(help_text)));
    col_lay->addStretch(1);
    lay->addWidget(column, 0, Qt::AlignVCenter);
    return {row, lay};
}

// Climbs from the label's parent up to, but not including, `card`, so the card being folded does
// not count as nested. Both the class and the object name must match.
bool inside_nested_card(const QWidget* label, const QWidget* card) {
    for (const QWidget* w = label->parentWidget(); w != nullptr && w != card; w = w->parentWidget()) {
        if (qobject_cast<const widgets::Card*>(w) != nullptr && w->objectName() == QLatin1String("Card"))
            return true;
    }
    return false;
}

// A dot is a QLabel too, but carries no role here and so is refused by the first test.
bool foldable(const QLabel* label, int min_len) {
    const QString role = label->property("role").toString();
    if (role != QLatin1String("small") && role != QLatin1String("muted") &&
        role != QLatin1String("muted14")) {
        return false;
    }
    if (!label->wordWrap()) return false;
    // Counted in code points, so an emoji stored as two UTF-16 units counts once. With min_len 70,
    // a text of 69 stays on the card and one of 70 folds.
    if (label->text().toUcs4().size() < min_len) return false;
    if (!label->property("tone").toString().isEmpty()) return false;
    // fold_help hides what it folds, so this test is what keeps a second call from collecting the
    // same paragraphs again.
    if (label->isHidden()) return false;
    return !label->property(KEEP_VISIBLE).toBool();
}

}  // namespace

QWidget* setting_row(const QString& name, const QString& help_text, QWidget* control, int name_width) {
    auto [row, lay] = row_with_name(name, help_text, name_width);
    lay->addWidget(control, 1);
    return row;
}

QWidget* setting_row(const QString& name, const QString& help_text, QLayout* control, int name_width) {
    auto [row, lay] = row_with_name(name, help_text, name_width);
    // addLayout makes the row's layout the owner of `control`, which must not have a parent yet;
    // its widgets become children of the row.
    lay->addLayout(control, 1);
    return row;
}

// `w` must not be null: widget() is null for spacers and nested layouts, so the first of those
// would match. The returned index is valid only until the returned layout gains or loses an item.
std::optional<std::pair<QLayout*, int>> layout_of(QLayout* lay, const QWidget* w) {
    if (lay == nullptr) return std::nullopt;
    for (int i = 0; i < lay->count(); ++i) {
        QLayoutItem* item = lay->itemAt(i);
        if (item->widget() == w) return std::make_pair(lay, i);
        if (QLayout* inner = item->layout()) {
            if (auto found = layout_of(inner, w)) return found;
        }
    }
    return std::nullopt;
}

void fold_help(QWidget* card, int min_len) {
    QLabel* title = nullptr;
    std::vector<QLabel*> paragraphs;
    for (QLabel* label : card->findChildren<QLabel*>()) {
        if (inside_nested_card(label, card)) continue;
        // Only the first title found is kept; a later one falls through to foldable, which refuses
        // its role.
        if (title == nullptr && label->property("role").toString() == QLatin1String("cardTitle")) {
            title = label;
        } else if (foldable(label, min_len)) {
            paragraphs.push_back(label);
        }
    }
    // Every reason to give up is checked before the first paragraph is hidden, so an early return
    // leaves the card untouched.
    if (title == nullptr || paragraphs.empty()) return;
    auto place = layout_of(card->layout(), title);
    if (!place) return;
    auto [layout, index] = *place;
    auto* box = qobject_cast<QBoxLayout*>(layout);
    if (box == nullptr) return;  // a grid or form layout: left as it is

    QStringList texts;
    for (QLabel* p : paragraphs) {
        p->hide();
        texts.push_back(p->text());
    }
    auto* dot = new InfoDot(tip_html(texts.join(QStringLiteral("\n\n"))));
    const bool horizontal =
        box->direction() == QBoxLayout::LeftToRight || box->direction() == QBoxLayout::RightToLeft;
    // In a horizontal box the dot goes straight into the title's own layout. With the title at 0
    // and a button at 1, the result is title 0, dot 1, stretch 2, button 3; the title gives up its
    // stretch so that the new spacer, not the title, takes the free width between dot and button.
    if (horizontal) {
        box->setStretch(index, 0);
        box->insertWidget(index + 1, dot, 0, Qt::AlignVCenter);
        box->insertStretch(index + 2, 1);
        return;
    }
    // Taking the title out first frees its slot, so inserting the row at the same index puts it
    // where the title stood. Afterwards the title sits in the row's own layout, which layout_of
    // does not enter.
    box->removeWidget(title);
    auto* row = new QWidget;
    auto* row_lay = new QHBoxLayout(row);
    row_lay->setContentsMargins(0, 0, 0, 0);
    row_lay->setSpacing(10);
    row_lay->addWidget(title);
    row_lay->addWidget(dot, 0, Qt::AlignVCenter);
    row_lay->addStretch(1);
    box->insertWidget(index, row);
}

}  // namespace ostrel::qtui::controls

#include "moc_help.cpp"
