#pragma once

// The product's stream window factory: the countdown window (shell::COUNTDOWN), the SAVE ME window
// (shell::SAVEME) and the ball notifications window (shell::BALL_NOTES).

#include <memory>

#include "ostrel/qtui/shell/stream_window_factory.hpp"

namespace ostrel::qtui::stream {

std::shared_ptr<shell::StreamWindowFactory> stream_windows();

}  // namespace ostrel::qtui::stream
