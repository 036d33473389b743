#pragma once

// The local overlay web server: the pages a streaming program shows over the game (level, reset
// countdown, notes), served on the loopback address from a state document that a provider builds
// at each request. The provider runs on the server's request threads, so it must read only what
// is safe to read there (the window hands it the last published snapshot).
//
// The pages and their server come with the Parkour overlay; until then make_overlay_server gives
// a stand-in that keeps what it is given and serves nothing, so the modes that start a server
// already build their window around one.
//
//   auto server = overlay::make_overlay_server([&] { return overlay::web_state(nullptr); }, 8778);
//   server->start();   // never fails towards the caller: a port taken is logged
//   server->stop();    // the window's close sequence

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "ostrel/util/json.hpp"

namespace ostrel::overlay {

// Builds the state document of the overlay pages; called on the server's request threads.
using StateProvider = std::function<Json()>;

constexpr int DEFAULT_PORT = 8778;

class OverlayServer {
public:
    virtual ~OverlayServer() = default;
    // Listens on 127.0.0.1 at the port and serves on a thread of its own; returns at once.
    virtual void start() = 0;
    // Ends the serving; a server never started, or stopped already, ignores it.
    virtual void stop() = 0;
};

// What the stand-in was given and told, for the window's tests.
class OverlayStandIn final : public OverlayServer {
public:
    OverlayStandIn(StateProvider state, int port, std::optional<std::filesystem::path> catalog_dir)
        : state(std::move(state)), port(port), catalog_dir(std::move(catalog_dir)) {}
    void start() override { started = true; }
    void stop() override { stopped = true; }

    const StateProvider state;
    const int port;
    const std::optional<std::filesystem::path> catalog_dir;
    bool started = false;
    bool stopped = false;
};

// `catalog_dir`: the folder of the gift pictures; none when the bridge has no catalogue.
std::unique_ptr<OverlayServer> make_overlay_server(StateProvider state, int port = DEFAULT_PORT,
                                                   std::optional<std::filesystem::path> catalog_dir = {});

}  // namespace ostrel::overlay
