// The position loop: twice a second the plugin says where the streamer stands, and on a fixed
// schedule of passes the controller keeps the plugin in step (its switch and votable list once it
// answers, permanent noon, the Lucky Block table and events, the Warden behaviour).

#include <fstream>
#include <nlohmann/json.hpp>

#include "ostrel/blocks/app.hpp"
#include "ostrel/blocks/app_log.hpp"
#include "ostrel/blocks/plugin_text.hpp"
#include "ostrel/server/rcon.hpp"
#include "ostrel/server/server_proc.hpp"
#include "ostrel/util/json_access.hpp"
#include "ostrel/util/text.hpp"

namespace ostrel::blocks {

namespace {

bool digits_at(std::string_view s, std::size_t& i, std::int64_t* out = nullptr) {
    const std::size_t start = i;
    std::int64_t v = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        if (v < (INT64_MAX - 9) / 10) v = v * 10 + (s[i] - '0');
        ++i;
    }
    if (out) *out = v;
    return i > start;
}

bool literal_at(std::string_view s, std::size_t& i, std::string_view lit) {
    if (s.substr(i, lit.size()) != lit) return false;
    i += lit.size();
    return true;
}

// "MATERIALS page=(\d+) pages=(\d+) total=\d+ ?(.*)" from the start of the trimmed reply: the page
// count and the rest of the line, none when it does not match.
std::optional<std::pair<std::int64_t, std::string>> materials_page(std::string_view reply) {
    const std::string t = py_strip(reply);
    std::size_t i = 0;
    std::int64_t pages = 0;
    if (!literal_at(t, i, "MATERIALS page=") || !digits_at(t, i) || !literal_at(t, i, " pages=") ||
        !digits_at(t, i, &pages) || !literal_at(t, i, " total=") || !digits_at(t, i))
        return std::nullopt;
    if (i < t.size() && t[i] == ' ') ++i;
    std::string rest = t.substr(i);
    if (auto nl = rest.find('\n'); nl != std::string::npos) rest.resize(nl);
    return std::pair{pages, rest};
}

}  // namespace

Awaitable<void> BlockApp::where_loop() {
    std::int64_t n = 0;
    while (!stop_.is_set()) {
        co_await clock_.sleep(WHERE_EVERY);
        ++n;  // also on passes without a server, so the schedule keeps its phase
        try {
            co_await where_pass(n);
        } catch (const RconError&) {
            // The pass ends; the gateway marks itself offline and the next pass follows the wait.
        } catch (const std::invalid_argument&) {
            // A chunk reply whose coordinate is no whole number: the pass ends like a lost reply.
        }
    }
}

Awaitable<void> BlockApp::where_pass(std::int64_t n) {
    const auto p = target_player();
    if (!mc_.online() || !p) {
        where_ = Json::object();
        co_return;
    }
    const std::uint64_t epoch = where_epoch_;
    const std::string reply = co_await mc_.cmd("ttblocks chunk " + *p);
    if (epoch != where_epoch_) co_return;  // the world changed while the reply was on its way
    if (reply.rfind("CHUNK", 0) == 0) {
        const ReplyFields f(reply);
        Json where = Json::object();
        const auto world = f.get("world");
        where["world"] = world ? Json(*world) : Json();
        where["cx"] = f.whole("cx");
        where["cz"] = f.whole("cz");
        const auto env = f.get("env");
        where["env"] = env ? Json(*env) : Json();
        where["dead"] = f.text("dead") == "1";
        where_ = std::move(where);
        if (plugin_ok_ != true) {
            plugin_ok_ = true;
            plugin_refusals_.erase(std::string(mode()));
            co_await on_plugin_ready();
        }
    } else if (reply.find("nknown") != std::string::npos) {
        if (plugin_ok_ != false) {
            const std::string text = "Block Destruction needs the Felnor plugin 1.11: " +
                                     server_proc::plugin_advice("restart the Minecraft server once");
            logger.error(text);
            plugin_lacking(text);
        }
    }
    if (n % 4 == 0 && py_truthy(json_member(s_, "daytime"))) co_await daytime();
    if (n % 4 == 1) co_await lucky_events();
    if (!lucky_sent_) co_await push_lucky();
    const Json& mode = json_member(s_, "warden_mode");
    const std::optional<Json> wanted = mode.is_null() ? std::nullopt : std::optional<Json>(mode);
    if (warden_due(wanted, n)) co_await push_warden();
}

void BlockApp::plugin_lacking(const std::string& text) {
    plugin_ok_ = false;
    plugin_refusals_[std::string(mode())] = text;
}

bool BlockApp::warden_due(const std::optional<Json>& wanted, std::int64_t n) const {
    if (warden_retry_)
        return clock_.monotonic() >= warden_retry_->at || warden_retry_->plugin_ok != plugin_ok_ ||
               warden_retry_->setting != wanted;
    return warden_sent_ != wanted || n % 60 == 0;
}

Awaitable<void> BlockApp::on_plugin_ready() {
    if (!enabled_sent_) {
        co_await mc_.cmd("ttblocks enable");
        enabled_sent_ = true;
    }
    if (!vanilla_.empty()) co_return;
    std::vector<std::string> names;
    std::int64_t page = 0;
    std::int64_t pages = 1;
    while (page < pages) {
        const auto m = materials_page(co_await mc_.cmd("ttblocks materials " + std::to_string(page)));
        if (!m) break;
        pages = m->first;
        std::size_t start = 0;
        const std::string& rest = m->second;
        while (start <= rest.size()) {
            const std::size_t comma = std::min(rest.find(',', start), rest.size());
            if (comma > start) names.push_back(rest.substr(start, comma - start));
            start = comma + 1;
        }
        ++page;
    }
    if (names.empty()) co_return;
    const std::size_t count = names.size();
    {
        // Written in place; a failed write is ignored (the next controller fetches the list again).
        std::ofstream out(vanilla_file(), std::ios::binary | std::ios::trunc);
        if (out) out << dump_line(Json(names));
    }
    set_vanilla(std::move(names));
    logger.info("Block Destruction: %d Minecraft block types can be voted (plus the name dictionary)", count);
}

Awaitable<void> BlockApp::daytime() {
    const std::string key = mc_.dims()[0];
    if (day_done_.contains(key)) co_return;
    const std::string state = co_await mc_.cmd("execute in " + key + " run gamerule advance_time");
    if (state.find("false") != std::string::npos) {
        day_done_.insert(key);
        co_return;
    }
    for (const char* c : DAYTIME) co_await mc_.cmd("execute in " + key + " run " + c);
    day_done_.insert(key);
    logger.info("%s world %s: permanent noon and clear weather", label(), key);
}

}  // namespace ostrel::blocks
