#pragma once

// A stream window (a top-level overlay for the streaming software) as the poll sees it: while it
// is visible it gets the running mode's summary from every snapshot.
//
// It is a top-level window without a Qt parent: a parented one would be its owner's transient,
// which window managers minimise with the owner and keep stacked above it, so a streamer who
// minimises the main window would capture an empty window. It goes when its owner goes.

#include <QWidget>

#include "ostrel/util/json.hpp"

namespace ostrel::qtui::shell {

class StreamWindow : public QWidget {
public:
    // `owner` (may be null): the widget whose destruction deletes this window.
    explicit StreamWindow(QWidget* owner = nullptr, Qt::WindowFlags flags = {});
    virtual void update_state(const Json& summary) = 0;
};

}  // namespace ostrel::qtui::shell
