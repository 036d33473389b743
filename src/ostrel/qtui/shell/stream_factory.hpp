#pragma once

// Makes the stream windows the actions open (round countdown, SAVE ME, ball notifications). The
// window has one factory; tests give their own with doubles.
//
//   shell::StreamWindow* w = factory.make(shell::StreamKind::ball_notes);   // null: none yet

#include <string>

#include "ostrel/qtui/shell/stream_window.hpp"

namespace ostrel::qtui::shell {

enum class StreamKind { countdown, save_me, ball_notes };

class StreamWindowFactory {
public:
    virtual ~StreamWindowFactory() = default;
    // A new top-level window of that kind, hidden, owned by the caller; null when the program
    // has no window of that kind.
    virtual StreamWindow* make(StreamKind) { return nullptr; }
};

// What a stream window offers besides update_state; the callers find it by dynamic_cast.
class Restylable {
public:
    virtual ~Restylable() = default;
    // Takes the window's look settings again; a visible window stays visible.
    virtual void restyle() = 0;
};

// The ball-notifications window's queue.
class NotesPush {
public:
    virtual ~NotesPush() = default;
    // Queues one line of `text` in `color` ("#FF3B3B") and starts the animation.
    virtual void push(const std::string& text, const std::string& color) = 0;
};

}  // namespace ostrel::qtui::shell
