#pragma once

// Reading, upgrading and checking a configuration file, and the readers many subsystems share:
// the gift table and where the RCON connection goes.
//
// The rule behind this module: nothing that comes from TikTok reaches the text of a game command
// except ids that pass an allow-list. Loading therefore always ends with `validate`, and every id
// that later goes into a command comes from a configuration that passed it.

#include <array>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ostrel/util/json.hpp"
#include "ostrel/util/errors.hpp"

namespace ostrel {

// A configuration problem the streamer can read and mend; its text is shown unchanged.
struct ConfigError : UserError {
    using UserError::UserError;
};

// The Survival configuration's file name in ROOT, and the default place of the game server's
// properties (relative to ROOT).
inline constexpr const char* CONFIG_FILE = "config.json";
inline constexpr const char* DEFAULT_SERVER_PROPERTIES = "server/server.properties";

// An allow-list pattern of the form "^[class]{1,max}$", always matched against the whole text:
// "stone\n" does not match.
class IdPattern {
public:
    enum Chars : unsigned { LOWER = 1, UPPER = 2, DIGITS = 4, UNDERSCORE = 8 };

    constexpr IdPattern(std::string_view source, unsigned chars, std::size_t max_len)
        : source_(source), chars_(chars), max_len_(max_len) {}

    constexpr bool matches(std::string_view text) const {
        if (text.empty() || text.size() > max_len_) return false;
        for (char c : text) {
            bool ok = ((chars_ & LOWER) && c >= 'a' && c <= 'z') ||
                      ((chars_ & UPPER) && c >= 'A' && c <= 'Z') ||
                      ((chars_ & DIGITS) && c >= '0' && c <= '9') || ((chars_ & UNDERSCORE) && c == '_');
            if (!ok) return false;
        }
        return true;
    }
    constexpr std::string_view source() const { return source_; }

private:
    std::string_view source_;
    unsigned chars_;
    std::size_t max_len_;
};

// Item ids of give actions.
inline constexpr IdPattern ITEM_RE{"^[a-z0-9_]{1,64}$",
                                   IdPattern::LOWER | IdPattern::DIGITS | IdPattern::UNDERSCORE, 64};
// Enchantment ids.
inline constexpr IdPattern ENCH_RE{"^[a-z_]{1,40}$", IdPattern::LOWER | IdPattern::UNDERSCORE, 40};
// Player names: the streamer's configured name and the names of the server's player list.
inline constexpr IdPattern PLAYER_RE{
    "^[A-Za-z0-9_]{1,16}$", IdPattern::LOWER | IdPattern::UPPER | IdPattern::DIGITS | IdPattern::UNDERSCORE,
    16};

// The equipment slots an item entry's "equip" may name.
const std::set<std::string, std::less<>>& SLOTS();
// The god kit's fixed slots: item id -> hotbar slot 1..9 or "inventory".
const Json& KIT_SLOTS();
// The god pickaxe item entry (item, count, special, enchantments).
const Json& PICKAXE();
// tp_to_end and nuke, the actions every Survival-like configuration gets.
const Json& BUILTIN_ACTIONS();
// Chunk fills and action names of kinds the program no longer has.
inline constexpr std::array<std::string_view, 3> REMOVED_FILLS{"vote", "malevolent_shrine", "unlimited_void"};
inline constexpr std::array<std::string_view, 2> REMOVED_ACTIONS{"malevolent_shrine", "unlimited_void"};
// Revision of the god kit and the nuke defaults (their "_rev"), and of the boss lifetimes.
inline constexpr int ACTIONS_REV = 6;
inline constexpr int BOSSES_REV = 4;

// Reads, completes and checks one configuration file. An empty path means CONFIG_FILE in ROOT.
// The result holds "_path" (the path read, as text). Throws ConfigError for a missing file, bytes
// that are not UTF-8, text that is not JSON and every fault `validate` finds, each naming the file
// read by its name ("config_parkour.json is not valid JSON (line 3, col 5): ..."), and for a file
// that cannot be read (a folder, a FIFO, one over 16 MB, no permission) with the reader's text,
// which names the file (unreadable_text). Writes nothing.
Json load_config(const std::filesystem::path& path = {});

// Keeps the configuration's actions in step with the program, in memory: drops retired actions
// and the gifts naming them, adds the built-in actions it lacks (those of its mode), upgrades old
// god kits, golden apples, boss lifetimes and nukes. Returns what changed: added or upgraded
// names, "-" + name for removed ones. Content of an unexpected kind is left for `validate`.
std::vector<std::string> add_builtin_actions(Json& cfg);

// Throws ConfigError at the first value that could bring something unchecked into a game
// command; returns normally when the configuration passes. Reads only. Its messages name the file
// of the configuration's "_path" (config.json without one).
void validate(const Json& cfg);

// The quoted form of a value in configuration messages: 'text' (or "it's"), 5, 2.5, True, None,
// ['a', 'b'], {'a': 1}.
std::string quoted(const Json& value);

// A gift key as stored in lookups: trimmed of surrounding white space and lower-cased.
std::string normalize_gift_key(std::string_view key);

// The gift keys whose assignment is switched off ("_disabled" of the gifts section), normalised.
std::set<std::string> disabled_gifts(const Json& cfg);

// Gift key -> the action names it triggers, in the order of the file. Putting a key again
// replaces its actions and keeps its place.
class GiftTable {
public:
    using Entry = std::pair<std::string, std::vector<std::string>>;

