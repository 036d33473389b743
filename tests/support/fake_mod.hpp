#pragma once

// The Playrooms mod for in-process tests: a game's side of the Playrooms link on a thread of its
// own (a real WebSocket client on loopback). It says hello with the link's token, then sends the
// state messages the test queues and answers each command by the rule the test set for its op:
// ok with "data", a refusal with a "msg", late, or never. It applies each command id at most once:
// a repeated id that was applied gets its first answer again without being applied twice; a
// refused id is not applied, so a resend may be applied later. Every command is recorded with
// whether it was applied. All members may be called from the test's thread.
//
//   FakeMod mod(link.port(), link.token());
//   mod.rule("add_balls", [](const Json&) { return FakeMod::Answer{.data = {{"remaining", 12345}}}; });
//   mod.state({{"phase", "playing"}});
//   until([&] { return mod.count("add_balls") == 1; });

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ws_client.hpp"

namespace ostrel::testing {

class FakeMod {
public:
    struct Answer {
        bool ok = true;
        Json msg = nullptr;    // left out when null
        Json data = nullptr;   // left out when null
        bool send = true;      // false: no answer at all (an ok one is applied all the same)
        double delay_s = 0.0;  // real seconds before the answer goes out
    };
    using Rule = std::function<Answer(const Json& cmd)>;

    // `hello` holds the hello's own fields beside t, game, token and nonce.
    FakeMod(int port, std::string token,
            Json hello = Json{{"version", "1.2"}, {"pid", 4242}, {"build", "26547504"}})
        : port_(port), token_(std::move(token)), hello_(std::move(hello)) {
        thread_ = std::thread([this] { run(); });
    }
    ~FakeMod() { close(); }
    FakeMod(const FakeMod&) = delete;
    FakeMod& operator=(const FakeMod&) = delete;

    // The answer rule of one op (the default answers ok without data).
    void rule(const std::string& op, Rule r) {
        std::lock_guard lock(mu_);
        rules_[op] = std::move(r);
    }
    // Queues a message; a state message is {"t": "state"} and `fields`.
    void send(Json message) {
        std::lock_guard lock(mu_);
        outbox_.push_back(std::move(message));
    }
    void state(const Json& fields) {
        Json m = Json{{"t", "state"}};
        for (auto it = fields.begin(); it != fields.end(); ++it) m[it.key()] = it.value();
        send(std::move(m));
    }
    // Asks the thread to close the connection (a normal close) and end; returns at once. The
    // closing handshake needs the link's loop to run meanwhile: wait for ended() while it does.
    void stop() { stop_ = true; }
    // stop(), then waits for the thread.
    void close() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }

    // Every command received, in order, each with "applied" added.
    std::vector<Json> commands() const {
        std::lock_guard lock(mu_);
        return commands_;
    }
    std::vector<Json> commands(const std::string& op) const {
        std::vector<Json> out;
        for (const Json& c : commands())
            if (c.value("op", "") == op) out.push_back(c);
        return out;
    }
    std::size_t count(const std::string& op) const { return commands(op).size(); }
    // How often `op` was applied (each id once).
    int applied(const std::string& op) const {
        int n = 0;
        for (const Json& c : commands(op)) n += c.value("applied", false) ? 1 : 0;
        return n;
    }
    bool welcomed() const { return welcomed_; }
    bool ended() const { return ended_; }
    std::string error() const {
        std::lock_guard lock(mu_);
        return error_;
    }

private:
    void run() {
        try {
            WsClient ws;
            ws.connect(port_, "/playrooms");
            Json h = Json{{"t", "hello"}, {"game", "playrooms"}, {"token", token_}, {"nonce", "n1"}};
            for (auto it = hello_.begin(); it != hello_.end(); ++it) h[it.key()] = it.value();
            ws.send_json(h);
            while (!stop_) {
                flush(ws);
                std::optional<std::string> text;
                try {
                    text = ws.read(0.01);
                } catch (const std::runtime_error&) {
                    continue;  // nothing yet; the read stays pending
                }
                if (!text) break;
                handle(parse_json(*text));
            }
            if (!ws.ended()) {
                try {
                    ws.close();
                } catch (const std::runtime_error&) {
                    // The link's loop did not answer the close in time; the socket goes anyway.
                }
            }
        } catch (const std::exception& e) {
            std::lock_guard lock(mu_);
            error_ = e.what();
        }
        ended_ = true;
    }

    void flush(WsClient& ws) {
        std::vector<Json> out;
        {
            std::lock_guard lock(mu_);
            const auto now = std::chrono::steady_clock::now();
            while (!outbox_.empty()) {
                out.push_back(std::move(outbox_.front()));
                outbox_.pop_front();
            }
            for (auto it = late_.begin(); it != late_.end();) {
                if (it->first <= now) {
                    out.push_back(std::move(it->second));
                    it = late_.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (const Json& m : out) ws.send_json(m);
    }

    void handle(const Json& m) {
        const std::string t = m.value("t", "");
        if (t == "welcome") {
            welcomed_ = true;
            return;
        }
        if (t != "cmd") return;
        std::lock_guard lock(mu_);
        const Json id = m.value("id", Json());
        const std::string key = id.dump();
        Json record = m;
        std::optional<Json> ack;
        if (auto seen = done_.find(key); seen != done_.end()) {
            record["applied"] = false;  // already applied once: the first answer again
            ack = seen->second;
        } else {
            Answer a;
            if (auto r = rules_.find(m.value("op", "")); r != rules_.end()) a = r->second(m);
            Json reply = Json{{"t", "ack"}, {"id", id}, {"ok", a.ok}};
            if (!a.msg.is_null()) reply["msg"] = a.msg;
            if (!a.data.is_null()) reply["data"] = a.data;
            record["applied"] = a.ok;
            if (a.ok) done_[key] = reply;
            if (a.send) {
                if (a.delay_s > 0)
                    late_.emplace(std::chrono::steady_clock::now() +
                                      std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                          std::chrono::duration<double>(a.delay_s)),
                                  reply);
                else
                    ack = reply;
            }
        }
        commands_.push_back(std::move(record));
        if (ack) outbox_.push_back(*ack);
    }

    const int port_;
    const std::string token_;
    const Json hello_;
    mutable std::mutex mu_;
    std::map<std::string, Rule> rules_;
    std::deque<Json> outbox_;
    std::multimap<std::chrono::steady_clock::time_point, Json> late_;
    std::map<std::string, Json> done_;  // applied ids and their answers
    std::vector<Json> commands_;
    std::string error_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> welcomed_{false};
    std::atomic<bool> ended_{false};
    std::thread thread_;
};

}  // namespace ostrel::testing
