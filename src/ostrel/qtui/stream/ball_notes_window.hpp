#pragma once

// The Playrooms ball notifications window ("Velmora Ball Notifications"): one big outlined line
// per ADD BALLS / REMOVE BALLS gift, fading in, held for the display time and fading out, stacked
// from the anchor; lines that do not fit wait their turn. Its look is the `playrooms` section of
// the published configuration, read at every use. The animation runs on the window side's
// monotonic clock; the wall clock (the notes carry wall-clock times) is given, the system's in the
// program. The 16 ms timer runs only while lines wait or show.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPointF>
#include <QTimer>
#include <cstdint>
#include <deque>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "ostrel/qtui/shell/stream_window.hpp"
#include "ostrel/qtui/shell/stream_window_factory.hpp"
#include "ostrel/qtui/stream/window_drag.hpp"
#include "ostrel/util/json.hpp"

namespace ostrel::qtui {
class WindowServices;
}

namespace ostrel::qtui::stream {

// The window's background: "green" #00FF00, "dark" RGB 20, 22, 26, "transparent" alpha 0, anything
// else `notify_color` (#FF00FF when missing, empty or no colour).
QColor notify_bg(const Json& cfg);

// The window's look, read from the `playrooms` section with each key's default.
struct NotesLook {
    std::string background = "custom";
    int font_size = 64;
    int spacing = 14;
    double duration = 3.0;
    std::string align = "center";
    std::string anchor = "top";
    int margin = 24;
    int width = 600;
    int height = 900;
    bool on_top = true;
    int max_queue = 60;
};
NotesLook notes_look(const Json& cfg);

// How many lines fit in a window `height` high: floor((h + spacing) / max(1, line_h + spacing)) with
// h = height − 2 × margin, at least 1.
int notes_capacity(double height, int margin, double line_h, int spacing);
// The top of each of `n` stacked lines (the oldest first) for the anchor.
std::vector<double> notes_targets(int n, double height, double line_h, int spacing, int margin,
                                  const std::string& anchor);
// A line's opacity at `age` seconds with the display time `hold`: linear fades of FADE_IN and
// FADE_OUT around it.
double notes_alpha(double age, double hold);

class BallNotesWindow : public shell::StreamWindow, public shell::Restylable, public shell::NotesPush {
public:
    static constexpr const char* TITLE = "Velmora Ball Notifications";
    static constexpr const char* HINT =
        "Velmora Ball Notifications: +500 BALLS and \u2212500 BALLS lines appear here, one per gift. "
        "Add this window in TikTok LIVE Studio with Window Capture and key out its background colour. "
        "Drag it to move it; its size and colours are on the Playrooms page.";
    static constexpr double FADE_IN = 0.22;
    static constexpr double FADE_OUT = 0.45;
    static constexpr int TICK_MS = 16;
    using WallClock = std::function<double()>;

    struct Line {
        std::string text;
        std::string color;
        double born = 0.0;        // 0: waiting
        std::optional<double> y;  // none until it has its place
        // The line's rim (its outline stroked) and its letters, each rasterised once per line,
        // size and pixel ratio and blended at the line's opacity every frame: filling the stroked
        // glyph outlines costs milliseconds a line, far more than a 16 ms frame can spend.
        QImage rim;
        QImage fill;
        QPointF origin;  // the images' top-left corner relative to the text's baseline start
        int path_px = 0;
        qreal path_dpr = 0;
    };

    explicit BallNotesWindow(WindowServices& services, QWidget* owner = nullptr, WallClock wall = {});

    // Takes the summary's new "ball_notes"; at the first look notes older than 5 s are skipped.
    void update_state(const Json& summary) override;
    // Queues one line (the oldest waiting lines dropped beyond the bound) and starts the animation.
    void push(const std::string& text, const std::string& color) override;
    void restyle() override;

    QFont _font() const;
    double _line_h() const;
    int _capacity() const;
    std::vector<double> _targets() const;
    double _alpha(const Line& ln, double now) const;
    void _tick();

    // The animation runs (the timer, or under the tests' motion switch what it would be doing).
    bool animating() const { return animating_; }
    std::int64_t seen() const { return seen_; }
    bool first() const { return first_; }
    NotesLook look() const;

    std::deque<Line> waiting;
    std::vector<Line> active;
    QTimer timer;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override { drag_.press(this, e); }
    void mouseMoveEvent(QMouseEvent* e) override { drag_.move(this, e); }
    void mouseReleaseEvent(QMouseEvent*) override { drag_.release(); }

private:
    WindowServices& services_;
    WallClock wall_;
    WindowDrag drag_;
    std::int64_t seen_ = 0;
    bool first_ = true;
    bool animating_ = false;
};

}  // namespace ostrel::qtui::stream
