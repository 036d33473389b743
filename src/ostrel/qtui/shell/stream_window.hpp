#pragma once

// A stream window (a top-level overlay for the streaming software) as the poll sees it: while it
// is visible it gets the running mode's summary from every snapshot.

#include <QWidget>

#include "ostrel/util/json.hpp"

namespace ostrel::qtui::shell {

class StreamWindow : public QWidget {
public:
    using QWidget::QWidget;
    virtual void update_state(const Json& summary) = 0;
};

}  // namespace ostrel::qtui::shell
