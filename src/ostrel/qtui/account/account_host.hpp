#pragma once

// The window behind the account dialog, as narrow as the dialog needs it. The main window (or its
// services) implements it; tests use a fake. GUI thread only.

#include <QString>
#include <memory>

#include "ostrel/util/json.hpp"

namespace ostrel::qtui {

class AccountHost {
public:
    virtual ~AccountHost() = default;
    // The window's copy of the running configuration (never null).
    virtual std::shared_ptr<const Json> config() const = 0;
    // The running mode's settings file; empty when the configuration was not read from a file.
    virtual QString settings_path() const = 0;
    // The last snapshot: an empty object before the first poll (never null).
    virtual std::shared_ptr<const Json> snapshot() const = 0;
    // The streamer's name, or the empty text.
    virtual QString display_name() const = 0;
    virtual void open_setup() = 0;
    // Closes the window; with stop_server the game server is stopped without asking.
    virtual void on_close(bool stop_server) = 0;
};

}  // namespace ostrel::qtui
