#pragma once

// The console mode: the Survival controller without a window, driven by commands typed on the
// console it was started from. Its words: "run" (the live console), "test" (the traffic test),
// "selftest" (the game-server connection) and "livetest" (the TikTok connection).
//
//   return ostrel::console::console_main(args);   // after the logging set-up
//
// Everything of the mode runs on one event loop in the calling thread; the "console" thread only
// reads standard input and hands each line to the loop.

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ostrel/cli/cli.hpp"
#include "ostrel/util/async.hpp"

namespace ostrel {
class App;
class MockPaperServer;
class TikTokSource;
}  // namespace ostrel

namespace ostrel::console {

// The twelve lines of the console's help, without a final line break.
inline constexpr std::string_view HELP =
    "Console commands:\n"
    "  help / ?         show these commands\n"
    "  connect          connect to your TikTok LIVE (only when you are LIVE)\n"
    "  disconnect       stop receiving TikTok events (no automatic reconnect)\n"
    "  pause / resume   stop or restart mob spawning and gift delivery (gifts stay queued)\n"
    "  status           show connection state, active mobs and queues\n"
    "  queue            list queued gift jobs\n"
    "  clear            remove ALL viewer-spawned mobs now\n"
    "  spawn <mob>      spawn one mob as if chat voted for it\n"
    "  gift <name> [n]  simulate a gift (e.g. gift Rose 5)\n"
    "  vote <text>      simulate a viewer comment\n"
    "  quit / exit / q  remove viewer mobs and exit (stop does the same)";

inline constexpr std::string_view RUNNING_LINE =
    "Running. TikTok is NOT connected: type 'connect' when you are LIVE ('help' for commands).";
inline constexpr std::string_view MOCK_WARNING =
    "Using the built-in SIMULATED server (not Minecraft). Use without --mock for the real server.";
inline constexpr std::string_view TEST_QUESTION =
    "TEST MODE will spawn mobs AND BOSSES (withers, wardens, dragons) next to your player and give items. "
    "Use a test world in creative mode. Type 'yes' to continue.";
inline constexpr std::string_view AUTH_TEMPLATE =
    "%s. The password must match rcon.password in server/server.properties.";

// The line split at runs of white space.
std::vector<std::string> split_words(std::string_view line);
// The line without leading and trailing white space.
std::string trim(std::string_view line);

// Name and count of "gift <words>": a last word of decimal digits (after at least one other
// word) is the count, else the count is 1. Throws std::out_of_range for a count too large.
struct GiftCommand {
    std::string name;
    std::int64_t count = 1;
    bool operator==(const GiftCommand&) const = default;
};
GiftCommand parse_gift(const std::vector<std::string>& rest);

// The console line queue: first in, first out; waiters are served in the order they began to
// wait. Loop thread only. After close() (the end of the input) a get() with no line left gives
// none.
class LineQueue {
public:
    LineQueue();
    ~LineQueue();
    LineQueue(const LineQueue&) = delete;
    LineQueue& operator=(const LineQueue&) = delete;

    void put(std::string line);
    void close();
    bool closed() const { return closed_; }
    std::size_t size() const { return lines_.size(); }
    Awaitable<std::optional<std::string>> get();

private:
    struct Waiter;
    std::deque<std::string> lines_;
    std::deque<std::shared_ptr<Waiter>> waiters_;
    bool closed_ = false;
};

// Starts the "console" thread: it reads lines from `fd` until the input ends or fails, and puts
// each trimmed line into `queue` on `loop`; at the end it closes the queue. Returns at once. The
// thread is never joined; it keeps the queue alive, and `loop`'s io_context must outlive it.
void start_console_reader(const Executor& loop, std::shared_ptr<LineQueue> queue, int fd = 0);

// Carries out console commands from `queue` until `stop` is set or the input ends (which sets
// `stop`). `src` is the TikTok connection, null without one. `connect_user` is the user a plain
// "connect" joins (empty: the configured user). A command that fails is reported and the loop
// goes on.
Awaitable<void> console_loop(App& app, LineQueue& queue, Event& stop, TikTokSource* src,
                             std::string connect_user = {});

// One command line (already trimmed and not empty), with the loop's event counter.
Awaitable<void> run_command(App& app, const std::string& line, Event& stop, TikTokSource* src,
                            std::int64_t& n, std::string connect_user = {});

// The simulated game server of `--mock`: the game's commands and those of the Survival, Block
// Destruction and nuke plugins, listening on a free port, with the streamer online.
std::unique_ptr<MockPaperServer> start_mock_server();

// The console mode for the parsed command line; the exit code (0 or 1; 0 after Ctrl+C).
// ConfigError passes to the caller.
int console_main(const cli::Args& args);

}  // namespace ostrel::console
