#pragma once

// The product's stream window factory: the countdown window for shell::COUNTDOWN and the SAVE ME
// window for shell::SAVEME; none of the other kinds yet.

#include <memory>

#include "ostrel/qtui/shell/stream_window_factory.hpp"

namespace ostrel::qtui::stream {

std::shared_ptr<shell::StreamWindowFactory> stream_windows();

}  // namespace ostrel::qtui::stream