    const std::vector<std::string>* find(std::string_view key) const;
    bool contains(std::string_view key) const { return find(key) != nullptr; }
    void put(std::string key, std::vector<std::string> actions);

    const std::vector<Entry>& entries() const { return entries_; }
    std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
    std::vector<Entry>::const_iterator end() const { return entries_.end(); }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    bool operator==(const GiftTable& other) const { return entries_ == other.entries_; }

private:
    std::vector<Entry> entries_;
    std::unordered_map<std::string, std::size_t> index_;
};

// The lookup table of the gifts section, switched-off gifts left out unless `include_disabled`.
// A configuration without a gifts section gives an empty table. Action names are not checked
// here (validate did that); a list element that is not a text can name no action and is left out.
// Throws ConfigError for a gift value that is a number, a boolean or null.
GiftTable gift_table(const Json& cfg, bool include_disabled = false);

// A tolerant reader of a server.properties file: "key=value" lines, both sides trimmed, "#"
// comments and lines without "=" passed over, the last of a repeated key wins; bytes that are not
// UTF-8 become U+FFFD. A missing or unreadable file throws std::filesystem::filesystem_error (one
// that is no regular file or is over 1 MB: FileRefused, util/read.hpp).
std::map<std::string, std::string> read_server_properties(const std::filesystem::path& path);

// Whether server.properties values switch RCON on with a password: the game server then serves the
// connection the engine talks through.
bool rcon_enabled(const std::map<std::string, std::string>& props);

// Python's int() of a port text (blanks around it, a sign and "_" between digits allowed).
// Throws std::invalid_argument "invalid literal for int() with base 10: '...'" for anything else.
int port_from_text(const std::string& text);

struct RconSettings {
    std::string host;
    int port = 0;
    std::string password;
    bool operator==(const RconSettings&) const = default;
};

// Where the program's RCON connection goes: the minecraft section's rcon_host, rcon_port and
// rcon_password, the password (and port) taken from the game server's server.properties when the
// configuration has none. Throws ConfigError for a missing properties file, RCON not enabled in
// it, or an empty password in it; a port that is not a whole number throws std::invalid_argument.
RconSettings rcon_settings(const Json& cfg);
// The minecraft section's own rcon_host, rcon_port and rcon_password (empty when it stores none),
// without a look at any file. Throws as rcon_settings does for the section and the port.
RconSettings configured_rcon(const Json& cfg);
// The file a configuration's messages name: the one it was read from, "config.json" for one built
// in memory.
std::string config_file_name(const Json& cfg);

// The server the streamer names in the configuration, played on as named and never started,
// stopped, waited for or changed: the section stores an rcon_password and no file or folder lies
// where server_properties points nor in server_dir as its server.properties (the program keeps no
// server of its own). Its host, port and password; none for any other configuration (one that
// rcon_settings refuses included). The one reading of it: every front and every connection ask it.
std::optional<RconSettings> named_server(const Json& cfg);

// The server.properties rcon_settings takes the password from: none when the configuration stores
// a password itself or names no usable file (rcon_settings then says what is wrong).
std::optional<std::filesystem::path> rcon_properties_file(const Json& cfg);

}  // namespace ostrel
