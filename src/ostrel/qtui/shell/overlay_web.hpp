#pragma once

// The overlay web server as the main window holds it: made by _start_overlay_web in the modes
// with browser overlays, stopped by the close sequence after the stream windows close.

namespace ostrel::qtui::shell {

class OverlayWeb {
public:
    virtual ~OverlayWeb() = default;
    // Stops serving; returns once the server no longer accepts connections.
    virtual void stop() = 0;
};

}  // namespace ostrel::qtui::shell
