/*
 * Runs the countdown window around three inputs: the last summary, the published look and the
 * clock. While the window is shown, a timer asks for repaints, and each paint combines the cached
 * look from tm() with the time from remaining(). A new look reaches the flags and size only
 * through restyle(), while the painted colours and texts follow the configuration by themselves.
 * Dragging moves the window, and its release posts the new place.
 */
#include "ostrel/qtui/stream/countdown_window.hpp"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <string>

#include "ostrel/config/modes/blocks.hpp"
#include "ostrel/ops/blocks.hpp"
#include "ostrel/qtui/bridge/window_services.hpp"
#include "ostrel/qtui/kit/motion/clock.hpp"
#include "ostrel/qtui/stream/countdown_painter.hpp"
#include "ostrel/qtui/stream/look_values.hpp"
#include "ostrel/qtui/stream/stream_jobs.hpp"
#include "ostrel/util/json_access.hpp"

namespace ostrel::qtui::stream {

namespace {

constexpr Qt::WindowFlags BASE_FLAGS = Qt::Window | Qt::FramelessWindowHint;

// A stored place: a list of exactly two numbers.
std::optional<QPoint> stored_place(const Json& geometry) {
    if (!geometry.is_array() || geometry.size() != 2) return std::nullopt;
    if (!geometry[0].is_number() || !geometry[1].is_number()) return std::nullopt;
    return QPoint(whole(geometry[0].get<double>()), whole(geometry[1].get<double>()));
}

}  // namespace

CountdownWindow::CountdownWindow(WindowServices& services, QWidget* owner)
    : shell::StreamWindow(owner, BASE_FLAGS), services_(services) {
    setWindowTitle(TITLE);
    // The look comes first, so the flags and size are set before the stored place is applied.
    restyle();
    if (auto place = stored_place(json_member(tm(), "geometry"))) {
        move(*place);
        has_place = true;
    }
    anim_.setInterval(FPS_MS);
    connect(&anim_, &QTimer::timeout, this, [this] { update(); });
}

// The digits move only while the window shows: a hidden one (closed, or never opened) would
// otherwise wake the GUI thread 60 times a second for nothing.
void CountdownWindow::showEvent(QShowEvent* e) {
    shell::StreamWindow::showEvent(e);
    if (motion::timers_enabled()) anim_.start();
}

void CountdownWindow::hideEvent(QHideEvent* e) {
    anim_.stop();
    shell::StreamWindow::hideEvent(e);
}

// Asks for no repaint itself; the running timer shows the new summary on its next tick.
void CountdownWindow::update_state(const Json& summary) {
    b_ = summary.is_object() ? summary : Json::object();
}

const Json& CountdownWindow::tm() const {
    std::shared_ptr<const Json> cfg = services_.config();
    // Comparing pointers is enough to notice a new configuration, and holding tm_of_ keeps the old
    // one alive so its address cannot be reused. Without a configuration the look is derived again
    // on every call. The returned reference is to tm_, whose content changes at the next rebuild.
    if (!cfg || cfg != tm_of_ || tm_.is_null()) {
        tm_of_ = cfg;
        const Json timer = json_member(ostrel::blocks::settings(config_of(cfg)), "timer");
        tm_ = timer.is_object() ? timer : Json::object();
    }
    return tm_;
}

QSize CountdownWindow::size_for(const Json& tm) {
    const int size = std::max(0, whole(num_or(tm, "size", 260)));
    // The label band adds 16 % of the size, fraction dropped: 260 gives a window of 260 × 301, or
    // 260 × 260 with the label off.
    const int band = flag_or(tm, "show_label", true) ? whole(size * 0.16) : 0;
    return {size, size + band};
}

void CountdownWindow::restyle() {
    const Json& look = tm();
    setAttribute(Qt::WA_TranslucentBackground, text_or(look, "background", "") == "transparent");
    Qt::WindowFlags want = BASE_FLAGS;
    if (flag_or(look, "on_top", true)) want |= Qt::WindowStaysOnTopHint;
    // Flags are set only when they differ, so a plain colour change does not make a visible window
    // vanish and come back.
    if (windowFlags() != want) {
        // Setting the flags hides a shown window.
        const bool shown = isVisible();
        setWindowFlags(want);
        if (shown) show();
    }
    setFixedSize(size_for(look));
    update();
}

// Subtracts the summary's age from its `remaining`: 12.0 stamped at t = 100 reads 10.5 at 101.5.
// Outside an unpaused vote the stored value stands still.
double CountdownWindow::remaining() const {
    if (b_.empty()) return 0.0;
    double r = num_or(b_, "remaining", 0.0);
    const bool running = !flag_or(b_, "paused", false) && text_or(b_, "phase", "") == "voting" &&
                         !py_truthy(json_member(b_, "deleting"));
    if (running) {
        const double now = motion::now();
        // A summary without `t` falls back to the same `now`, so it is not aged at all.
        r -= now - num_or(b_, "t", now);
    }
    return std::max(0.0, r);
}

void CountdownWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    CountdownPainter().paint(p, QSizeF(size()), tm(), b_, remaining());
}

void CountdownWindow::mousePressEvent(QMouseEvent* e) { drag_.press(this, e); }

void CountdownWindow::mouseMoveEvent(QMouseEvent* e) { drag_.move(this, e); }

void CountdownWindow::mouseReleaseEvent(QMouseEvent*) {
    // Only a release that ends a drag, as drag_ reports it, saves a place.
    if (!drag_.release()) return;
    const QPoint at = frameGeometry().topLeft();
    save_place({{"timer", {{"geometry", {at.x(), at.y()}}}}});
}

void CountdownWindow::save_place(Json values) {
    services_.post(without_result(ops::blocks::save_settings(std::move(values))));
}

}  // namespace ostrel::qtui::stream
