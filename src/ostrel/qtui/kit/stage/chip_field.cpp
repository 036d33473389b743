/*
 * Shows a list of names as chips with an input box behind them and keeps names_ as the one source
 * of truth. Removing a chip or pressing Enter changes names_ first, then _rebuild replaces the
 * chips from it, and edited goes out last, so a listener that calls text() reads the new list.
 * setText takes the same path without the signal. Chips keep the raw name beside the display form:
 * the raw one travels in signals and picks the swatch colour, the other is only shown.
 */
#include "ostrel/qtui/kit/stage/chip_field.hpp"

#include <QEnterEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>

#include "ostrel/qtui/kit/look/fonts.hpp"
#include "ostrel/qtui/kit/look/theme.hpp"
#include "ostrel/qtui/kit/look/theme_manager.hpp"
#include "ostrel/qtui/kit/motion/policy.hpp"
#include "ostrel/qtui/kit/stage/blocks.hpp"
#include "ostrel/qtui/kit/stage/flow_layout.hpp"

namespace ostrel::qtui::stage {

namespace {

// Title case of one code point, full mappings: "ß" -> "Ss", the digraph "ǆ" -> "ǅ".
QString title_of(char32_t cp) {
    char32_t title = QChar::toTitleCase(cp);
    if (title != cp) return QString::fromUcs4(&title, 1);
    // Upper-casing a string, unlike a single code point, may yield several characters; only the
    // first stays upper case, and it may take two UTF-16 units.
    QString upper = QString::fromUcs4(&cp, 1).toUpper();
    QList<uint> points = upper.toUcs4();
    if (points.size() <= 1) return upper;
    char32_t first = points.front();
    return QString::fromUcs4(&first, 1) + upper.mid(QChar::requiresSurrogates(first) ? 2 : 1).toLower();
}

}  // namespace

QString Chip::display_form(const QString& text) {
    if (text.isEmpty()) return QString();
    QString lower = QString(text).replace(QChar('_'), QChar(' ')).trimmed().toLower();
    QString out;
    bool after_letter = false;
    for (char32_t cp : lower.toUcs4()) {
        bool letter = QChar::isLetter(cp);
        if (letter && !after_letter) {
            out += title_of(cp);
        } else {
            out += QString::fromUcs4(&cp, 1);
        }
        // Whatever is not a letter starts a new word, digits included: "tnt2go" becomes "Tnt2Go".
        after_letter = letter;
    }
    return out;
}

Chip::Chip(const QString& text, QWidget* parent) : QWidget(parent), text_(text), shown_(display_form(text)) {
    setFixedHeight(36);
    const QFont f = look::ui_font(13, QFont::DemiBold);
    setFont(f);
    // The 66 pixels pair with paint_chip, which starts the text at 32 and gives it the width less
    // 60: the text gets its own advance plus 6 to spare. Change both together.
    setFixedWidth(QFontMetrics(f).horizontalAdvance(shown_) + 66);
    setCursor(Qt::PointingHandCursor);
    setToolTip(QStringLiteral("Let chat vote ") + shown_ + QStringLiteral(" again"));
    setAttribute(Qt::WA_Hover);
}

void Chip::enterEvent(QEnterEvent*) {
    hover_ = true;
    update();
}

void Chip::leaveEvent(QEvent*) {
    hover_ = false;
    update();
}

void Chip::mouseReleaseEvent(QMouseEvent* e) {
    e->accept();
    // The position is tested because a pressed widget goes on receiving the mouse outside its
    // bounds, so sliding off before letting go cancels the removal. The raw text_ is sent, since
    // _remove looks for exactly that string in names_.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) Q_EMIT removed(text_);
}

void Chip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint_chip(p, size(), text_, shown_, font(), hover_, motion::is_night());
}

