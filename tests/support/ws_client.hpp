#pragma once

// A game's side of the local game link for tests: Boost.Beast's WebSocket client (a real RFC 6455
// peer) on an io_context of its own, driven from the calling thread. Every call is bounded in real
// time and throws std::runtime_error when its time runs out; a read that ran out stays pending, so
// the next read continues it. Pongs go out only while the client reads: a client that stops
// reading answers no ping.
//
//   WsClient game;
//   game.connect(port, "/murkfall");
//   game.send_json({{"t", "hello"}, {"game", "murkfall"}, {"token", token}, {"nonce", "n1"}});
//   Json welcome = game.read_json();
//   EXPECT_EQ(game.wait_closed(), 4000);   // replaced

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "ostrel/util/json.hpp"

namespace ostrel::testing {

class WsClient {
public:
    WsClient();
    ~WsClient();
    WsClient(const WsClient&) = delete;
    WsClient& operator=(const WsClient&) = delete;

    // Connects to 127.0.0.1:port and upgrades on `path`. Throws when refused (the text names the
    // HTTP status) or when the time runs out.
    void connect(int port, const std::string& path, double timeout_s = 30.0);
    // One text (or binary) frame; false when it could not be written (the server closed).
    bool send(const std::string& payload, bool binary = false, double timeout_s = 30.0);
    bool send_json(const Json& message);
    // Only the header of a masked text frame that announces `length` payload bytes, none of which
    // follow: a peer that refuses the frame for its size then closes with nothing left unread.
    bool send_frame_header(std::uint64_t length, double timeout_s = 30.0);
    // The usual hello of a game.
    bool hello(const std::string& token, const std::string& game = "murkfall", const Json& nonce = "n1",
               const std::string& version = "1.2.3", int pid = 4242);

    // The next message; none when the connection has ended (close_code() tells how).
    std::optional<std::string> read(double timeout_s = 30.0);
    // The next message as JSON; throws when the connection ended instead.
    Json read_json(double timeout_s = 30.0);
    // Reads until the connection ends; its close code. Messages read meanwhile are dropped.
    int wait_closed(double timeout_s = 30.0);

    // The server's close code, or -1 when the connection ended without a close frame.
    int close_code() const;
    std::string close_reason() const;
    bool ended() const;
    // What ended the connection, in Beast's words; empty while it is open.
    std::string error() const;
    // Pings seen while reading.
    int pings() const;
    // Closes from this side (a normal closing handshake, bounded).
    void close(int code = 1000);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// A plain TCP peer for requests that are no WebSocket upgrade.
class RawPeer {
public:
    explicit RawPeer(int port);
    ~RawPeer();
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    void send(const std::string& bytes);
    // Everything the server sends until it closes the connection; none when it has not closed
    // within the time (the read then stays pending).
    std::optional<std::string> read_to_end(double timeout_s = 30.0);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace ostrel::testing
