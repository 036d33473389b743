/*
 * Draws the whole row by hand from a name, a version and a hover amount, in a function that needs
 * no widget; AccountRow keeps those values and passes them in at each paint. Mouse enter and leave
 * send the hover animation towards 1 or 0, and its callback stores the value in h_ and asks for a
 * repaint.
 */
#include "ostrel/qtui/launcher/account_row.hpp"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPen>

#include "ostrel/qtui/kit/look/theme.hpp"
#include "ostrel/qtui/kit/look/tokens.hpp"
#include "ostrel/qtui/kit/widgets/avatar.hpp"
#include "ostrel/qtui/launcher/paint_kit.hpp"

namespace ostrel::qtui::launcher {

namespace {

using tokens::qc;

void paint_tile(QPainter& p, const QPointF& c, const QString& name) {
    p.setPen(QPen(qc("#FFFFFF", 40), 1));
    p.setBrush(qc(tokens::VIOLET, 70));
    p.drawEllipse(c, 14, 14);
    p.setPen(qc(tokens::TEXT));
    p.setFont(_font(11, QFont::Bold));
    // The text box is the square around the circle of radius 14, so the initials sit centred in
    // it.
    p.drawText(QRectF(c.x() - 14, c.y() - 14, 28, 28), Qt::AlignCenter, widgets::Avatar::initials(name));
}

}  // namespace

QString product_line(const QString& version) {
    // The length is passed along with the data, so the conversion does not depend on a closing
    // null character.
    const QString product =
        QString::fromUtf8(theme::PRODUCT_NAME.data(), qsizetype(theme::PRODUCT_NAME.size()));
    return version.isEmpty() ? product : product + " " + version;
}

void paint_account_row(QPainter& p, const QSizeF& size, const QString& name, const QString& version,
                       double h) {
    // At the row's fixed height of 40 this runs from 1 to 39, which puts the name at 2 to 22 and
    // the product line at 21 to 37.
    const QRectF r(0, 1, size.width(), size.height() - 2);
    const double cx = r.center().x(), cy = r.center().y();
    if (h > 0.01) {
        p.setPen(Qt::NoPen);
        // The wash grows with the hover amount: 0.5 gives alpha 5, full hover 10.
        p.setBrush(qc("#FFFFFF", static_cast<int>(10 * h)));
        p.drawRoundedRect(r, tokens::R_MD, tokens::R_MD);
    }
    if (r.width() < 100) {
        paint_tile(p, QPointF(cx, cy), name);
        return;
    }
    // Left margin plus radius: the tile spans 12 to 40, which leaves 10 px before the text at 50.
    paint_tile(p, QPointF(12 + 14, cy), name);
    const double x = 50;
    // Keeps 8 px free at the right. Rows narrower than 100 have returned above, so at least 42 px
    // remain for the text.
    const double w = r.width() - x - 8;
    QFont top = _font(15, QFont::DemiBold);
    p.setFont(top);
    p.setPen(qc(tokens::TEXT));
    const QString shown = name.isEmpty() ? QString("Not set yet") : name;
    p.drawText(QRectF(x, r.top() + 1, w, 20), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(top).elidedText(shown, Qt::ElideRight, w));
    QFont low = _font(12);
    p.setFont(low);
    p.setPen(qc(tokens::TEXT_3));
    p.drawText(QRectF(x, r.top() + 20, w, 16), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(low).elidedText(product_line(version), Qt::ElideRight, w));
}

AccountRow::AccountRow(const QString& version) : version_(version) {
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(40);
    setFlat(true);
    setCheckable(false);
    setToolTip("Account & updates");
    setAccessibleName("Account & updates");
    ha_ = _anim(
        this,
        [this](const QVariant& v) {
            h_ = v.toDouble();
            update();
        },
        tokens::FAST);
    setStyleSheet("background:transparent;border:none");
}

void AccountRow::set_name(const QString& name) {
    if (name == name_) return;
    name_ = name;
    // Counts the repaints asked for by a new name; those of the hover animation are not counted.
    ++repaints_asked_;
    update();
}

void AccountRow::enterEvent(QEnterEvent* e) {
    // The present h_ goes along with the target, since the mouse may come back while the row is
    // still fading.
    _go(*ha_, h_, 1.0);
    QPushButton::enterEvent(e);
}

void AccountRow::leaveEvent(QEvent* e) {
    _go(*ha_, h_, 0.0);
    QPushButton::leaveEvent(e);
}

void AccountRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paint_account_row(p, QSizeF(size()), name_, version_, h_);
    p.end();
}

}  // namespace ostrel::qtui::launcher
