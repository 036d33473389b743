#pragma once

// The gateway between the engine and a running game server. `Minecraft` wraps one RconClient and
// offers the game and plugin commands as coroutines that the controller loop awaits; the blocking
// RCON exchange runs on the gateway's own "rcon" worker thread, one command at a time, in order.
//
// Every command text is built from checked ids and numbers (item ids, mob ids, tags, player names
// from the server's own list). Viewer text reaches a command only through minecraft::safe_text.
//
//   auto rcon = server_ports::client(to, [&srv](int port) { return srv.not_ours(port); });
//   Minecraft mc(rcon);
//   if (co_await mc.try_connect()) {
//       co_await mc.setup();
//       auto player = co_await mc.resolve_player("Streamer");
//   }
//
// Every coroutine runs on the controller loop and touches the gateway's fields only there. A lost
// connection raises RconError from the command that met it.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ostrel/server/outcome.hpp"
#include "ostrel/server/rcon.hpp"
#include "ostrel/util/async.hpp"
#include "ostrel/util/json.hpp"

namespace ostrel {

namespace minecraft {

// Scoreboard objective (criterion "dummy") holding a viewer mob's birth time.
inline constexpr std::string_view SCORE = "ttlive_born";
// Tag of every viewer mob the program spawns.
inline constexpr std::string_view TAG_ALL = "ttlive";
// Tag of viewer mobs a player tamed, named or leashed: they stay in the world.
inline constexpr std::string_view TAG_ADOPTED = "ttlive_adopted";

// `s` without the game's formatting codes ("§" and the one character after it). A "§" before a
// line break or at the very end stays.
std::string strip_colors(std::string_view s);

// Viewer text made safe for a command: only ASCII letters, digits, "_", " " and "." are kept, the
// first `limit` of them, trimmed of spaces; "viewer" when nothing is left. Never empty.
std::string safe_text(std::string_view s, int limit = 24);

// The characters of a dimension id as the server prints it ("minecraft:the_nether", a pool
// world's "minecraft:ttw_a1b2"): what player_state reads, and all a saved dimension may hold
// before it goes back into a command.
inline constexpr std::string_view DIMENSION_CHARS = "[a-z0-9_.:/-]+";
// One character of DIMENSION_CHARS.
bool is_dimension_char(char c);
// True when the whole text is a dimension id by DIMENSION_CHARS.
bool is_dimension_id(std::string_view s);

// The game's words when `reply` refuses a command as it was sent: one of the game's own failure
// texts (its language file's, with the words in its %s places read as any text) other than those
// for a cause that can change, or the plugin's or an older game's words for an id the server does
// not know. The line of the reply that says so, without the command echo after it; none for any
// other reply ("No player was found" can change).
std::optional<std::string> refusal(std::string_view reply);

// The one reading of a reply to a paid action's command: delivered when it starts with one of the
// action's `success` words; refused ("refused by the server: " and the line that says so) on the
// game's failure texts (refusal) and on a plugin's "ERR" or "FAILED" reply; waiting, with its reason, for
// what can change (no player online, the player dead, a chunk loading, a failed "execute if", the
// plugin busy or cooling down); unclear for anything else.
Outcome read_reply(std::string_view reply, std::initializer_list<std::string_view> success);

// Felnor plugin replies: an upper-case leading word, then key=value fields without spaces.
// Every "key=value" field, later keys replacing earlier ones: "KIT ok player=Anna items=5".
std::map<std::string, std::string, std::less<>> plugin_fields(std::string_view reply);
// The numeric fields ("key=-12.5"); a value that is no number is left out.
std::map<std::string, double, std::less<>> plugin_numbers(std::string_view reply);
// The server has no such command word: the plugin is missing or older than the word.
bool plugin_command_missing(std::string_view reply);
// The plugin knows the word but not the subcommand (a newer one): its "ERR" or usage reply.
bool plugin_subcommand_missing(std::string_view reply);

}  // namespace minecraft

// What the player is doing, read with the game's data command.
struct PlayerState {
    std::string gamemode;       // "survival", "creative", "adventure" or "spectator"
    std::string dim;            // dimension key as the server writes it, "minecraft:the_end"
    std::array<double, 3> pos;  // x, y, z
    bool on_ground = false;
    bool operator==(const PlayerState&) const = default;
};

// Tick time in milliseconds and tick rate; each empty when the server did not tell.
struct Performance {
    std::optional<double> mspt;
    std::optional<double> tps;
};

struct SummonResult {
    bool ok = false;
    std::string reason;  // where the mob stands, or why it is not there
    // What the last reply came to when the mob is not there: refused (the server has no such
    // entity, or will not summon it), waiting (no player) or unclear.
    Outcome::Kind kind = Outcome::Kind::unclear;
    std::string reply;  // the server's last reply, as it came
};

struct RemoveResult {
    int removed = 0;
    bool any_adopted = false;  // only looked for when nothing was removed
};

// Enchantment name -> level, in the order of the configuration.
using Enchantments = std::vector<std::pair<std::string, int>>;

class Minecraft {
public:
    // Equipment slot -> place word of the kit command; an off-hand item travels as "inv".
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> PLACES{{
        {"armor.head", "head"},
        {"armor.chest", "chest"},
        {"armor.legs", "legs"},
        {"armor.feet", "feet"},
    }};
    // The game's numeric game type -> its name.
    static constexpr std::array<std::string_view, 4> GAMEMODES{"survival", "creative", "adventure",
                                                               "spectator"};

