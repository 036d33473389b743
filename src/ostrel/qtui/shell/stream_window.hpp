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
#include <QString>
#include <QWidget>
#include <optional>
#include <vector>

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

protected:
    void keyPressEvent(QKeyEvent* e) override;
};

// Where a new window of `size` goes beside `main` (its frame) in the screen's `area`: right of it
// when there is room, else left of it, else the area's top right corner; at the main window's
// height, moved up as far as the area needs.
QPoint beside(const QRect& main, const QSize& size, const QRect& area, int gap = 16);

// What a new stream window must keep clear of, in screen coordinates.
struct Keep {
    QRect main;                  // the main window's frame
    std::vector<QRect> controls;  // its controls and its title bar
    std::vector<QRect> windows;   // the other stream windows that are shown
    std::vector<QRect> enabled = {};  // those of its controls that can be pressed now
    std::vector<QRect> fields = {};   // those of them the streamer types in or picks from
    std::vector<QRect> keys = {};     // those of them marked to stay in sight (widgets::keep_in_sight)
};

// Where a new stream window of `size` opens in `area`: beside the main window as `beside` says when
// that spot is clear of the main window and of every other stream window; else the first spot (from
// the area's top right corner, down, then leftwards, in steps of 8 px) clear of both; else the spot
// that touches the fewest of `keys`, then the fewest other stream windows, then the fewest
// enabled controls' centres (a control whose centre shows can still be pressed; a field counts
// twice), then the fewest controls at all. Such a spot may stand partly beside the main window.
QPoint place_stream_window(const Keep& keep, const QSize& size, const QRect& area, int gap = 16);

// The rectangles a new stream window keeps clear of around `main` (a top-level window): the parts of
// its controls (buttons, fields, lists, anything with a pointing hand) that show, its title bar, and
// the other shown stream windows of `others`. A control on a page that scrolls counts also where the
// scroll's two ends bring it into the page's view: the streamer scrolls to reach it.
Keep keep_clear_of(QWidget* main, const std::vector<QWidget*>& others);

// How far the main window (`keep.main`) moves along the screen so that a new stream window of `size`
// touches none of `keep.keys` and no other stream window: 0 when it need not; far enough that the
// stream window stands beside it where the screen is that wide, else the shortest such move (in
// steps of 16 px) that keeps the main window on the screen; none when no move does it.
std::optional<int> make_room(const Keep& keep, const QSize& size, const QRect& area, int gap = 16);
// `keep` as it stands once the main window moved `dx` along the screen.
Keep shifted(const Keep& keep, int dx);

// How many of `controls` have their centre inside `r`.
int centres_covered(const QRect& r, const std::vector<QRect>& controls);

// What the main window says when a new stream window titled `title` opened at `placed` over the
// main window's frame `main` (the screen had no room beside it): where on the window it went and
// that it can be dragged; `covered` controls' centres lie under it. Empty when it is clear of `main`,
// unless the main window `gave_way` (make_room) for it.
QString placed_words(const QString& title, const QRect& placed, const QRect& main, int covered,
                     bool gave_way = false);

}  // namespace ostrel::qtui::shell
