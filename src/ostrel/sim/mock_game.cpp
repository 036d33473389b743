/*
 * Interprets vanilla-style console commands against a MockWorldState and puts a version gate in
 * front of plugin commands. A command is cut into tokens once; an Interpreter then looks up the
 * first word in its table and calls a member function, which reads its arguments by token index,
 * changes the world and returns the reply. Failures travel as CommandFailed exceptions that
 * already hold the reply text. "execute" builds a list of contexts and re-enters the same dispatch
 * for its "run" part. install_game_handlers registers the vanilla words and the plugin words with
 * the server; plugin families add theirs through on_plugin_command.
 */
#include "ostrel/sim/mock_game.hpp"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "ostrel/config/config.hpp"
#include "ostrel/config/items.hpp"
#include "ostrel/config/mobs.hpp"
#include "ostrel/util/pyvalue.hpp"

namespace ostrel::mock_game {

namespace {

// UTF-8 bytes of the section sign, which starts a colour code in Minecraft text: followed by "c"
// it turns the text red.
constexpr std::string_view SECTION = "\xC2\xA7";
// Counted from the player's chunk along each axis, so a player keeps a square of 21 by 21 chunks
// loaded.
constexpr int VIEW_DISTANCE_CHUNKS = 10;
// The largest volume one fill accepts, which is a cube of 32 by 32 by 32 blocks.
constexpr long FILL_LIMIT = 32768;

// --- plugin catalogue --------------------------------------------------------------------------

struct PluginWord {
    // One command word of the plugin, with the version that brought it. A subcommand needs its own
    // version only if it came later than the word; 0 means it is as old as the word. An empty list
    // makes the usage line show no subcommands.
    std::string_view word;
    int since;                                           // Felnor 1.<since>
    std::vector<std::pair<std::string_view, int>> subs;  // subcommand -> version (0: the word's)
};

const std::vector<PluginWord>& plugin_words() {
    // Built once and never changed afterwards. find_word and the handlers in install_game_handlers
    // keep pointers into this vector, so adding entries at run time could leave them dangling.
    static const std::vector<PluginWord> WORDS{
        {"ttkit", 5, {}},
        {"ttworld",
         1,
         {{"status", 0},
          {"generate", 0},
          {"genstatus", 0},
          {"unload", 0},
          {"genpause", 0},
          {"genresume", 0},
          {"load", 0},
          {"switch", 0},
          {"result", 0},
          {"keys", 0},
          {"credits", 0}}},
        {"ttperf", 2, {}},
        {"ttnuke",
         2,
         {{"preload", 0},
          {"prepare", 0},
          {"queue", 0},
          {"start", 0},
          {"boom", 0},
          {"detonate", 0},
          {"finish", 0},
          {"status", 0},
          {"idle", 0},
          {"tracked", 0},
          {"removals", 4}}},
        {"ttboss", 7, {{"expire", 0}, {"expired", 0}}},
        {"ttbright", 8, {}},
        {"ttgodpick", 9, {{"area", 0}}},
        {"ttmobs", 9, {{"lifetime", 0}}},
        {"ttlucky", 11, {{"spawn", 0}, {"reload", 0}, {"events", 0}, {"test", 0}}},
        {"ttblocks",
         11,
         {{"enable", 0},
          {"materials", 0},
          {"chunk", 0},
          {"delete", 0},
          {"job", 0},
          {"announce", 0},
          {"rmaterials", 13},
          {"replace", 13},
          {"rjob", 13},
          {"rcancel", 13},
          {"blackhole", 17},
          {"bhstatus", 17},
          {"bhlock", 17},
          {"bhrelease", 17}}},
        {"ttwarden", 11, {{"mode", 0}, {"bringback", 0}}},
    };
    return WORDS;
}

const PluginWord* find_word(std::string_view word) {
    for (const auto& w : plugin_words())
        if (w.word == word) return &w;
    return nullptr;
}

// Builds the refusal from the catalogue, so a new subcommand shows up in the text by itself:
// ttboss gives "ERR usage: ttboss <expire|expired>". gate cuts off the first four characters, so
// the text has to go on starting with "ERR ".
std::string usage(const PluginWord& w) {
    if (w.word == "ttkit") return "ERR usage: ttkit <player> <item:count:place[:enchantment=level,...]>...";
    std::string out = "ERR usage: " + std::string(w.word);
    if (!w.subs.empty()) {
        out += " <";
        for (std::size_t i = 0; i < w.subs.size(); ++i) {
            if (i) out += '|';
            out += w.subs[i].first;
        }
        out += ">";
    }
    return out;
}

// --- small text helpers ------------------------------------------------------------------------

std::string red(std::string_view message) { return std::string(SECTION) + "c" + std::string(message); }

std::string fmt_f(const char* format, double v) { return py::format(format, {v}); }

// Accepts a number only if it uses up the whole text. "12x", an empty text, a leading plus sign
// and a value too large for long long all give nullopt, which callers turn into their own error.
std::optional<long long> parse_int(std::string_view s) {
    long long v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

std::optional<double> parse_num(std::string_view s) {
    if (s.empty()) return std::nullopt;
    double v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // from_chars also reads "inf" and "nan"; the finite check keeps them out of positions and
    // ranges.
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// Strips the vanilla namespace only. An id from another namespace keeps its prefix, so it can't be
// mistaken for a vanilla one.
std::string bare_id(std::string_view id) {
    if (id.starts_with("minecraft:")) id.remove_prefix(10);
    return std::string(id);
}

// Counterpart of bare_id: "stone" becomes "minecraft:stone", while an id that already has a colon
// passes unchanged. World state holds namespaced ids, so arguments go through here before they are
// compared.
std::string ns_id(std::string_view id) {
    return id.find(':') == std::string_view::npos ? "minecraft:" + std::string(id) : std::string(id);
}

bool is_air(std::string_view block) {
    const std::string b = bare_id(block);
    return b == "air" || b == "cave_air" || b == "void_air";
}

// Block coordinate to chunk coordinate, rounded down: 15 gives 0, 16 gives 1, -1 gives -(16 / 16)
// = -1 and -17 gives -2. Plain division would put -1 into chunk 0.
int floor_div16(int v) { return v >= 0 ? v / 16 : -((-v + 15) / 16); }

// Splits a command at blanks outside brackets, braces and quotes; keeps each piece's offset.
struct Tok {
    // A view into the command text, not a copy, so the command must outlive its tokens. The offset
    // lets an error point at the exact place in the command.
    std::string_view text;
    std::size_t at = 0;
};

// Keeps selectors, item components and NBT in one piece even when they hold blanks: in summon pig
// ~ ~ ~ {Tags:["a b"]} the last token is the whole braced part, which makes six tokens.
std::vector<Tok> tokenize(std::string_view s) {
    std::vector<Tok> out;
    std::size_t i = 0;
    while (i < s.size()) {
        if (s[i] == ' ') {
            ++i;
            continue;
        }
        const std::size_t start = i;
        int depth = 0;
        bool quoted = false;
        while (i < s.size()) {
            const char c = s[i];
            if (quoted) {
                if (c == '\\') {
                    // Skips the escaped character as well, so an escaped quote doesn't end the
                    // string. With a backslash at the very end this steps past the text, which the
                    // clamp after the loop corrects.
                    i += 2;
                    continue;
                }
                if (c == '"') quoted = false;
            } else if (c == '"') {
                quoted = true;
            } else if (c == '[' || c == '{') {
                ++depth;
            } else if (c == ']' || c == '}') {
                // A stray closing bracket takes the depth below zero. The blank test accepts zero
                // or less, so such a token still ends at the next blank.
                --depth;
            } else if (c == ' ' && depth <= 0) {
                break;
            }
            ++i;
        }
        i = std::min(i, s.size());
        out.push_back({s.substr(start, i - start), start});
    }
    return out;
}

// Splits at commas outside brackets, braces and quotes.
std::vector<std::string_view> split_top(std::string_view s) {
    // Used for selector options, components and NBT fields, where a comma may also stand inside a
    // nested value: "tag=a,scores={x=1,y=2}" gives two pieces.
    std::vector<std::string_view> out;
    int depth = 0;
    bool quoted = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (quoted) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                quoted = false;
        } else if (c == '"') {
            quoted = true;
        } else if (c == '[' || c == '{') {
            ++depth;
        } else if (c == ']' || c == '}') {
            --depth;
        } else if (c == ',' && depth == 0) {
            out.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    }
    // An empty remainder is dropped, so an empty text gives no pieces and a trailing comma adds
    // none. An empty piece between two commas is kept.
    if (start < s.size()) out.push_back(s.substr(start));
    return out;
}

// Both ends are inclusive, and a missing end leaves that side open.
struct RangeD {
    std::optional<double> lo, hi;
    bool contains(double v) const { return (!lo || v >= *lo) && (!hi || v <= *hi); }
};

// Reads "5" as exactly 5, "1..5" as both ends, "3.." as at least 3 and "..5" as at most 5. A lone
// ".." or an end that is no number gives nullopt.
std::optional<RangeD> parse_range(std::string_view s) {
    RangeD r;
    const std::size_t dots = s.find("..");
    if (dots == std::string_view::npos) {
        const auto v = parse_num(s);
        if (!v) return std::nullopt;
        r.lo = r.hi = v;
        return r;
    }
    const std::string_view a = s.substr(0, dots), b = s.substr(dots + 2);
    if (a.empty() && b.empty()) return std::nullopt;
    if (!a.empty() && !(r.lo = parse_num(a))) return std::nullopt;
    if (!b.empty() && !(r.hi = parse_num(b))) return std::nullopt;
    return r;
}

// --- the command interpreter -------------------------------------------------------------------

// A failed command: the whole reply text.
struct CommandFailed {
    std::string reply;
};

// Where and as whom a command runs.
struct Ctx {
    MockVec3 pos;
    std::string dim = "minecraft:overworld";
    long entity = 0;     // the executing entity, or
    std::string player;  // the executing player; both empty for the console
};

// Exactly one of the two pointers is set, and the accessors rely on it: without a player they
// dereference entity. Both point into the world's own containers, so a command that removes
// entities has to take what it needs from its targets first.
struct Target {
    MockPlayer* player = nullptr;
    MockEntity* entity = nullptr;
    std::string name() const { return player ? player->name : display_name(entity->type); }
    const MockVec3& pos() const { return player ? player->pos : entity->pos; }
    const std::string& dim() const { return player ? player->dimension : entity->dimension; }
};

// Made for a single command: run_top starts the dispatch and each command method receives the
// index of its first argument. Methods read arguments through tok and has, check for leftovers
// with end_at, and report failure by throwing.
class Interpreter {
public:
    Interpreter(MockWorldState& w, std::string_view command)
        : w_(w), cmd_(command), toks_(tokenize(command)) {}

    std::string run_top() {
        try {
            Ctx console;
            // The console stands in the middle of block column 0, 0 at surface height in the
            // overworld, so "~ ~ ~" from the console means 0.5, surface_y, 0.5.
            console.pos = {0.5, static_cast<double>(w_.surface_y), 0.5};
            return run(0, console);
        } catch (const CommandFailed& f) {
            return f.reply;
        }
    }

private:
    using Fn = std::string (Interpreter::*)(std::size_t, const Ctx&);

    // The only list of vanilla words. words() reads it for the registration with the server, so a
    // command added here is dispatched and registered together.
    static const std::map<std::string_view, Fn>& table() {
        static const std::map<std::string_view, Fn> T{
            {"summon", &Interpreter::summon},     {"give", &Interpreter::give},
            {"item", &Interpreter::item},         {"clear", &Interpreter::clear},
            {"tag", &Interpreter::tag},           {"ride", &Interpreter::ride},
            {"tp", &Interpreter::tp},             {"teleport", &Interpreter::tp},
            {"kill", &Interpreter::kill},         {"scoreboard", &Interpreter::scoreboard},
            {"data", &Interpreter::data},         {"forceload", &Interpreter::forceload},
            {"fill", &Interpreter::fill},         {"setblock", &Interpreter::setblock},
            {"tellraw", &Interpreter::tellraw},   {"tick", &Interpreter::tick},
            {"mspt", &Interpreter::mspt},         {"tps", &Interpreter::tps},
            {"execute", &Interpreter::execute},   {"gamerule", &Interpreter::gamerule},
            {"gamemode", &Interpreter::gamemode}, {"playsound", &Interpreter::playsound},
            {"particle", &Interpreter::particle}, {"spectate", &Interpreter::spectate},
        };
        return T;
    }

public:
    static std::vector<std::string_view> words() {
        std::vector<std::string_view> out;
        for (const auto& [w, fn] : table()) out.push_back(w);
        return out;
    }

private:
    // --- errors ---
    [[noreturn]] void syntax(std::string_view message, std::size_t tok) const {
        const std::size_t cursor = tok < toks_.size() ? toks_[tok].at : cmd_.size();
        throw CommandFailed{MockPaperServer::command_error_reply(message, cmd_, cursor)};
    }
    [[noreturn]] void incorrect(std::size_t tok) const { syntax("Incorrect argument for command", tok); }
    [[noreturn]] void unknown(std::size_t tok) const {
        syntax("Unknown or incomplete command, see below for error", tok);
    }
    // For commands that were well formed but could not be carried out: a red message without the
    // cursor part that syntax adds.
    [[noreturn]] static void plain(std::string_view message) { throw CommandFailed{red(message)}; }

    // Reading a missing argument is itself the error, so callers need no check for required
    // arguments. Optional ones are asked for with has first.
    std::string_view tok(std::size_t i) const {
        if (i >= toks_.size()) unknown(i);
        return toks_[i].text;
    }
    bool has(std::size_t i) const { return i < toks_.size(); }
    // Refuses leftover arguments. Where a command changes the world, it belongs before the change,
    // so a refused command leaves no trace.
    void end_at(std::size_t i) const {
        if (has(i)) syntax("Incorrect argument for command", i);
    }

    // Works on an index into the shared token list instead of a cut-out text. That is how execute
    // can run a nested command while error positions still refer to the whole line.
    std::string run(std::size_t i, const Ctx& ctx) {
        const auto& t = table();
        const auto it = t.find(tok(i));
        if (it == t.end()) unknown(i);
        return (this->*(it->second))(i + 1, ctx);
    }

    // --- world lookups ---
    std::string block_at(const std::string& dim, int x, int y, int z) const {
        // A stored block wins over the terrain. Without one, the column is stone below surface_y
        // and air from there up, and plain air in the End.
        const auto it = w_.blocks.find(MockBlockPos{dim, x, y, z});
        if (it != w_.blocks.end()) return it->second;
        if (dim.ends_with("the_end")) return "minecraft:air";
        return y < w_.surface_y ? "minecraft:stone" : "minecraft:air";
    }

    // The height above the highest motion-blocking block (leaves ignored) of a column.
    int surface_at(const std::string& dim, int x, int z) const {
        // A height set by the test for this column overrides everything computed below.
        if (const auto set = w_.column_heights.find(MockColumn{dim, x, z}); set != w_.column_heights.end())
            return set->second;
        int top = dim.ends_with("the_end") ? -1000 : w_.surface_y;
        // Stored blocks can only raise the height: with surface_y 64, a stone stored at y 70 gives
        // 71, the first free position above it. The scan passes over the whole block map, so each
        // call costs time in proportion to its size.
        for (const auto& [p, b] : w_.blocks) {
            if (p.dimension != dim || p.x != x || p.z != z || is_air(b) || b.ends_with("_leaves")) continue;
            top = std::max(top, p.y + 1);
        }
        return top;
    }

    bool chunk_loaded(const std::string& dim, int cx, int cz) const {
        // Force-loaded chunks count only while load_forced_chunks is on, which lets a test mark a
        // chunk without having it load.
        if (w_.load_forced_chunks && w_.forced_chunks.count(MockChunk{dim, cx, cz})) return true;
        for (const auto& p : w_.players) {
            if (p.dimension != dim) continue;
            const int px = floor_div16(static_cast<int>(std::floor(p.pos.x)));
            const int pz = floor_div16(static_cast<int>(std::floor(p.pos.z)));
            // Distance is measured per axis, so the loaded area is a square: with the player in
            // chunk 0, chunks -10 to 10 qualify.
            if (std::abs(px - cx) <= VIEW_DISTANCE_CHUNKS && std::abs(pz - cz) <= VIEW_DISTANCE_CHUNKS)
                return true;
        }
        return false;
    }

    MockPlayer* player_named(std::string_view name) {
        if (MockPlayer* p = w_.find_player(name)) return p;
        for (auto& p : w_.players) {  // the game looks names up in any letter case
            if (p.name.size() != name.size()) continue;
            bool same = true;
            for (std::size_t k = 0; k < name.size() && same; ++k)
                same = std::tolower(static_cast<unsigned char>(p.name[k])) ==
                       std::tolower(static_cast<unsigned char>(name[k]));
            if (same) return &p;
        }
        return nullptr;
    }

    // --- coordinates ---
    double coord(std::size_t i, double base, bool center) const {
        const std::string_view t = tok(i);
        if (t.starts_with('^'))
            syntax("Cannot mix world & local coordinates (everything must either use ^ or not)", i);
        if (t.starts_with('~')) {
            if (t.size() == 1) return base;
            const auto v = parse_num(t.substr(1));
            if (!v) syntax("Expected double", i);
            return base + *v;
        }
        const auto v = parse_num(t);
        if (!v) syntax("Expected double", i);
        return center && t.find('.') == std::string_view::npos ? *v + 0.5 : *v;
    }

    // Height is never centred, because entities stand on the bottom of a block: "5 64 5" becomes
    // 5.5, 64, 5.5.
    MockVec3 vec3(std::size_t i, const Ctx& ctx, bool center = true) const {
        return {coord(i, ctx.pos.x, center), coord(i + 1, ctx.pos.y, false), coord(i + 2, ctx.pos.z, center)};
    }

    // Relative values are floored, so "~" from x 0.5 is block 0 and from -0.5 is block -1. An
    // absolute value has to be a whole number; "1.5" is refused.
    int block_coord(std::size_t i, double base) const {
        const std::string_view t = tok(i);
        if (t.starts_with('~')) return static_cast<int>(std::floor(coord(i, base, false)));
        const auto v = parse_int(t);
        if (!v) syntax("Expected integer", i);
        return static_cast<int>(*v);
    }

    MockBlockPos block_pos(std::size_t i, const Ctx& ctx) const {
        return {ctx.dim, block_coord(i, ctx.pos.x), block_coord(i + 1, ctx.pos.y),
                block_coord(i + 2, ctx.pos.z)};
    }

    // --- selectors ---
    std::vector<Target> select(std::size_t i, const Ctx& ctx) {
        const std::string_view t = tok(i);
        std::vector<Target> out;
        if (!t.starts_with('@')) {
            // A malformed name is a syntax error, but a well-formed name of nobody online gives an
            // empty list.
            if (!PLAYER_RE.matches(t)) syntax("Invalid name or UUID", i);
            if (MockPlayer* p = player_named(t)) out.push_back({p, nullptr});
            return out;
        }
        const char kind = t.size() >= 2 ? t[1] : '?';
        std::string_view args;
        if (t.size() > 2) {
            if (t[2] != '[' || t.back() != ']') syntax("Expected end of options", i);
            // Cuts off "@e[" and the closing bracket: "@e[tag=x]" has 9 characters, so 5 are taken
            // from position 3, which leaves "tag=x".
            args = t.substr(3, t.size() - 4);
        }
        // @s is whoever the context runs as. The console has neither player nor entity, so it gets
        // an empty list.
        if (kind == 's') {
            if (!ctx.player.empty()) {
                if (MockPlayer* p = w_.find_player(ctx.player)) out.push_back({p, nullptr});
            } else if (ctx.entity) {
                if (MockEntity* e = w_.find_entity(ctx.entity)) out.push_back({nullptr, e});
            }
        } else if (kind == 'a' || kind == 'p' || kind == 'r') {
            for (auto& p : w_.players) out.push_back({&p, nullptr});
        } else if (kind == 'e') {
            // Players come before entities here, so a limit on @e without a type filter picks
            // players first.
            for (auto& p : w_.players) out.push_back({&p, nullptr});
            for (auto& e : w_.entities) out.push_back({nullptr, &e});
        } else {
            syntax("Unknown selector type '" + std::string(t.substr(0, 2)) + "'", i);
        }

        // @p and @r start with a limit of 1 and thus take the first match in world order; a limit
        // option replaces it.
        std::optional<long long> limit =
            kind == 'p' || kind == 'r' ? std::optional<long long>(1) : std::nullopt;
        // x, y and z move the origin that distance measures from, wherever they stand.
        Ctx origin = ctx;
        // A pass of its own, because "distance" may be written before "x": the origin must be
        // complete before any filter measures from it.
        for (const std::string_view arg : split_top(args)) {
            const std::size_t eq = arg.find('=');
            if (eq == std::string_view::npos) continue;
            const std::string_view key = arg.substr(0, eq);
            if (key != "x" && key != "y" && key != "z") continue;
            const auto v = parse_num(arg.substr(eq + 1));
            if (!v) syntax("Expected double", i);
            (key == "x" ? origin.pos.x : key == "y" ? origin.pos.y : origin.pos.z) = *v;
        }
        for (const std::string_view arg : split_top(args)) {
            const std::size_t eq = arg.find('=');
            if (eq == std::string_view::npos)
                syntax("Expected value for option '" + std::string(arg) + "'", i);
            const std::string_view key = arg.substr(0, eq);
            std::string_view value = arg.substr(eq + 1);
            const bool negate = value.starts_with('!');
            if (negate) value.remove_prefix(1);
            auto keep = [&](auto pred) {
                // Keeps the targets whose test result differs from negate. For "tag=x" those with
                // the tag stay; for "tag=!x" the test is the same and those without it stay.
                std::erase_if(out, [&](const Target& x) { return pred(x) == negate; });
            };
            if (key == "tag") {
                // "tag=" means no tags at all, "tag=!" any tag; players carry none here.
                keep([&](const Target& x) {
                    if (!x.entity) return value.empty();
                    return value.empty() ? x.entity->tags.empty()
                                         : x.entity->tags.count(std::string(value)) > 0;
                });
            } else if (key == "type") {
                const std::string want = ns_id(value);
                keep([&](const Target& x) {
                    return x.player ? want == "minecraft:player" : x.entity->type == want;
                });
            } else if (key == "name") {
                // Only players have a name here, so "name=Bob" drops the entities and "name=!Bob"
                // keeps them.
                keep([&](const Target& x) { return x.player && x.player->name == value; });
            } else if (key == "limit") {
                const auto n = parse_int(value);
                if (!n || *n < 1) syntax("Invalid integer '" + std::string(value) + "'", i);
                limit = n;
            } else if (key == "x" || key == "y" || key == "z") {
                // taken above
            } else if (key == "distance") {
                const auto r = parse_range(value);
                if (!r) syntax("Invalid or unknown range", i);
                keep([&](const Target& x) {
                    // Targets in another dimension never lie within a distance, even at the same
                    // coordinates.
                    if (x.dim() != origin.dim) return false;
                    const MockVec3& p = x.pos();
                    return r->contains(
                        std::hypot(p.x - origin.pos.x, p.y - origin.pos.y, p.z - origin.pos.z));
                });
            } else if (key == "scores") {
                if (!value.starts_with('{') || !value.ends_with('}')) syntax("Expected '{'", i);
                for (const std::string_view s : split_top(value.substr(1, value.size() - 2))) {
                    const std::size_t e2 = s.find('=');
                    const auto r =
                        e2 == std::string_view::npos ? std::nullopt : parse_range(s.substr(e2 + 1));
                    if (!r) syntax("Invalid or unknown range", i);
                    const std::string obj(s.substr(0, e2));
                    // Only entities carry scores in this model, so players drop out. So does an
                    // entity without a value for the objective: a missing score is not treated as
                    // 0.
                    std::erase_if(out, [&](const Target& x) {
                        if (!x.entity) return true;
                        const auto it = x.entity->scores.find(obj);
                        return it == x.entity->scores.end() || !r->contains(static_cast<double>(it->second));
                    });
                }
            } else if (key == "sort") {
                // Order is the world's; nearest/furthest are not modelled.
            } else {
                syntax("Unknown option '" + std::string(key) + "'", i);
            }
        }
        // Applied after all filters, wherever the option stood, so "limit=1,tag=x" means the first
        // one with the tag.
        if (limit && out.size() > static_cast<std::size_t>(*limit))
            out.resize(static_cast<std::size_t>(*limit));
        return out;
    }

    // Same as select, but an empty result fails the command, worded by whether a selector or a
    // name was given.
    std::vector<Target> need_targets(std::size_t i, const Ctx& ctx) {
        auto out = select(i, ctx);
        if (out.empty()) plain(tok(i).starts_with('@') ? "No entity was found" : "No player was found");
        return out;
    }

    // Entities in the selection are dropped silently; the command fails only if no player remains.
    std::vector<MockPlayer*> need_players(std::size_t i, const Ctx& ctx) {
        std::vector<MockPlayer*> out;
        for (const auto& t : select(i, ctx))
            if (t.player) out.push_back(t.player);
        if (out.empty()) plain("No player was found");
        return out;
    }

    // Refuses an ambiguous selection instead of taking the first match, so a selector that fits
    // several needs limit=1.
    Target need_one(std::size_t i, const Ctx& ctx) {
        auto out = need_targets(i, ctx);
        if (out.size() > 1)
            plain("Only one entity is allowed, but the provided selector allows more than one");
        return out.front();
    }

    // --- items ---
    struct ItemSpec {
        std::string id;  // namespaced
        std::vector<std::pair<std::string, int>> enchantments;
    };

    // Reads an item id with optional components. From "diamond_sword[enchantments={sharpness:5}]"
    // it takes the id "minecraft:diamond_sword" and one enchantment of level 5. Items the test
    // lists in unknown_items are refused, and so are ids from another namespace.
    ItemSpec item_spec(std::size_t i) const {
        std::string_view t = tok(i);
        std::string_view comps;
        if (const std::size_t b = t.find('['); b != std::string_view::npos) {
            if (!t.ends_with(']')) syntax("Expected ']'", i);
            comps = t.substr(b + 1, t.size() - b - 2);
            t = t.substr(0, b);
        }
        const std::string bare = bare_id(t);
        if (!ITEM_RE.matches(bare) || w_.unknown_items.count(bare) ||
            (t.find(':') != std::string_view::npos && !t.starts_with("minecraft:")))
            syntax("Unknown item '" + ns_id(t) + "'", i);
        ItemSpec spec{ns_id(t), {}};
        for (const std::string_view comp : split_top(comps)) {
            const std::size_t eq = comp.find('=');
            if (eq == std::string_view::npos) syntax("Expected '='", i);
            // Other components need a '=' to pass, but their content is neither checked nor kept.
            if (bare_id(comp.substr(0, eq)) != "enchantments") continue;
            std::string_view v = comp.substr(eq + 1);
            if (!v.starts_with('{') || !v.ends_with('}'))
                syntax("Malformed 'minecraft:enchantments' component", i);
            for (const std::string_view pair : split_top(v.substr(1, v.size() - 2))) {
                // Searches from the right because the id may have a colon of its own:
                // "minecraft:sharpness:5" splits into "minecraft:sharpness" and 5.
                const std::size_t c = pair.rfind(':');
                const auto level = c == std::string_view::npos ? std::nullopt : parse_int(pair.substr(c + 1));
                if (!level || *level < 1 || *level > 255 ||
                    !items::is_known_enchantment(bare_id(pair.substr(0, c))))
                    syntax("Malformed 'minecraft:enchantments' component", i);
                spec.enchantments.emplace_back(bare_id(pair.substr(0, c)), static_cast<int>(*level));
            }
        }
        return spec;
    }

    // A missing count means 1. Larger numbers are capped at the int maximum before the cast, so
    // they can't wrap to a small or negative count; check_count then refuses them.
    int count_arg(std::size_t i) const {
        if (!has(i)) return 1;
        const auto n = parse_int(tok(i));
        if (!n) syntax("Invalid integer '" + std::string(tok(i)) + "'", i);
        if (*n < 1) syntax("Integer must not be less than 1, found " + std::to_string(*n), i);
        return static_cast<int>(std::min<long long>(*n, std::numeric_limits<int>::max()));
    }

    // The game's limits on what one command hands over: 100 stacks in a give, one stack into a slot.
    static void check_count(const ItemSpec& spec, int n, bool one_slot) {
        const int stack = items::max_stack(bare_id(spec.id));
        const std::string name = "[" + display_name(spec.id) + "]";
        if (one_slot && n > stack) plain(name + " can only stack up to " + std::to_string(stack));
        if (n > stack * items::STACKS_PER_GIVE)
            plain("Can't give more than " + std::to_string(stack * items::STACKS_PER_GIVE) + " of " + name);
    }

    static bool valid_slot(std::string_view s) {
        static const std::set<std::string, std::less<>> FIXED{
            "armor.head", "armor.chest", "armor.legs", "armor.feet", "weapon.offhand", "weapon.mainhand"};
        if (FIXED.count(s)) return true;
        // Numbered slots count from 0: "hotbar.8" and "inventory.26" are the last valid ones. Once
        // a prefix fits, its number alone decides.
        for (const auto& [prefix, n] : {std::pair<std::string_view, int>{"hotbar.", 9}, {"inventory.", 27}}) {
            if (!s.starts_with(prefix)) continue;
            const auto k = parse_int(s.substr(prefix.size()));
            return k && *k >= 0 && *k < n;
        }
        return false;
    }

    // --- commands ---
    std::string summon(std::size_t i, const Ctx& ctx) {
        const std::string id = ns_id(tok(i));
        const std::string bare = bare_id(id);
        static const std::set<std::string, std::less<>> EXTRA{
            "item",           "armor_stand", "lightning_bolt", "tnt",           "falling_block",
            "experience_orb", "marker",      "arrow",          "block_display", "item_display"};
        if (!id.starts_with("minecraft:") || (!mobs::is_known_mob(bare) && !EXTRA.count(bare)))
            plain("Can't find element '" + id + "' of type 'minecraft:entity_type'");
        const MockVec3 pos = has(i + 1) ? vec3(i + 1, ctx) : ctx.pos;
        std::set<std::string> tags;
        std::set<std::string> paths;
        if (has(i + 4)) {
            const std::string_view nbt = tok(i + 4);
            if (!nbt.starts_with('{') || !nbt.ends_with('}')) syntax("Expected '{'", i + 4);
            for (const std::string_view field : split_top(nbt.substr(1, nbt.size() - 2))) {
                const std::size_t c = field.find(':');
                if (c == std::string_view::npos) syntax("Expected ':'", i + 4);
                const std::string key(field.substr(0, c));
                const std::string_view value = field.substr(c + 1);
                if (key == "Tags") {
                    if (!value.starts_with('[') || !value.ends_with(']')) syntax("Expected '['", i + 4);
                    for (std::string_view tag : split_top(value.substr(1, value.size() - 2))) {
                        // Tags may be written with or without quotes; the quotes are removed so
                        // that both forms match the same selector.
                        if (tag.size() >= 2 && tag.front() == '"' && tag.back() == '"')
                            tag = tag.substr(1, tag.size() - 2);
                        tags.emplace(tag);
                    }
                } else if (key != "PersistenceRequired") {
                    paths.insert(key);
                }
            }
            end_at(i + 5);
        }
        MockEntity& e = w_.add_entity(id, pos, std::move(tags), ctx.dim);
        e.nbt_paths = std::move(paths);
        return "Summoned new " + display_name(id);
    }

    // Arguments are fully checked before the first inventory is touched, so a bad item or count
    // gives nothing to anyone. Each player gets one entry with the whole count and no slot, not
    // one entry per stack.
    std::string give(std::size_t i, const Ctx& ctx) {
        auto players = need_players(i, ctx);
        const ItemSpec spec = item_spec(i + 1);
        const int n = count_arg(i + 2);
        end_at(i + 3);
        check_count(spec, n, false);
        for (MockPlayer* p : players) p->inventory.push_back(MockItem{spec.id, n, "", spec.enchantments});
        const std::string what = std::to_string(n) + " [" + display_name(spec.id) + "]";
        if (players.size() == 1) return "Gave " + what + " to " + players.front()->name;
        return "Gave " + what + " to " + std::to_string(players.size()) + " players";
    }

    std::string item(std::size_t i, const Ctx& ctx) {
        if (tok(i) != "replace") incorrect(i);
        if (tok(i + 1) != "entity") incorrect(i + 1);
        const Target t = need_one(i + 2, ctx);
        const std::string slot(tok(i + 3));
        if (!valid_slot(slot)) syntax("Unknown slot '" + slot + "'", i + 3);
        if (tok(i + 4) != "with") incorrect(i + 4);
        const ItemSpec spec = item_spec(i + 5);
        const int n = count_arg(i + 6);
        end_at(i + 7);
        check_count(spec, n, true);
        if (!t.player) plain("Target " + t.name() + " cannot hold items in slot " + slot);
        // Empties the slot first, which keeps the rule of one item per slot.
        std::erase_if(t.player->inventory, [&](const MockItem& it) { return it.slot == slot; });
        t.player->inventory.push_back(MockItem{spec.id, n, slot, spec.enchantments});
        return "Replaced a slot on " + t.name() + " with " + std::to_string(n) + " [" +
               display_name(spec.id) + "]";
    }

    // Counts single items, not entries: one entry of 64 and one of 3 make 67. Finding nothing to
    // remove is a failure.
    std::string clear(std::size_t i, const Ctx& ctx) {
        auto players = need_players(i, ctx);
        end_at(i + 1);
        long removed = 0;
        for (MockPlayer* p : players) {
            for (const auto& it : p->inventory) removed += it.count;
            p->inventory.clear();
        }
        const std::string who = players.size() == 1 ? "player " + players.front()->name
                                                    : std::to_string(players.size()) + " players";
        if (removed == 0) plain("No items were found on " + who);
        return "Removed " + std::to_string(removed) + " item(s) from " + who;
    }

    std::string tag(std::size_t i, const Ctx& ctx) {
        auto targets = need_targets(i, ctx);
        const std::string_view op = tok(i + 1);
        if (op == "list") {
            end_at(i + 2);
            std::string out;
            for (const auto& t : targets)
                if (t.entity)
                    for (const auto& tg : t.entity->tags) out += (out.empty() ? "" : ", ") + tg;
            return targets.front().name() + " has " +
                   std::to_string(targets.front().entity ? targets.front().entity->tags.size() : 0) +
                   " tags: " + out;
        }
        if (op != "add" && op != "remove") incorrect(i + 1);
        const std::string name(tok(i + 2));
        end_at(i + 3);
        int changed = 0;
        for (const auto& t : targets) {
            if (!t.entity) continue;
            // insert and erase tell whether the entity really changed, so a tag that was already
            // there doesn't count. If nobody changed, the command fails, which a caller can use to
            // notice a repeat.
            changed += op == "add" ? t.entity->tags.insert(name).second : t.entity->tags.erase(name) > 0;
        }
        if (changed == 0)
            plain(op == "add" ? "Nothing changed. The entities already have that tag or have too many tags"
                              : "Nothing changed. The entities don't have that tag");
        const std::string verb =
            op == "add" ? "Added tag '" + name + "' to " : "Removed tag '" + name + "' from ";
        return verb + (targets.size() == 1 ? targets.front().name() : std::to_string(changed) + " entities");
    }

    std::string ride(std::size_t i, const Ctx& ctx) {
        const Target t = need_one(i, ctx);
        if (tok(i + 1) == "mount") {
            const Target v = need_one(i + 2, ctx);
            end_at(i + 3);
            if (!t.entity || !v.entity) plain("Players cannot be ridden or ride here");
            if (t.entity == v.entity) plain("Can't mount entity on itself");
            // The link is kept as the vehicle's id on the passenger, with 0 for none. A mount
            // while already riding simply overwrites it, so an entity has one vehicle at most.
            t.entity->vehicle = v.entity->id;
            return t.name() + " started riding " + v.name();
        }
        if (tok(i + 1) != "dismount") incorrect(i + 1);
        end_at(i + 2);
        if (!t.entity || t.entity->vehicle == 0) plain(t.name() + " is not riding any vehicle");
        // The lookup may find nothing if the vehicle is gone; the reply then says "an entity".
        const MockEntity* v = w_.find_entity(t.entity->vehicle);
        t.entity->vehicle = 0;
        return t.name() + " stopped riding " + (v ? display_name(v->type) : "an entity");
    }

    // Tells its forms apart by argument count: three are coordinates for the executor, two are a
    // target and a destination entity, four are a target and coordinates, and six add yaw and
    // pitch.
    std::string tp(std::size_t i, const Ctx& ctx) {
        std::vector<Target> targets;
        std::size_t p = i;
        if (has(i + 2) && !has(i + 3)) {  // tp <x y z>: the executor moves
            targets = select_self(ctx);
            if (targets.empty()) plain("No entity was found");
        } else {
            targets = need_targets(i, ctx);
            p = i + 1;
        }
        MockVec3 dest;
        std::string dim = ctx.dim;
        if (has(p) && !has(p + 1)) {  // to an entity
            const Target to = need_one(p, ctx);
            // The destination is copied before anyone moves, so it stays fixed even when the
            // destination entity is among those teleported.
            dest = to.pos();
            dim = to.dim();
        } else {
            dest = vec3(p, ctx);
            if (has(p + 3)) {  // yaw and pitch
                // Yaw and pitch are parsed only so that bad numbers are refused; the model stores
                // no rotation.
                coord(p + 3, 0, false);
                coord(p + 4, 0, false);
                end_at(p + 5);
            }
        }
        for (const auto& t : targets) {
            if (t.player) {
                t.player->pos = dest;
                t.player->dimension = dim;
            } else {
                t.entity->pos = dest;
                t.entity->dimension = dim;
            }
        }
        const std::string where =
            fmt_f("%f", dest.x) + ", " + fmt_f("%f", dest.y) + ", " + fmt_f("%f", dest.z);
        if (targets.size() == 1) return "Teleported " + targets.front().name() + " to " + where;
        return "Teleported " + std::to_string(targets.size()) + " entities to " + where;
    }

    // The executor as a list of none or one, for commands whose target may be left out. It gives
    // the same result as "@s" without needing a token.
    std::vector<Target> select_self(const Ctx& ctx) {
        std::vector<Target> out;
        if (!ctx.player.empty()) {
            if (MockPlayer* p = w_.find_player(ctx.player)) out.push_back({p, nullptr});
        } else if (ctx.entity) {
            if (MockEntity* e = w_.find_entity(ctx.entity)) out.push_back({nullptr, e});
        }
        return out;
    }

    // Works in two steps. First it notes ids and the name for the reply while the target pointers
    // are still good; then it erases the entities by id. Players are not erased but handed to
    // kill_player.
    std::string kill(std::size_t i, const Ctx& ctx) {
        auto targets = has(i) ? need_targets(i, ctx) : select_self(ctx);
        end_at(i + 1);
        std::set<long> ids;
        std::string single;
        for (const auto& t : targets) {
            if (t.entity) ids.insert(t.entity->id);
            if (t.player) w_.kill_player(*t.player);
            single = t.name();
        }
        if (targets.empty()) plain("No entity was found");
        std::erase_if(w_.entities, [&](const MockEntity& e) { return ids.count(e.id) > 0; });
        // Passengers of a removed entity are set free, so that no entity goes on pointing at an id
        // that is gone.
        for (auto& e : w_.entities)
            if (ids.count(e.vehicle)) e.vehicle = 0;
        if (targets.size() == 1) return "Killed " + single;
        return "Killed " + std::to_string(targets.size()) + " entities";
    }

    std::string scoreboard(std::size_t i, const Ctx& ctx) {
        const std::string_view group = tok(i);
        if (group == "objectives") {
            const std::string_view op = tok(i + 1);
            if (op == "add") {
                const std::string name(tok(i + 2));
                // Reading the token is enough to demand that a criterion is given; which one it is
                // makes no difference here.
                tok(i + 3);  // the criterion
                if (w_.objectives.count(name)) plain("An objective already exists by that name");
                w_.objectives.insert(name);
                return "Created new objective [" + name + "]";
            }
            if (op == "remove") {
                const std::string name(tok(i + 2));
                if (!w_.objectives.erase(name)) plain("Unknown scoreboard objective '" + name + "'");
                // Scores go with their objective, so one created again under the same name starts
                // without old values.
                for (auto& e : w_.entities) e.scores.erase(name);
                return "Removed objective [" + name + "]";
            }
            if (op == "list") {
                std::string out;
                for (const auto& o : w_.objectives) out += (out.empty() ? "" : ", ") + ("[" + o + "]");
                if (w_.objectives.empty()) return "There are no objectives";
                return "There are " + std::to_string(w_.objectives.size()) + " objective(s): " + out;
            }
            incorrect(i + 1);
        }
        if (group != "players") incorrect(i);
        const std::string_view op = tok(i + 1);
        auto holders = [&]() {
            auto t = need_targets(i + 2, ctx);
            return t;
        };
        // Scores can only be used with an objective created before; a mistyped name fails instead
        // of starting a new column.
        auto objective = [&](std::size_t k) {
            std::string name(tok(k));
            if (!w_.objectives.count(name)) plain("Unknown scoreboard objective '" + name + "'");
            return name;
        };
        auto who = [](const std::vector<Target>& t) {
            return t.size() == 1 ? t.front().name() : std::to_string(t.size()) + " entities";
        };
        if (op == "set" || op == "add" || op == "remove") {
            auto targets = holders();
            const std::string obj = objective(i + 3);
            const auto v = parse_int(tok(i + 4));
            if (!v) syntax("Invalid integer '" + std::string(tok(i + 4)) + "'", i + 4);
            end_at(i + 5);
            long last = 0;
            for (const auto& t : targets) {
                if (!t.entity) continue;
                // Creates the score at 0 if there is none, so an "add" of 5 to a fresh entity
                // gives 5.
                long& s = t.entity->scores[obj];
                s = op == "set"   ? static_cast<long>(*v)
                    : op == "add" ? s + static_cast<long>(*v)
                                  : s - static_cast<long>(*v);
                last = s;
            }
            if (op == "set") return "Set [" + obj + "] for " + who(targets) + " to " + std::to_string(*v);
            // The resulting value is shown for a single target only, as several targets may end on
            // different values.
            return (op == "add" ? "Added " : "Removed ") + std::to_string(*v) + " to [" + obj + "] for " +
                   who(targets) + (targets.size() == 1 ? " (now " + std::to_string(last) + ")" : "");
        }
        if (op == "reset") {
            auto targets = holders();
            std::optional<std::string> obj;
            if (has(i + 3)) obj = objective(i + 3);
            end_at(i + 4);
            for (const auto& t : targets) {
                if (!t.entity) continue;
                // With an objective named, only that score is dropped; without one, all of the
                // target's scores go.
                if (obj)
                    t.entity->scores.erase(*obj);
                else
                    t.entity->scores.clear();
            }
            return obj ? "Reset [" + *obj + "] for " + who(targets) : "Reset scores for " + who(targets);
        }
        if (op == "get") {
            const Target t = need_one(i + 2, ctx);
            const std::string obj = objective(i + 3);
            end_at(i + 4);
            if (t.entity) {
                const auto it = t.entity->scores.find(obj);
                if (it != t.entity->scores.end())
                    return t.name() + " has " + std::to_string(it->second) + " [" + obj + "]";
            }
            // Reached both by a player, who holds no scores here, and by an entity without this
            // score.
            plain("Can't get value of " + obj + " for " + t.name() + "; none is set");
        }
        incorrect(i + 1);
    }

    static std::string list_text(const std::vector<std::string>& items) {
        std::string out = "[";
        for (std::size_t k = 0; k < items.size(); ++k) out += (k ? ", " : "") + items[k];
        return out + "]";
    }

    static std::string pos_nbt(const MockVec3& p) {
        return list_text({java_double(p.x) + "d", java_double(p.y) + "d", java_double(p.z) + "d"});
    }

    // Top-level NBT of a target, in the game's order of the fields the model has.
    std::vector<std::pair<std::string, std::string>> nbt_of(const Target& t) const {
        std::vector<std::pair<std::string, std::string>> out;
        if (t.player) {
            const MockPlayer& p = *t.player;
            static const std::map<std::string, int, std::less<>> MODES{
                {"survival", 0}, {"creative", 1}, {"adventure", 2}, {"spectator", 3}};
            const auto mode = MODES.find(p.game_mode);
            out.emplace_back("Health", java_double(static_cast<float>(p.health)) + "f");
            out.emplace_back("OnGround", p.on_ground ? "1b" : "0b");
            out.emplace_back("Pos", pos_nbt(p.pos));
            out.emplace_back("Dimension", "\"" + p.dimension + "\"");
            // The game stores the mode as a number; a mode name not in the map reads as 0,
            // survival.
            out.emplace_back("playerGameType", std::to_string(mode == MODES.end() ? 0 : mode->second));
            std::vector<std::string> inv;
            for (const auto& it : p.inventory)
                inv.push_back("{count: " + std::to_string(it.count) + ", id: \"" + it.id + "\"}");
            out.emplace_back("Inventory", list_text(inv));
        } else {
            const MockEntity& e = *t.entity;
            out.emplace_back("Pos", pos_nbt(e.pos));
            out.emplace_back("id", "\"" + e.type + "\"");
            std::vector<std::string> tags;
            for (const auto& tg : e.tags) tags.push_back("\"" + tg + "\"");
            if (!tags.empty()) out.emplace_back("Tags", list_text(tags));
            out.emplace_back("PersistenceRequired", "1b");
            for (const auto& path : e.nbt_paths) out.emplace_back(path, "{}");
        }
        return out;
    }

    // Without a path the reply is the whole compound; with one it is that top-level field. Only
    // "Pos[0]" to "Pos[2]" reach inside a field, and they answer at once with x, y or z.
    std::string data(std::size_t i, const Ctx& ctx) {
        if (tok(i) != "get") incorrect(i);
        if (tok(i + 1) != "entity") incorrect(i + 1);
        const Target t = need_one(i + 2, ctx);
        const auto fields = nbt_of(t);
        std::string value;
        if (!has(i + 3)) {
            value = "{";
            for (std::size_t k = 0; k < fields.size(); ++k)
                value += (k ? ", " : "") + fields[k].first + ": " + fields[k].second;
            value += "}";
        } else {
            const std::string_view path = tok(i + 3);
            if (path.starts_with("Pos[") && path.size() == 6 && path[5] == ']' && path[4] >= '0' &&
                path[4] <= '2') {
                const MockVec3& p = t.pos();
                const double v = path[4] == '0' ? p.x : path[4] == '1' ? p.y : p.z;
                return t.name() + " has the following entity data: " + java_double(v) + "d";
            }
            const auto it =
                std::find_if(fields.begin(), fields.end(), [&](const auto& f) { return f.first == path; });
            if (it == fields.end()) plain("Found no elements matching " + std::string(path));
            value = it->second;
        }
        return t.name() + " has the following entity data: " + value;
    }

    std::string forceload(std::size_t i, const Ctx& ctx) {
        const std::string_view op = tok(i);
        if (op != "add" && op != "remove" && op != "query") incorrect(i);
        const int x = block_coord(i + 1, ctx.pos.x);
        const int z = block_coord(i + 2, ctx.pos.z);
        // Arguments are block coordinates and are turned into chunks here: block 17 lies in chunk
        // 1 and block -1 in chunk -1.
        const MockChunk c{ctx.dim, floor_div16(x), floor_div16(z)};
        const std::string at = "[" + std::to_string(c.x) + ", " + std::to_string(c.z) + "] in " + ctx.dim;
        if (op == "query") {
            end_at(i + 3);
            if (w_.forced_chunks.count(c)) return "Chunk at " + at + " is marked for force loading";
            plain("Chunk at " + at + " is not marked for force loading");
        }
        int x2 = x, z2 = z;
        if (has(i + 3)) {
            x2 = block_coord(i + 3, ctx.pos.x);
            z2 = block_coord(i + 4, ctx.pos.z);
            end_at(i + 5);
        }
        int changed = 0;
        // The two corners may come in any order. "add 0 0 31 15" covers chunks 0 and 1 along x and
        // chunk 0 along z, so two chunks are marked.
        for (int cx = std::min(c.x, floor_div16(x2)); cx <= std::max(c.x, floor_div16(x2)); ++cx)
            for (int cz = std::min(c.z, floor_div16(z2)); cz <= std::max(c.z, floor_div16(z2)); ++cz) {
                const MockChunk k{ctx.dim, cx, cz};
                // Only chunks whose state really changed are counted; marking an area twice fails
                // the second time.
                changed += op == "add" ? w_.forced_chunks.insert(k).second : w_.forced_chunks.erase(k) > 0;
            }
        if (changed == 0)
            plain(op == "add" ? "No chunks were marked for force loading"
                              : "No chunks were removed from force loading");
        if (op == "add")
            return changed == 1 ? "Marked chunk " + at + " to be force loaded"
                                : "Marked " + std::to_string(changed) + " chunks in " + ctx.dim +
                                      " to be force loaded";
        return changed == 1
                   ? "Unmarked chunk " + at + " for force loading"
                   : "Unmarked " + std::to_string(changed) + " chunks in " + ctx.dim + " for force loading";
    }

    // Checks the form of the id, not whether such a block exists.
    std::string block_arg(std::size_t i) const {
        const std::string_view t = tok(i);
        const std::string bare = bare_id(t);
        if (!ITEM_RE.matches(bare)) syntax("Unknown block type '" + ns_id(t) + "'", i);
        return ns_id(t);
    }

    // Sets a box of blocks, with checks first and changes after them, so a refused fill alters
    // nothing. The reply counts only blocks that really changed, and none changed is a failure.
    std::string fill(std::size_t i, const Ctx& ctx) {
        const MockBlockPos a = block_pos(i, ctx), b = block_pos(i + 3, ctx);
        const std::string block = block_arg(i + 6);
        if (has(i + 7) && tok(i + 7) != "replace" && tok(i + 7) != "destroy" && tok(i + 7) != "keep" &&
            tok(i + 7) != "strict")
            incorrect(i + 7);
        // The first factor is widened before multiplying, so the product is calculated in long. A
        // box of 33 by 32 by 32 has 33792 blocks and is refused.
        const long volume = static_cast<long>(std::abs(a.x - b.x) + 1) * (std::abs(a.y - b.y) + 1) *
                            (std::abs(a.z - b.z) + 1);
        if (volume > FILL_LIMIT)
            plain("Too many blocks in the specified area (maximum " + std::to_string(FILL_LIMIT) +
                  ", specified " + std::to_string(volume) + ")");
        // One unloaded chunk under the box refuses the whole fill.
        for (int cx = floor_div16(std::min(a.x, b.x)); cx <= floor_div16(std::max(a.x, b.x)); ++cx)
            for (int cz = floor_div16(std::min(a.z, b.z)); cz <= floor_div16(std::max(a.z, b.z)); ++cz)
                if (w_.unloaded_chunks.count(MockChunk{ctx.dim, cx, cz}))
                    plain("That position is not loaded");
        // One map search per row of z (the map orders by x, y, z): a crater is carved with
        // thousands of fills of many blocks.
        static const std::string AIR = "minecraft:air", STONE = "minecraft:stone";
        const bool end = ctx.dim.ends_with("the_end");
        const int z1 = std::min(a.z, b.z), z2 = std::max(a.z, b.z);
        const bool to_air = block == AIR, to_stone = block == STONE;
        long changed = 0;
        for (int x = std::min(a.x, b.x); x <= std::max(a.x, b.x); ++x)
            for (int y = std::min(a.y, b.y); y <= std::max(a.y, b.y); ++y) {
                // Finds the first stored entry of this row from z1 on, whatever its dimension; the
                // entries of all dimensions share one map.
                auto it = w_.blocks.lower_bound(MockBlockPos{std::string(), x, y, z1});
                // Where nothing is stored the terrain's own block stands: a run of those that
                // already is the target changes nothing.
                const bool terrain_is_target = end || y >= w_.surface_y ? to_air : to_stone;
                for (int z = z1; z <= z2; ++z) {
                    auto in_row = [&] {
                        return it != w_.blocks.end() && it->first.x == x && it->first.y == y;
                    };
                    // Moves past entries of smaller z and, at the same z, of dimensions sorted
                    // earlier. Afterwards the iterator stands on this exact position or on the
                    // place where it would be inserted.
                    while (in_row() &&
                           (it->first.z < z || (it->first.z == z && it->first.dimension < ctx.dim)))
                        ++it;
                    // The shortcut that makes large fills cheap. Filling air at y 70 with
                    // surface_y 64 and nothing stored ends each row on its first step, without
                    // visiting the single blocks.
                    if (terrain_is_target && !in_row()) break;
                    const bool stored = in_row() && it->first.z == z && it->first.dimension == ctx.dim;
                    // A stored block is compared with the target; for an unstored position the
                    // terrain's own block decides. Either way an equal block is not counted as a
                    // change.
                    if (stored ? it->second == block : terrain_is_target) continue;
                    if (stored)
                        it->second = block;
                    else
                        it = w_.blocks.emplace_hint(it, MockBlockPos{ctx.dim, x, y, z}, block);
                    ++changed;
                }
            }
        if (changed == 0) plain("No blocks were filled");
        return "Successfully filled " + std::to_string(changed) + " block(s)";
    }

    std::string setblock(std::size_t i, const Ctx& ctx) {
        const MockBlockPos p = block_pos(i, ctx);
        const std::string block = block_arg(i + 3);
        // Setting the block that is already there fails, and the terrain counts too: stone placed
        // below surface_y on untouched ground is refused.
        if (block_at(p.dimension, p.x, p.y, p.z) == block) plain("Could not set the block");
        w_.blocks[p] = block;
        return "Changed the block at " + std::to_string(p.x) + ", " + std::to_string(p.y) + ", " +
               std::to_string(p.z);
    }

    // Reduces a chat component to its visible words: {"text":"a","extra":["b",{"text":"c"}]} gives
    // "abc". Colours and other formatting are dropped.
    static std::string flatten(const nlohmann::json& j) {
        if (j.is_string()) return j.get<std::string>();
        std::string out;
        if (j.is_array()) {
            for (const auto& x : j) out += flatten(x);
        } else if (j.is_object()) {
            if (j.contains("text") && j["text"].is_string()) out += j["text"].get<std::string>();
            if (j.contains("extra")) out += flatten(j["extra"]);
        }
        return out;
    }

    std::string tellraw(std::size_t i, const Ctx& ctx) {
        // Called only for its syntax check; nobody has to match, and the message is recorded once
        // whatever the number of receivers.
        select(i, ctx);
        if (!has(i + 1)) unknown(i + 1);
        // Takes the raw rest of the command, not one token, so the JSON parser sees the text
        // exactly as sent and refuses anything left over after it.
        const std::string_view text = cmd_.substr(toks_[i + 1].at);
        nlohmann::json j;
        try {
            j = nlohmann::json::parse(text);
        } catch (const nlohmann::json::exception&) {
            syntax("Invalid chat component", i + 1);
        }
        w_.chat.push_back(flatten(j));
        // Success has no reply text, so execute over several contexts adds no blank lines for it.
        return "";
    }

    std::string tick(std::size_t i, const Ctx&) {
        // The leftover check comes before the state changes; an unknown word then fails without
        // touching the flag.
        const std::string_view op = tok(i);
        end_at(i + 1);
        if (op == "freeze")
            w_.tick_frozen = true;
        else if (op == "unfreeze")
            w_.tick_frozen = false;
        else if (op != "query")
            incorrect(i);
        std::string out = w_.tick_frozen ? "The game is frozen" : "The game is running normally";
        if (op == "query")
            out += "\nTarget tick rate: 20.0 per second.\nAverage time per tick: " + fmt_f("%.1f", w_.mspt) +
                   "ms (Target: 50.0ms)";
        return out;
    }

    std::string mspt(std::size_t i, const Ctx&) {
        // A Paper command: on a world not marked as Paper it answers like any unknown command.
        if (!w_.paper) unknown(0);
        end_at(i);
        const std::string S(SECTION);
        auto triple = [&] {
            // The one mspt setting yields all three numbers, with half as the minimum and double
            // as the maximum: 20 shows 20.0, 10.0 and 40.0. The three time spans show the same
            // values.
            return S + "a" + fmt_f("%.1f", w_.mspt) + S + "7/" + S + "a" + fmt_f("%.1f", w_.mspt * 0.5) + S +
                   "7/" + S + "a" + fmt_f("%.1f", w_.mspt * 2.0);
        };
        return S + "6Server tick times " + S + "e(" + S + "7avg" + S + "e/" + S + "7min" + S + "e/" + S +
               "7max" + S + "e)" + S + "6 from last 5s" + S + "7," + S + "6 10s" + S + "7," + S + "6 1m" + S +
               "e:\n" + S + "6\xE2\x97\xB4 " + triple() + S + "7, " + triple() + S + "7, " + triple();
    }

    std::string tps(std::size_t i, const Ctx&) {
        if (!w_.paper) unknown(0);
        end_at(i);
        const std::string S(SECTION);
        // Capped at 20, the game's normal tick rate.
        const std::string v = S + "a" + fmt_f("%.1f", std::min(20.0, w_.tps));
        return S + "6TPS from last 1m, 5m, 15m: " + v + ", " + v + ", " + v;
    }

    // gamerule <rule> [value], per dimension: the console's commands run in the overworld unless
    // "execute in" says otherwise.
    std::string gamerule(std::size_t i, const Ctx& ctx) {
        const std::string rule(tok(i));
        for (char c : rule)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') unknown(i);
        auto& rules = w_.gamerules[ctx.dim];
        if (!has(i + 1)) {
            const auto it = rules.find(rule);
            // A rule that was never set in this dimension reads as "true".
            return "Gamerule " + rule + " is currently set to: " + (it == rules.end() ? "true" : it->second);
        }
        const std::string value(tok(i + 1));
        end_at(i + 2);
        // Whole numbers are accepted for any rule, since the model doesn't know which rules are
        // boolean.
        if (value != "true" && value != "false" && !parse_int(value)) syntax("Invalid boolean", i + 1);
        rules[rule] = value;
        return "Gamerule " + rule + " is now set to: " + value;
    }

    std::string gamemode(std::size_t i, const Ctx& ctx) {
        static const std::map<std::string_view, std::string_view> NAMES{{"survival", "Survival Mode"},
                                                                        {"creative", "Creative Mode"},
                                                                        {"adventure", "Adventure Mode"},
                                                                        {"spectator", "Spectator Mode"}};
        const auto mode = NAMES.find(tok(i));
        if (mode == NAMES.end()) incorrect(i);
        std::vector<MockPlayer*> players;
        if (has(i + 1)) {
            players = need_players(i + 1, ctx);
            end_at(i + 2);
        } else {
            // Without a target the executor's own mode changes. The console is no player, so there
            // a target is required.
            for (const auto& t : select_self(ctx))
                if (t.player) players.push_back(t.player);
            if (players.empty()) plain("A player is required to run this command here");
        }
        for (MockPlayer* p : players) p->game_mode = std::string(mode->first);
        if (players.size() == 1)
            return "Set " + players.front()->name + "'s game mode to " + std::string(mode->second);
        return "Set the game mode of " + std::to_string(players.size()) + " players to " +
               std::string(mode->second);
    }

    // playsound <sound> <source> <targets> [x y z [volume [pitch]]]
    std::string playsound(std::size_t i, const Ctx& ctx) {
        const std::string sound = ns_id(tok(i));
        static const std::set<std::string_view> SOURCES{"master",  "music",   "record", "weather", "block",
                                                        "hostile", "neutral", "player", "ambient", "voice"};
        if (!SOURCES.count(tok(i + 1))) incorrect(i + 1);
        auto players = need_players(i + 2, ctx);
        // The position is parsed for errors only; neither it nor the volume and pitch are
        // recorded.
        if (has(i + 3)) vec3(i + 3, ctx);
        for (std::size_t k = i + 6; k < i + 8 && has(k); ++k)
            if (!parse_num(tok(k))) syntax("Expected float", k);
        end_at(i + 8);
        // Recorded once per command, not once per listener.
        w_.sounds.push_back(sound);
        if (players.size() == 1) return "Played sound " + sound + " to " + players.front()->name;
        return "Played sound " + sound + " to " + std::to_string(players.size()) + " players";
    }

    // particle <name> <x y z> <dx dy dz> <speed> <count> [force|normal]
    std::string particle(std::size_t i, const Ctx& ctx) {
        const std::string_view name = tok(i);
        // Options in braces are cut off, so a particle is recorded by its id alone.
        const std::string id(name.substr(0, name.find('{')));
        if (!ITEM_RE.matches(bare_id(id))) syntax("Unknown particle: " + ns_id(id), i);
        vec3(i + 1, ctx, false);
        // Five numbers are required here: three for the spread, then speed and count. tok refuses
        // the command if one is missing.
        for (std::size_t k = i + 4; k < i + 9; ++k)
            if (!parse_num(tok(k))) syntax("Expected float", k);
        if (has(i + 9) && tok(i + 9) != "force" && tok(i + 9) != "normal") incorrect(i + 9);
        end_at(i + 10);
        w_.particles.push_back(ns_id(id));
        return "Displaying particle " + ns_id(id);
    }

    // spectate <target> <player>: the player must be in spectator mode.
    std::string spectate(std::size_t i, const Ctx& ctx) {
        const Target target = need_one(i, ctx);
        const auto players = need_players(i + 1, ctx);
        end_at(i + 2);
        // If the selection holds several players, the first one is used.
        MockPlayer* p = players.front();
        if (p->game_mode != "spectator") plain("Player " + p->name + " must be in spectator mode");
        if (target.player == p) plain(p->name + " cannot spectate themselves");
        return "Now spectating " + target.name();
    }

    // --- execute ---
    std::string execute(std::size_t i, const Ctx& start) {
        std::vector<Ctx> ctxs{start};
        long long last_count = -1;  // matches of a final "if entity"; -1: none
        while (true) {
            if (!has(i)) {
                // A bare "execute" is incomplete. Later on, reaching the end means the chain
                // closed with a test.
                if (i == 1) unknown(i);
                // A test without "run": passes when every context survived.
                if (ctxs.empty()) plain("Test failed");
                return last_count >= 0 ? "Test passed, count: " + std::to_string(last_count) : "Test passed";
            }
            const std::string_view sub = tok(i);
            last_count = -1;
            if (sub == "run") {
                if (!has(i + 1)) unknown(i + 1);
                // With one context an error is left to propagate, so the caller sees it unchanged.
                if (ctxs.size() == 1) return run(i + 1, ctxs.front());
                std::string out, last_error;
                // With several contexts, one failing does not stop the others. Replies are joined
                // by line breaks, and the last error is shown only if there was no output at all.
                // With no contexts left, the reply is empty.
                for (const Ctx& c : ctxs) {
                    try {
                        const std::string r = run(i + 1, c);
                        if (!r.empty()) out += (out.empty() ? "" : "\n") + r;
                    } catch (const CommandFailed& f) {
                        last_error = f.reply;
                    }
                }
                return out.empty() ? last_error : out;
            }
            std::vector<Ctx> next;
            if (sub == "at" || sub == "as") {
                for (const Ctx& c : ctxs) {
                    std::vector<Target> ts =
                        tok(i + 1).starts_with('@') ? select(i + 1, c) : need_targets(i + 1, c);
                    for (const auto& t : ts) {
                        Ctx n = c;
                        if (sub == "at") {
                            // "at" moves the position and dimension but keeps the executor; "as"
                            // does the reverse. Hence "as @e at @s" is needed to run both as and
                            // at each entity.
                            n.pos = t.pos();
                            n.dim = t.dim();
                        } else {
                            n.entity = t.entity ? t.entity->id : 0;
                            n.player = t.player ? t.player->name : "";
                        }
                        next.push_back(std::move(n));
                    }
                }
                i += 2;
            } else if (sub == "in") {
                const std::string dim(tok(i + 1));
                const std::size_t colon = dim.find(':');
                // Needs a namespace and a name on both sides of the colon. The dimension need not
                // be one the world knows, and coordinates are kept unscaled.
                if (colon == std::string::npos || colon == 0 || colon + 1 == dim.size())
                    plain("Unknown dimension '" + dim + "'");
                for (Ctx c : ctxs) {
                    c.dim = dim;
                    next.push_back(std::move(c));
                }
                i += 2;
            } else if (sub == "positioned") {
                if (tok(i + 1) == "over") {
                    const std::string_view map = tok(i + 2);
                    if (map != "motion_blocking_no_leaves" && map != "motion_blocking" &&
                        map != "world_surface" && map != "ocean_floor")
                        syntax("Invalid heightmap type '" + std::string(map) + "'", i + 2);
                    for (Ctx c : ctxs) {
                        // Only the height changes. The map name is checked, but all accepted names
                        // give the same surface.
                        c.pos.y = surface_at(c.dim, static_cast<int>(std::floor(c.pos.x)),
                                             static_cast<int>(std::floor(c.pos.z)));
                        next.push_back(std::move(c));
                    }
                    i += 3;
                } else {
                    for (Ctx c : ctxs) {
                        c.pos = vec3(i + 1, c);
                        next.push_back(std::move(c));
                    }
                    i += 4;
                }
            } else if (sub == "on") {
                if (tok(i + 1) != "passengers") incorrect(i + 1);
                for (const Ctx& c : ctxs) {
                    // Only entities can carry passengers here, so contexts run by a player or the
                    // console end at this point.
                    if (!c.entity) continue;
                    for (const auto& e : w_.entities) {
                        if (e.vehicle != c.entity) continue;
                        Ctx n = c;
                        // The passenger becomes the executor, but position and dimension stay
                        // those of the context.
                        n.entity = e.id;
                        n.player.clear();
                        next.push_back(std::move(n));
                    }
                }
                i += 2;
            } else if (sub == "if" || sub == "unless") {
                const bool want = sub == "if";
                const std::string_view kind = tok(i + 1);
                // Number of tokens the condition takes, with "if" itself: "if block x y z stone"
                // is 6, "if entity @e" is 3. A new kind has to set it here and in the fallback for
                // an empty context list.
                std::size_t width = 0;
                std::size_t matched = 0;
                for (const Ctx& c : ctxs) {
                    bool ok = false;
                    if (kind == "block") {
                        const MockBlockPos p = block_pos(i + 2, c);
                        ok = block_matches(block_at(p.dimension, p.x, p.y, p.z), i + 5);
                        width = 6;
                    } else if (kind == "entity") {
                        const std::size_t n = select(i + 2, c).size();
                        matched += n;
                        ok = n > 0;
                        width = 3;
                    } else if (kind == "data") {
                        if (tok(i + 2) != "entity") incorrect(i + 2);
                        const auto ts = select(i + 3, c);
                        const std::string_view path = tok(i + 4);
                        for (const auto& t : ts) {
                            const auto f = nbt_of(t);
                            // One target having the field is enough; the field's value is not
                            // looked at.
                            ok = ok || std::any_of(f.begin(), f.end(),
                                                   [&](const auto& x) { return x.first == path; });
                        }
                        width = 5;
                    } else if (kind == "items") {
                        if (tok(i + 2) != "entity") incorrect(i + 2);
                        const auto ts = select(i + 3, c);
                        const std::string slot(tok(i + 4));
                        if (!valid_slot(slot)) syntax("Unknown slot '" + slot + "'", i + 4);
                        const std::string_view pattern = tok(i + 5);
                        for (const auto& t : ts) {
                            if (!t.player) continue;
                            // "*" stands for any item in the slot; otherwise the id must be equal.
                            // The count plays no part.
                            for (const auto& it : t.player->inventory)
                                ok = ok || (it.slot == slot && (pattern == "*" || ns_id(pattern) == it.id));
                        }
                        width = 6;
                    } else if (kind == "loaded") {
                        const MockBlockPos p = block_pos(i + 2, c);
                        ok = chunk_loaded(c.dim, floor_div16(p.x), floor_div16(p.z));
                        width = 5;
                    } else {
                        incorrect(i + 1);
                    }
                    // "if" keeps the contexts that passed and "unless" those that failed.
                    if (ok == want) next.push_back(c);
                }
                if (ctxs.empty()) {  // nothing to test: still check the arguments' shape
                    width = kind == "entity" ? 3 : kind == "block" || kind == "items" ? 6 : 5;
                }
                // Kept only when the condition closes the command, since the count appears just in
                // that reply. It sums the matches over all contexts.
                if (kind == "entity" && want && !has(i + width)) last_count = static_cast<long long>(matched);
                i += width;
            } else {
                incorrect(i);
            }
            ctxs = std::move(next);
        }
    }

    // The air tag is the one tag known, and only if the test allows it; it fits all three kinds of
    // air. A plain id must be equal, so "air" doesn't match cave_air.
    bool block_matches(const std::string& block, std::size_t i) const {
        const std::string_view want = tok(i);
        if (want.starts_with('#')) {
            const std::string tag = ns_id(want.substr(1));
            if (tag != "minecraft:air" || !w_.knows_air_tag) syntax("Unknown block tag '" + tag + "'", i);
            return is_air(block);
        }
        return ns_id(want) == block;
    }

    MockWorldState& w_;
    std::string_view cmd_;
    std::vector<Tok> toks_;
};

// --- plugin: kits and credits -------------------------------------------------------------------

std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= s.size(); ++i) {
        if (i == s.size() || s[i] == sep) {
            out.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    }
    return out;
}

// Hands over a kit written as item:count:place with optional enchantments. Every part is parsed
// and checked before the inventory changes, so one bad part means that nothing arrives.
std::string ttkit(const std::string& command, MockWorldState& w) {
    const auto toks = tokenize(command);
    const PluginWord& word = *find_word("ttkit");
    if (toks.size() < 2) return usage(word);
    const std::string player(toks[1].text);
    MockPlayer* p = w.find_player(player);
    if (!p) return "FAILED offline player=" + player;

    struct Part {
        std::string id;
        int count;
        std::string place;
        std::vector<std::pair<std::string, int>> enchantments;
    };
    std::vector<Part> parts;
    for (std::size_t k = 2; k < toks.size(); ++k) {
        const auto fields = split(toks[k].text, ':');
        if (fields.size() < 3 || fields.size() > 4) return usage(word);
        Part part;
        part.id = std::string(fields[0]);
        const auto n = parse_int(fields[1]);
        if (!n || *n < 1 || *n > 6400) return usage(word);
        part.count = static_cast<int>(*n);
        part.place = std::string(fields[2]);
        static const std::set<std::string, std::less<>> PLACES{"inv", "head", "chest", "legs", "feet"};
        const bool hotbar =
            part.place.size() == 2 && part.place[0] == 'h' && part.place[1] >= '1' && part.place[1] <= '9';
        if (!hotbar && !PLACES.count(part.place)) return usage(word);
        if (fields.size() == 4) {
            for (const std::string_view pair : split(fields[3], ',')) {
                const std::size_t eq = pair.find('=');
                const auto level =
                    eq == std::string_view::npos ? std::nullopt : parse_int(pair.substr(eq + 1));
                if (!level || eq == 0) return usage(word);
                part.enchantments.emplace_back(std::string(pair.substr(0, eq)), static_cast<int>(*level));
            }
        }
        // Checked after the part's form, so a malformed part gets the usage line even when its
        // item is unknown as well.
        if (!ITEM_RE.matches(part.id) || w.unknown_items.count(part.id))
            return "FAILED Unknown item id=" + part.id;
        parts.push_back(std::move(part));
    }
    // All items of the kit arrive together.
    for (auto& part : parts) {
        MockItem item{"minecraft:" + part.id, part.count, "", std::move(part.enchantments)};
        auto taken = [&](const std::string& slot) {
            return std::any_of(p->inventory.begin(), p->inventory.end(),
                               [&](const MockItem& it) { return it.slot == slot; });
        };
        // The length matters, because "head" starts with 'h' too.
        if (part.place[0] == 'h' && part.place.size() == 2) {
            const std::string slot = "hotbar." + std::to_string(part.place[1] - '1');
            for (auto& it : p->inventory)
                if (it.slot == slot) it.slot.clear();  // what was there moves into the inventory
            item.slot = slot;
        } else if (part.place != "inv") {
            const std::string slot = "armor." + part.place;
            if (!taken(slot)) item.slot = slot;
        }
        p->inventory.push_back(std::move(item));
    }
    // Reports the number of parts, not of single items; a command with only a player name answers
    // items=0.
    return "KIT ok player=" + player + " items=" + std::to_string(parts.size());
}

std::string credits(const std::string& command, MockWorldState& w) {
    if (command != "ttworld credits") return usage(*find_word("ttworld"));
    std::string out = "CREDITS";
    for (const auto& p : w.players)
        if (p.in_credits) out += " " + p.name;
    return out;
}

// The gate in front of every plugin command.
std::optional<std::string> gate(const std::string& command, const MockWorldState& w, int since) {
    if (w.plugin_minor <= 0) return MockPaperServer::unknown_command_reply(command);
    const std::string_view word = std::string_view(command).substr(0, command.find(' '));
    const PluginWord* pw = find_word(word);
    if (pw && w.plugin_minor < pw->since) return MockPaperServer::unknown_command_reply(command);
    if (w.plugin_minor < since) {
        const auto toks = tokenize(command);
        return "ERR unknown subcommand " + std::string(toks.size() > 1 ? toks[1].text : "") + "; " +
               (pw ? usage(*pw).substr(4) : std::string("usage: ") + std::string(word));
    }
    return std::nullopt;
}

}  // namespace

// Cuts at blanks only, with no regard for brackets or quotes. Repeated, leading and trailing
// blanks give no empty words, so handlers can go by the number of words.
std::vector<std::string> command_words(std::string_view s) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && s[i] == ' ') ++i;
        std::size_t j = i;
        while (j < s.size() && s[j] != ' ') ++j;
        if (j > i) out.emplace_back(s.substr(i, j - i));
        i = j;
    }
    return out;
}