    // Keeps the client for its whole life and starts the "rcon" worker; sends nothing. The clock
    // times the End teleport's wait for its chunks.
    explicit Minecraft(std::shared_ptr<RconClient> rcon, Clock& clock = default_clock());
    virtual ~Minecraft();
    Minecraft(const Minecraft&) = delete;
    Minecraft& operator=(const Minecraft&) = delete;

    // --- state (controller loop only) ----------------------------------------------------------
    // The RCON client; std::logic_error for a gateway without one.
    RconClient& rcon() const;
    // True after the last command got a reply, false after it failed with RconError. Written on
    // the loop only; any thread may read it (the start guard's worker, the window's gift tester).
    virtual bool online() const { return online_.load(std::memory_order_acquire); }
    // The target player chosen by resolve_player; empty while there is none.
    virtual std::optional<std::string> player() const { return player_; }
    // The block predicate of the spawn checks: "#minecraft:air", or "air" on a server that lacks it.
    const std::string& air() const { return air_; }
    // Entity ids the server rejected as unknown; only grows.
    virtual const std::set<std::string, std::less<>>& unknown_entities() const { return unknown_entities_; }
    // Dimension keys of the active world: overworld, nether, end.
    const std::array<std::string, 3>& dims() const { return dims_; }

    void set_dims(std::string overworld, std::string nether, std::string end);
    // "overworld", "nether" or "end" for a dimension key of the active world or of a pool world.
    std::string dim_kind(std::string_view key) const;

    // --- connection ----------------------------------------------------------------------------
    // One RCON exchange on the worker; the reply without formatting codes. Raises RconError (and
    // marks the gateway offline) when the connection fails.
    virtual Awaitable<std::string> cmd(std::string command);
    // Sends "list"; false (and a debug line) when the server does not answer.
    virtual Awaitable<bool> try_connect();
    // What the connection lines call a server other than the streaming one ("the background world
    // generator"), so its lines are never taken for the streaming server's; empty (the default):
    // "the Minecraft server". Set before the first command.
    void set_server_name(std::string name) { server_name_ = std::move(name); }
    // Whether a start of the server is under way (this run started it and it has not answered
    // yet), so "still starting?" is a true guess; no check set: taken as under way. Set before
    // the first command.
    void set_start_check(std::function<bool()> check) { start_check_ = std::move(check); }
    bool start_under_way() const { return !start_check_ || start_check_(); }
    // The words of the WARNING, said once until a connection succeeds, when the server refuses the
    // password (which one, where each is set). Set before the first command.
    void set_refusal_text(std::string text) { refusal_text_ = std::move(text); }
    // A stop the program itself makes (New World stops the server): while `why` is set the lost
    // connection is told as that stop, never as an error. Empty clears it.
    void set_stop_planned(std::string why) { stop_planned_ = std::move(why); }
    const std::string& stop_planned() const { return stop_planned_; }
    // Why the gateway is offline, where it knows: the refused password's text or the owner check's
    // reason; empty otherwise (never connected yet, a lost connection, nothing answers).
    const std::string& held_off() const { return held_off_; }
    // The server refused the password at the last attempt.
    bool password_refused() const { return refused_; }
    // Creates the birth-time objective and settles the air test.
    Awaitable<void> setup();
    // Names of the players online, in the server's order.
    Awaitable<std::vector<std::string>> online_players();
    // Chooses the target player: `wanted` when online (any letter case), else none; with `wanted`
    // empty, the current player while online, else the first one listed.
    Awaitable<std::optional<std::string>> resolve_player(std::string wanted = {});

    // --- viewer mobs ---------------------------------------------------------------------------
    // {PersistenceRequired:1b,Tags:["a","b"]}
    static std::string nbt(const std::vector<std::string>& tags);
    // The conditional summon at one spot near the player; `dy` empty for the terrain surface
    // within `reach` of the player.
    std::string candidate(std::string_view player, std::string_view mob, int dx, int dz,
                          std::optional<int> dy, std::string_view nbt, double reach = 14) const;
    // Summons one mob at a safe spot on a ring around the player, at the player when no spot passes.
    Awaitable<SummonResult> summon_near(std::string player, std::string mob, std::vector<std::string> tags,
                                        double rmin, double rmax, int attempts = 4, int max_calls = 12);
    Awaitable<void> set_born(std::string uid_tag, std::int64_t born);
    Awaitable<bool> exists(std::string uid_tag);
    // Entities matching "@e[<selector_body>]".
    Awaitable<int> count(std::string selector_body);
    // Removes the matching mobs, sparing tamed, named and leashed ones; `mode` "void" drops them
    // below the world first, any other mode just kills them.
    Awaitable<RemoveResult> remove(std::string selector_body, std::string mode = "void");

