#include "ostrel/qtui/kit/widgets/card.hpp"

#include <QEnterEvent>
#include <QVBoxLayout>

#include "ostrel/qtui/kit/look/cardstyle.hpp"
#include "ostrel/qtui/kit/look/theme_manager.hpp"
#include "ostrel/qtui/kit/widgets/helpers.hpp"

namespace ostrel::qtui::widgets {

namespace {

QWidget* named(QWidget* w, const QString& name) {
    w->setObjectName(name);
    return w;
}

}  // namespace

Card::Card(int padding, int spacing, const QString& name, QWidget* parent)
    : QFrame(parent),
      lay(vbox(named(this, name), {padding, padding, padding, padding}, spacing)),
      milk_(name == "Card" || name == "Tile"),
      spot_(std::make_unique<stage::Spotlight>(this)) {}

void Card::ambient_tick(double now) { spot_->ambient_tick(now); }

void Card::enterEvent(QEnterEvent* e) {
    spot_->enter();
    QFrame::enterEvent(e);
}

void Card::leaveEvent(QEvent* e) {
    spot_->leave();
    QFrame::leaveEvent(e);
}

void Card::paintEvent(QPaintEvent* e) {
    auto* m = theme::manager();
    if (milk_ && m && m->t().night()) cardstyle::paint(this);
    QFrame::paintEvent(e);
    spot_->paint();
}

}  // namespace ostrel::qtui::widgets

#include "moc_card.cpp"
