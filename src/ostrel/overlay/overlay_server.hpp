#pragma once

// The local overlay web server: the pages a streaming program shows over the game (SAVE ME
// countdown, notifications), a state document the pages poll five times a second, the cached gift
// pictures and an index, on the loopback address only. The state provider runs on the server's
// request threads, so it must read only what is safe to read there (the window hands it the last
// published snapshot).
//
//   auto server = overlay::make_overlay_server([&] { return overlay::web_state(nullptr); }, 8778);
//   server->start();   // false when the port could not be opened (logged)
//   server->stop();    // the window's close sequence

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ostrel/util/json.hpp"

namespace ostrel::overlay {

// Builds the state document of the overlay pages; called on the server's request threads.
using StateProvider = std::function<Json()>;

constexpr int DEFAULT_PORT = 8778;

class OverlayServer {
public:
    virtual ~OverlayServer() = default;
    // Listens on 127.0.0.1 at the port and serves on a thread of its own; returns at once, true
    // when listening (false, logged, for a port that could not be opened or is outside 1-65535).
    // Called once: a stopped server is not started again.
    virtual bool start() = 0;
    // Why the last start() failed, as its log line gives it ("Address already in use", "not a port
    // from 1 to 65535"); empty while none failed.
    virtual std::string start_failure() const { return {}; }
    // Ends the serving and closes the socket; requests still being answered are not waited for.
    // A server never started, or stopped already, ignores it.
    virtual void stop() = 0;
};

// What the stand-in was given and told, for the window's tests.
class OverlayStandIn final : public OverlayServer {
public:
    OverlayStandIn(StateProvider state, int port, std::optional<std::filesystem::path> catalog_dir)
        : state(std::move(state)), port(port), catalog_dir(std::move(catalog_dir)) {}
    bool start() override {
        started = true;
        return fail.empty();
    }
    std::string start_failure() const override { return started ? fail : std::string(); }
    void stop() override { stopped = true; }

    const StateProvider state;
    const int port;
    const std::optional<std::filesystem::path> catalog_dir;
    std::string fail;  // set by a test: start() fails for this reason
    bool started = false;
    bool stopped = false;
};

// Told the path of every request the server has read, on its request thread (tests count them).
using RequestHook = std::function<void(const std::string& path)>;

// The real server. `catalog_dir`: the gift catalogue's folder (its gift_icons folder holds the
// pictures); none: ROOT/state.
std::unique_ptr<OverlayServer> make_overlay_server(StateProvider state, int port = DEFAULT_PORT,
                                                   std::optional<std::filesystem::path> catalog_dir = {},
                                                   RequestHook on_request = {});

}  // namespace ostrel::overlay