// Derives the shown name from the id: "minecraft:iron_golem" becomes "Iron Golem". Only lower-case
// letters at a word's start are changed.
std::string display_name(std::string_view id) {
    const std::string bare = bare_id(id);
    std::string out;
    bool start = true;
    for (char c : bare) {
        if (c == '_') {
            out += ' ';
            start = true;
        } else {
            out += start && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
            start = false;
        }
    }
    return out;
}

// Writes a number the way Java's Double.toString lays it out: with at least one digit after the
// point, and in E notation below 0.001 and from ten million up. It starts from the shortest digits
// that read back to the same value and only moves the point.
std::string java_double(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
    if (v == 0.0) return std::signbit(v) ? "-0.0" : "0.0";
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    const std::string sci(buf, res.ptr);  // shortest digits: "-1.2345e+02"
    const std::size_t e = sci.find('e');
    std::string mant = sci.substr(0, e);
    const int exp = std::stoi(sci.substr(e + 1));
    const bool neg = mant.starts_with('-');
    if (neg) mant.erase(0, 1);
    std::string digits;
    for (char c : mant)
        if (c != '.') digits += c;
    const double a = std::fabs(v);
    std::string out;
    if (a >= 1e-3 && a < 1e7) {
        if (exp >= 0) {
            // Digits before the point, filled up with zeros: 123.45 has digits "12345" and
            // exponent 2, giving "123" and "45"; 100 has the single digit "1", giving "100" and
            // then ".0".
            std::string ip =
                digits.substr(0, std::min<std::size_t>(digits.size(), static_cast<std::size_t>(exp) + 1));
            while (ip.size() < static_cast<std::size_t>(exp) + 1) ip += '0';
            std::string fp = digits.size() > ip.size() ? digits.substr(ip.size()) : "";
            out = ip + "." + (fp.empty() ? "0" : fp);
        } else {
            // For 0.05 the digits are "5" and the exponent is -2, so one zero goes between the
            // point and the digits.
            out = "0." + std::string(static_cast<std::size_t>(-exp - 1), '0') + digits;
        }
    } else {
        // Large and small values keep one digit before the point: 15000000 becomes "1.5E7" and
        // 0.0001 becomes "1.0E-4".
        out = digits.substr(0, 1) + "." + (digits.size() > 1 ? digits.substr(1) : "0") + "E" +
              std::to_string(exp);
    }
    return neg ? "-" + out : out;
}

