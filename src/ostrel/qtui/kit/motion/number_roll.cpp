/*
 * Counts a label from one whole number to another. set() parses the current and new texts, then
 * either writes the new text at once or stores both ends and the start time for tick(), which
 * turns elapsed time into the number shown. Label and timer are held through QPointer because Qt's
 * parent-child deletion may remove them before this object goes.
 */
#include "ostrel/qtui/kit/motion/number_roll.hpp"

#include <QLabel>
#include <QTimer>
#include <charconv>
#include <cmath>
#include <string>

#include "ostrel/qtui/kit/base/guard.hpp"
#include "ostrel/qtui/kit/motion/clock.hpp"
#include "ostrel/qtui/kit/motion/policy.hpp"

namespace ostrel::qtui {

namespace {

constexpr double ROLL_S = 0.6;

bool is_space(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

}  // namespace

NumberRoll::NumberRoll(QLabel* label) : label_(label) {
    auto* timer = new QTimer(label);
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(16);
    QObject::connect(timer, &QTimer::timeout, label, slot(label, "number roll", [this] { tick(); }));
    timer_ = timer;
}

// The timer's slot captures `this`, and its parent label may outlive this object, so the timer has
// to go here. If the label went first, the pointer is null and the delete does nothing.
NumberRoll::~NumberRoll() { delete timer_.data(); }

// " -1_234,567 " gives -1234567, while "12.5", "1__2", a lone sign and an empty text give nullopt.
std::optional<std::int64_t> NumberRoll::whole_number(const QString& text) {
    QString s = text;
    s.remove(u',');
    const char16_t* p = reinterpret_cast<const char16_t*>(s.utf16());
    qsizetype begin = 0, end = s.size();
    while (begin < end && is_space(p[begin])) ++begin;
    while (end > begin && is_space(p[end - 1])) --end;
    bool negative = false;
    if (begin < end && (p[begin] == u'+' || p[begin] == u'-')) {
        negative = p[begin] == u'-';
        ++begin;
    }
    std::string digits;
    for (qsizetype i = begin; i < end; ++i) {
        char16_t c = p[i];
        if (c >= u'0' && c <= u'9') {
            digits.push_back(char(c));
        } else if (c == u'_' && i > begin && i + 1 < end && p[i - 1] >= u'0' && p[i - 1] <= u'9' && p[i + 1] >= u'0' &&
                   p[i + 1] <= u'9') {
            continue;
        } else {
            return std::nullopt;
        }
    }
    if (digits.empty()) return std::nullopt;
    // The sign goes back in before parsing so that the smallest int64 is accepted too. A number
    // out of range gives nullopt, and set() then shows the text without a roll.
    if (negative) digits.insert(digits.begin(), '-');
    std::int64_t v = 0;
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    if (ec != std::errc() || ptr != digits.data() + digits.size()) return std::nullopt;
    return v;
}

QString NumberRoll::grouped(std::int64_t v) {
    char buf[32];
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, v);
    std::string plain(buf, ptr);
    std::string sign;
    if (!plain.empty() && plain[0] == '-') {
        sign = "-";
        plain.erase(0, 1);
    }
    std::string out;
    const std::size_t n = plain.size();
    for (std::size_t i = 0; i < n; ++i) {
        // A comma goes in wherever a multiple of three digits remains: with seven digits before
        // indexes 1 and 4, as in 1,234,567.
        if (i > 0 && (n - i) % 3 == 0) out.push_back(',');
        out.push_back(plain[i]);
    }
    return QString::fromStdString(sign + out);
}

void NumberRoll::stop() {
    running_ = false;
    if (timer_) timer_->stop();
}

void NumberRoll::set(const QString& text) {
    if (!label_) return;
    // During a roll the label holds an intermediate number, so the roll's target counts as
    // current. Setting the same target again leaves the roll alone, and a new target counts from
    // the old target, not from the number on screen.
    const QString current = running_ ? final_ : label_->text();
    if (text == current) return;
    auto start = whole_number(current);
    auto target = whole_number(text);
    // Stopping first keeps a pending tick from overwriting a text that is set at once.
    stop();
    if (!start || !target || *start == *target || !label_->isVisible() || !motion::motion_ok()) {
        label_->setText(text);
        return;
    }
    a_ = *start;
    b_ = *target;
    final_ = text;
    t0_ = motion::now();
    running_ = true;
    if (timer_ && motion::timers_enabled()) timer_->start();
}

void NumberRoll::tick() {
    if (!label_ || !running_) return;
    const double k = motion::ease((motion::now() - t0_) / ROLL_S);
    // The end writes the caller's own text, so its exact spelling, such as a plus sign, is kept.
    if (k >= 0.999) {
        stop();
        label_->setText(final_);
        return;
    }
    // From 100 to 200 at k = 0.5 this shows 150. Commas appear during the roll only if the final
    // text has one, so the style does not change at the end.
    const auto v = static_cast<std::int64_t>(std::nearbyint(double(a_) + double(b_ - a_) * k));
    label_->setText(final_.contains(u',') ? grouped(v) : QString::number(v));
}

}  // namespace ostrel::qtui