    // --- items, kits, inventory ----------------------------------------------------------------
    // "minecraft:<item>" or "minecraft:<item>[enchantments={a:1,b:2}]".
    static std::string item_spec(std::string_view item, const Enchantments& enchantments = {});
    // An enchantment map of the configuration (null or not an object: none); levels as whole numbers.
    static Enchantments enchantments_of(const Json& map);
    // Delivered on "Gave" (or "Replaced" into a slot); refused with the server's words when the
    // command can never work (the item id, its enchantments, the count).
    Awaitable<Outcome> give(std::string player, std::string item, int count, std::string equip = {},
                            Enchantments enchantments = {});
    // The whole kit in one "ttkit" command, delivered on "KIT ok"; empty when the server's plugin
    // has no kit command. `items` is the kit's list of item entries.
    Awaitable<std::optional<Outcome>> give_kit(std::string player, Json items);
    // The "ttkit" command text for a kit.
    static std::string kit_command(std::string_view player, const Json& items);
    Awaitable<bool> in_credits(std::string player);
    // Delivered on "Removed" and on "No items were found" (nothing to clear).
    Awaitable<Outcome> clear_inventory(std::string player);

    // --- player state, End teleport ------------------------------------------------------------
    // Empty when the player is not online.
    Awaitable<std::optional<PlayerState>> player_state(std::string player);
    // Sends the player to the End's obsidian platform, delivered on "Teleported"; refused when the
    // server has no such End or will not force-load the platform's chunks, waiting while they load.
    // A teleport the server confirmed stays delivered whatever its clean-up meets: a force-load
    // mark whose remove goes unanswered is kept in end_marks_left() and taken off by
    // finish_cleanups() (or by the next teleport, which counts it as its own).
    Awaitable<Outcome> tp_to_end(std::string player, double timeout = 15.0);
    // The End platform chunks (by their z) that an End teleport marked for force loading and could
    // not unmark yet.
    const std::set<int>& end_marks_left() const { return end_marks_left_; }
    // A clean-up command (the removal of an action's entities) that met no server: sent by the
    // next finish_cleanups().
    void defer_cleanup(std::string command) { cleanups_left_.push_back(std::move(command)); }
    // Takes off what earlier actions left on the server (the force-load marks above, the deferred
    // clean-ups); what the server still does not answer stays for the next call. Throws nothing
    // of RCON's.
    Awaitable<void> finish_cleanups();
    // The deferred clean-up commands not sent yet.
    const std::vector<std::string>& cleanups_left() const { return cleanups_left_; }

    // --- server -------------------------------------------------------------------------------
    Awaitable<bool> tick_frozen();
    // "[LIVE] " in `color` and the text in white, to every player.
    Awaitable<void> announce(std::string text, std::string color = "light_purple");
    Awaitable<Performance> performance();

protected:
    // A gateway that stands for a game reached another way (a game link): no RCON client and no
    // "rcon" worker. It overrides the five virtual members; the other commands go through its cmd.
    explicit Minecraft(Clock& clock);

private:
    // True (and the id remembered) when the reply says the server does not know the entity id.
    bool fatal(std::string_view out, std::string_view mob);
    // The End teleport from the force-loads to the teleport; lists each mark before adding it.
    Awaitable<Outcome> tp_to_end_steps(const std::string& player, double timeout, const std::string& end,
                                       std::vector<int>& added);
    // Sends the removes of the marks `zs`; the ones the server does not answer go to end_marks_left_.
    Awaitable<void> remove_end_marks(std::vector<int> zs);

    std::shared_ptr<RconClient> rcon_;
    Clock& clock_;
    std::optional<Worker> worker_;  // empty without an RCON client
    std::atomic<bool> online_{false};
    std::string server_name_;
    std::function<bool()> start_check_;
    std::string refusal_text_;
    std::string stop_planned_;
    std::string held_off_;
    bool refused_ = false;
    std::optional<std::string> player_;
    std::string air_ = "#minecraft:air";
    std::set<std::string, std::less<>> unknown_entities_;
    std::set<int> end_marks_left_;
    std::vector<std::string> cleanups_left_;
    std::array<std::string, 3> dims_{"minecraft:overworld", "minecraft:the_nether", "minecraft:the_end"};
    std::mt19937_64 rng_;
};

}  // namespace ostrel
