#include "ostrel/qtui/kit/controls/slider_field.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "ostrel/qtui/kit/base/guard.hpp"

namespace ostrel::qtui::controls {

namespace {

int truncated(double v) {
    const double t = std::trunc(v);
    if (t <= double(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    if (t >= double(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    return static_cast<int>(t);
}

QSlider* make_slider(double value, int lo, int hi, int width) {
    auto* s = new QSlider(Qt::Horizontal);
    s->setRange(lo, hi);
    s->setFixedWidth(width);
    s->setValue(truncated(value));
    s->setObjectName(QStringLiteral("Big"));
    return s;
}

QLabel* make_bubble() {
    auto* b = new QLabel;
    b->setObjectName(QStringLiteral("Bubble"));
    b->setAlignment(Qt::AlignCenter);
    b->setMinimumWidth(78);
    return b;
}

}  // namespace

std::optional<double> read_decimal(const QString& t) {
    std::string s = t.trimmed().toStdString();
    // from_chars takes no leading "+"; a second sign after it must still be refused.
    if (!s.empty() && s.front() == '+') {
        s.erase(0, 1);
        if (!s.empty() && (s.front() == '+' || s.front() == '-')) return std::nullopt;
    }
    if (s.empty()) return std::nullopt;
    double value = 0;
    const char* end = s.data() + s.size();
    const auto [ptr, ec] = std::from_chars(s.data(), end, value, std::chars_format::general);
    if (ec != std::errc{} || ptr != end || !std::isfinite(value)) return std::nullopt;
    return value;
}

SliderField::SliderField(double value, int lo, int hi, const QString& unit_text, int width, QWidget* parent)
    : QWidget(parent), unit(unit_text), slider(make_slider(value, lo, hi, width)), bubble(make_bubble()) {
    auto* lay = new QHBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(14);
    lay->addWidget(slider);
    lay->addWidget(bubble);
    lay->addStretch(1);
    _show();
    connect(slider, &QSlider::valueChanged, this, slot(this, "slider value", [this] {
                _show();
                Q_EMIT edited();
            }));
    connect(slider, &QSlider::sliderReleased, this,
            slot(this, "slider release", [this] { Q_EMIT released(); }));
}

QString SliderField::text() const { return QString::number(slider->value()); }

void SliderField::setText(const QString& t) {
    if (auto v = read_decimal(t)) slider->setValue(truncated(*v));
}

void SliderField::setAccessibleName(const QString& name) { slider->setAccessibleName(name); }

void SliderField::_show() { bubble->setText(QString::number(slider->value()) + u' ' + unit); }

}  // namespace ostrel::qtui::controls

#include "moc_slider_field.cpp"
