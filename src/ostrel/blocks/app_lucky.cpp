// The Lucky Block table handed to the plugin (a file, then "ttlucky reload"), the Warden behaviour,
// and the Lucky Blocks opened in the game.

#include <algorithm>
#include <nlohmann/json.hpp>

#include "ostrel/blocks/app.hpp"
#include "ostrel/blocks/app_log.hpp"
#include "ostrel/blocks/lucky.hpp"
#include "ostrel/blocks/plugin_text.hpp"
#include "ostrel/server/server_proc.hpp"
#include "ostrel/util/json_access.hpp"
#include "ostrel/util/text.hpp"

namespace ostrel::blocks {

namespace {

// A copy with the keys of every object in code point order (UTF-8 byte order is the same).
Json sorted(const Json& j) {
    if (j.is_object()) {
        std::vector<std::string> keys;
        for (const auto& [k, v] : j.items()) keys.push_back(k);
        std::sort(keys.begin(), keys.end());
        Json out = Json::object();
        for (const auto& k : keys) out[k] = sorted(j.at(k));
        return out;
    }
    if (j.is_array()) {
        Json out = Json::array();
        for (const auto& v : j) out.push_back(sorted(v));
        return out;
    }
    return j;
}

std::string after_chars(std::string_view s, std::size_t n) {
    std::size_t i = 0;
    for (std::size_t k = 0; k < n && i < s.size(); ++k) utf8_next(s, i);
    return std::string(s.substr(i));
}

std::vector<std::string> split_blanks(std::string_view s) {
    std::vector<std::string> out;
    const auto cps = utf8_chars(s);
    std::size_t start = std::string::npos;
    for (std::size_t k = 0; k <= cps.size(); ++k) {
        const bool blank = k == cps.size() || py_isspace(cps[k].cp);
        if (!blank && start == std::string::npos) start = cps[k].begin;
        if (blank && start != std::string::npos) {
            out.emplace_back(s.substr(start, (k == cps.size() ? s.size() : cps[k].begin) - start));
            start = std::string::npos;
        }
    }
    return out;
}

std::optional<std::int64_t> whole_text(const std::string& s) {
    if (s.empty()) return std::nullopt;
    try {
        return ReplyFields("n=" + s).whole("n");
    } catch (const std::invalid_argument&) {
        return std::nullopt;
    }
}

}  // namespace

std::string BlockApp::lucky_key() const { return dump_line(sorted(lucky::plugin_payload(cfg_))); }

Awaitable<void> BlockApp::push_lucky() {
    std::string key;
    std::optional<std::string> failure;
    try {
        key = lucky_key();
        // The file is written from a copy: the configuration may change on the loop meanwhile.
        const Json cfg = cfg_;
        co_await run_blocking([&cfg] { lucky::write_plugin_file(cfg); });
    } catch (const std::exception& e) {
        if (is_cancellation(e)) throw;
        failure = e.what();
    }
    if (failure) {
        // Tried again at every pass; logged the first time, when the text changes, then once a minute.
        if (lucky_write_errors_.due(*failure, clock_.monotonic()))
            logger.error("Could not write the Lucky Block table for the server: %s", *failure);
        co_return;
    }
    lucky_write_errors_.reset();
    const std::string r = co_await mc_.cmd("ttlucky reload");
    // A change applied while the file and the reload were on their way stays due: only the table
    // that went out counts as sent.
    const bool current = key == lucky_key();
    if (r.rfind("LUCKY RELOAD", 0) == 0) {
        if (current) lucky_sent_ = key;
        logger.info("Lucky Blocks: %s", first_chars(py_strip(after_chars(r, 13)), 160));
        if (const auto bad = r.find("bad="); bad != std::string::npos)
            logger.warning("Lucky Blocks: the server skipped unknown items or mobs: %s",
                           first_chars(std::string_view(r).substr(bad + 4), 200));
    } else {
        // The advice may be that the program's own plugin file is missing: "too old (... is missing)"
        // would name the wrong cause.
        logger.warning("Lucky Block table not loaded, the server needs a newer Felnor plugin: %s (it answered: %s)",
                       server_proc::plugin_advice("restart the server"), first_chars(r, 80));
        if (current) lucky_sent_ = key;
    }
}

Awaitable<void> BlockApp::push_warden() {
    // A copy: apply_settings replaces s_ while the commands are on their way.
    const Json setting = json_member(s_, "warden_mode");
    const bool normal = setting.is_string() && setting.get_ref<const std::string&>() == "normal";
    const std::string a =
        co_await mc_.cmd(std::string("ttwarden mode ") + (normal ? "normal" : "persistent"));
    const std::string b = co_await mc_.cmd("ttwarden bringback off");
    const std::optional<Json> now = setting.is_null() ? std::nullopt : std::optional<Json>(setting);
    if (a.rfind("WARDEN", 0) != 0 || b.rfind("WARDEN", 0) != 0) {
        // Without the plugin every pass would repeat both commands: one warning, then a growing pause.
        const double pause =
            warden_retry_ ? std::min(warden_retry_->pause * 2, WARDEN_RETRY_LAST) : WARDEN_RETRY_FIRST;
        if (!warden_retry_)
            logger.warning("Gift Wardens need the Felnor plugin 1.11: %s (%s)",
                           server_proc::plugin_advice("restart the Minecraft server once"),
                           first_chars(py_strip(a.rfind("WARDEN", 0) != 0 ? a : b), 80));
        warden_retry_ = WardenRetry{clock_.monotonic() + pause, pause, plugin_ok_, now};
        co_return;
    }
    warden_retry_.reset();
    if (warden_sent_ != now)
        logger.info("Gift Wardens: %s",
                    normal ? "Normal Warden AI (they can lose you)"
                           : "Persistent Chase (they keep hunting you); never teleported to you");
    warden_sent_ = now;
}

Awaitable<void> BlockApp::lucky_events() {
    const std::int64_t before = lucky_seq_;
    const std::string reply = py_strip(co_await mc_.cmd("ttlucky events " + std::to_string(before)));
    constexpr std::string_view HEAD = "EVENTS last=";
    if (reply.rfind(HEAD, 0) != 0) co_return;
    std::size_t i = HEAD.size();
    while (i < reply.size() && reply[i] >= '0' && reply[i] <= '9') ++i;
    if (i == HEAD.size()) co_return;
    const std::optional<std::int64_t> latest = whole_text(reply.substr(HEAD.size(), i - HEAD.size()));
    std::string rest = reply.substr(i);
    if (auto nl = rest.find('\n'); nl != std::string::npos) rest.resize(nl);

    const Json table = lucky::table(cfg_);
    for (const std::string& token : split_blanks(rest)) {
        std::vector<std::string> f;
        std::size_t start = 0;
        while (true) {
            const std::size_t colon = token.find(':', start);
            f.push_back(token.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
            if (colon == std::string::npos) break;
            start = colon + 1;
        }
        if (f.size() < 5) continue;
        const auto n = whole_text(f[0]);
        if (!n || *n <= before) continue;
        std::string viewer = f[3];
        std::replace(viewer.begin(), viewer.end(), '_', ' ');
        std::string title = f[1];
        for (const Json& e : table)
            if (json_member(e, "id") == Json(f[1])) {
                const Json& name = json_member(e, "name");
                title = name.is_string() ? name.get<std::string>() : name.dump();
                break;
            }
        Json rec = Json::object();
        rec["seq"] = *n;
        rec["key"] = f[1];
        rec["title"] = title;
        rec["tone"] = f[2];
        rec["viewer"] = viewer;
        rec["t"] = clock_.wall();
        lucky_events_.push_back(std::move(rec));
        logger.info("Lucky Block from %s opened by %s: %s", viewer.empty() ? std::string("?") : viewer, f[4],
                    title);
    }
    while (lucky_events_.size() > MAX_LUCKY_EVENTS) lucky_events_.pop_front();
    if (latest) lucky_seq_ = std::max(lucky_seq_, *latest);
}

}  // namespace ostrel::blocks
