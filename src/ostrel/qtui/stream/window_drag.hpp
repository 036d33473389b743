#pragma once

// Dragging a frameless window with any mouse button: the press keeps the cursor's offset from the
// frame's top-left corner, a move while it is kept moves the window, the release clears it.

#include <QMouseEvent>
#include <QPoint>
#include <QWidget>
#include <optional>

namespace ostrel::qtui::stream {

class WindowDrag {
public:
    void press(QWidget* w, QMouseEvent* e) {
        offset_ = e->globalPosition().toPoint() - w->frameGeometry().topLeft();
    }
    void move(QWidget* w, QMouseEvent* e) const {
        if (offset_) w->move(e->globalPosition().toPoint() - *offset_);
    }
    // True when a drag was under way.
    bool release() {
        const bool was = offset_.has_value();
        offset_.reset();
        return was;
    }

private:
    std::optional<QPoint> offset_;
};

}  // namespace ostrel::qtui::stream
