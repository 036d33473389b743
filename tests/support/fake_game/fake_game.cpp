/*
 * Plays the game's end of the link on one background thread: run() asks the endpoint where the
 * link is, and play_connection() says hello, checks the proof, then loops over due messages and
 * incoming commands. The test's calls never touch the socket; they set flags or fill outbox_ under
 * mu_, and the loop picks these up between short reads. Commands go through decide(), which takes
 * a rule from next_rule() and files the outcome with record(), waking waiters through cv_. The
 * thread reads script_, options_ and endpoint_ without the lock, so they must not change once
 * connect() has started it.
 */
#include "fake_game.hpp"

#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "ws_client.hpp"

namespace ostrel::testing {

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// A fraction is cut (7.9 gives 7). Anything that is not a number gives -1, so all such commands
// share one id in applied_.
std::int64_t id_of(const Json& v) {
    if (v.is_number_integer()) return v.get<std::int64_t>();
    if (v.is_number()) return static_cast<std::int64_t>(v.get<double>());
    return -1;
}

double number_or(const Json& obj, const char* key, double fallback) {
    if (!obj.is_object()) return fallback;
    const auto it = obj.find(key);
    return it != obj.end() && it->is_number() ? it->get<double>() : fallback;
}

bool flag_or(const Json& obj, const char* key, bool fallback) {
    if (!obj.is_object()) return fallback;
    const auto it = obj.find(key);
    return it != obj.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

std::string text_or(const Json& obj, const char* key, const std::string& fallback) {
    if (!obj.is_object()) return fallback;
    const auto it = obj.find(key);
    return it != obj.end() && it->is_string() ? it->get<std::string>() : fallback;
}

// A "t" inside `fields` is skipped, so the caller's message cannot change its kind.
Json with_kind(const char* kind, const Json& fields) {
    Json m = Json::object();
    m["t"] = kind;
    if (fields.is_object())
        for (const auto& [k, v] : fields.items())
            if (k != "t") m[k] = v;
    return m;
}

}  // namespace

std::string fake_game_proof(const std::string& token, const std::string& nonce) {
    const std::string text = token + ":" + nonce + ":" + FakeGame::PROOF_WORD;
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int len = 0;
    EVP_Digest(text.data(), text.size(), digest.data(), &len, EVP_sha256(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < len; ++i) {
        // High half of the byte first: 0x4f becomes "4f", and the 32 bytes of the digest become 64
        // characters.
        out.push_back(hex[digest[i] >> 4]);
        out.push_back(hex[digest[i] & 0xf]);
    }
    return out;
}

FakeGame::FakeGame(Json script, Options options) : script_(std::move(script)), options_(std::move(options)) {
    if (!script_.is_object()) script_ = Json::object();
    if (options_.pid == 0) options_.pid = ::getpid();
    // The rules are copied out of script_ because set_answer() may change them while the thread
    // runs; answers_ is guarded by mu_, script_ is not.
    if (auto a = script_.find("answers"); a != script_.end() && a->is_object())
        for (const auto& [op, rule] : a->items()) answers_[op] = rule;
}

FakeGame::~FakeGame() {
    {
        std::lock_guard lock(mu_);
        // drop_ ends the loop of an open connection, and stop_ keeps run() from starting another.
        // The lock is released before the join, since the thread needs mu_ to see either flag.
        stop_ = true;
        drop_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void FakeGame::connect(int port, std::string token) {
    connect(Endpoint([port, token] { return std::optional(std::make_pair(port, token)); }));
}

void FakeGame::connect(Endpoint endpoint) {
    // The thread stays joinable until the destructor joins it, so a second call throws even after
    // the game has ended.
    if (thread_.joinable()) throw std::logic_error("FakeGame: connect() once");
    endpoint_ = std::move(endpoint);
    thread_ = std::thread([this] { run(); });
}

bool FakeGame::connected() const {
    std::lock_guard lock(mu_);
    return connected_;
}

bool FakeGame::wait_connected(double timeout_s) const {
    std::unique_lock lock(mu_);
    // An end of the thread also wakes the wait, so a wrong proof or an unreachable link returns
    // false without using up the whole timeout.
    return cv_.wait_for(lock, std::chrono::duration<double>(timeout_s), [&] {
        return connected_ || ended_;
    }) && connected_;
}

bool FakeGame::ended() const {
    std::lock_guard lock(mu_);
    return ended_;
}

bool FakeGame::wait_ended(double timeout_s) const {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, std::chrono::duration<double>(timeout_s), [&] { return ended_; });
}

int FakeGame::welcomes() const {
    std::lock_guard lock(mu_);
    return welcomes_;
}

int FakeGame::bad_proofs() const {
    std::lock_guard lock(mu_);
    return bad_proofs_;
}

int FakeGame::exit_code() const {
    std::lock_guard lock(mu_);
    return exit_code_;
}

void FakeGame::send_state(const Json& state) { send(with_kind("state", state)); }

void FakeGame::send_event(const Json& event) { send(with_kind("event", event)); }

void FakeGame::send(Json message) {
    {
        std::lock_guard lock(mu_);
        // Messages queued before the welcome stay here and go out once a connection is up, in the
        // order they were queued.
        outbox_.push_back(std::move(message));
    }
    cv_.notify_all();
}

void FakeGame::set_answer(const std::string& op, Json rule) {
    std::lock_guard lock(mu_);
    answers_[op] = std::move(rule);
    // A new list starts at its first rule again. Ids already accepted keep their stored answer in
    // applied_, whatever the new rule says.
    rule_index_.erase(op);
}

void FakeGame::bye() {
    {
        std::lock_guard lock(mu_);
        bye_ = true;
    }
    cv_.notify_all();
}

void FakeGame::disconnect() {
    {
        std::lock_guard lock(mu_);
        drop_ = true;
    }
    cv_.notify_all();
}

std::vector<Json> FakeGame::commands() const {
    std::lock_guard lock(mu_);
    return records_;
}

int FakeGame::applied(const std::string& op) const {
    std::lock_guard lock(mu_);
    return static_cast<int>(std::count_if(records_.begin(), records_.end(), [&](const Json& r) {
        return r["applied"] == true && r["cmd"].value("op", "") == op;
    }));
}

bool FakeGame::wait_commands(std::size_t n, double timeout_s) const {
    return wait_until([n](const std::vector<Json>& r) { return r.size() >= n; }, timeout_s);
}

bool FakeGame::wait_until(const std::function<bool(const std::vector<Json>&)>& pred, double timeout_s) const {
    std::unique_lock lock(mu_);
    // `pred` runs with mu_ held, so it must not call methods of this object that take the lock; it
    // should look only at the records it is given.
    return cv_.wait_for(lock, std::chrono::duration<double>(timeout_s), [&] { return pred(records_); });
}

bool FakeGame::stopping() const {
    std::lock_guard lock(mu_);
    return stop_;
}

// Called with mu_ held. The position is kept under the key that matched, so ops that fall back to
// "*" share one position in its list. With two rules, successive calls use entries 0, 1, 1 and so
// on.
Json FakeGame::next_rule(const std::string& op) {
    auto it = answers_.find(op);
    if (it == answers_.end()) it = answers_.find("*");
    if (it == answers_.end()) return Json{{"ok", true}};
    const Json& rule = it->second;
    if (!rule.is_array()) return rule;
    if (rule.empty()) return Json{{"ok", true}};
    std::size_t& i = rule_index_[it->first];
    const Json chosen = rule[std::min(i, rule.size() - 1)];
    ++i;
    return chosen;
}

std::optional<Json> FakeGame::decide(const Json& cmd, double& delay) {
    const std::int64_t id = id_of(cmd.value("id", Json()));
    const std::string op = text_or(cmd, "op", "");
    Json entry{{"cmd", cmd}, {"applied", false}, {"repeat", false}, {"answer", nullptr}};
    std::optional<Json> answer;
    delay = 0.0;
    {
        std::lock_guard lock(mu_);
        // With the rules [{"ok": false}, {"ok": true}], id 7 is first refused and not stored, its
        // resend is accepted and stored, and a third send is a repeat that uses up no rule.
        if (auto seen = applied_.find(id); seen != applied_.end()) {
            entry["repeat"] = true;
            answer = seen->second;
        } else {
            const Json rule = next_rule(op);
            if (!flag_or(rule, "never", false)) {
                const bool ok = flag_or(rule, "ok", true);
                Json ack{{"t", "ack"}, {"id", id}, {"ok", ok}};
                // The rule's fields are written last and can replace "id" or "ok" in the ack;
                // whether the command counts as applied still follows the rule's own "ok".
                if (auto f = rule.find("fields"); f != rule.end() && f->is_object())
                    for (const auto& [k, v] : f->items()) ack[k] = v;
                delay = number_or(rule, "delay", 0.0);
                if (ok) {
                    applied_[id] = ack;
                    entry["applied"] = true;
                }
                answer = ack;
            }
        }
    }
    if (answer) entry["answer"] = *answer;
    // Must come after the lock above is released, because record() takes mu_ itself. A delayed ack
    // is therefore on record before it is sent.
    record(std::move(entry));
    return answer;
}

void FakeGame::record(Json entry) {
    if (!options_.record_file.empty()) {
        // The file is written and closed before the entry reaches records_, so a test woken by
        // wait_commands() already finds the line on disk.
        std::ofstream out(options_.record_file, std::ios::app | std::ios::binary);
        out << dump_line(entry) << "\n";
    }
    {
        std::lock_guard lock(mu_);
        records_.push_back(std::move(entry));
    }
    cv_.notify_all();
}

void FakeGame::run() {
    const bool reconnect = flag_or(script_, "reconnect", false);
    const double connect_wait = number_or(script_, "connect_wait", 10.0);
    auto since = Clock::now();
    int code = 0;
    while (!stopping()) {
        std::optional<std::pair<int, std::string>> where;
        try {
            where = endpoint_();
        } catch (const std::exception&) {
            where.reset();
        }
        bool reached = false;
        if (where) {
            try {
                reached = play_connection(where->first, where->second);
            } catch (const std::exception&) {
                reached = false;
            }
        }
        {
            std::lock_guard lock(mu_);
            connected_ = false;
            // A wrong proof ends the game with 3 only if no connection was ever welcomed; after an
            // earlier welcome it is treated like any other closed connection.
            if (bad_proofs_ > 0 && welcomes_ == 0) code = 3;
            if (stop_ || bye_ || code == 3) break;
            if (reached) {
                if (!reconnect) break;
                // Without this, the disconnect() that closed the last connection would close the
                // next one as well. It comes after the stop_ check, so the destructor's request is
                // not lost.
                drop_ = false;
                since = Clock::now();
            }
        }
        cv_.notify_all();
        // With "reconnect" there is no time limit: the loop keeps trying until stop_ or bye_ is
        // set, or a wrong proof ends it.
        if (!reached && !reconnect && seconds_since(since) > connect_wait) {
            code = 2;
            break;
        }
        std::unique_lock lock(mu_);
        cv_.wait_for(lock, std::chrono::milliseconds(100), [&] { return stop_; });
    }
    {
        std::lock_guard lock(mu_);
        connected_ = false;
        ended_ = true;
        // Set under the same lock as ended_, so whoever sees the end also sees the final code.
        exit_code_ = code;
    }
    cv_.notify_all();
}

// One connection: true when the link answered the hello (a welcome, right or wrong).
bool FakeGame::play_connection(int port, const std::string& token) {
    WsClient ws;
    ws.connect(port, options_.path, 5.0);
    Json hello{{"t", "hello"},
               {"game", options_.game},
               {"token", token},
               {"nonce", options_.nonce},
               {"version", text_or(script_, "version", "1.0.0")},
               {"pid", options_.pid}};
    if (const std::string build = text_or(script_, "build", ""); !build.empty()) hello["build"] = build;
    if (!ws.send_json(hello)) return false;
    const auto welcome_text = ws.read(10.0);
    // False means the link was not reached, so run() tries again. A wrong proof below returns true
    // instead, because the link did answer.
    if (!welcome_text) return false;
    const Json welcome = parse_json(*welcome_text);
    const bool proof_ok = text_or(welcome, "t", "") == "welcome" &&
                          text_or(welcome, "proof", "") == fake_game_proof(token, options_.nonce);
    {
        std::lock_guard lock(mu_);
        if (!proof_ok) {
            ++bad_proofs_;
        } else {
            ++welcomes_;
            connected_ = true;
        }
    }
    cv_.notify_all();
    if (!proof_ok) {
        ws.close(1000);
        return true;
    }

    // Built anew for each connection and timed from its own t0, so a reconnected game plays the
    // script from the start.
    std::vector<Pending> script;
    if (auto s = script_.find("send"); s != script_.end() && s->is_array())
        for (const Json& item : *s)
            if (item.is_object() && item.contains("message"))
                script.push_back({number_or(item, "after", 0.0), item["message"]});
    // Stable, so messages with the same "after" keep their order in the script: times 2, 0, 0 play
    // as second, third, first.
    std::stable_sort(script.begin(), script.end(),
                     [](const Pending& a, const Pending& b) { return a.at < b.at; });
    std::size_t next_script = 0;
    std::vector<Pending> answers;  // delayed acks
    const auto t0 = Clock::now();

    for (;;) {
        const double now = seconds_since(t0);
        std::vector<Json> out;
        for (; next_script < script.size() && script[next_script].at <= now; ++next_script)
            out.push_back(script[next_script].message);
        // Acks still waiting when the connection ends are lost with this list, but an accepted one
        // is also in applied_, so a resend of its id gets it at once.
        for (auto it = answers.begin(); it != answers.end();) {
            if (it->at <= now) {
                out.push_back(it->message);
                it = answers.erase(it);
            } else {
                ++it;
            }
        }
        bool drop = false;
        bool leave = false;
        {
            std::lock_guard lock(mu_);
            while (!outbox_.empty()) {
                out.push_back(std::move(outbox_.front()));
                outbox_.pop_front();
            }
            // Read under the same lock that empties outbox_, so messages queued before bye() or
            // disconnect() are sent before the connection closes.
            drop = drop_;
            leave = bye_;
        }
        for (const Json& m : out) {
            if (!ws.send_json(m)) return true;
            if (text_or(m, "t", "") == "bye") leave = true;
        }
        if (leave) {
            // No second "bye" when the last message sent was already one, from the script or from
            // send().
            if (out.empty() || text_or(out.back(), "t", "") != "bye") ws.send_json(Json{{"t", "bye"}});
            std::lock_guard lock(mu_);
            // Needed when the "bye" came as a message: run() looks at this flag and would
            // otherwise connect again under "reconnect".
            bye_ = true;
        }
        if (drop || leave) {
            ws.close(1000);
            return true;
        }
        std::optional<std::string> text;
        try {
            // The short wait sets the pace of the loop: cv_ does not interrupt a read, so new
            // messages, flags and due acks are noticed when it returns, after about 20 ms on a
            // quiet link.
            text = ws.read(0.02);
        } catch (const std::runtime_error&) {
            continue;  // nothing came meanwhile; the read stays pending
        }
        if (!text) return true;  // the link closed
        Json msg;
        try {
            msg = parse_json(*text);
        } catch (const std::exception&) {
            continue;
        }
        const std::string kind = text_or(msg, "t", "");
        if (kind == "bye") {
            {
                std::lock_guard lock(mu_);
                // A "bye" from the link ends the game for good, even with "reconnect".
                bye_ = true;
            }
            ws.close(1000);
            return true;
        }
        if (kind != "cmd") continue;
        double delay = 0.0;
        if (auto ack = decide(msg, delay)) {
            if (delay <= 0.0) {
                if (!ws.send_json(*ack)) return true;
            } else {
                // The delay counts from the command's arrival: one received at 1.5 s with a delay
                // of 0.5 is answered at about 2.0 s, and commands arriving meanwhile are still
                // handled.
                answers.push_back({seconds_since(t0) + delay, *ack});
            }
        }
    }
}

}  // namespace ostrel::testing