// Builds a fresh interpreter for each call; whatever has to last between commands lives in the
// world. The interpreter only views the command text, so it must not be kept beyond the call.
std::string run_command(MockWorldState& world, std::string_view command) {
    return Interpreter(world, command).run_top();
}

// The version a command needs: "ttnuke removals" gives 4, "ttnuke start" gives 2 from its word. An
// unknown subcommand also gets the word's version, and a word outside the catalogue gives 0.
int plugin_since(std::string_view command) {
    const auto toks = tokenize(command);
    if (toks.empty()) return 0;
    const PluginWord* pw = find_word(toks[0].text);
    if (!pw) return 0;
    if (toks.size() > 1)
        for (const auto& [sub, v] : pw->subs)
            if (sub == toks[1].text && v > pw->since) return v;
    return pw->since;
}

void on_plugin_command(MockPaperServer& server, const std::string& prefix, MockPaperServer::Handler handler,
                       int since_minor) {
    // An explicit version wins over the catalogue. It is settled once, at registration.
    const int since = since_minor > 0 ? since_minor : plugin_since(prefix);
    server.on_command(prefix,
                      [since, handler = std::move(handler)](const std::string& cmd, MockWorldState& w) {
                          // The installed version is read from the world on each call, so a test
                          // may change it while the server runs.
                          if (auto refused = gate(cmd, w, since)) return *refused;
                          return handler(cmd, w);
                      });
}

// Connects the interpreter and the plugin catalogue to the server. Vanilla words go to
// run_command; every catalogue word gets a gated handler that answers with its usage line.
void install_game_handlers(MockPaperServer& server) {
    for (const std::string_view word : Interpreter::words())
        server.on_command(std::string(word),
                          [](const std::string& cmd, MockWorldState& w) { return run_command(w, cmd); });
    // Every plugin word answers; subcommands that no family implements get the plugin's usage line.
    for (const auto& pw : plugin_words()) {
        const PluginWord* p = &pw;
        server.on_command(std::string(pw.word), [p](const std::string& cmd, MockWorldState& w) {
            // The version is looked up from the full command here, since one handler serves all
            // subcommands of its word and they may differ in age.
            if (auto refused = gate(cmd, w, plugin_since(cmd))) return *refused;
            return usage(*p);
        });
    }
    // These two have real answers in this file, so they are registered in addition to the usage
    // handlers their words got above.
    on_plugin_command(server, "ttkit", ttkit);
    on_plugin_command(server, "ttworld credits", credits);
}

}  // namespace ostrel::mock_game
