#pragma once

// The block-mode and parkour actions over FakeWindowServices: a controller the test reports, jobs
// answered by name, a stream-window factory whose windows record what they are handed.

#include <QApplication>
#include <QWidget>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "fake_window_services.hpp"
#include "kit_test.hpp"
#include "ostrel/qtui/shell/stream_window_factory.hpp"

namespace ostrel::testing {

// A stream window that records its summaries and restyles; `restyles` false: it offers none.
class RecordingStreamWindow : public qtui::shell::StreamWindow {
public:
    using StreamWindow::StreamWindow;
    void update_state(const Json& summary) override { states.push_back(summary); }
    void paintEvent(QPaintEvent*) override { ++paints; }
    std::vector<Json> states;
    int paints = 0;
};

class RestylingStreamWindow : public RecordingStreamWindow, public qtui::shell::Restylable {
public:
    using RecordingStreamWindow::RecordingStreamWindow;
    void restyle() override { ++restyles; }
    int restyles = 0;
};

// Makes the kinds it was told to, counting each; none of any other kind.
class RecordingFactory : public qtui::shell::StreamWindowFactory {
public:
    qtui::shell::StreamWindow* make(const std::string& kind, QWidget* owner, qtui::WindowServices&) override {
        ++made[kind];
        if (kind == qtui::shell::COUNTDOWN) return new RestylingStreamWindow(owner, Qt::Window);
        if (kind == qtui::shell::SAVEME) return new RecordingStreamWindow(owner, Qt::Window);
        return nullptr;
    }
    std::map<std::string, int> made;
};

// Three rounds of events, so that what a handled event posts is handled too.
inline void pump() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

class ModeActionsTest : public KitTest {
protected:
    void report(std::optional<std::string> mode, bool parkour = false) {
        if (mode)
            s.controller = qtui::ControllerInfo{*mode, parkour};
        else
            s.controller.reset();
    }
    void set_snap(const char* json) { s.snap = std::make_shared<const Json>(Json::parse(json)); }
    template <class W = RecordingStreamWindow>
    W* window(const std::string& kind) {
        return dynamic_cast<W*>(qtui::shell::find_stream_window(overlays, kind));
    }

    FakeWindowServices s;
    RecordingFactory factory;
    qtui::shell::Overlays overlays;
    // Deleted with the other top-level widgets by the tear-down, its stream windows with it.
    QWidget* owner = new QWidget;
    qtui::shell::StreamWindowHost host{overlays, factory, owner};
};

}  // namespace ostrel::testing
