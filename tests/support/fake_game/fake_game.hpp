#pragma once

// A stand-in for the outside games on the local game link (Murkfall, and the Playrooms mod): a
// real WebSocket peer on its own thread that connects over loopback, says hello with the session
// token, checks the welcome's proof, then plays a script and answers commands by rule. Tests use
// it in process; the program `fake_game` (hard-linked as Murkfall.exe or Playrooms.exe) wraps the
// same class for the tests where the process itself matters.
//
//   FakeGame game(parse_json(R"({"answers": {"up": {"ok": true, "fields": {"msg": "12"}}}})"));
//   game.connect(link.port(), link.token());
//   ASSERT_TRUE(game.wait_connected());
//   game.send_state({{"phase", "playing"}, {"level", 3}});
//   ASSERT_TRUE(game.wait_commands(1));
//
// The script (also the program's control file, fake_game.json in its folder):
//   "answers": {op: rule or [rule, ...], "*": rule}   rule: {"ok": bool (true), "fields": {...},
//              "delay": seconds, "never": bool}. A list is used one rule per new command id, the
//              last one repeating. No rule: {"ok": true}.
//   "send":    [{"after": seconds after the welcome, "message": {...}}, ...], played per connection.
//   "reconnect": bool (false)   after the link closes, connect again instead of ending.
//   "connect_wait": seconds (10)  how long to try to reach the link before giving up.
//   "version", "build": the hello's.
//
// Each command id is applied at most once: a repeated id gets the first answer again (at once)
// without being applied; a refused or unanswered id is not applied, so a resend gets a new rule.

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ostrel/util/json.hpp"

namespace ostrel::testing {

struct FakeGameOptions {
    std::string game = "murkfall";
    std::string path = "/murkfall";
    std::string nonce = "fake-nonce";
    pid_t pid = 0;                      // 0: this process's id
    std::filesystem::path record_file;  // empty: records kept in memory only
};

class FakeGame {
public:
    // What the program keeps in its folder.
    static constexpr const char* CONTROL_FILE = "fake_game.json";
    static constexpr const char* RECORD_FILE = "fake_game_commands.jsonl";
    static constexpr const char* ARGS_FILE = "fake_game_args.json";
    // The word of the welcome's proof, as the games hold it.
    static constexpr const char* PROOF_WORD = "lantern";

    using Options = FakeGameOptions;

    // Where the link is: none while it is not known yet (the Playrooms mod's file is missing).
    using Endpoint = std::function<std::optional<std::pair<int, std::string>>()>;

    explicit FakeGame(Json script = Json::object(), Options options = {});
    // Closes the connection and joins the thread.
    ~FakeGame();
    FakeGame(const FakeGame&) = delete;
    FakeGame& operator=(const FakeGame&) = delete;

    // Starts the game's thread once.
    void connect(int port, std::string token);
    void connect(Endpoint endpoint);

    // Welcomed with a valid proof and not yet disconnected.
    bool connected() const;
    bool wait_connected(double timeout_s = 30.0) const;
    // The thread has ended (bye, link closed without "reconnect", bad proof, disconnect()).
    bool ended() const;
    bool wait_ended(double timeout_s = 30.0) const;
    // Connections that got a welcome with a valid proof / with a wrong one.
    int welcomes() const;
    int bad_proofs() const;
    // 0 after a normal end, 2 when the link was never reached, 3 after a wrong proof.
    int exit_code() const;

    // {"t": "state", ...state} / {"t": "event", ...event} / any message, sent by the game's thread.
    void send_state(const Json& state);
    void send_event(const Json& event);
    void send(Json message);
    // Replaces the rule (or rule list) of `op` ("*" for every op without its own).
    void set_answer(const std::string& op, Json rule);
    // Sends "bye" and ends; the thread ends too.
    void bye();
    // Closes the connection from the game's side; ends unless "reconnect".
    void disconnect();

    // Every command received, oldest first: {"cmd": the message, "applied": bool, "repeat": bool,
    // "answer": the ack sent or null}.
    std::vector<Json> commands() const;
    // How many commands of `op` were applied (each id once).
    int applied(const std::string& op) const;
    bool wait_commands(std::size_t n, double timeout_s = 30.0) const;
    // Waits until `pred` holds over the records (checked on every change).
    bool wait_until(const std::function<bool(const std::vector<Json>&)>& pred, double timeout_s = 30.0) const;

private:
    struct Pending {
        double at = 0.0;
        Json message;
    };

    void run();
    bool play_connection(int port, const std::string& token);
    // The answer to one command; records it.
    std::optional<Json> decide(const Json& cmd, double& delay);
    Json next_rule(const std::string& op);
    void record(Json entry);
    bool stopping() const;

    Json script_;
    Options options_;
    Endpoint endpoint_;
    std::thread thread_;

    mutable std::mutex mu_;
    mutable std::condition_variable cv_;
    bool connected_ = false;
    bool ended_ = false;
    bool stop_ = false;
    bool drop_ = false;
    bool bye_ = false;
    int welcomes_ = 0;
    int bad_proofs_ = 0;
    int exit_code_ = 0;
    std::deque<Json> outbox_;
    std::map<std::string, Json> answers_;
    std::map<std::string, std::size_t> rule_index_;
    std::map<std::int64_t, Json> applied_;  // id -> the first answer
    std::vector<Json> records_;
};

// SHA-256 of "<token>:<nonce>:lantern" in lower-case hex, computed here, apart from the link's own.
std::string fake_game_proof(const std::string& token, const std::string& nonce);

}  // namespace ostrel::testing
