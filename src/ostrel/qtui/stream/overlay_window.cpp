/*
 * Base behaviour for overlay windows: it stores each summary and asks for a repaint, reads
 * background values afresh from the configuration, and passes mouse events to the drag helper.
 */
#include "ostrel/qtui/stream/overlay_window.hpp"

#include <QMouseEvent>

#include "ostrel/qtui/bridge/window_services.hpp"
#include "ostrel/qtui/stream/look_values.hpp"
#include "ostrel/qtui/stream/overlay_look.hpp"

namespace ostrel::qtui::stream {

OverlayWindow::OverlayWindow(WindowServices& services, const QString& title, int w, int h, QWidget* owner)
    : shell::StreamWindow(owner, Qt::Window | Qt::FramelessWindowHint), services_(services) {
    setWindowTitle(title);
    // Qt no longer clears the window before painting, so a subclass has to cover its whole area in
    // every paint.
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(w, h);
}

void OverlayWindow::update_state(const Json& summary) {
    pk_ = summary.is_object() ? summary : Json::object();
    update();
}

QColor OverlayWindow::bg() const {
    // The local copy keeps the configuration alive while overlay_bg reads through the reference.
    const auto cfg = services_.config();
    return overlay_bg(config_of(cfg));
}

bool OverlayWindow::chroma() const {
    const auto cfg = services_.config();
    // The namespace is spelled out because a bare `chroma` would find this member instead.
    return stream::chroma(config_of(cfg));
}

void OverlayWindow::mousePressEvent(QMouseEvent* e) { drag_.press(this, e); }

void OverlayWindow::mouseMoveEvent(QMouseEvent* e) { drag_.move(this, e); }

// The result is ignored because no place is saved here.
void OverlayWindow::mouseReleaseEvent(QMouseEvent*) { drag_.release(); }

}  // namespace ostrel::qtui::stream
