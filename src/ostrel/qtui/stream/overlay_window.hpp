#pragma once

// The base of the capturable stream windows that keep no place: a frameless top-level window
// with its title (what the streaming software's window capture lists), dragged anywhere with any
// mouse button, holding the last mode summary it was handed and repainting on each.

#include <QColor>
#include <QPoint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "ostrel/qtui/shell/stream_window.hpp"
#include "ostrel/qtui/stream/window_drag.hpp"
#include "ostrel/util/json.hpp"

namespace ostrel::qtui {
class WindowServices;
}

namespace ostrel::qtui::stream {

class OverlayWindow : public shell::StreamWindow {
public:
    // A w × h window titled `title`, owned by `owner` (it goes with the main window), not on top.
    OverlayWindow(WindowServices& services, const QString& title, int w, int h, QWidget* owner = nullptr);

    // Keeps the summary (replaced whole; an empty object for anything but an object) and repaints.
    void update_state(const Json& summary) override;
    // The background and whether it is a chroma key, from the published configuration.
    QColor bg() const;
    bool chroma() const;
    const Json& pk() const { return pk_; }

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

    WindowServices& services_;

private:
    WindowDrag drag_;
    Json pk_ = Json::object();
};

}  // namespace ostrel::qtui::stream
