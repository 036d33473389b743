#pragma once

// The round countdown of Block Destruction and Chunk Replacement as a capturable window of its
// own ("Velmora Countdown"). It keeps no round timer: it holds the controller's last summary and
// ages it by the shared monotonic clock between two polls, so it never drifts. Its look and its
// remembered place are the running mode's `timer` settings; a drag saves the place through the
// settings op without waiting. Closing it only hides it.
//
//   auto* w = new CountdownWindow(services, main_window);   // hidden; the actions show it
//   w->update_state(summary);                               // each poll while visible

#include <QPoint>
#include <QTimer>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "ostrel/qtui/shell/stream_window.hpp"
#include "ostrel/qtui/shell/stream_window_factory.hpp"
#include "ostrel/qtui/stream/window_drag.hpp"
#include "ostrel/util/json.hpp"

namespace ostrel::qtui {
class WindowServices;
}

namespace ostrel::qtui::stream {

class CountdownWindow : public shell::StreamWindow, public shell::Restylable {
public:
    static constexpr int FPS_MS = 16;
    static constexpr const char* TITLE = "Velmora Countdown";

    // A top-level window owned by `owner` (it goes with the main window); not shown.
    explicit CountdownWindow(WindowServices& services, QWidget* owner = nullptr);

    // The new summary, replaced whole (an empty object for anything but an object).
    void update_state(const Json& summary) override;
    // Translucency, window flags and size from the look, then a repaint.
    void restyle() override;
    // Seconds left now: the summary's `remaining`, aged while the countdown runs; never below 0.
    double remaining() const;
    // The running mode's `timer` settings of the published configuration.
    const Json& tm() const;

    const Json& b() const { return b_; }
    QTimer& anim() { return anim_; }

    // The wanted size for a look: `size` × (`size` + the label band).
    static QSize size_for(const Json& tm);

protected:
    void paintEvent(QPaintEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    // Posts the settings op with `values`; never waits.
    virtual void save_place(Json values);

private:
    WindowServices& services_;
    Json b_ = Json::object();
    WindowDrag drag_;
    QTimer anim_;
    // The look derived from one published configuration, made again when another is published.
    mutable std::shared_ptr<const Json> tm_of_;
    mutable Json tm_;
};

}  // namespace ostrel::qtui::stream
