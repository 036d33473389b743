#include "ostrel/qtui/kit/widgets/lines_label.hpp"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>

namespace ostrel::qtui::widgets {

LinesLabel::LinesLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setWordWrap(true);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void LinesLabel::set_lines(int lines) {
    if (lines_ == lines) return;
    lines_ = std::max(0, lines);
    if (lines_ > 0) setTextFormat(Qt::PlainText);
    updateGeometry();
    update();
}

int LinesLabel::inner_width(int w) const {
    const QMargins m = contentsMargins();
    return std::max(1, w - 2 * margin() - m.left() - m.right());
}

int LinesLabel::room() const {
    const QMargins m = contentsMargins();
    return lines_ * fontMetrics().lineSpacing() + 2 * margin() + m.top() + m.bottom();
}

QStringList LinesLabel::shown_lines(int w, bool* cut) const {
    if (cut) *cut = false;
    QStringList out;
    const QString t = text();
    if (t.isEmpty()) return out;
    const int width = inner_width(w);
    QTextLayout layout(t, font());
    QTextOption opt;
    opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(opt);
    layout.beginLayout();
    const int most = lines_ > 0 ? lines_ : 1 << 20;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        if (out.size() + 1 == most && line.textStart() + line.textLength() < t.size()) {
            // The last line there is room for takes the rest of the text, cut to its width.
            const QString rest = t.mid(line.textStart()).simplified();
            out << fontMetrics().elidedText(rest, Qt::ElideRight, width);
            if (cut) *cut = true;
            break;
        }
        out << t.mid(line.textStart(), line.textLength()).trimmed();
        if (out.size() == most) break;
    }
    layout.endLayout();
    return out;
}

bool LinesLabel::is_cut() const {
    bool cut = false;
    if (lines_ > 0) shown_lines(width(), &cut);
    return cut;
}

bool LinesLabel::hasHeightForWidth() const { return lines_ > 0 || QLabel::hasHeightForWidth(); }

int LinesLabel::heightForWidth(int w) const { return lines_ > 0 ? room() : QLabel::heightForWidth(w); }

QSize LinesLabel::sizeHint() const {
    if (lines_ == 0) return QLabel::sizeHint();
    // As wide as QLabel would ask, never taller than the room.
    return {QLabel::sizeHint().width(), room()};
}

QSize LinesLabel::minimumSizeHint() const {
    if (lines_ == 0) return QLabel::minimumSizeHint();
    // It wraps anywhere and cuts what is left: no word of the text widens what holds it.
    return {fontMetrics().averageCharWidth() * 10, room()};
}

void LinesLabel::sync_tip() {
    const bool cut = is_cut();
    if (cut && toolTip() != text()) {
        setToolTip(text());
        tip_set_ = true;
    } else if (!cut && tip_set_) {
        setToolTip({});
        tip_set_ = false;
    }
}

void LinesLabel::paintEvent(QPaintEvent* e) {
    if (lines_ == 0) {
        QLabel::paintEvent(e);
        return;
    }
    sync_tip();
    QPainter p(this);
    p.setPen(palette().color(foregroundRole()));
    p.setFont(font());
    const QRect r = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    const QFontMetrics fm = fontMetrics();
    int y = r.top() + fm.ascent();
    for (const QString& line : shown_lines(width())) {
        p.drawText(r.left(), y, line);
        y += fm.lineSpacing();
    }
}

bool LinesLabel::event(QEvent* e) {
    // Before the tooltip shows and whenever the width changes (a new text repaints).
    if (lines_ > 0 && (e->type() == QEvent::ToolTip || e->type() == QEvent::Resize ||
                       e->type() == QEvent::Show))
        sync_tip();
    return QLabel::event(e);
}

}  // namespace ostrel::qtui::widgets
