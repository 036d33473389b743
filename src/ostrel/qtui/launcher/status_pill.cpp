/*
 * Keeps a text and a tone and draws them as a dot with a word, or as the dot alone when space is
 * short. set() stores the pair and asks for a repaint; paintEvent() hands it to the free function,
 * which needs nothing but a painter and a size.
 */
#include "ostrel/qtui/launcher/status_pill.hpp"

#include <QPainter>
#include <QPen>

#include "ostrel/qtui/kit/look/tokens.hpp"
#include "ostrel/qtui/launcher/paint_kit.hpp"

namespace ostrel::qtui::launcher {

namespace {
using tokens::qc;
}

void paint_status_pill(QPainter& p, const QSizeF& size, const QString& text, const QString& tone) {
    const QRectF r = QRectF(QPointF(0, 0), size).adjusted(0.5, 0.5, -0.5, -0.5);
    // A tone other than "ok" and "warn" falls through to the quiet colour, "muted" included.
    const std::string_view dot = tone == "ok"     ? tokens::GREEN
                                 : tone == "warn" ? tokens::AMBER
                                                  : tokens::TEXT_3;
    // The width is taken after the inset: a 44 px widget measures 43 and shows the dot alone, a
    // 224 px one measures 223 and gets the word.
    if (r.width() < 100) {
        p.setPen(Qt::NoPen);
        p.setBrush(qc(dot, 60));
        p.drawEllipse(r.center(), 7, 7);
        p.setBrush(qc(dot));
        p.drawEllipse(r.center(), 3.5, 3.5);
        return;
    }
    p.setPen(QPen(qc("#FFFFFF", 20), 1));
    p.setBrush(qc("#FFFFFF", 8));
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    const QPointF c(18, r.center().y());
    p.setPen(Qt::NoPen);
    p.setBrush(qc(dot, 60));
    p.drawEllipse(c, 6.5, 6.5);
    p.setBrush(qc(dot));
    p.drawEllipse(c, 3.5, 3.5);
    p.setPen(qc(tone == "muted" ? tokens::TEXT_2 : tokens::TEXT));
    p.setFont(_font(13, QFont::Bold));
    // The word starts at 32, clear of the halo that ends at 24.5; at 224 px it has 187 px and ends
    // 4 px before the inset width.
    p.drawText(QRectF(32, 0, r.width() - 36, r.height()), Qt::AlignVCenter | Qt::AlignLeft, text);
}

StatusPill::StatusPill() { setFixedHeight(34); }

void StatusPill::set(const QString& text, const QString& tone) {
    if (text == text_ && tone == tone_) return;
    text_ = text;
    tone_ = tone;
    ++repaints_asked_;
    update();
}

void StatusPill::paintEvent(QPaintEvent*) {
    // The tooltip carries the word in both forms.
    setToolTip(text_);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paint_status_pill(p, QSizeF(size()), text_, tone_);
    p.end();
}

}  // namespace ostrel::qtui::launcher
