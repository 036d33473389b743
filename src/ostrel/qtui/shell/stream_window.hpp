#pragma once

// A stream window (a top-level overlay for the streaming software) as the poll sees it: while it
// is visible it gets the running mode's summary from every snapshot.
//
// It is a top-level window without a Qt parent: a parented one would be its owner's transient,
// which window managers minimise with the owner and keep stacked above it, so a streamer who
// minimises the main window would capture an empty window. It goes when its owner goes.

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>

#include "ostrel/util/json.hpp"

namespace ostrel::qtui::shell {

class StreamWindow : public QWidget {
public:
    // `owner` (may be null): the widget whose destruction deletes this window.
    explicit StreamWindow(QWidget* owner = nullptr, Qt::WindowFlags flags = {});
    virtual void update_state(const Json& summary) = 0;
    // True once the window stands where the streamer left it (a stored place); else the first
    // opening puts it beside the main window.
    bool has_place = false;
};

// Where a new window of `size` goes beside `main` (its frame) in the screen's `area`: right of it
// when there is room, else left of it, else the area's top right corner; at the main window's
// height, moved up as far as the area needs.
QPoint beside(const QRect& main, const QSize& size, const QRect& area, int gap = 16);

}  // namespace ostrel::qtui::shell
