/*
 * Paints a mode button and the popup list it opens, and keeps the two in step. The picker makes
 * one row per record, in record order, so the same number indexes modes_ and buttons_. A row's
 * click goes through _pick to select, which stores the index, lets _sync refresh the tooltip, the
 * accessible text and the row checks, then emits changed. The popup notes when it was hidden, and
 * open_menu reads that time to tell a closing click from an opening one.
 */
#include "ostrel/qtui/kit/widgets/mode_picker.hpp"
#include "ostrel/qtui/kit/look/fonts.hpp"

#include <QFontMetrics>
#include <QHideEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "ostrel/qtui/kit/look/theme.hpp"
#include "ostrel/qtui/kit/look/theme_manager.hpp"
#include "ostrel/qtui/kit/motion/clock.hpp"

namespace ostrel::qtui::widgets {

namespace {


}  // namespace

void mode_tile(QPainter& p, const QRectF& r, const QString& icon, const QString&, double radius) {
    p.setPen(Qt::NoPen);
    p.setBrush(theme::tok("track"));
    p.drawRoundedRect(r, radius, radius);
    QFont f(QStringLiteral("Segoe UI Emoji"));
    // A 26 px tile gives int(15.6) = 15 px; the floor of 10 takes over for tiles under about 17 px
    // tall.
    f.setPixelSize(std::max(10, int(r.height() * 0.6)));
    p.setFont(f);
    p.setPen(theme::tok("text"));
    p.drawText(r, Qt::AlignCenter, icon);
}

void chevron(QPainter& p, double x, double y, const QColor& color) {
    p.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPainterPath path;
    path.moveTo(x - 4.5, y - 2);
    path.lineTo(x, y + 2.5);
    path.lineTo(x + 4.5, y - 2);
    // drawPath also fills with the painter's current brush, so the caller sets Qt::NoBrush to get
    // the bare stroke.
    p.drawPath(path);
}

ModeMenu::ModeMenu(QWidget* parent)
    : QFrame(parent, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint),
      fade_(new QPropertyAnimation(this, "windowOpacity", this)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setObjectName(QStringLiteral("ModeMenuFrame"));
    fade_->setDuration(120);
}

void ModeMenu::open_smoothly() {
    // Zero before show, so the window does not flash up opaque; stopping a running fade lets a
    // quick reopening start again from 0.
    setWindowOpacity(0.0);
    show();
    fade_->stop();
    fade_->setStartValue(0.0);
    fade_->setEndValue(1.0);
    fade_->start();
}

void ModeMenu::hideEvent(QHideEvent* e) {
    // Stamped on the hide itself, so a popup that Qt closes for a press outside counts like one
    // closed by _pick.
    closed_at_ = motion::now();
    QFrame::hideEvent(e);
}

void ModeMenu::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the 1 px border on pixel centres and keeps it whole inside the
    // window.
    QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(r, 14, 14);
    p.fillPath(path, theme::tok("card"));
    p.setPen(QPen(theme::tok("border"), 1));
    p.drawPath(path);
}

ModeRow::ModeRow(const QString& mark, const QString& color, const QString& name, const QString& desc)
    : QPushButton(name), mark_(mark), color_(color), name_(name), desc_(desc) {
    setProperty("kind", QStringLiteral("moderow"));
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setMouseTracking(true);
    setFixedHeight(48);
    setAccessibleName(name);
}

void ModeRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double h = height();
    // 50 px before the texts and 12 after: a 294 px row (the 310 px popup less two 8 px margins)
    // leaves them 232 px, and anything longer is elided.
    const int w = width() - 62;
    QRectF shape = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    if (isChecked()) {
        p.setPen(QPen(theme::tok("accent"), 1.6));
        p.setBrush(theme::tok("subtle"));
        p.drawRoundedRect(shape, 9, 9);
    } else if (underMouse()) {
        p.setPen(Qt::NoPen);
        p.setBrush(theme::tok("subtle"));
        p.drawRoundedRect(shape, 9, 9);
    }
    // Drawn before the texts, which then replace the emoji font and the pen it leaves set.
    mode_tile(p, QRectF(12, (h - 26) / 2, 26, 26), mark_);
    const auto align = Qt::AlignLeft | Qt::AlignVCenter;
    QFont name_font = look::ui_font(14, QFont::Bold);
    p.setFont(name_font);
    p.setPen(theme::tok("text"));
    p.drawText(QRectF(50, 5, w, 20), align, QFontMetrics(name_font).elidedText(name_, Qt::ElideRight, w));
    QFont desc_font = look::ui_font(12, QFont::Normal);
    p.setFont(desc_font);
    p.setPen(theme::tok("muted"));
    p.drawText(QRectF(50, 24, w, 18), align, QFontMetrics(desc_font).elidedText(desc_, Qt::ElideRight, w));
}

