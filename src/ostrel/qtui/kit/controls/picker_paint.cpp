#include "ostrel/qtui/kit/controls/picker_paint.hpp"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <algorithm>

#include "ostrel/qtui/kit/controls/aurakit.hpp"
#include "ostrel/qtui/kit/controls/option_list.hpp"
#include "ostrel/qtui/kit/look/tokens.hpp"

namespace ostrel::qtui::aurakit {

using tokens::qc;

QSize frost_small(QSize shot) {
    return QSize(std::max(1, shot.width() / 10), std::max(1, shot.height() / 10));
}

QPixmap frost(const QPixmap& shot, QSize size) {
    QPixmap small = shot.scaled(frost_small(shot.size()), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return small.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

void paint_glass(QPainter& p, QSize size, double k, const QPixmap* backdrop) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    double w = size.width();
    double s = 0.96 + 0.04 * k;
    p.translate(w / 2, 0);
    p.scale(s, s);
    p.translate(-w / 2, 0);
    QRectF r = QRectF(QPointF(0, 0), QSizeF(size)).adjusted(1, 1, -1, -1);
    QPainterPath path;
    path.addRoundedRect(r, 18, 18);
    p.setClipPath(path);
    if (backdrop) p.drawPixmap(QPointF(0, 0), *backdrop);
    p.fillRect(r, qc("#0E0B1A", 214));
    QLinearGradient tint(r.topLeft(), r.bottomRight());
    tint.setColorAt(0.0, qc("#9B7BFF", 26));
    tint.setColorAt(0.5, qc("#FF7AC8", 8));
    tint.setColorAt(1.0, qc("#FFCF7A", 18));
    p.fillRect(r, tint);
    p.setClipping(false);
    QLinearGradient edge(r.topLeft(), r.bottomRight());
    edge.setColorAt(0.0, qc("#C9B8FF", 150));
    edge.setColorAt(0.5, qc("#FFFFFF", 40));
    edge.setColorAt(1.0, qc("#FFCF7A", 110));
    p.setPen(QPen(QBrush(edge), 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    p.restore();
}

void paint_rows(QPainter& p, const RowsLook& look) {
    if (!look.items) return;
    const std::vector<Entry>& items = *look.items;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    double w = look.width;
    // Made once per paint: font resolution per row costs more than the drawing.
    const QFont head_font = _font(10, QFont::DemiBold, 1.8);
    const QFont name_current = _font(14, QFont::DemiBold);
    const QFont name_plain = _font(14, QFont::Medium);
    const QFont desc_font = _font(12);
    const QFontMetricsF current_metrics(name_current);
    const QFontMetricsF plain_metrics(name_plain);
    const QFontMetricsF desc_metrics(desc_font);
    if (look.pill_y && look.hover >= 0 && look.hover < int(items.size())) {
        QRectF pill(6, *look.pill_y + 2, w - 12, look.pill_h - 4);
        QLinearGradient fill(pill.topLeft(), pill.topRight());
        fill.setColorAt(0.0, qc("#9B7BFF", 60));
        fill.setColorAt(0.7, qc("#FF7AC8", 30));
        fill.setColorAt(1.0, qc("#FFCF7A", 18));
        p.setPen(QPen(qc("#FFFFFF", 26), 1));
        p.setBrush(fill);
        p.drawRoundedRect(pill, 12, 12);
    }
    for (const Entry& e : items) {
        double y = e.y;
        double h = e.h;
        if (e.kind == Entry::Kind::head) {
            p.setPen(qc("#FFFFFF", 110));
            p.setFont(head_font);
            p.drawText(QRectF(18, y + 8, w - 36, h - 8), Qt::AlignLeft | Qt::AlignVCenter, e.text.toUpper());
            continue;
        }
        double x = 18;
        if (!e.icon.isNull()) {
            QRectF chip(x - 2, y + h / 2 - 15, 30, 30);
            p.setPen(Qt::NoPen);
            p.setBrush(qc("#FFFFFF", 14));
            p.drawRoundedRect(chip, 9, 9);
            e.icon.paint(&p, chip.adjusted(5, 5, -5, -5).toRect());
            x += 40;
        }
        bool current = e.index == look.current;
        p.setPen(qc("#FFFFFF", e.enabled ? 255 : 90));
        p.setFont(current ? name_current : name_plain);
        const QFontMetricsF& name_metrics = current ? current_metrics : plain_metrics;
        double tw = w - x - 44;
        const auto align = Qt::AlignLeft | Qt::AlignVCenter;
        if (!e.desc.isEmpty()) {
            p.drawText(QRectF(x, y + 8, tw, 20), align, name_metrics.elidedText(e.text, Qt::ElideRight, tw));
            p.setPen(qc("#FFFFFF", e.enabled ? 120 : 60));
            p.setFont(desc_font);
            p.drawText(QRectF(x, y + 28, tw, 18), align, desc_metrics.elidedText(e.desc, Qt::ElideRight, tw));
        } else {
            p.drawText(QRectF(x, y, tw, h), align, name_metrics.elidedText(e.text, Qt::ElideRight, tw));
        }
        if (current) {
            QPen pen(qc("#FFFFFF"), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            QPointF c(w - 26, y + h / 2);
            QPainterPath check;
            check.moveTo(c.x() - 5, c.y());
            check.lineTo(c.x() - 1.5, c.y() + 3.5);
            check.lineTo(c.x() + 5, c.y() - 4);
            p.drawPath(check);
        }
    }
    p.restore();
}

}  // namespace ostrel::qtui::aurakit
