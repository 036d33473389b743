#pragma once

// The local game link: a WebSocket server on 127.0.0.1 that an outside game (Murkfall, or the
// Playrooms mod) connects to. The game proves it was given this run's session token, the link
// proves itself back, and from then on each gift action goes to the game as a command with an id
// that the game applies at most once; the game answers each with an ack and reports its state and
// events.
//
// Threads: the link has no thread of its own. start(), stop(), command() and every accessor run on
// the controller loop, and the callbacks are called there (they must not block). The one
// exception is connected(), an atomic flag that any thread may read.
//
// Lifetime: await stop() before destroying a link whose loop still runs (its connections' tasks
// refer to it until they have ended).
//
// Waiting commands survive a disconnect: a command ends with its ack (through whichever
// connection brings it) or its own time-out, never because the game went away meanwhile.
//
//   link::GameBridge link(cfg_port);          // a fresh session token, the bridge file written
//   link.on_connect = [&](bool up) { wake.set(); };
//   co_await link.start();                    // "Game link ready on 127.0.0.1:8790 (local only)"
//   Json ack = co_await link.command("goto", {{"n", 12}});
//   co_await link.stop();

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ostrel/server/outcome.hpp"
#include "ostrel/util/async.hpp"
#include "ostrel/util/errors.hpp"
#include "ostrel/util/json.hpp"

namespace ostrel::link {

constexpr int DEFAULT_PORT = 8790;
// The largest message the link takes from a game, in bytes; a larger one closes with 1009.
constexpr std::size_t MAX_MSG = 524'288;
// The word both sides put after the token and the nonce in the welcome's proof. The games hold
// the same word, so it never changes.
constexpr std::string_view PROOF_WORD = "lantern";
// The logger of both games' links.
constexpr std::string_view LOGGER = "horror";

// The one reading of a game's ack to a paid command (a gift's action, a countdown's RESET):
// delivered when "ok" is true; waiting, with the game's word, on "busy", "rate_limited" and
// "cooldown" (the game asks for time); refused with the game's words where they say it will never
// apply the command: an older game's "unknown op", and with `words_final` (a command whose every
// refusal is the game's last word) any words or none; anything else is unclear, tried again under
// the UNCLEAR_TRIES bound.
Outcome read_ack(const Json& ack, bool words_final = false);

// <LOCALAPPDATA>/Velmora/<name>, the home folder standing in when LOCALAPPDATA is unset or empty
// (where the games look for it). Creates nothing.
std::filesystem::path bridge_file(std::string_view name = "murkfall_bridge.json");

// True when `file` holds a JSON object whose "pid" is this process's id: a bridge file (or its
// copy) that this process may remove. False when it is missing, unreadable or anything else.
bool names_this_process(const std::filesystem::path& file);

// Lower-case hex SHA-256 of "<token>:<nonce>:<PROOF_WORD>".
std::string proof(std::string_view token, std::string_view nonce);

// 24 strong random bytes in URL-safe Base64 without padding: 32 characters.
std::string new_session_token();

// The first command id of a link made at `wall_seconds` (Unix time): the time in whole
// milliseconds modulo 10^9, times 1000.
std::int64_t first_command_id(double wall_seconds);

// The game is not connected, or the connection failed while a command was sent or waited for.
class GameLinkError : public UserError {
public:
    using UserError::UserError;
};

// The game did not ack a command within its time-out: "the game did not answer <op>".
class GameLinkTimeout : public UserError {
public:
    using UserError::UserError;
};

// A command's fields in the order they go out; a null value is left out of the message.
using Fields = std::vector<std::pair<std::string, Json>>;

// The per-game values a link is made with.
struct LinkGame {
    std::string_view game;   // the game id the hello must carry
    std::string_view path;   // the only request target that is upgraded
    std::string_view file;   // the bridge file's name
    std::string_view title;  // the game's name in the log lines
};

class GameBridge {
public:
    static constexpr std::string_view GAME = "murkfall";
    static constexpr std::string_view PATH = "/murkfall";
    static constexpr std::string_view FILE = "murkfall_bridge.json";
    static constexpr std::string_view TITLE = "Murkfall";

