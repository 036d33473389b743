/*
 * Animates a page's entrance by covering the live page with a still picture of it and moving
 * pieces of that picture. play() grabs the root, cuts the matching part of the sky where the root
 * lends one, gets the rectangles from curtain_pieces() and starts the timer. Each tick() asks for
 * a repaint or ends the run, and paintEvent() derives every piece's progress from the time since
 * t0_. Rectangles are kept in the area's logical coordinates and scaled to device pixels only when
 * they select a part of a picture.
 */
#include "ostrel/qtui/kit/motion/curtain.hpp"

#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "ostrel/qtui/kit/base/guard.hpp"
#include "ostrel/qtui/kit/look/theme_manager.hpp"
#include "ostrel/qtui/kit/motion/clock.hpp"
#include "ostrel/qtui/kit/motion/night_sky.hpp"
#include "ostrel/qtui/kit/motion/page_head.hpp"
#include "ostrel/qtui/kit/motion/policy.hpp"
#include "ostrel/qtui/kit/motion/roots.hpp"

namespace ostrel::qtui {

namespace {

bool card_name(const QObject* o) {
    const QString& n = o->objectName();
    return n == "Card" || n == "Tile" || n == "WarnCard" || n == "SetupCard";
}

// w's rectangle in `to`'s coordinates (its top-left mapped, its size).
QRect rect_in(const QWidget* w, const QWidget* to) {
    return QRect(to->mapFromGlobal(w->mapToGlobal(QPoint(0, 0))), w->size());
}

QRect src(const QRect& r, double d) { return motion::sky_source(r, d); }

}  // namespace

CurtainPieces curtain_pieces(QWidget* page, QWidget* area) {
    CurtainPieces pieces;
    const QRect bounds(QPoint(0, 0), area->size());
    if (auto* head = dynamic_cast<PageHead*>(page)) {
        QRect united;
        bool any = false;
        for (QLabel* label : {head->kicker(), head->h1(), head->sub()}) {
            if (!label || !label->isVisible()) continue;
            united = united.united(rect_in(label, area));
            any = true;
        }
        if (any) pieces.items.push_back(united.adjusted(-4, -4, 4, 4));
    }
    std::vector<QRect> cards;
    for (QFrame* frame : page->findChildren<QFrame*>()) {
        if (!card_name(frame) || !frame->isVisible()) continue;
        bool nested = false;
        // A card inside another card already moves with the outer card's part of the snapshot; an
        // entry of its own would draw it twice.
        for (QWidget* up = frame->parentWidget(); up && up != page; up = up->parentWidget()) {
            if (qobject_cast<QFrame*>(up) && card_name(up)) {
                nested = true;
                break;
            }
        }
        if (nested) continue;
        QRect r = rect_in(frame, area);
        if (r.intersects(bounds)) cards.push_back(r);
    }
    std::stable_sort(cards.begin(), cards.end(), [](const QRect& a, const QRect& b) {
        // Bands of 40 px make a row out of cards whose tops differ slightly: tops at 82 and 110
        // both fall in band 2 and are ordered by x, while 120 opens band 3.
        const double ba = std::floor(a.y() / 40.0), bb = std::floor(b.y() / 40.0);
        if (ba != bb) return ba < bb;
        return a.x() < b.x();
    });
    // Cards past the limit are not lost: they stay in the rest region and fade in with it.
    for (std::size_t i = 0; i < cards.size() && i < std::size_t(Curtain::MAX_ITEMS); ++i) pieces.items.push_back(cards[i]);
    pieces.rest = QRegion(bounds);
    // Without this cut a card would show at its final place in the fading rest while its own piece
    // is still rising.
    for (const QRect& r : pieces.items) pieces.rest -= QRegion(r);
    return pieces;
}

Curtain::Curtain(QWidget* host) : QWidget(host), timer_(new QTimer(this)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    hide();
    timer_->setTimerType(Qt::PreciseTimer);
    timer_->setInterval(16);
    connect(timer_, &QTimer::timeout, this, slot(this, "page entrance", [this] { tick(); }));
}

// Progress 0 gives 14 px, 0.5 gives 7 and 1 gives 0. Whole pixels keep the moving snapshot from
// being resampled between pixels.
int Curtain::offset(double k) { return static_cast<int>(std::nearbyint((1.0 - k) * RISE)); }

void Curtain::play(QWidget* root, QWidget* page, QWidget* area) {
    if (!motion::motion_ok() || !area->isVisible()) return;
    // An entrance still on screen is ended and hidden before the grab below; the curtain is a
    // child of its host, so a visible one would end up in its own snapshot.
    timer_->stop();
    playing_ = false;
    hide();
    const QPoint at = area->mapToGlobal(QPoint(0, 0));
    setGeometry(QRect(parentWidget() ? parentWidget()->mapFromGlobal(at) : at, area->size()));
    const QRect in_root(root->mapFromGlobal(at), area->size());
    shot_ = root->grab(in_root);
    under_ = QPixmap();
    if (auto* sky_root = dynamic_cast<SkyRoot*>(root)) {
        QPixmap pic = sky_root->sky();
        if (!pic.isNull()) {
            const double d = pic.devicePixelRatio();
            // QPixmap::copy counts in device pixels, so the rectangle is scaled first. The ratio
            // set next makes the cut draw at its logical size again.
            under_ = pic.copy(src(in_root, d));
            under_.setDevicePixelRatio(d);
        }
    }
    CurtainPieces pieces = curtain_pieces(page, area);
    items_ = std::move(pieces.items);
    rest_ = pieces.rest;
    t0_ = motion::now();
    raise();
    show();
    playing_ = true;
    if (motion::timers_enabled()) timer_->start();
    update();
}

void Curtain::tick() {
    const double el = motion::now() - t0_;
    // The head and ten cards make 11 items, so the run ends after 0.52 + 11 * 0.045 + 0.05 = 1.065
    // s. The last of them starts at 0.45 s and is done at 0.97 s, which leaves time for a final
    // full frame.
    if (el > DUR + STEP * double(items_.size()) + 0.05) {
        timer_->stop();
        playing_ = false;
        hide();
        shot_ = QPixmap();
        under_ = QPixmap();
        return;
    }
    update();
}

void Curtain::paintEvent(QPaintEvent*) {
    if (shot_.isNull()) return;
    const double el = motion::now() - t0_;
    const double d = shot_.devicePixelRatio();
    QPainter p(this);
    if (!under_.isNull()) {
        p.drawPixmap(QPoint(0, 0), under_);
    } else {
        p.fillRect(rect(), theme::tok("page"));
    }
    p.save();
    p.setClipRegion(rest_);
    p.setOpacity(motion::ease(el / DUR));
    p.drawPixmap(QPoint(0, 0), shot_);
    p.restore();
    for (std::size_t i = 0; i < items_.size(); ++i) {
        // Piece i starts i * 0.045 s late, so the third one waits 0.09 s. Until then it is skipped
        // and its place shows the bare background.
        const double k = motion::ease((el - double(i) * STEP) / DUR);
        if (k <= 0) continue;
        const QRect& r = items_[i];
        p.setOpacity(k);
        p.drawPixmap(r.translated(0, offset(k)), shot_, src(r, d));
    }
}

}  // namespace ostrel::qtui
