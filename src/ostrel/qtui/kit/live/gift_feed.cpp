/*
 * Keeps a list of lines, each with a birth time, a painted position and a target slot. set_items
 * rebuilds the list and sets the slots, ambient_tick moves the positions towards them, and
 * paint_on works out the slide-in from a line's age. Lines are matched by key, so a gift whose
 * status changes keeps its birth time and position and does not enter again.
 */
#include "ostrel/qtui/kit/live/gift_feed.hpp"
#include "ostrel/qtui/kit/look/fonts.hpp"

#include <QFont>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "ostrel/qtui/kit/look/theme.hpp"
#include "ostrel/qtui/kit/look/theme_manager.hpp"
#include "ostrel/qtui/kit/motion/clock.hpp"
#include "ostrel/qtui/kit/motion/policy.hpp"

namespace ostrel::qtui {

namespace {

// Shared by elided_who and paint_on, so that both cut a name at the same place.
QFont who_font() { return look::ui_font(14, QFont::Bold); }

}  // namespace

ToneColors feed_tone(const QString& tone) {
    if (tone == "ok") return {QColor("#6EE7B7"), QColor(16, 185, 129)};
    if (tone == "warn") return {QColor("#FCD34D"), QColor(245, 183, 11)};
    return {QColor("#A99FD6"), QColor(169, 159, 214)};
}

GiftFeed::GiftFeed(int rows) : QWidget(nullptr), rows_(rows), t_last_(motion::now()) {
    setMinimumHeight(ROW * rows);
    Ambient::get().add(this);
}

void GiftFeed::request_repaint() {
    ++repaint_requests_;
    update();
}

void GiftFeed::set_items(const std::vector<FeedItem>& items) {
    const double now = motion::now();
    // A negative rows_ would turn into a huge unsigned number; the max makes it 0 lines.
    const std::size_t shown = std::min(items.size(), std::size_t(std::max(0, rows_)));
    std::vector<FeedEntry> next;
    next.reserve(shown);
    for (std::size_t i = 0; i < shown; ++i) {
        const FeedItem& item = items[i];
        const int slot = int(i) * ROW;
        auto it = std::find_if(entries_.begin(), entries_.end(),
                               [&](const FeedEntry& e) { return e.key == item.key; });
        FeedEntry e;
        if (it == entries_.end()) {
            const bool quiet = !primed_ || !motion::motion_ok();
            e.key = item.key;
            // Ten seconds back puts the age past the 0.6 s slide and the 1.2 s shine, so the first
            // list, and lines added with motion off, appear in place.
            e.born = quiet ? now - 10.0 : now;
            e.y = slot;
        } else {
            // Copied, not moved: the old list stays whole for the searches of the items that
            // follow.
            e = *it;
            if (primed_ && !motion::motion_ok()) e.y = slot;
        }
        e.who = item.who;
        e.what = item.what;
        e.status = item.status;
        e.tone = item.tone;
        e.ty = slot;
        next.push_back(std::move(e));
    }
    // Lines whose key was not given again are dropped here at once, without a fade.
    entries_ = std::move(next);
    primed_ = true;
    request_repaint();
}

void GiftFeed::ambient_tick(double now) {
    // Capped so that a long gap between ticks does not become one jump: at 0.1 s a line covers 63
    // % of its way, at 0.016 s about 15 %, or 6.5 px of a 44 px row.
    const double dt = std::min(0.1, now - t_last_);
    t_last_ = now;
    const double k = 1.0 - std::exp(-10.0 * dt);
    bool moving = false;
    for (FeedEntry& e : entries_) {
        const double d = e.ty - e.y;
        // The exponential step never quite arrives, so the last 0.3 px are set outright.
        if (std::abs(d) > 0.3) {
            e.y += d * k;
            moving = true;
        } else {
            e.y = e.ty;
        }
        if (now - e.born < 0.8) moving = true;
    }
    if (moving) request_repaint();
}

QString GiftFeed::elided_who(const QString& who, double w) {
    return QFontMetricsF(who_font()).elidedText(who, Qt::ElideRight, int(0.35 * w));
}

void GiftFeed::paint_on(QPainter& p, double w, double h, double now, bool night) const {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    if (entries_.empty()) {
        if (!empty_.isEmpty()) {
            p.setFont(look::ui_font(14, QFont::Normal));
            p.setPen(theme::tok("muted"));
            p.drawText(QRectF(0, 0, w, h), Qt::AlignLeft | Qt::TextWordWrap, empty_);
        }
        p.restore();
        return;
    }
    const QFont fwho = who_font(), fwhat = look::ui_font(14, QFont::Normal), fst = look::ui_font(12, QFont::Bold);
    const QFontMetricsF mwho(fwho), mwhat(fwhat), mst(fst);
    const QColor text = theme::tok("text"), muted = theme::tok("muted");
    const QColor row_fill = night ? QColor(255, 255, 255, 12) : theme::tok("subtle");

    for (const FeedEntry& e : entries_) {
        const double age = now - e.born;
        const double k = motion::ease(age / 0.6);
        p.setOpacity(k);
        // At half strength a line stands 30 px to the right and is narrower by as much, so its
        // right edge stays at w.
        const double x = (1.0 - k) * 60.0;
        const QRectF r(x, e.y + 3, w - x, ROW - 8);

        p.setPen(Qt::NoPen);
        p.setBrush(row_fill);
        p.drawRoundedRect(r, 12, 12);
        if (age < 1.2) {
            const double sx = r.left() + (age / 1.2) * (r.width() + 120) - 60;
            // The gradient is transparent at both ends, so filling the whole row with it tints
            // only a 120 px band around sx.
            QLinearGradient g(QPointF(sx - 60, 0), QPointF(sx + 60, 0));
            g.setColorAt(0.0, QColor(255, 143, 177, 0));
            g.setColorAt(0.5, QColor(255, 143, 177, 70));
            g.setColorAt(1.0, QColor(255, 143, 177, 0));
            p.setBrush(QBrush(g));
            p.drawRoundedRect(r, 12, 12);
        }

        const QString who = mwho.elidedText(e.who, Qt::ElideRight, int(0.35 * w));
        p.setFont(fwho);
        p.setPen(text);
        p.drawText(QRectF(r.left() + 14, r.top(), r.width(), r.height()), Qt::AlignVCenter | Qt::AlignLeft,
                   who);

        const double wx = r.left() + 14 + mwho.horizontalAdvance(who) + 8;
        const double st_w = 100;
        p.setFont(fwhat);
        p.setPen(muted);
        // Leaves 100 px for the pill and 14 px of air: in a settled 400 px row with an 80 px name
        // the text starts at 102 and may take 184.
        const QString what = mwhat.elidedText(e.what, Qt::ElideRight, int(r.right() - wx - st_w - 14));
        p.drawText(QRectF(wx, r.top(), r.right() - wx, r.height()), Qt::AlignVCenter | Qt::AlignLeft, what);

        const ToneColors tone = feed_tone(e.tone);
        p.setFont(fst);
        const double sw = mst.horizontalAdvance(e.status) + 20;
        // The pill grows with its text: a 60 px status gives 80 px, ending 10 px before the row's
        // edge.
        const QRectF pill(r.right() - sw - 10, r.center().y() - 11, sw, 22);
        QColor fill = tone.fill;
        fill.setAlpha(40);
        p.setBrush(fill);
        p.drawRoundedRect(pill, 11, 11);  // outlined with the muted pen of the what column
        // The night colours are pale: on a light page the pill's words take the theme's text tokens.
        p.setPen(night ? tone.text
                       : theme::tok(e.tone == "ok" ? "ok_fg" : e.tone == "warn" ? "warn_fg" : "muted"));
        p.drawText(pill, Qt::AlignCenter, e.status);
    }
    p.restore();
}

void GiftFeed::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint_on(p, width(), height(), motion::now(), motion::is_night());
}

}  // namespace ostrel::qtui