ModePicker::ModePicker(std::vector<ModeRecord> modes) : modes_(std::move(modes)) {
    setProperty("kind", QStringLiteral("modepick"));
    setCursor(Qt::PointingHandCursor);
    popup_ = new ModeMenu(this);
    auto* list = new QVBoxLayout(popup_);
    list->setContentsMargins(8, 8, 8, 8);
    list->setSpacing(2);
    for (int k = 0; k < int(modes_.size()); ++k) {
        const ModeRecord& m = modes_[size_t(k)];
        auto* row = new ModeRow(m.mark, m.color, m.name, m.desc);
        connect(row, &QPushButton::clicked, this, [this, k] { _pick(k); });
        list->addWidget(row);
        buttons_.append(row);
    }
    popup_->setFixedWidth(310);
    QFontMetrics fm(look::ui_font(14, QFont::Bold));
    int widest = 0;
    for (const auto& m : modes_) widest = std::max(widest, fm.horizontalAdvance(m.name));
    setFixedHeight(40);
    // With a widest name of 120 px the picker is 198 px wide and paintEvent has 198 - 72 = 126 px
    // for the name. The cap of 260 leaves 188 px, so longer names are elided.
    setFixedWidth(std::min(260, widest + 78));
    connect(this, &QPushButton::clicked, this, &ModePicker::open_menu);
    // Fills in the starting mode without emitting changed. It reads record 0 through at(), which
    // throws on an empty list.
    _sync();
}

void ModePicker::select(int i) {
    // A click toggles a checkable row, so choosing the current mode again would leave its row
    // unchecked; _sync restores the check, and changed stays silent.
    if (i == index_) {
        _sync();
        return;
    }
    index_ = i;
    _sync();
    Q_EMIT changed(i);
}

QString ModePicker::current_name() const { return modes_.at(size_t(index_)).name; }

void ModePicker::open_menu() {
    // A press on the picker while the list is open makes Qt close the popup first, and the click
    // follows with the list already hidden. Within 0.25 s of that hide the click counts as the
    // closing one; without this the list would reopen at once.
    if (popup_->isVisible() || motion::now() - popup_->closed_at() < 0.25) {
        popup_->hide();
        return;
    }
    popup_->adjustSize();
    popup_->move(mapToGlobal(rect().bottomLeft()) + QPoint(0, 6));
    popup_->open_smoothly();
}

void ModePicker::_pick(int i) {
    // Hidden before select, so slots on changed run with the list already closed.
    popup_->hide();
    select(i);
    _sync();
}

void ModePicker::_sync() {
    const QString& name = current_name();
    setToolTip(QStringLiteral("Game mode: ") + name +
               QStringLiteral(". Click to switch (Velmora restarts in the other mode)."));
    setAccessibleDescription(name);
    for (int k = 0; k < buttons_.size(); ++k) buttons_[k]->setChecked(k == index_);
    update();
}

void ModePicker::paintEvent(QPaintEvent* e) {
    QPushButton::paintEvent(e);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double W = width();
    const double H = height();
    const ModeRecord& m = modes_.at(size_t(index_));
    mode_tile(p, QRectF(8, (H - 26) / 2, 26, 26), m.mark, m.color, 7);
    QFont name_font = look::ui_font(14, QFont::Bold);
    p.setFont(name_font);
    p.setPen(theme::tok("text"));
    // The name runs from 44 to W - 28, 7 px short of the triangle's left corner.
    const int tw = int(W) - 72;
    p.drawText(QRectF(44, 0, tw, H), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(name_font).elidedText(m.name, Qt::ElideRight, tw));
    QPainterPath tri;
    tri.moveTo(W - 21, H / 2 - 2);
    tri.lineTo(W - 13, H / 2 - 2);
    tri.lineTo(W - 17, H / 2 + 2.5);
    tri.closeSubpath();
    p.fillPath(tri, theme::tok("text"));
}

}  // namespace ostrel::qtui::widgets

#include "moc_mode_picker.cpp"
