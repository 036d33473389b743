#include "ostrel/controller/app.hpp"

#include <algorithm>
#include <cctype>
#include <boost/asio/cancellation_state.hpp>
#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/this_coro.hpp>
#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "ostrel/config/config.hpp"
#include "ostrel/config/items.hpp"
#include "ostrel/config/modes/playrooms.hpp"
#include "ostrel/config/setup_advice.hpp"
#include "ostrel/controller/app_log.hpp"
#include "ostrel/server/rcon.hpp"
#include "ostrel/server/server_ports.hpp"
#include "ostrel/sound/sounds.hpp"
#include "ostrel/util/json_access.hpp"
#include "ostrel/util/paths.hpp"
#include "ostrel/util/pyvalue.hpp"
#include "ostrel/util/text.hpp"

namespace ostrel {

namespace {

const Json EMPTY_OBJECT = Json::object();

// A section of the configuration, an empty object when it is missing or not an object.
const Json& section(const Json& cfg, const char* name) {
    auto it = cfg.find(name);
    return it != cfg.end() && it->is_object() ? *it : EMPTY_OBJECT;
}

// A number of seconds from the configuration: a number, or a text holding one; `fallback` when
// the key is missing or holds something else.
double seconds_or(const Json& obj, const char* key, double fallback) {
    auto it = obj.find(key);
    if (it == obj.end()) return fallback;
    if (it->is_number()) return it->get<double>();
    if (it->is_string()) {
        if (auto d = py::parse_float(it->get_ref<const std::string&>())) return *d;
    }
    return fallback;
}

// Python's int() of a count: a number cut toward zero, or a text of a whole number.
long long whole(const Json& v, const char* what) {
    if (v.is_number_integer() || v.is_number_unsigned()) return v.get<long long>();
    if (v.is_number_float()) {
        double d = v.get<double>();
        if (std::isfinite(d)) {
            // Beyond the integer range: held at its edge, which every range check refuses.
            if (d >= 9.2e18) return std::numeric_limits<long long>::max();
            if (d <= -9.2e18) return std::numeric_limits<long long>::min();
            return static_cast<long long>(std::trunc(d));
        }
    }
    if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
    if (v.is_string()) {
        std::string text = v.get<std::string>();
        auto b = text.find_first_not_of(" \t\r\n");
        auto e = text.find_last_not_of(" \t\r\n");
        if (b != std::string::npos) {
            text = text.substr(b, e - b + 1);
            std::size_t i = (text[0] == '+' || text[0] == '-') ? 1 : 0;
            if (i < text.size() && text.find_first_not_of("0123456789", i) == std::string::npos) {
                try {
                    return std::stoll(text);
                } catch (const std::exception&) {
                }
            }
        }
    }
    throw std::invalid_argument(std::string(what) + " is not a whole number: " + v.dump());
}

std::optional<std::string> non_empty(const std::optional<std::string>& s) {
    if (s && !s->empty()) return s;
    return std::nullopt;
}

// entry_kind and mode_action_of (gifts.hpp): the queue's restore classifies entries the same way.

// The ranges of the configuration's give actions.
constexpr long long MAX_ITEM_COUNT = 1000;
constexpr long long MAX_ENCHANTMENT_LEVEL = 255;

// The text form of an item id, as the configuration check reads it: a text, or the decimal digits
// of an integer; none for anything else.
std::optional<std::string> item_text(const Json& item) {
    if (item.is_string()) return item.get<std::string>();
    if (item.is_number_unsigned()) return std::to_string(item.get<std::uint64_t>());
    if (item.is_number_integer()) return std::to_string(item.get<std::int64_t>());
    return std::nullopt;
}

// An item entry in the form the gateway takes: the item id as text, and no equipment slot when
// it is empty (the configuration's empty, null or false `equip`).
Json deliverable(const Json& entry) {
    if (!entry.is_object()) return entry;
    Json out = entry;
    auto item = out.find("item");
    if (item != out.end() && !item->is_string()) {
        if (auto text = item_text(*item)) *item = *text;
    }
    auto equip = out.find("equip");
    if (equip != out.end() && !py_truthy(*equip)) out.erase(equip);
    return out;
}

// Why an item entry cannot go into a command as it stands, or none. The queue file is read back
// without checks, so its entries are held to the same allow-lists and ranges as the
// configuration's; what the configuration check accepts passes here too.
std::optional<std::string> item_problem(const Json& entry) {
    auto item = entry.find("item");
    if (item == entry.end()) return "it names no item";
    const std::optional<std::string> text = item_text(*item);
    if (!text) return "it names no item";
    if (!ITEM_RE.matches(*text)) return "item id " + item->dump() + " is not valid";
    auto equip = entry.find("equip");
    if (equip != entry.end() && py_truthy(*equip)) {
        if (!equip->is_string() || SLOTS().count(equip->get_ref<const std::string&>()) == 0)
            return "equipment slot " + equip->dump() + " is not valid";
    }
    auto ench = entry.find("enchantments");
    if (ench != entry.end() && !ench->is_null()) {
        if (!ench->is_object()) return "enchantments " + ench->dump() + " are not valid";
        for (const auto& [name, level] : ench->items()) {
            if (!ENCH_RE.matches(name)) return "enchantment id '" + name + "' is not valid";
            const long long n = whole(level, "an enchantment level");
            if (n < 1 || n > MAX_ENCHANTMENT_LEVEL)
                return "enchantment level " + level.dump() + " is not within 1.." +
                       std::to_string(MAX_ENCHANTMENT_LEVEL);
        }
    }
    auto count = entry.find("count");
    if (count != entry.end()) {
        const long long n = whole(*count, "the count");
        if (n < 1 || n > MAX_ITEM_COUNT)
            return "count " + count->dump() + " is not within 1.." + std::to_string(MAX_ITEM_COUNT);
    }
    return std::nullopt;
}

// Why the item pass has nothing to deliver an item job's remaining entries with, or none.
std::optional<std::string> undeliverable(const Job& job) {
    const Json& items = job.item_list();
    if (!items.is_array()) return std::string("its item list is not a list");
    for (std::size_t i = static_cast<std::size_t>(std::max<std::int64_t>(job.done_items, 0));
         i < items.size(); ++i) {
        const Json& entry = items[i];
        if (!entry.is_object()) return "entry " + std::to_string(i + 1) + " is not an item entry";
        EntryKind kind = entry_kind(entry);
        if (kind == EntryKind::mode_action) {
            return std::string("the ") + mode_action_of(entry) + " action has no effect in this game mode";
        }
        if (kind != EntryKind::item) continue;
        try {
            if (auto problem = item_problem(entry)) return "entry " + std::to_string(i + 1) + ": " + *problem;
        } catch (const std::invalid_argument& e) {
            return "entry " + std::to_string(i + 1) + ": " + e.what();
        }
    }
    return std::nullopt;
}

// What one delivery step ended with, and whether the job loop was cancelled meanwhile.
template <class T>
struct StepOutcome {
    std::optional<T> value;
    std::exception_ptr error;
    bool cancelled = false;
};

// Runs one delivery step with the loop's cancellation held off, not lost: a command on the wire
// reaches the game whatever happens here, so its reply must be waited for and recorded, or a
// restart would give it again. The wait is bounded by the RCON client's time-out. The caller
// records the step, then ends the pass when `cancelled` says so.
template <class T>
Awaitable<StepOutcome<T>> one_step(Awaitable<T> step) {
    namespace asio = boost::asio;
    StepOutcome<T> out;
    asio::cancellation_state before = co_await asio::this_coro::cancellation_state;
    if (before.cancelled() != asio::cancellation_type::none) throw_cancelled();
    // A cancellation is noted here and reaches none of the step's waits (which would otherwise drop
    // the reply of a command that has already gone out).
    bool* noted = &out.cancelled;
    auto note = [noted](asio::cancellation_type type) {
        if (type != asio::cancellation_type::none) *noted = true;
        return asio::cancellation_type::none;
    };
    co_await asio::this_coro::reset_cancellation_state(note);
    try {
        out.value.emplace(co_await std::move(step));
    } catch (...) {
        out.error = std::current_exception();
    }
    co_await asio::this_coro::reset_cancellation_state();
    co_return out;
}

// The kit rule: one "ttkit" call for the whole list.
bool is_kit(const Job& job) {
    bool any_slot = false;
    for (const Json& entry : job.item_list()) {
        if (!entry.is_object() || !entry.contains("item")) return false;
        auto equip = entry.find("equip");
        if (equip != entry.end() && *equip == "weapon.offhand") return false;
        if (entry.contains("slot")) any_slot = true;
    }
    return any_slot;
}

// Whether an error from a delivery step means the job itself is refused for good. A lost
// connection or a configuration fault passes, and the job stays queued for the next cycle.
// A state file that cannot be written (the nuke's restore record) is the machine's fault, not the
// gift's: the job stays queued like a gift queue that cannot be saved.
bool is_refusal(const std::exception& e) {
    return dynamic_cast<const RconError*>(&e) == nullptr && dynamic_cast<const ConfigError*>(&e) == nullptr &&
           dynamic_cast<const std::filesystem::filesystem_error*>(&e) == nullptr && !is_cancellation(e);
}

// One delivery step of an item job, as the server's reply says it went. Throws only what the
// refusal rule reads (is_refusal) or what keeps the job queued.
Awaitable<Outcome> deliver_entry(App& app, Job& job, const Json& entry, EntryKind kind,
                                 const std::string& player) {
    Minecraft& mc = app.mc();
    switch (kind) {
        case EntryKind::clear:
            co_return co_await mc.clear_inventory(player);
        case EntryKind::tp_end:
            co_return co_await mc.tp_to_end(player);
        case EntryKind::guardian:
            logger.info("Skipped an old gift of a kind that was removed from the program (job %d)", job.id);
            co_return Outcome::delivered();
        case EntryKind::lucky:
            co_return co_await app.spawn_lucky(job);
        case EntryKind::chunk: {
            const Json spec = py_truthy(entry["chunk"]) ? entry["chunk"] : Json::object();
            co_return co_await app.premium_chunk(job, spec);
        }
        case EntryKind::nuke: {
            const Json spec = py_truthy(entry["nuke"]) ? entry["nuke"] : Json::object();
            co_return co_await app.run_nuke(job, spec, player);
        }
        case EntryKind::mode_action:  // undeliverable() set such a job aside already
            co_return Outcome::refused("the action has no effect in this game mode");
        case EntryKind::item: {
            // item_problem() has held the count to 1..1000 and the levels to 1..255.
            const long long count = entry.contains("count") ? whole(entry["count"], "the count") : 1;
            const std::string equip = entry.contains("equip") && entry["equip"].is_string()
                                          ? entry["equip"].get<std::string>()
                                          : "";
            Enchantments enchantments = entry.contains("enchantments")
                                            ? Minecraft::enchantments_of(entry["enchantments"])
                                            : Enchantments{};
            const std::string item = entry["item"].get<std::string>();
            co_return co_await mc.give(player, item, static_cast<int>(count), equip, std::move(enchantments));
        }
    }
    co_return Outcome::refused("an entry of no known kind");
}

std::string top_list(const VoteTally& votes) {
    VoteTally sorted = votes;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    if (sorted.size() > 3) sorted.resize(3);
    std::string out;
    for (const auto& [mob, n] : sorted) {
        if (!out.empty()) out += ", ";
        out += mob + ":" + std::to_string(n);
    }
    return out;
}

std::string announcement(const std::string& winner, int votes) {
    std::string name = winner;
    for (char& c : name) {
        c = c == '_' ? ' ' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    Json text = Json::object();
    text["text"] = "Chat spawned " + name + " (" + std::to_string(votes) + " votes)";
    text["color"] = "yellow";
    return "title @a actionbar " + dump_line(text, true);
}

double vote_window(const Json& cfg) {
    double window = seconds_or(section(cfg, "voting"), "window_s", 1.0);
    if (!(window > 0.0) || !std::isfinite(window)) {
        logger.warning("voting.window_s must be a number of seconds above 0; using 1.0");
        return 1.0;
    }
    return window;
}

// A check interval of 0 or less would make the performance loop spin.
double check_interval(const Json& cfg) {
    double interval = seconds_or(section(cfg, "performance"), "check_interval_s", 2.0);
    if (!(interval > 0.0) || !std::isfinite(interval)) {
        logger.warning("performance.check_interval_s must be a number of seconds above 0; using 2.0");
        return 2.0;
    }
    return interval;
}

std::vector<std::string> chat_allowed(const Json& cfg) {
    auto mobs_it = cfg.find("mobs");
    if (mobs_it == cfg.end()) throw ConfigError("config.json is missing the 'mobs' section");
    std::vector<std::string> out;
    auto it = mobs_it->find("chat_allowed");
    if (it != mobs_it->end() && it->is_array()) {
        for (const Json& id : *it) {
            if (id.is_string()) out.push_back(id.get<std::string>());
        }
    }
    return out;
}

mobs::ExtraAliases extra_aliases(const Json& cfg) {
    mobs::ExtraAliases out;
    const Json& m = section(cfg, "mobs");
    auto it = m.find("extra_aliases");
    if (it != m.end() && it->is_object()) {
        for (const auto& [alias, mob] : it->items()) {
            if (mob.is_string()) out.emplace_back(alias, mob.get<std::string>());
        }
    }
    return out;
}

std::string match_mode(const Json& cfg) {
    const Json& v = section(cfg, "voting");
    auto it = v.find("match_mode");
    return it != v.end() && it->is_string() ? it->get<std::string>() : "contains";
}

std::filesystem::path state_folder(const std::filesystem::path& given) {
    return given.empty() ? ROOT() / "state" : given;
}

}  // namespace

// -------------------------------------------------------------------------------------------------
// Construction

App::App(Executor loop, Json& cfg, Minecraft& mc, std::filesystem::path state_dir, bool live, bool world_pool,
         Clock& clock)
    : loop_(std::move(loop)),
      clock_(clock),
      cfg_(cfg),
      mc_(mc),
      live_(live),
      matcher_(chat_allowed(cfg), extra_aliases(cfg), match_mode(cfg)),
      votes_(std::make_unique<VoteCounter>(vote_window(cfg), [&clock] { return clock.monotonic(); })),
      mobs_(mc, cfg, clock),
      gifts_(cfg, state_folder(state_dir), clock),
      nuke_(mc, gifts_.state_dir, clock),
      pool_(make_pool(cfg, world_pool, gifts_.state_dir)),
      tiktok_connected_(!live),
      tiktok_status_(live ? "not started" : "TEST MODE (no TikTok)"),
      wake_jobs_(std::make_shared<Event>()),
      task_group_(loop_, clock) {}

std::unique_ptr<worldpool::WorldPool> App::make_pool(const Json& cfg, bool world_pool,
                                                     const std::filesystem::path& state_dir) {
    if (!world_pool || !worldpool::as_bool(worldpool::pool_cfg(cfg)["enabled"])) return nullptr;
    // The pool swaps the worlds of the program's own server folder: the streamer's own server
    // keeps its world.
    if (const auto named = named_server(cfg)) {
        logger.info("World pool: off, %s", server_ports::named_text(*named, config_file_name(cfg)));
        return nullptr;
    }
    return std::make_unique<worldpool::WorldPool>(cfg, *this, state_dir);
}

TaskHandle App::pool_spawn(Awaitable<void> task, std::string name) { return spawn(std::move(task), std::move(name)); }

void App::pool_clear_end_destroyed() { nuke_.end_destroyed = false; }

void App::pool_discard_votes() { votes_->discard_open(); }

Awaitable<int> App::pool_remove_mobs() { co_return co_await mobs_.remove_all(false); }

App::~App() = default;

void App::replace_votes(double window) {
    Clock& clock = clock_;
    votes_ = std::make_unique<VoteCounter>(window, [&clock] { return clock.monotonic(); });
}

std::optional<std::string> App::target_player() const { return non_empty(mc_.player()); }

// -------------------------------------------------------------------------------------------------
// TikTok entries

void App::on_gift(const GiftInput& g) {
    auto jobs = gifts_.handle(g);
    if (!jobs.empty()) wake_jobs();
}

void App::on_tiktok_status(const std::string& status) {
    // A connect announces its first attempt twice (at the click and as the attempt begins): the
    // same status again is news to nobody.
    if (status == tiktok_status_) return;
    const bool was_connected = tiktok_connected_;
    tiktok_status_ = status;
    if (status.starts_with("CONNECTED")) {
        tiktok_connected_ = true;
        logger.info("TikTok: %s", status);
        return;
    }
    tiktok_connected_ = false;
    if (was_connected) {
        logger.warning("TikTok: %s", status);
        votes_->discard_open();
        logger.warning("Mob spawning stopped while TikTok is disconnected");
    } else {
        logger.info("TikTok: %s", status);
    }
}

void App::on_comment(const std::string& viewer, const std::string& nickname, const std::string& text,
                     std::optional<double> t) {
    const double when = t ? *t : clock_.monotonic();
    ++stats_.comments;
    if (switching_) return;
    std::optional<std::string> mob = matcher_.match(text);
    if (!mob) return;
    logger.debug("comment %s: %r -> %s", nickname, first_chars(text, 80), *mob);
    if (votes_->add_vote(viewer.empty() ? nickname : viewer, *mob, when)) ++stats_.votes;
}

ActionPairs App::follow_actions() const {
    const Json& follow = section(cfg_, "follow");
    auto action_it = follow.find("action");
    if (action_it == follow.end() || !action_it->is_string() ||
        action_it->get_ref<const std::string&>().empty())
        return {};
    const std::string name = action_it->get<std::string>();
    const Json& actions = section(cfg_, "actions");
    auto settings_it = actions.find(name);
    if (settings_it == actions.end() || !py_truthy(*settings_it) || !settings_it->is_object()) return {};
    Json copy = *settings_it;  // the configuration itself never changes

    auto qty_it = follow.find("qty");
    if (qty_it != follow.end() && py_truthy(*qty_it)) {
        // The quantity takes the place of an amount the configuration check held to its range, so
        // it is held to the same one; outside it, the action keeps its own amount.
        auto in_range = [&](long long qty, long long top) {
            if (qty >= 1 && qty <= top) return true;
            logger.warning("follow.qty %s is not within 1..%d: the %s action keeps its own amount",
                           qty_it->dump(), top, name);
            return false;
        };
        const std::string type = copy.value("type", "");
        const std::string op =
            copy.contains("op") && copy["op"].is_string() ? copy["op"].get<std::string>() : "";
        if (type == "playrooms" && (op == "add" || op == "remove")) {
            const long long qty = whole(*qty_it, "follow.qty");
            if (in_range(qty, playrooms::MAX_AMOUNT)) copy["n"] = qty;
        } else if (type == "give") {
            Json& items = copy["items"];
            if (items.is_null()) items = Json::array();
            if (items.is_array() && items.size() == 1 && items[0].is_object()) {
                // The stack rules of the configuration check too: the game refuses more than 100
                // stacks in one give, or more than one stack into an equipment slot, at every try.
                const Json& item = items[0];
                const auto id = item.find("item");
                const auto equip = item.find("equip");
                long long top = MAX_ITEM_COUNT;
                if (id != item.end() && id->is_string()) {
                    std::string_view bare = id->get_ref<const std::string&>();
                    if (bare.starts_with("minecraft:")) bare.remove_prefix(10);
                    top = std::min<long long>(
                        top, items::most_at_once(bare, equip != item.end() && py_truthy(*equip)));
                }
                const long long qty = whole(*qty_it, "follow.qty");
                if (in_range(qty, top)) items[0]["count"] = qty;
            }
        }
    }
    return {ActionPair{name, std::make_shared<const Json>(std::move(copy))}};
}

void App::on_follow(const std::string& user_id, const std::string& nickname, bool test) {
    ActionPairs actions = follow_actions();
    if (actions.empty()) return;
    if (!followers_) followers_.emplace();
    const std::string& key = user_id.empty() ? nickname : user_id;
    if (!test) {
        if (followers_->count(key) != 0) {
            logger.info("FOLLOW from %s again: ignored (counts once per viewer)", nickname);
            return;
        }
        followers_->insert(key);
    }
    std::vector<Job> jobs = gifts_.make_jobs(actions, test ? std::string("TEST") : nickname, "Follow", test, "");
    logger.info("%sFOLLOW from %s -> %s", test ? "TEST " : "", nickname, actions.front().name);
    wake_jobs();
    // On disk as a gift's jobs are, so that a delivery step journaled later names a job the
    // restore knows. A failed write throws; the jobs stay queued and the next flush writes them.
    gifts_.save_added(jobs);
}

std::optional<std::string> App::test_block_reason(bool boss) const {
    if (!mc_.online()) {
        // Where the gateway knows why (another program's server on the port, a refused password),
        // "start it" would be untrue: its words say what it is and what to do.
        if (!mc_.held_off().empty()) return mc_.held_off();
        return "The Minecraft server is not running or not reachable. Start it and wait for 'Ready'.";
    }
    if (!target_player()) return "No player is online. Join localhost in Minecraft first.";
    if (paused_) {
        std::string step = setup_advice::resume_step();
        step[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(step[0])));  // it opens a sentence
        return "Spawning and gifts are paused. " + step + " first.";
    }
    if (switching_) return "A Next World switch is running. Try again in a few seconds.";
    if (boss) {
        for (const Job& job : gifts_.boss_jobs) {
            if (job.test) return "A boss test is still waiting in the boss queue. Wait until it has spawned.";
        }
    }
    return std::nullopt;
}

std::optional<std::string> App::test_gift(const std::string& gift_label, const ActionPairs& actions,
                                          const std::string& sound) {
    auto type_is = [](const Json& settings, const char* type) {
        auto it = settings.find("type");
        return it != settings.end() && *it == type;
    };
    bool sound_only = !actions.empty();
    bool any_boss = false;
    for (const ActionPair& action : actions) {
        if (!type_is(*action.settings, "sound")) sound_only = false;
        if (type_is(*action.settings, "boss")) any_boss = true;
    }
    if (!sound_only) {
        if (auto reason = test_block_reason(any_boss)) {
            logger.warning("TEST of %s not run: %s", gift_label, *reason);
            return reason;
        }
    }
    gifts_.enqueue_test(gift_label, actions, sound);
    wake_jobs();
    return std::nullopt;
}

std::optional<std::string> App::spawn_block_reason() const {
    if (paused_) return "paused";
    if (!tiktok_connected_) return "TikTok disconnected";
    if (!mc_.online()) return "Minecraft server offline";
    if (!target_player()) return "no player online";
    if (mobs_.perf_paused()) return "performance pause";
    if (nuke_running()) return "nuke in progress";
    if (switching_) return "switching worlds";
    return std::nullopt;
}

// What holds back both queues, whatever their jobs are; empty when nothing does.
std::string App::delivery_hold() const {
    if (paused_) return "paused";
    if (switching_) return "switching worlds";
    // A server that answers but is not played on (another program's, a refused password) is said
    // as what it is.
    if (!mc_.online()) return mc_.held_off().empty() ? "Minecraft is offline" : mc_.held_off();
    if (!target_player()) return "no player online";
    return "";
}

std::string App::item_wait() const {
    if (gifts_.give_jobs.empty()) return "";
    if (std::string hold = delivery_hold(); !hold.empty()) return hold;
    if (nuke_running()) return "";  // the front job is on its way
    return gifts_.give_jobs.front().id == head_wait_id_ ? head_wait_ : "";
}

std::string App::boss_wait(const Job& job) const {
    // A full slot is the job's own reason and outlasts a pause or a player's absence.
    if (std::string slot = mobs_.boss_slot_free(job.mob).reason; !slot.empty()) return slot;
    return delivery_hold();
}

std::string App::status_line() const {
    std::string out = "TikTok: " + tiktok_status_;
    out += " | MC: ";
    out += mc_.online() ? "online" : "OFFLINE";
    if (!mc_.online() && !mc_.held_off().empty()) out += " (" + mc_.held_off() + ")";
    out += " player=" + target_player().value_or("-");
    out += " | ";
    out += paused_ ? "PAUSED" : "running";
    if (mobs_.perf_paused()) out += " PERF-PAUSE";
    out += " | mobs " + std::to_string(mobs_.regular().size()) + "/" + std::to_string(mobs_.max_active());
    out += " bosses " + std::to_string(mobs_.bosses().size());
    out += " | queue: " + std::to_string(gifts_.give_jobs.size()) + " item, " +
           std::to_string(gifts_.boss_jobs.size()) + " boss | comments " + std::to_string(stats_.comments);
    out += " votes " + std::to_string(stats_.votes);
    // Paused, offline and no player are in the line already.
    if (!paused_ && mc_.online() && target_player()) {
        if (const std::string why = item_wait(); !why.empty()) out += " | item queue waits: " + why;
    }
    return out;
}

void App::set_paused(bool paused, std::string_view by) {
    paused_ = paused;
    logger.warning("%s by %s", paused ? "PAUSED (votes ignored, gifts stay queued)" : "RESUMED", std::string(by));
    if (paused) votes_->discard_open();
    wake_jobs();
}

// -------------------------------------------------------------------------------------------------
// Start and shut-down

Json App::summary() const { return nullptr; }

Awaitable<void> App::start() {
    if (co_await mc_.try_connect()) {
        co_await mc_.setup();
        const Json& minecraft = section(cfg_, "minecraft");
        std::string wanted = minecraft.contains("player") && minecraft["player"].is_string()
                                 ? minecraft["player"].get<std::string>()
                                 : std::string();
        co_await mc_.resolve_player(wanted);
        co_await remove_leftovers();
        // Nobody online yet: the connection loop removes them once a player is there.
        leftovers_done_ = target_player().has_value();
    } else if (mc_.held_off().empty()) {
        // "Still starting?" only where a start is under way (not under --no-server, not after a
        // start that was refused).
        if (mc_.start_under_way())
            logger.warning(
                "Minecraft server not reachable yet (still starting?); will keep retrying every 2 s");
        else
            logger.warning(
                "Minecraft server not reachable (Velmora did not start it); will keep retrying every 2 s");
    }  // else the gateway or the server object has said why, once
    tasks_.push_back(task_group_.spawn(vote_loop(), "vote_loop"));
    tasks_.push_back(task_group_.spawn(cleanup_loop(), "cleanup_loop"));
    tasks_.push_back(task_group_.spawn(perf_loop(), "perf_loop"));
    tasks_.push_back(task_group_.spawn(connection_loop(), "connection_loop"));
    tasks_.push_back(task_group_.spawn(job_loop(), "job_loop"));
    tasks_.push_back(task_group_.spawn(status_loop(), "status_loop"));
    tasks_.push_back(task_group_.spawn(brightness_loop(), "brightness_loop"));
    if (pool_) tasks_.push_back(task_group_.spawn(pool_->run(), "world_pool"));
}

Awaitable<void> App::shutdown(bool remove_mobs) {
    stop_.set();
    if ((mining_brightness() || bright_end()) && mc_.online()) {
        if (auto player = target_player()) {
            try {
                co_await mc_.cmd("ttbright " + *player + " off");
                co_await mc_.cmd("ttbright " + *player + " end off");
            } catch (const RconError&) {
            }
        }
    }
    if (pool_) {
        try {
            co_await pool_->shutdown();
        } catch (const RconError&) {
        }
    }
    task_group_.cancel();
    co_await task_group_.join();
    gifts_.save();
    if (remove_mobs && mc_.online()) {
        try {
            int n = co_await mobs_.remove_all(false);
            logger.info("Removed %d viewer-spawned mob(s) on exit", n);
        } catch (const RconError&) {
        }
    }
}

// -------------------------------------------------------------------------------------------------
// Votes and rounds

Awaitable<void> App::vote_loop() {
    while (!stop_.is_set()) {
        const double now = clock_.monotonic();
        const double end = votes_->round_end(votes_->round_index(now));
        co_await clock_.sleep(std::max(0.0, end - now) + 0.01);
        co_await process_rounds();
    }
}

Awaitable<void> App::process_rounds(std::optional<double> now) {
    const std::vector<RoundResult> results = votes_->close_due(now);
    for (const RoundResult& result : results) {
        if (!result.winner || result.winner->empty()) continue;
        const std::string winner = *result.winner;
        const int winner_votes = result.votes_for(winner);
        if (auto reason = spawn_block_reason()) {
            ++stats_.rounds_skipped;
            logger.info("Round winner %s (%d votes) not spawned: %s", winner, winner_votes, *reason);
            continue;
        }
        logger.info("WINNER %s with %d vote(s) from %d viewer(s) [%s]", winner, winner_votes, result.voters,
                    top_list(result.votes));
        try {
            const bool ok = co_await mobs_.spawn_regular(winner, target_player().value_or(""));
            if (mc_.unknown_entities().count(winner) != 0) {
                logger.error("Server does not know mob %s; removed it from voting", winner);
                matcher_.disable(winner);
            }
            if (ok) {
                ++stats_.rounds_won;
                history_.push_back(RoundRecord{result.index, winner, result.votes});
                while (history_.size() > MAX_HISTORY) history_.pop_front();
                const Json& minecraft = section(cfg_, "minecraft");
                if (!minecraft.contains("announce_in_chat") || py_truthy(minecraft["announce_in_chat"])) {
                    co_await mc_.cmd(announcement(winner, winner_votes));
                }
            }
        } catch (const RconError& e) {
            logger.error("Spawn failed, Minecraft connection problem: %s", std::string(e.what()));
        } catch (const ConfigError& e) {
            config_problem("Spawn failed, configuration problem", e.what());
        }
    }
}

// -------------------------------------------------------------------------------------------------
// Job loop and item delivery

void App::wake_later(double delay) {
    std::weak_ptr<Event> wake = wake_jobs_;
    call_later(loop_, clock_, delay, [wake] {
        if (auto event = wake.lock()) event->set();
    });
}

void App::sound(Job& job) {
    if (job.sound.empty() || job.sound_played) return;
    job.sound_played = true;
    if (auto b = sounds::board()) b->play_for(job.sound);
}

void App::set_aside(const std::string& reason) {
    set_aside(gifts_.give_jobs, gifts_.give_jobs.begin(), reason);
}

void App::set_aside(std::deque<Job>& queue, std::deque<Job>::iterator it, const std::string& reason) {
    const Job job = *it;
    queue.erase(it);
    if (unclear_.id == job.id) unclear_ = {};
    logger.error("Gift job %d (%s, gift %s from %s) set aside: %s", job.id, job.action, job.gift, job.viewer,
                 reason);
    gifts_.save();
}

std::optional<std::string> App::UnclearTries::count(const Job& job, const Outcome& got) {
    if (id != job.id) *this = {job.id, 0};
    if (++tries < UNCLEAR_TRIES) return std::nullopt;
    return "no confirmation after " + std::to_string(UNCLEAR_TRIES) +
           " tries; the server said: " + got.reason();
}

App::Settled App::settle_front(Job& job, const Outcome& got, const std::string& what) {
    switch (got.kind()) {
        case Outcome::Kind::delivered:
            head_wait_id_ = 0;
            if (unclear_.id == job.id) unclear_ = {};
            return Settled::delivered;
        case Outcome::Kind::refused:
            set_aside(got.reason());
            return Settled::set_aside;
        case Outcome::Kind::waiting:
            ++job.attempts;
            head_wait_id_ = job.id;
            head_wait_ = what + " waits: " + got.reason() + " (try " + std::to_string(job.attempts) + ")";
            return Settled::waiting;
        case Outcome::Kind::unclear:
            break;
    }
    if (auto reason = unclear_.count(job, got)) {
        set_aside(*reason);
        return Settled::set_aside;
    }
    ++job.attempts;
    head_wait_id_ = job.id;
    head_wait_ = "the server did not confirm " + what + " (try " + std::to_string(unclear_.tries) + " of " +
                 std::to_string(UNCLEAR_TRIES) + "): " + got.reason();
    return Settled::waiting;
}

void App::config_problem(std::string_view what, const std::string& message) {
    std::string text(what);
    text += ": ";
    text += message;
    if (!config_errors_logged_.insert(text).second) return;
    logger.error("%s", text);
}

bool App::RepeatGate::due(const std::string& message, double now) {
    if (last && *last == message && now - at < 60.0) return false;
    last = message;
    at = now;
    return true;
}

void App::flush_pending_save() {
    // A delivery step whose write failed goes out with the whole queue now.
    if (!gifts_.save_pending()) return;
    try {
        gifts_.flush();
        save_errors_.reset();
    } catch (const std::exception& e) {
        if (save_errors_.due(e.what(), clock_.monotonic()))
            logger.exception("Could not save the gift queue: %s", std::string(e.what()));
    }
}

TaskHandle App::spawn(Awaitable<void> task, std::string name) {
    return task_group_.spawn(std::move(task), std::move(name));
}

Awaitable<void> App::job_loop() {
    while (!stop_.is_set()) {
        co_await wake_jobs_->wait_for(clock_, 0.5);
        wake_jobs_->clear();
        if (!paused_ && !switching_ && mc_.online() && target_player()) {
            try {
                AsyncLock::Guard guard = co_await world_lock_.lock();
                bool deliver = !switching_;
                const auto player = target_player();
                if (deliver && player && (!gifts_.give_jobs.empty() || !gifts_.boss_jobs.empty())) {
                    const bool credits = co_await mc_.in_credits(*player);
                    if (credits) {
                        deliver = false;
                        wake_later(2.0);
                    }
                }
                if (deliver) {
                    co_await run_give_jobs();
                    co_await run_boss_jobs();
                    delivery_errors_.reset();
                }
            } catch (const RconError& e) {
                logger.error("Gift delivery paused, Minecraft connection problem (gifts stay queued): %s",
                             std::string(e.what()));
            } catch (const ConfigError& e) {
                config_problem("Gift delivery paused, configuration problem (gifts stay queued)", e.what());
            } catch (const std::exception& e) {
                if (is_cancellation(e)) throw;
                // Anything else (a queue file that cannot be written, say) must not end delivery for
                // the rest of the run: the jobs stay queued and the next cycle tries again.
                if (delivery_errors_.due(e.what(), clock_.monotonic()))
                    logger.exception("Gift delivery failed (gifts stay queued): %s", std::string(e.what()));
            }
        }
        // A queue write that failed is retried at every pass, delivering or not (paused, switching,
        // the player in the End credits): until it is written, a crash would restore a delivered job.
        flush_pending_save();
    }
}

Awaitable<void> App::run_give_jobs() {
    auto& queue = gifts_.give_jobs;
    // Once shut-down has begun no new step starts; the one on the wire is still recorded.
    while (!queue.empty() && !paused_ && !switching_ && !stop_.is_set() && target_player()) {
        Job& job = queue.front();
        const std::int64_t id = job.id;
        const std::string player = *target_player();
        if (auto reason = undeliverable(job)) {
            set_aside(*reason);
            continue;
        }
        // Other coroutines only append while this one waits; the front job leaves only here.
        auto still_front = [&queue, id] { return !queue.empty() && queue.front().id == id; };
        const std::size_t n = job.item_list().size();
        // Only the delivery calls are under the refusal rule: a job the gateway refuses outright
        // would be refused at every cycle and hold up every later gift, so it leaves the queue with
        // its reason. A queue file that cannot be written is no reason to drop a gift: that error
        // reaches the job loop, and the job stays queued.
        bool set_aside_now = false;    // the job left the queue as refused
        bool stop_after_step = false;  // the loop was cancelled while a step was on the wire
        if (job.done_items == 0 && kit_plugin_ != false && is_kit(job)) {
            Json items = Json::array();
            for (const Json& entry : job.item_list()) items.push_back(deliverable(entry));
            std::optional<Outcome> given;
            auto step = co_await one_step(mc_.give_kit(player, std::move(items)));
            stop_after_step = step.cancelled;
            try {
                if (step.error) std::rethrow_exception(step.error);
                given = *step.value;
            } catch (const std::exception& e) {
                if (stop_after_step) throw_cancelled();
                if (!is_refusal(e)) throw;
                given = Outcome::refused(e.what());
            }
            if (!still_front()) {
                if (stop_after_step) throw_cancelled();
                co_return;
            }
            if (!given) {
                kit_plugin_ = false;
                logger.warning(
                    "The Felnor plugin is older than 1.5: kits are given item by item (no fixed hotbar "
                    "slots) until the server is restarted with the new plugin");
            } else {
                switch (settle_front(job, *given, "the kit")) {
                    case Settled::set_aside:
                        if (stop_after_step) throw_cancelled();
                        continue;
                    case Settled::waiting:
                        logger.warning("Could not give %s to %s yet (job %d stays queued): %s", job.action,
                                       player, job.id, given->reason());
                        gifts_.save_step(job);
                        if (stop_after_step) throw_cancelled();
                        co_return;
                    case Settled::delivered:
                        job.done_items = static_cast<std::int64_t>(n);
                        sound(job);
                        gifts_.save_step(job);
                        break;
                }
            }
        }
        while (job.done_items < static_cast<std::int64_t>(n) && !stop_after_step && !stop_.is_set()) {
            const Json entry = deliverable(job.item_list()[static_cast<std::size_t>(job.done_items)]);
            const EntryKind kind = entry_kind(entry);
            std::optional<Outcome> got;
            try {
                if (kind == EntryKind::nuke || kind == EntryKind::chunk) {
                    // A nuke run or a mode's chunk work is long and ends its own way when
                    // cancelled; it is not waited for.
                    got = co_await deliver_entry(*this, job, entry, kind, player);
                } else {
                    auto step = co_await one_step(deliver_entry(*this, job, entry, kind, player));
                    stop_after_step = step.cancelled;
                    if (step.error) std::rethrow_exception(step.error);
                    got = *step.value;
                }
            } catch (const std::exception& e) {
                if (stop_after_step) throw_cancelled();
                if (!is_refusal(e)) throw;
                got = Outcome::refused(e.what());
            }
            if (!still_front()) {
                if (stop_after_step) throw_cancelled();
                co_return;
            }
            const std::string what = entry.contains("item") && entry["item"].is_string()
                                         ? entry["item"].get<std::string>()
                                         : job.action;
            const Settled settled = settle_front(job, *got, what);
            if (settled == Settled::set_aside) {
                set_aside_now = true;
                break;
            }
            if (settled == Settled::waiting) {
                // A nuke waiting for its moment shows the nuke's own words, and is told once.
                if (kind == EntryKind::nuke && !nuke_.waiting.empty()) head_wait_ = nuke_.waiting;
                if (kind == EntryKind::nuke && job.attempts > 1) co_return;
                logger.warning("Could not run %s for %s yet (job %d stays queued)", what, player, job.id);
                gifts_.save_step(job);
                if (stop_after_step) throw_cancelled();
                co_return;
            }
            if (kind == EntryKind::clear) {
                logger.warning("%sDELETED the whole inventory of %s (gift %s from %s)",
                               job.test ? "TEST " : "", player, job.gift, job.viewer);
            } else if (kind == EntryKind::tp_end) {
                logger.info("%sTeleported %s to the End platform (gift %s from %s)", job.test ? "TEST " : "",
                            player, job.gift, job.viewer);
            }
            ++job.done_items;
            if (kind != EntryKind::nuke) sound(job);
            // On disk before the next step: a restart resumes at the first item not given.
            gifts_.save_step(job);
        }
        if (set_aside_now) {
            if (stop_after_step) throw_cancelled();
            continue;
        }
        if (job.done_items < static_cast<std::int64_t>(n)) {
            // Shut-down began between two items: the job stays, resuming at the next one.
            if (stop_after_step) throw_cancelled();
            co_return;
        }

        const Job done = job;
        queue.pop_front();
        if (!done.test) ++gifts_.stats["jobs_done"];
        gifts_.save_removed(done);
        if (done.test) {
            logger.info("TEST DELIVERED %s to %s (test of gift %s, not a real gift)", done.action, player,
                        done.gift);
        } else {
            logger.info("DELIVERED %s to %s (gift %s from %s)", done.action, player, done.gift, done.viewer);
        }
        if (stop_after_step) throw_cancelled();
    }
}

// premium_chunk and spawn_lucky: app_plugin.cpp.

Awaitable<Outcome> App::run_nuke(Job& job, const Json& spec, const std::string& player) {
    if (pool_) pool_->hold(25, "nuke");
    // The gift's sound plays when the bomb begins to fall, not when the job is taken up.
    nuke_.on_fall = [this, &job] { sound(job); };
    struct ClearOnFall {
        nuke::Nuke& nuke;
        ~ClearOnFall() { nuke.on_fall = nullptr; }
    } clear_on_fall{nuke_};
    std::optional<Outcome> done;
    std::exception_ptr failed;
    try {
        done = co_await nuke_.run(player, spec, job.test, job.viewer);
    } catch (...) {
        failed = std::current_exception();
    }
    if (failed) {
        // Shut down after the bomb went off: the entry is delivered (on disk before the job loop
        // ends), so a restart never drops a second bomb for one gift.
        if (nuke_.detonated && is_cancellation(failed)) {
            ++job.done_items;
            try {
                gifts_.save();
            } catch (const std::exception& e) {
                logger.exception("Could not save the gift queue: %s", std::string(e.what()));
            }
        }
        std::rethrow_exception(failed);
    }
    co_return std::move(*done);
}

// -------------------------------------------------------------------------------------------------
// Boss delivery

Awaitable<void> App::run_boss_jobs() {
    auto& queue = gifts_.boss_jobs;
    while (!queue.empty() && !paused_ && !switching_ && target_player()) {
        const double min_interval = seconds_or(section(cfg_, "bosses"), "min_interval_s", 2.0);
        if (clock_.monotonic() - last_boss_ < min_interval) {
            wake_later(min_interval);
            co_return;
        }
        const double now = clock_.wall();
        const Json& limits = section(cfg_, "bosses");
        // The jobs the last empty scan looked at are still there, in their place, with the same
        // bosses, limits and retries: only the jobs appended since can be new answers.
        std::size_t from = 0;
        if (boss_scan_ && boss_scan_->bosses == mobs_.bosses().version() && boss_scan_->limits == limits &&
            !(boss_scan_->retry_at && *boss_scan_->retry_at <= now) && queue.size() >= boss_scan_->size &&
            queue.front().id == boss_scan_->front && queue[boss_scan_->size - 1].id == boss_scan_->back)
            from = boss_scan_->size;
        std::optional<double> retry_at = from > 0 ? boss_scan_->retry_at : std::nullopt;
        std::optional<std::int64_t> pick;
        std::string mob;
        for (std::size_t position = from + 1; position <= queue.size(); ++position) {
            const Job& job = queue[position - 1];
            ++boss_jobs_looked_at_;
            if (job.retry_at > now) {
                if (!retry_at || job.retry_at < *retry_at) retry_at = job.retry_at;
                continue;
            }
            SlotCheck slot = mobs_.boss_slot_free(job.mob);
            if (slot.free) {
                pick = job.id;
                mob = job.mob;
                break;
            }
            // One line when a job starts waiting; a later change of reason shows in the queue
            // views (the snapshot's "why"), never as another line per job and pass.
            if (boss_wait_logged_.insert(job.id).second) {
                logger.warning(
                    "QUEUED boss %s (job %d, position %d of %d): %s; will spawn when a slot frees up",
                    job.mob, job.id, position, queue.size(), slot.reason);
            }
        }
        if (!pick) {
            const bool woken = boss_scan_ && boss_scan_->retry_at == retry_at;
            boss_scan_ = BossScan{queue.size(), queue.front().id, queue.back().id, mobs_.bosses().version(),
                                  limits, retry_at};
            if (retry_at && !woken) wake_later(*retry_at - now + 0.1);
            co_return;
        }
        boss_scan_.reset();

        const std::string player = *target_player();
        const Outcome got = co_await mobs_.spawn_boss(mob, player);
        last_boss_ = clock_.monotonic();
        // The pick is found again by id: other coroutines may have appended jobs meanwhile.
        auto it = std::find_if(queue.begin(), queue.end(), [&](const Job& j) { return j.id == *pick; });
        if (it == queue.end()) continue;
        std::optional<std::string> aside;
        if (got.is(Outcome::Kind::refused)) aside = got.reason();
        if (got.is(Outcome::Kind::unclear)) aside = boss_unclear_[it->id].count(*it, got);
        if (aside) {
            // A summon the game will never take would be retried for ever.
            boss_unclear_.erase(it->id);
            boss_wait_logged_.erase(it->id);
            set_aside(queue, it, *aside);
            continue;
        }
        if (got.is(Outcome::Kind::delivered)) {
            sound(*it);
            const Job done = *it;
            queue.erase(it);
            boss_wait_logged_.erase(done.id);
            boss_unclear_.erase(done.id);
            if (!done.test) ++gifts_.stats["jobs_done"];
            logger.info("%sDELIVERED boss %s (%s %s); %d boss job(s) left", done.test ? "TEST " : "",
                        done.mob, done.test ? "test of gift" : "gift",
                        done.test ? done.gift : done.gift + " from " + done.viewer, queue.size());
        } else {
            Job& job = *it;
            ++job.attempts;
            const double delay = std::min<double>(30.0, 2.0 * static_cast<double>(job.attempts));
            job.retry_at = clock_.wall() + delay;
            if (job.attempts % 5 == 0) {
                logger.error(
                    "Boss job %d (%s, gift %s from %s) could not be spawned %d times; it stays queued and is "
                    "tried "
                    "again every %d s",
                    job.id, job.mob, job.gift, job.viewer, job.attempts, static_cast<long long>(delay));
            }
        }
        gifts_.save();
    }
}

// -------------------------------------------------------------------------------------------------
// Upkeep loops

Awaitable<void> App::remove_leftovers() {
    leftovers_done_ = true;
    const Json& m = section(cfg_, "mobs");
    if (m.contains("remove_leftovers_on_start") && !py_truthy(m["remove_leftovers_on_start"])) co_return;
    const int n = co_await mobs_.remove_other_sessions();
    if (n != 0) logger.info("Removed %d leftover viewer-spawned mob(s) from a previous run", n);
}

Awaitable<void> App::connection_loop() {
    std::optional<std::string> last_seen;
    std::optional<std::string> sync_seen;  // the target player of the previous pass, for the pool's sync
    while (!stop_.is_set()) {
        try {
            if (!mc_.online()) {
                if (co_await mc_.try_connect()) co_await mc_.setup();
            }
            if (mc_.online()) {
                const Json& minecraft = section(cfg_, "minecraft");
                std::string wanted = minecraft.contains("player") && minecraft["player"].is_string()
                                         ? minecraft["player"].get<std::string>()
                                         : std::string();
                co_await mc_.resolve_player(wanted);
                const std::optional<std::string> player = target_player();
                if (player && !leftovers_done_) co_await remove_leftovers();
                // An interrupted nuke is repaired once the server answers.
                if (nuke_.needs_recovery() && !nuke_.running) co_await nuke_.recover(player);
                // The gateway learns the active pool world's dimensions once per target player.
                const bool player_changed = player != sync_seen;
                sync_seen = player;
                if (pool_ && !switching_ && (player_changed || !dims_synced_)) {
                    co_await pool_->sync_active();
                    dims_synced_ = true;
                }
                if (player != last_seen) {
                    if (player) {
                        logger.info("Target player: %s", *player);
                    } else {
                        logger.warning(
                            "No target player online: spawns and gifts wait until you join the server");
                    }
                    last_seen = player;
                    wake_jobs();
                }
            }
        } catch (const RconError&) {
            // The gateway has logged the lost connection; the next pass probes again.
        } catch (const ConfigError& e) {
            config_problem("Connection check paused, configuration problem", e.what());
        }
        co_await clock_.sleep(mc_.online() ? 5.0 : 2.0);
    }
}

Awaitable<void> App::cleanup_loop() {
    std::int64_t ticks = 0;
    while (!stop_.is_set()) {
        co_await clock_.sleep(0.5);
        if (!mc_.online()) continue;
        ++ticks;
        // A configuration fault (a lifetime that is no number, say) must not end the clean-up for
        // the rest of the run: it is logged, and the steps that do not need that value still run.
        try {
            try {
                co_await mobs_.cleanup_tick();
            } catch (const ConfigError& e) {
                config_problem("Cleanup paused, configuration problem", e.what());
            }
            if (ticks % 6 == 0) {
                co_await mobs_.expired_report();
                co_await mobs_.reconcile();
                wake_jobs();
            }
            if (ticks % 20 == 0) co_await mobs_.sweep_leftovers();
        } catch (const RconError& e) {
            logger.error("Cleanup paused, Minecraft connection problem: %s", std::string(e.what()));
        } catch (const ConfigError& e) {
            config_problem("Cleanup paused, configuration problem", e.what());
        }
    }
}

Awaitable<void> App::perf_loop() {
    const double interval = check_interval(cfg_);
    while (!stop_.is_set()) {
        co_await clock_.sleep(interval);
        if (!mc_.online()) continue;
        try {
            // A broken performance section stops the lag pause only, not the freeze handling.
            try {
                co_await mobs_.check_performance();
            } catch (const ConfigError& e) {
                config_problem("Performance check paused, configuration problem", e.what());
            }
            mobs_.set_frozen(co_await mc_.tick_frozen());
        } catch (const RconError&) {
        }
    }
}

Awaitable<void> App::status_loop() {
    while (!stop_.is_set()) {
        co_await clock_.sleep(30.0);
        try {
            logger.info("STATUS %s", status_line());
        } catch (const ConfigError& e) {
            config_problem("STATUS skipped, configuration problem", e.what());
        }
    }
}

// -------------------------------------------------------------------------------------------------
// Gameplay switches and plugin settings

// The switches, their setters and synchronisers, and the brightness loop: app_plugin.cpp.

// The mob manager's own reading: the plugin's lifetime and the manager's never differ.
double App::lifetime_s() const { return mobs_.lifetime(); }

std::string reset_status(std::optional<double> remaining, const std::optional<std::string>& hold) {
    if (!remaining) return "reset -";
    std::string out = "reset " + py::format("%.0fs", {*remaining});
    if (hold) out += " on hold (" + *hold + ")";
    return out;
}

}  // namespace ostrel
