/*
 * A line edit that paints a magnifier and a shortcut hint over itself and takes its colours from
 * the current theme. restyle sets the style sheet and then the placeholder colour, and runs again
 * when the theme changes. Since style and palette changes can replace that colour, changeEvent
 * puts it back through keep_placeholder.
 */
#include "ostrel/qtui/launcher/search_box.hpp"

#include <QKeyEvent>
#include <QPalette>
#include <QPainter>
#include <QPen>
#include <QShortcut>

#include "ostrel/qtui/kit/base/guard.hpp"
#include "ostrel/qtui/kit/base/qs.hpp"
#include "ostrel/qtui/kit/look/theme.hpp"
#include "ostrel/qtui/kit/look/theme_manager.hpp"
#include "ostrel/qtui/kit/look/tokens.hpp"
#include "ostrel/qtui/launcher/paint_kit.hpp"

namespace ostrel::qtui::launcher {

namespace {

using tokens::qc;

}  // namespace

SearchBox::SearchBox(QWidget* host) {
    setPlaceholderText("Search games");
    setFixedHeight(38);
    setMinimumWidth(260);
    setMaximumWidth(380);
    // Keeps the text clear of what paintEvent draws: the magnifier ends near 28 px, and the hint
    // begins 50 px before the right edge.
    setTextMargins(30, 0, 52, 0);
    setObjectName("LauncherSearch");
    restyle();
    if (theme::ThemeManager* m = theme::manager())
        connect(m, &theme::ThemeManager::changed, this, slot(this, "search theme", [this](const QString&) { restyle(); }));
    // The shortcut belongs to the host, so it works throughout the host's window, not just while
    // the box has focus.
    auto* shortcut = new QShortcut(QKeySequence("Ctrl+K"), host);
    connect(shortcut, &QShortcut::activated, this, slot(this, "search shortcut", [this] {
                setFocus();
                // With the old text selected, typing replaces it.
                selectAll();
            }));
}

void SearchBox::restyle() {
    // The text colour also gives the placeholder's: on the light page both must be dark.
    setStyleSheet("QLineEdit#LauncherSearch{background:" + _ink("rgba(255,255,255,0.05)", "card") +
                  ";border:1px solid " + _ink("rgba(255,255,255,0.10)", "input_border") +
                  ";border-radius:19px;color:" + _ink(tokens::TEXT, "text") + ";font-family:\"" + qs(theme::FONT) +
                  "\";font-size:14px;padding:0 10px}QLineEdit#LauncherSearch:focus{border-color:rgba(122,107,255,0.8);"
                  "background:" + _ink("rgba(255,255,255,0.07)", "card") + "}");
    keep_placeholder();
}

void SearchBox::keep_placeholder() {
    // The night theme's muted grey: 7.8:1 on the bare night, 5.1:1 on the light's violet glow.
    const QColor want(_ink(theme::DARK.at("muted"), "muted"));
    // setPalette sends a PaletteChange that leads back here through changeEvent; this return ends
    // the loop.
    if (palette().color(QPalette::PlaceholderText) == want) return;
    QPalette pal = palette();
    pal.setColor(QPalette::PlaceholderText, want);
    setPalette(pal);
}

void SearchBox::changeEvent(QEvent* e) {
    QLineEdit::changeEvent(e);
    if (e->type() == QEvent::PaletteChange || e->type() == QEvent::StyleChange) keep_placeholder();
}

void SearchBox::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        clear();
        clearFocus();
        // Escape stops here and is not passed on to the line edit.
        return;
    }
    QLineEdit::keyPressEvent(e);
}

void SearchBox::paintEvent(QPaintEvent* e) {
    // The line edit paints first, or its background would cover the magnifier and the hint.
    QLineEdit::paintEvent(e);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(_ink(tokens::TEXT_3, "muted")), 1.6, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    const double y = height() / 2.0;
    p.drawEllipse(QPointF(20, y - 1), 5.5, 5.5);
    // The handle starts on the circle's edge: 5.5 px at 45 degrees is about 3.9 each way from (20,
    // y - 1).
    p.drawLine(QPointF(24, y + 3), QPointF(27.5, y + 6.5));
    if (hint_shown()) {
        const QRectF r(width() - 50, y - 10, 40, 20);
        // Qt reads eight hex digits with the alpha first: 1E is 30 of 255, a faint white.
        p.setPen(QPen(QColor(_ink("#1EFFFFFF", "input_border")), 1));
        p.drawRoundedRect(r, 6, 6);
        p.setPen(QColor(_ink(tokens::TEXT_3, "muted")));
        p.setFont(_font(11, QFont::Bold));
        p.drawText(r, Qt::AlignCenter, "Ctrl K");
    }
    p.end();
}

}  // namespace ostrel::qtui::launcher
