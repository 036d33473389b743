// The controller's side of the Felnor plugin's features: the gameplay switches with their plugin
// commands and the memory of what the plugin confirmed, the loop that repeats them, and the two
// gift actions the plugin carries out (Lucky Blocks) or this mode skips (chunk gifts).

#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "ostrel/config/brightness.hpp"
#include "ostrel/controller/app.hpp"
#include "ostrel/controller/app_log.hpp"
#include "ostrel/server/rcon.hpp"
#include "ostrel/server/server_proc.hpp"
#include "ostrel/util/text.hpp"

namespace ostrel {

namespace {

const std::pair<std::string, std::string> REFUSED{"?", "?"};

// One night-vision feature: its command words and how the plugin confirms them.
struct NightVision {
    const char* extra_word;  // between the player's name and on/off; empty for Mining Brightness
    const char* confirm;
    const char* needs;  // the refusal's warning up to its advice
    const char* key;    // the switch under "gameplay"
};

const NightVision MINING{"", "BRIGHT",
                         "Mining Brightness needs the Felnor plugin 1.8: ", "mining_brightness"};
const NightVision END{"end", "BRIGHTEND", "Brighter End needs the Felnor plugin 1.19: ", "bright_end"};

bool starts_with(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

std::string_view trim(std::string_view s) {
    constexpr std::string_view SPACE = " \t\r\n\f\v";
    const auto b = s.find_first_not_of(SPACE);
    if (b == std::string_view::npos) return {};
    return s.substr(b, s.find_last_not_of(SPACE) - b + 1);
}

// Seconds cut toward zero, held within the integer range (a broken setting must not stop the loop).
std::int64_t whole_seconds(double s) {
    if (std::isnan(s)) return 0;
    constexpr double LIMIT = 9.2e18;
    if (s >= LIMIT) return static_cast<std::int64_t>(LIMIT);
    if (s <= -LIMIT) return -static_cast<std::int64_t>(LIMIT);
    return static_cast<std::int64_t>(std::trunc(s));
}

}  // namespace

// -------------------------------------------------------------------------------------------------
// Switches: read from the running configuration at every access

bool App::mining_brightness() const { return brightness::enabled(cfg_); }

bool App::bright_end() const { return brightness::bright_end(cfg_); }

bool App::god_pickaxe_3x3() const { return brightness::god_pickaxe_3x3(cfg_); }

Awaitable<void> App::set_mining_brightness(bool on) {
    brightness::save(cfg_, on);
    logger.info("Mining Brightness %s",
                on ? "ON: Night Vision in the Overworld (not in the Nether or the End)" : "OFF");
    co_await sync_brightness(true);
}

Awaitable<void> App::set_bright_end(bool on) {
    brightness::save_gameplay(cfg_, "bright_end", on);
    logger.info("Brighter End %s", on ? "ON" : "OFF");
    co_await sync_end(true);
}

Awaitable<void> App::set_god_pickaxe_3x3(bool on) {
    brightness::save_gameplay(cfg_, "god_pickaxe_3x3", on);
    logger.info("God Kit Pickaxe 3x3 mining %s", on ? "ON" : "OFF");
    co_await sync_plugin_settings(true);
}

// -------------------------------------------------------------------------------------------------
// Synchronisers. "on" goes out at every call, so a player who changed world or a restarted server
// gets Night Vision back; "off" only when it differs from what the plugin last confirmed. A refusal
// is remembered as a value no key equals, so the command is repeated while the warning is not.

namespace {

Awaitable<void> sync_night_vision(Minecraft& mc, const Json& cfg, const std::optional<std::string>& player,
                                  bool on, bool force, const NightVision& feature,
                                  std::pair<std::string, std::string>& sent, Json& refusals) {
    if (!mc.online() || !player) co_return;
    const std::string want = on ? "on" : "off";
    std::pair<std::string, std::string> key{*player, want};
    if (!force && key == sent && want == "off") co_return;

    std::string command = "ttbright " + *player + " ";
    if (*feature.extra_word) command += std::string(feature.extra_word) + " ";
    command += want;
    const std::string reply = co_await mc.cmd(std::move(command));
    if (starts_with(reply, feature.confirm)) {
        sent = std::move(key);
        refusals.erase(feature.key);
        co_return;
    }
    // The advice is worded again at every refusal: the jar may have been put in place meanwhile.
    const std::string text =
        feature.needs + server_proc::plugin_advice("restart the Minecraft server once", cfg);
    if (sent != REFUSED) logger.warning(text);
    sent = REFUSED;
    refusals[feature.key] = text;
}

}  // namespace

// The player is named before the co_await: no temporaries inside it (GCC 12, see async.hpp).
Awaitable<void> App::sync_brightness(bool force) {
    const auto player = target_player();
    co_await sync_night_vision(mc_, cfg_, player, mining_brightness(), force, MINING, bright_sent_,
                               plugin_refusals_);
}

Awaitable<void> App::sync_end(bool force) {
    const auto player = target_player();
    co_await sync_night_vision(mc_, cfg_, player, bright_end(), force, END, end_sent_, plugin_refusals_);
}

Awaitable<void> App::sync_plugin_settings(bool force) {
    if (!mc_.online()) co_return;
    const PluginSettings key{god_pickaxe_3x3(), whole_seconds(lifetime_s())};
    if (!force && plugin_sent_ == key) co_return;

    const std::string pick =
        co_await mc_.cmd(std::string("ttgodpick area ") + (key.god_pickaxe_3x3 ? "on" : "off"));
    const std::string life = co_await mc_.cmd("ttmobs lifetime " + std::to_string(key.lifetime_s));
    if (starts_with(pick, "GODPICK") && starts_with(life, "TTMOBS")) {
        plugin_sent_ = key;
        plugin_old_ = false;
        plugin_refusals_.erase("god_pickaxe_3x3");
        co_return;
    }
    const std::string text = "God Kit Pickaxe and viewer-mob focus need the Felnor plugin 1.9: " +
                             server_proc::plugin_advice("restart the Minecraft server", cfg_);
    if (!plugin_old_) logger.warning(text);
    plugin_sent_.reset();
    plugin_old_ = true;
    plugin_refusals_["god_pickaxe_3x3"] = text;
}

// Every 5 s; the plugin settings are forced every sixth pass (about every 30 s) so that a
// restarted server gets them back although nothing changed here.
Awaitable<void> App::brightness_loop() {
    std::int64_t n = 0;
    while (!stop_.is_set()) {
        try {
            co_await sync_brightness();
            co_await sync_end();
            co_await sync_plugin_settings(n % 6 == 0);
        } catch (const RconError&) {
            // The connection loop reports the lost server; the next pass tries again.
        } catch (const ConfigError& e) {
            config_problem("Plugin settings not sent, configuration problem", e.what());
        }
        ++n;
        co_await clock_.sleep(5.0);
    }
}

// -------------------------------------------------------------------------------------------------
// Gift actions carried out by the plugin

Awaitable<Outcome> App::spawn_lucky(Job& job) {
    const auto player = target_player();
    if (!player) co_return Outcome::waiting("no player online");  // the job waits like every delivery
    // The viewer's name is the rest of the command line, made safe; the log shows it as it came.
    const std::string reply =
        co_await mc_.cmd("ttlucky spawn " + *player + " " + minecraft::safe_text(job.viewer));
    const std::string what =
        (job.test ? "TEST " : "") + std::string("gift ") + job.gift + " from " + job.viewer;

    if (starts_with(reply, "LUCKY spawned")) {
        const std::string_view rest =
            reply.size() > 14 ? std::string_view(reply).substr(14) : std::string_view();
        logger.info("LUCKY BLOCK placed next to %s (%s): %s", *player, what, std::string(trim(rest)));
        co_return Outcome::delivered();
    }
    // No room next to the player, or the player is dead: later.
    if (starts_with(reply, "LUCKY wait"))
        co_return Outcome::waiting("no room for the Lucky Block yet (" + first_chars(trim(reply), 80) + ")");
    // An old plugin: the job leaves as refused so that it does not block the queue.
    if (minecraft::plugin_command_missing(trim(reply)) || minecraft::plugin_subcommand_missing(trim(reply)))
        co_return Outcome::refused("Lucky Blocks need the Felnor plugin 1.11: " +
                                   server_proc::plugin_advice("restart the Minecraft server once", cfg_) +
                                   " (" + first_chars(trim(reply), 80) + ")");
    co_return minecraft::read_reply(reply, {});
}

Awaitable<Outcome> App::premium_chunk(Job& job, const Json& /*spec*/) {
    co_return Outcome::refused(job.action +
                               " is a Chunk Replacement gift; it has no effect in this game mode");
}

}  // namespace ostrel
