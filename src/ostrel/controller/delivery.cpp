// How the controller delivers its jobs and how a reply settles them: the job loop, the item pass with
// its steps (one command each, a kit in one call) and the boss pass, the outcome rules (a refusal
// sets a job aside, a lost reply sends a step once more, unclear replies are bounded) and the
// setting aside itself. The app's wiring and its events are in app.cpp.

#include <algorithm>
#include <boost/asio/cancellation_state.hpp>
#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/this_coro.hpp>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "ostrel/config/config.hpp"
#include "ostrel/controller/app.hpp"
#include "ostrel/controller/app_log.hpp"
#include "ostrel/controller/app_values.hpp"
#include "ostrel/server/rcon.hpp"
#include "ostrel/sound/sounds.hpp"
#include "ostrel/util/json_access.hpp"
#include "ostrel/util/pyvalue.hpp"

namespace ostrel {

namespace {

using app_values::MAX_ITEM_COUNT;
using app_values::seconds_or;
using app_values::section;
using app_values::whole;

// entry_kind and mode_action_of (gifts.hpp): the queue's restore classifies entries the same way.

// An enchantment level's range (a count's is MAX_ITEM_COUNT).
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

}  // namespace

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
    if (lost_step_ && lost_step_->first == job.id) lost_step_.reset();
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

Outcome App::lost_reply(const Job& job, const std::string& what, const RconReplyLost& lost) {
    const std::pair<std::int64_t, std::int64_t> step{job.id, job.done_items};
    if (lost_step_ == step) {
        lost_step_.reset();
        return Outcome::refused("the reply to " + what + " was lost twice (" + lost.what() +
                                "); the server may have run it, so it is not sent again");
    }
    lost_step_ = step;
    logger.warning(
        "The reply to %s for job %d (gift %s from %s) was lost (%s); the server may have run it. It is sent "
        "again once the server answers, so it may arrive twice",
        what, job.id, job.gift, job.viewer, std::string(lost.what()));
    return Outcome::waiting("the reply to " + what + " was lost; it is sent again once the server answers");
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
    // What an earlier step left undone on the server (a force-load mark whose remove went
    // unanswered) is finished on its own, never by giving that step's effect again.
    co_await mc_.finish_cleanups();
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
            } catch (const RconReplyLost& e) {
                if (stop_after_step) throw_cancelled();
                given = lost_reply(job, "the kit", e);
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
            const std::string what = entry.contains("item") && entry["item"].is_string()
                                         ? entry["item"].get<std::string>()
                                         : job.action;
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
            } catch (const RconReplyLost& e) {
                if (stop_after_step) throw_cancelled();
                got = lost_reply(job, what, e);
            } catch (const std::exception& e) {
                if (stop_after_step) throw_cancelled();
                if (!is_refusal(e)) throw;
                got = Outcome::refused(e.what());
            }
            if (!still_front()) {
                if (stop_after_step) throw_cancelled();
                co_return;
            }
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
        // The server confirmed the blast: the entry is delivered whatever the commands after it met
        // (the smoke, the wrap-up), never run again; the nuke's recovery and the gateway's
        // clean-ups finish what is left once the server answers.
        bool after_blast = false;
        try {
            std::rethrow_exception(failed);
        } catch (const RconError& e) {
            after_blast = nuke_.exploded;
            if (after_blast)
                logger.warning("The nuke of job %d (gift %s from %s) went off; what followed it did not "
                               "reach the server (%s): it is delivered, and is not dropped again",
                               job.id, job.gift, job.viewer, std::string(e.what()));
        } catch (...) {
        }
        if (after_blast) co_return Outcome::delivered();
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
        // Every summon of one job carries the id of its first try, so a boss that a summon with a
        // lost reply put in the world can be found, and is tracked instead of summoned again.
        std::string& uid_slot = boss_uids_[*pick];
        if (uid_slot.empty()) uid_slot = mobs_.new_uid();
        const std::string uid = uid_slot;
        Outcome got;
        bool stands = false;
        if (boss_lost_.count(*pick) != 0) {
            stands = co_await mc_.exists(uid);
            boss_lost_.erase(*pick);
            if (stands) {
                logger.warning("Boss %s %s of job %d stands although the reply to its summon was lost: it is "
                               "tracked, not summoned again",
                               mob, uid, *pick);
                got = co_await mobs_.track_boss(uid, mob);
            } else {
                logger.warning("Boss %s %s of job %d is not in the world after the reply to its summon was "
                               "lost: it is summoned again",
                               mob, uid, *pick);
            }
        }
        if (!stands) {
            try {
                got = co_await mobs_.spawn_boss(mob, player, uid);
            } catch (const RconReplyLost& e) {
                boss_lost_.insert(*pick);
                logger.warning("The reply to the summon of boss %s %s (job %d) was lost (%s); the game is asked "
                               "whether it stands before it is summoned again",
                               mob, uid, *pick, std::string(e.what()));
                throw;
            }
        }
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
            boss_uids_.erase(it->id);
            set_aside(queue, it, *aside);
            continue;
        }
        if (got.is(Outcome::Kind::delivered)) {
            sound(*it);
            const Job done = *it;
            queue.erase(it);
            boss_wait_logged_.erase(done.id);
            boss_unclear_.erase(done.id);
            boss_uids_.erase(done.id);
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

}  // namespace ostrel
