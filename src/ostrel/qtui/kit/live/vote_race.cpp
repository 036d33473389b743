/*
 * Animates vote rows from one ranking to the next. set_ranking writes each row's targets (slot,
 * bar width, opacity), ambient_tick moves the current values towards them, and paint_on draws
 * those current values. Rows are found by key, so an entry that changes rank glides to its new
 * slot instead of being made again. A row that leaves the ranking stays in items_ until it has
 * faded and prune removes it. With motion off, set_ranking applies the targets at once.
 */
#include "ostrel/qtui/kit/live/vote_race.hpp"
#include "ostrel/qtui/kit/look/fonts.hpp"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "ostrel/qtui/kit/look/theme.hpp"
#include "ostrel/qtui/kit/look/theme_manager.hpp"
#include "ostrel/qtui/kit/motion/clock.hpp"
#include "ostrel/qtui/kit/motion/policy.hpp"
#include "ostrel/qtui/kit/stage/blocks.hpp"

namespace ostrel::qtui {

namespace {

QColor color_of(std::string_view hex) {
    return QColor(QString::fromLatin1(hex.data(), qsizetype(hex.size())));
}

}  // namespace

QString vote_count_text(int n) { return QString::number(n) + (n == 1 ? " vote" : " votes"); }

std::pair<QColor, QColor> race_bar_colors(int rank) {
    if (rank == 0) return {QColor("#F5B70B"), QColor("#FFE08A")};
    const auto& bars = theme::VOTE_BARS;
    // Ranks past the end of the table share its last colour.
    const QColor base = color_of(bars[std::size_t(std::min<int>(int(bars.size()) - 1, rank))]);
    return {base.darker(115), base};
}

VoteRace::VoteRace(int rows, bool swatch)
    : QWidget(nullptr), rows_(rows), swatch_(swatch), t_last_(motion::now()) {
    setMinimumHeight(ROW * rows);
    Ambient::get().add(this);
}

// The pointer leads into items_, where the next set_ranking or tick may add or remove rows, so it
// must not be kept.
const RaceRow* VoteRace::row(const QString& key) const {
    for (const auto& [k, r] : items_)
        if (k == key) return &r;
    return nullptr;
}

void VoteRace::request_repaint() {
    ++repaint_requests_;
    update();
}

void VoteRace::set_ranking(const std::vector<RaceEntry>& ranking) {
    const std::size_t shown = std::min(ranking.size(), std::size_t(std::max(0, rows_)));
    int mx = 0;
    for (std::size_t i = 0; i < shown; ++i) mx = std::max(mx, ranking[i].votes);
    // With no votes at all the divisor becomes 1 and the bars get width 0; with 8 and 2 votes the
    // widths are 1.0 and 0.25.
    mx_ = mx > 0 ? mx : 1;

    std::vector<QString> keys;
    for (std::size_t i = 0; i < shown; ++i) {
        const RaceEntry& e = ranking[i];
        const int pos = int(i);
        auto it =
            std::find_if(items_.begin(), items_.end(), [&](const auto& kv) { return kv.first == e.key; });
        if (it == items_.end()) {
            RaceRow fresh;
            // A new row starts 14 px below its slot and climbs into it on the following ticks.
            fresh.y = pos * ROW + 14.0;
            items_.emplace_back(e.key, fresh);
            // emplace_back may have moved the storage, which leaves the earlier iterator invalid.
            it = std::prev(items_.end());
        }
        RaceRow& r = it->second;
        r.name = e.name;
        r.n = e.votes;
        r.ty = pos * double(ROW);
        r.tw = double(e.votes) / double(mx_);
        r.ta = 1.0;
        r.rank = pos;
        keys.push_back(e.key);
    }
    // Only the opacity target changes, so a dropped row fades out while keeping its slot and bar
    // targets.
    for (auto& [k, r] : items_)
        if (std::find(keys.begin(), keys.end(), k) == keys.end()) r.ta = 0.0;

    if (!motion::motion_ok()) {
        for (auto& [k, r] : items_) {
            r.y = r.ty;
            r.w = r.tw;
            r.a = r.ta;
        }
        prune();
    }
    request_repaint();
}

void VoteRace::prune() {
    // Both tests are needed: a row on its way in may also be almost transparent, but its target is
    // 1. The exact comparison works because set_ranking assigns ta plain 0.0 or 1.0.
    std::erase_if(items_, [](const auto& kv) { return kv.second.ta == 0.0 && kv.second.a < 0.02; });
}

void VoteRace::ambient_tick(double now) {
    // At most 0.1 s counts, so a late tick covers 59 % of the remaining way and no more.
    const double dt = std::min(0.1, now - t_last_);
    t_last_ = now;
    const double k = 1.0 - std::exp(-9.0 * dt);
    bool moving = false;
    auto move = [&](double& cur, double target) {
        const double d = target - cur;
        // One threshold serves pixels and 0 to 1 fractions alike, so it is set by the fractions:
        // on a 300 px track 0.002 is 0.6 px.
        if (std::abs(d) > 0.002) {
            cur += d * k;
            moving = true;
        } else {
            cur = target;
        }
    };
    for (auto& [key, r] : items_) {
        move(r.y, r.ty);
        move(r.w, r.tw);
        move(r.a, r.ta);
    }
    prune();
    if (moving) request_repaint();
}

void VoteRace::paint_on(QPainter& p, double W, double H) const {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    if (items_.empty()) {
        if (!empty_.isEmpty()) {
            p.setPen(theme::tok("muted"));
            p.setFont(look::ui_font(14, QFont::Normal));
            p.drawText(QRectF(0, 0, W, H), Qt::AlignLeft | Qt::TextWordWrap, empty_);
        }
        p.restore();
        return;
    }
    const QFont fn = look::ui_font(15, QFont::Bold), fc = look::ui_font(13, QFont::DemiBold);
    const bool night = motion::is_night();
    const QColor text = theme::tok("text"), muted = theme::tok("muted"), track = theme::tok("track");
    // The leader's name in the theme's gold: a pale gold on the night card, a deep one on white.
    const QColor lead_text = theme::tok("lead");

    std::vector<const RaceRow*> order;
    order.reserve(items_.size());
    for (const auto& kv : items_) order.push_back(&kv.second);
    // Lower rows come first, so where two rows cross, the upper one is painted over the lower.
    std::stable_sort(order.begin(), order.end(),
                     [](const RaceRow* a, const RaceRow* b) { return a->y > b->y; });

    for (const RaceRow* r : order) {
        const double op = std::clamp(r->a, 0.0, 1.0);
        if (op <= 0.01) continue;
        p.setOpacity(op);
        const double y = r->y;
        const bool lead = r->rank == 0;
        double x = 0.0;
        if (lead) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor("#FFC531"));
            // Three prongs on a 13 px base, moved together with the row; what follows starts at 20
            // to clear them.
            const QRectF parts[] = {{0, 4, 3, 3}, {5, 2, 3, 5}, {10, 4, 3, 3}, {0, 7, 13, 4}};
            for (const QRectF& part : parts) p.drawRect(part.translated(2, y + 4));
            x = 20.0;
        }
        if (swatch_) {
            stage::paint_block(p, QRectF(x, y + 3, 16, 16), stage::block_color(r->name));
            x += 26.0;
        }
        p.setFont(fn);
        p.setPen(lead ? lead_text : text);
        p.drawText(QRectF(x, y, W - x - 120, 22), Qt::AlignVCenter | Qt::AlignLeft, r->name);
        p.setFont(fc);
        p.setPen(muted);
        p.drawText(QRectF(W - 110, y, 110, 22), Qt::AlignVCenter | Qt::AlignRight, vote_count_text(r->n));

        p.setPen(Qt::NoPen);
        p.setBrush(night ? QColor(255, 255, 255, 20) : track);
        p.drawRoundedRect(QRectF(0, y + 28, W, 8), 4, 4);
        // At least 8 px, so a row without votes still shows a rounded stub: with W 300 a share of
        // 0.25 gives 75 and 0.01 gives 8.
        const double bw = std::max(8.0, W * std::clamp(r->w, 0.0, 1.0));
        // Spans the bar itself, not the track, so a short bar shows both colours too.
        QLinearGradient g(QPointF(0, 0), QPointF(bw, 0));
        const auto [c0, c1] = race_bar_colors(r->rank);
        g.setColorAt(0.0, c0);
        g.setColorAt(1.0, c1);
        p.setBrush(QBrush(g));
        p.drawRoundedRect(QRectF(0, y + 28, bw, 8), 4, 4);
    }
    p.restore();
}

void VoteRace::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint_on(p, width(), height());
}

}  // namespace ostrel::qtui
