/*
 * Paints the crown and two lines of text on a flat button without calling the button's own
 * painting; the width at each paint picks the full row or the crown alone.
 */
#include "ostrel/qtui/launcher/brand_row.hpp"

#include <QPainter>

#include "ostrel/qtui/kit/look/tokens.hpp"
#include "ostrel/qtui/launcher/paint_kit.hpp"
#include "ostrel/qtui/splash/crown.hpp"

namespace ostrel::qtui::launcher {

void paint_brand_row(QPainter& p, double width) {
    if (width < 100) {
        // Half the crown's 32 px is taken off the middle: a width of 60 puts it at 14 to 46.
        splash::paint_crown(p, QRectF(width / 2 - 16, 4, 32, 32));
        return;
    }
    splash::paint_crown(p, QRectF(8, 4, 32, 32));
    p.setPen(tokens::qc(tokens::TEXT));
    p.setFont(_font(15, QFont::ExtraBold, 1.4));
    // The text starts at 50, the same column as the text in the account row.
    p.drawText(QRectF(50, 2, 200, 20), Qt::AlignLeft | Qt::AlignVCenter, "VELMORA");
    p.setPen(tokens::qc(tokens::TEXT_3));
    p.setFont(_font(10, QFont::Bold, 2.2));
    p.drawText(QRectF(50, 20, 200, 16), Qt::AlignLeft | Qt::AlignVCenter, "VELMORA");
}

BrandRow::BrandRow() {
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(40);
    setFlat(true);
    setStyleSheet("background:transparent;border:none");
    setToolTip("Home");
    setAccessibleName("Velmora, Home");
}

void BrandRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paint_brand_row(p, width());
    p.end();
}

}  // namespace ostrel::qtui::launcher