void paint_chip(QPainter& p, QSize size, const QString& text, const QString& shown, const QFont& font,
                bool hover, bool night) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const double w = size.width();
    const double h = size.height();
    // Half a pixel of inset puts the 1-pixel outline on whole pixels and keeps it inside the
    // widget.
    QRectF pill = QRectF(0, 0, w, h).adjusted(0.5, 0.5, -0.5, -0.5);
    if (night) {
        p.setPen(QPen(QColor(255, 255, 255, 40), 1));
        p.setBrush(QColor(255, 255, 255, hover ? 26 : 14));
    } else {
        p.setPen(QPen(theme::tok("border"), 1));
        p.setBrush(theme::tok("subtle"));
    }
    p.drawRoundedRect(pill, 18, 18);
    paint_block(p, QRectF(11, 11, 14, 14), block_color(text));
    p.setPen(theme::tok("text"));
    p.setFont(font);
    p.drawText(QRectF(32, 0, w - 60, h), Qt::AlignVCenter | Qt::AlignLeft, shown);
    QColor mark = hover ? QColor(QStringLiteral("#FF8FB1")) : theme::tok("muted");
    p.setPen(QPen(mark, 1.6));
    // The cross spans 22 to 14 pixels from the right edge, clear of the text, which ends 28 pixels
    // before it.
    const double cx = w - 18;
    const double cy = h / 2;
    p.drawLine(QPointF(cx - 4, cy - 4), QPointF(cx + 4, cy + 4));
    p.drawLine(QPointF(cx - 4, cy + 4), QPointF(cx + 4, cy - 4));
    p.restore();
}

ChipField::ChipField(const QStringList& names, const QString& placeholder, QWidget* parent)
    : QWidget(parent), flow_(new FlowLayout(this, 8)), add_edit_(new QLineEdit) {
    add_edit_->setPlaceholderText(placeholder);
    add_edit_->setFixedWidth(240);
    // At least 40: the style sheet's taller line-edit minimum wins, and with no upper bound the flow
    // places the box at the top of its line instead of centring an overflowing box (cut at the foot).
    add_edit_->setMinimumHeight(40);
    add_edit_->setObjectName(QStringLiteral("ChipAdd"));
    connect(add_edit_, &QLineEdit::returnPressed, this, &ChipField::_add_typed);
    flow_->addWidget(add_edit_);
    setText(names.join(QStringLiteral(", ")));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

// With "tnt" as a chip and "lava, sand" still in the box this gives "tnt, lava, sand", so a name
// typed without Enter is not lost to the reader.
QString ChipField::text() const {
    QStringList parts = names_;
    QString pending = add_edit_->text().trimmed();
    if (!pending.isEmpty()) parts.append(pending);
    return parts.join(QStringLiteral(", "));
}

void ChipField::setText(const QString& t) {
    QStringList names;
    for (const QString& piece : t.split(QChar(','))) {
        QString name = piece.trimmed();
        if (!name.isEmpty()) names.append(name);
    }
    names_ = names;
    _rebuild();
}

int ChipField::heightForWidth(int w) const { return flow_->heightForWidth(w) + 8; }

// The floor of 300 keeps a field that is still very narrow from hinting the height of one chip per
// line.
QSize ChipField::sizeHint() const { return QSize(600, flow_->heightForWidth(std::max(300, width())) + 8); }

// The add box is taken out and put back last but never deleted, so its typed text survives. takeAt
// hands over the layout item, which must be deleted here; the widget is a separate object.
void ChipField::_rebuild() {
    while (QLayoutItem* item = flow_->takeAt(0)) {
        QWidget* w = item->widget();
        if (w && w != add_edit_) {
            w->hide();
            // Deletion has to wait for the event loop: on a removal this runs inside the signal of
            // the very chip being dropped, whose mouse handler has not returned yet. Hiding it
            // takes it off the screen until then.
            w->deleteLater();
        }
        delete item;
    }
    for (const QString& name : names_) {
        auto* chip = new Chip(name, this);
        connect(chip, &Chip::removed, this, &ChipField::_remove);
        flow_->addWidget(chip);
        chip->show();
    }
    flow_->addWidget(add_edit_);
    updateGeometry();
}

void ChipField::_add_typed() {
    bool added = false;
    for (const QString& piece : add_edit_->text().split(QChar(','))) {
        QString name = piece.trimmed();
        if (name.isEmpty()) continue;
        QString lower = name.toLower();
        bool known = false;
        // names_ grows during the outer loop, so repeats within one entry are caught too: "lava,
        // Lava" adds one chip.
        for (const QString& have : names_) {
            if (have.toLower() == lower) {
                known = true;
                break;
            }
        }
        if (known) continue;
        names_.append(name);
        added = true;
    }
    add_edit_->clear();
    if (added) {
        _rebuild();
        Q_EMIT edited();
    }
}

void ChipField::_remove(const QString& name) {
    // The match is exact and takes every equal entry, so duplicates that came in through setText
    // vanish together.
    names_.removeAll(name);
    _rebuild();
    Q_EMIT edited();
}

}  // namespace ostrel::qtui::stage

#include "moc_chip_field.cpp"