    // Opens nothing. An empty `token` makes a new session token. The command ids start from the
    // clock's wall time.
    explicit GameBridge(int port = DEFAULT_PORT, std::string token = {}, bool write_file = true,
                        Clock& clock = default_clock());
    virtual ~GameBridge();
    GameBridge(const GameBridge&) = delete;
    GameBridge& operator=(const GameBridge&) = delete;

    // Listens on want_port, the next two ports, else a port the system chooses; writes the bridge
    // file when write_file. Throws std::system_error "could not open the local game link: ...".
    Awaitable<void> start();
    // Removes the bridge file while it names this process, closes the game's connection and the
    // server, and returns once every connection's handler has ended. Waiting commands are left
    // to their own time-outs.
    virtual Awaitable<void> stop();

    // Sends {"t": "cmd", "id", "op", fields...} to the current game and returns its ack.
    // GameLinkError when no game is connected (no id used) or the send fails; GameLinkTimeout
    // when no ack comes within `timeout` seconds of the send. A retry passes the first id.
    Awaitable<Json> command(std::string op, Fields fields, double timeout = 4.0,
                            std::optional<std::int64_t> cmd_id = std::nullopt);
    // A command without fields (an overload, not a default argument: Json is incomplete here).
    Awaitable<Json> command(std::string op);
    // The next command id.
    std::int64_t new_id() { return next_id_++; }

    // Any thread: a game connection that passed the hello is current.
    bool connected() const { return connected_.load(std::memory_order_acquire); }

    int want_port() const { return want_port_; }
    int port() const { return port_; }
    const std::string& token() const { return token_; }
    bool write_file() const { return write_file_; }
    // The game's last state message; after a disconnect its copy with "phase" "disconnected";
    // empty before the first one.
    const Json& state() const;
    // The last 50 event messages, oldest first.
    const std::vector<Json>& events() const;
    // The last accepted hello without its token; empty before the first.
    const Json& hello() const;
    double connected_at() const { return connected_at_; }
    const std::string& game_version() const { return game_version_; }
    std::int64_t game_pid() const { return game_pid_; }
    // The last refusal's text; cleared by each accepted hello.
    const std::string& last_error() const { return last_error_; }
    // Connections refused or dropped before a valid hello.
    int rejected() const { return rejected_; }

    // None (accepted) or the HTTP status that refuses an upgrade request for `target`.
    std::optional<int> check_request(std::string_view target) const;

    // Called on the loop; an exception from one ends the game's connection.
    std::function<void(const Json&)> on_state;
    std::function<void(const Json&)> on_event;
    std::function<void(bool)> on_connect;

    // Time limits in seconds of the link's clock (tests shorten them).
    double hello_wait_s = 5.0;      // the hello after the upgrade
    double ping_interval_s = 10.0;  // keep-alive pings
    double pong_timeout_s = 20.0;   // a pong's deadline after its ping (then close 1011)
    double request_wait_s = 5.0;    // the upgrade request after the TCP connect
    double close_wait_s = 5.0;      // the close handshake

protected:
    // For a derived link: its own per-game values.
    GameBridge(LinkGame game, int port, std::string token, bool write_file, Clock& clock);

    const LinkGame& game() const { return game_; }
    // Writes the bridge file through its ".tmp" sibling (mode 0600, folder 0700 when made); a
    // failure is logged and the link runs on. Called by start() once the port is known.
    virtual void write_bridge_file();
    // The bridge file's one line: {"port": ..., "token": "...", "pid": ...}.
    std::string bridge_text() const;

private:
    struct Impl;
    friend struct Impl;

    LinkGame game_;
    Clock& clock_;
    int want_port_;
    int port_ = 0;
    std::string token_;
    bool write_file_;
    std::atomic<bool> connected_{false};
    double connected_at_ = 0.0;
    std::string game_version_;
    std::int64_t game_pid_ = 0;
    std::string last_error_;
    int rejected_ = 0;
    std::int64_t next_id_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace ostrel::link
