/*
 * Sends game commands over RCON and turns the reply texts into outcomes, counts, positions and
 * player states. Commands go out through Minecraft::cmd, which runs the exchange on a worker,
 * tracks the connection state and strips colour codes, so its callers handle plain text or an
 * RconError. The free functions are scans over such replies; read_reply sorts a reply into
 * delivered, waiting, refused or unclear. Calls share the dimension names, the air test, the
 * chosen player and the clean-ups still owed to the server. setup belongs before the first summon,
 * because it creates the score objective and may change the air test that summon commands contain.
 */
#include "ostrel/server/minecraft.hpp"

#include <algorithm>
#include <array>
#include <boost/asio/this_coro.hpp>
#include <charconv>
#include <climits>
#include <cmath>
#include <iterator>
#include <exception>
#include <nlohmann/json.hpp>
#include <numbers>
#include <stdexcept>

#include "ostrel/config/config.hpp"
#include "ostrel/config/mobs.hpp"
#include "ostrel/gamedata/failure_texts.hpp"
#include "ostrel/util/log.hpp"
#include "ostrel/util/pyvalue.hpp"
#include "ostrel/util/scan.hpp"
#include "ostrel/util/text.hpp"

namespace ostrel {

namespace {

const log::Logger logger("minecraft");

// The longest reply text a command's debug line carries, in characters.
constexpr std::size_t DEBUG_REPLY_CHARS = 200;

// The End platform: obsidian at y 49 over x 98..102, z -2..2, centred on 100 49 0.
constexpr std::array<int, 2> FORCELOAD_Z{-2, 0};
// Seconds between two looks at whether the platform is loaded; each look costs one RCON command.
constexpr double LOAD_POLL_S = 0.25;

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// Compares characters directly, because std::isdigit is undefined for the negative char values
// that UTF-8 bytes can have.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Python's str.isspace for the ASCII range.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The result is a view into the caller's text and must not outlive it.
std::string_view strip(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

std::string ascii_lower(std::string_view s) {
    // Only A to Z change, byte for byte, so an offset found in the copy also fits the input and
    // UTF-8 bytes stay as they are.
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Length in bytes of the UTF-8 sequence that starts with `lead` (1 for a stray byte).
std::size_t utf8_len(unsigned char lead) {
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    // Leads from 0xF5 up also pass this test and must give 1, hence the second check. Only the
    // lead byte is looked at, so the sequence may still be cut short; the caller has to clamp the
    // length.
    if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
    if (lead >= 0xC2) return 2;
    return 1;
}

// A run of decimal digits as a number; saturates instead of overflowing.
long long digits_value(std::string_view digits) {
    // Expects nothing but digits, since no character is checked here; an empty text gives 0.
    long long v = 0;
    for (char c : digits) {
        // Tested before the multiplication, so that v * 10 + 9 still fits: 922337203685477579 may
        // take one more digit, 922337203685477580 may not. The last few values below LLONG_MAX
        // therefore saturate slightly early.
        if (v > (LLONG_MAX - 9) / 10) return LLONG_MAX;
        v = v * 10 + (c - '0');
    }
    return v;
}

// Deliberately wider than a number, with "E" and "-" for exponents such as "1.0E-5". The "d"
// suffix is not in the set, so a run stops right before it.
bool is_position_char(char c) { return scan::digit(c) || c == '.' || c == 'E' || c == '-'; }

// `\[(-?[\d.E-]+)d, (-?[\d.E-]+)d, (-?[\d.E-]+)d\]`: the three texts of a "Pos" reply.
std::optional<std::array<std::string_view, 3>> position_in(std::string_view reply) {
    // Each "[" is tried in turn, because a bracket earlier in the reply need not open the position
    // list.
    for (std::size_t open = reply.find('['); open != std::string_view::npos;
         open = reply.find('[', open + 1)) {
        std::array<std::string_view, 3> texts;
        std::size_t i = open + 1;
        bool whole = true;
        for (std::size_t k = 0; k < 3 && whole; ++k) {
            const std::size_t end = scan::run_end(reply, i, is_position_char);
            const std::string_view tail = k < 2 ? "d, " : "d]";
            // At least one character has to stand before the suffix. In "[1.5d, 64.0d, -3.0d]" the
            // first run covers offsets 1 to 3, the tail "d, " starts at 4, and the next number
            // starts at 7.
            whole = end > i && reply.substr(end).starts_with(tail);
            texts[k] = reply.substr(i, end - i);
            // After a failed tail this may point past the end of the reply; whole is then false
            // and the loop stops before i is used again.
            i = end + tail.size();
        }
        if (whole) return texts;
    }
    return std::nullopt;
}

std::optional<double> parse_double(std::string_view text) {
    double v = 0.0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // The number has to fill the whole text: "1-2" stops at the "-" and gives nothing, as do an
    // empty text and a value out of double's range.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return v;
}

// The first decimal number written with a point ("\d+\.\d+"), as a real number.
std::optional<double> first_float(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        if (!is_digit(s[i])) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        while (i < s.size() && is_digit(s[i])) ++i;
        // A digit run without a point and a further digit is passed over, and the scan goes on
        // behind it: "20 ticks, 3.25 ms" gives 3.25. A sign is not part of the match, so "-1.5"
        // gives 1.5.
        if (i + 1 < s.size() && s[i] == '.' && is_digit(s[i + 1])) {
            std::size_t end = i + 1;
            while (end < s.size() && is_digit(s[end])) ++end;
            return parse_double(s.substr(start, end - start));
        }
    }
    return std::nullopt;
}

// The number of the first "count:\s*(\d+)", letter case ignored; 0 without one.
int count_in(std::string_view reply) {
    const std::string lower = ascii_lower(reply);
    for (std::size_t at = lower.find("count:"); at != std::string::npos; at = lower.find("count:", at + 1)) {
        // 6 is the length of "count:". For "Test passed. Count: 7" the scan skips the space and
        // reads 7.
        std::size_t i = at + 6;
        while (i < lower.size() && is_space(lower[i])) ++i;
        const std::size_t start = i;
        while (i < lower.size() && is_digit(lower[i])) ++i;
        // A "count:" without digits behind it does not end the search; the next one is tried. The
        // number is clamped to INT_MAX before the cast, so a huge count cannot turn negative.
        if (i > start)
            return static_cast<int>(
                std::min<long long>(INT_MAX, digits_value(lower.substr(start, i - start))));
    }
    return 0;
}

// Mobs removed by a kill: "Killed (\d+) entities", else 1 for the single-entity form "Killed ...".
int killed_in(std::string_view reply) {
    constexpr std::string_view KILLED = "Killed ";
    constexpr std::string_view ENTITIES = " entities";
    for (std::size_t at = reply.find(KILLED); at != std::string_view::npos; at = reply.find(KILLED, at + 1)) {
        std::size_t i = at + KILLED.size();
        const std::size_t start = i;
        while (i < reply.size() && is_digit(reply[i])) ++i;
        // The word behind the number is required, because a single mob's name may begin with a
        // digit: "Killed 12 entities" gives 12, while "Killed 3 Blind Mice" falls through to the
        // single form and gives 1.
        if (i > start && reply.substr(i).starts_with(ENTITIES))
            return static_cast<int>(
                std::min<long long>(INT_MAX, digits_value(reply.substr(start, i - start))));
    }
    // A reply that does not begin with "Killed", such as one saying that no entity was found,
    // counts as nothing removed.
    return reply.starts_with("Killed") ? 1 : 0;
}

// A whole number of the configuration (5, 5.0 or true) as Python's int() gives it.
long long whole_number(const Json& v, const char* what) {
    if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
    if (v.is_number_integer()) return v.get<long long>();
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // The bound lies below 2^63 (about 9.22e18), so the cast is defined; NaN and infinity are
        // kept out first. Fractions are cut toward zero: 5.9 gives 5 and -5.9 gives -5. A float
        // outside the bound reaches the throw below.
        if (std::isfinite(d) && std::fabs(d) < 9.0e18) return static_cast<long long>(std::trunc(d));
    }
    throw std::invalid_argument(std::string("kit entry: ") + what + " is not a whole number: " + v.dump());
}

// "%g" drops trailing zeros, so a reach of 31.0 goes into the selector as "31".
std::string general_number(double v) { return py::format("%g", {v}); }

}  // namespace

// --- text helpers --------------------------------------------------------------------------------

namespace minecraft {

std::string strip_colors(std::string_view s) {
    // The section sign U+00A7 as its two UTF-8 bytes. It forms a pair with the character behind
    // it, and both are removed: "§aHi" becomes "Hi".
    static constexpr std::string_view SECTION = "\xC2\xA7";
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        const std::size_t at = s.find(SECTION, i);
        if (at == std::string_view::npos) break;
        const std::size_t next = at + SECTION.size();
        if (next >= s.size() || s[next] == '\n') {  // nothing to pair with: the sign stays
            // Copies up to and including the sign and goes on right behind it, so a line break
            // there is kept by the next copy.
            out.append(s.substr(i, next - i));
            i = next;
            continue;
        }
        out.append(s.substr(i, at - i));
        // The character after the sign can be several bytes long; skipping one byte would leave
        // broken UTF-8 behind. The minimum covers a sequence cut off by the end of the text.
        i = std::min(s.size(), next + utf8_len(static_cast<unsigned char>(s[next])));
    }
    out.append(s.substr(i));
    return out;
}

// Reduces outside text to ASCII letters, digits, "_", "." and spaces, so no quote, backslash or
// bracket is left that could end a string in a command. The cut to the limit comes before the
// trimming, so the result can be shorter than the limit.
std::string safe_text(std::string_view s, int limit) {
    std::string kept;
    kept.reserve(s.size());
    for (char c : s) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || is_digit(c) || c == '_' || c == ' ' ||
            c == '.')
            kept.push_back(c);
    }
    // A slice [:limit]; a negative limit counts from the end.
    const long long n = static_cast<long long>(kept.size());
    // With "abcdef" a limit of 4 keeps "abcd", -2 also keeps "abcd", and -10 keeps nothing instead
    // of going below zero.
    const long long keep = limit >= 0 ? std::min<long long>(limit, n) : std::max<long long>(0, n + limit);
    kept.resize(static_cast<std::size_t>(keep));
    const std::size_t first = kept.find_first_not_of(' ');
    // Reached when nothing but spaces is left or the limit cut everything away; callers therefore
    // never get an empty name.
    if (first == std::string::npos) return "viewer";
    const std::size_t last = kept.find_last_not_of(' ');
    return kept.substr(first, last - first + 1);
}

// The game's replies are outside text of any length: the patterns below are plain scans (see
// util/scan.hpp), never std::regex.

bool is_dimension_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' || c == ':' || c == '/' ||
           c == '-';
}

bool is_dimension_id(std::string_view s) {
    // The run of allowed characters has to reach the end of the text: "minecraft:the_end" passes,
    // "minecraft:the end" stops at the space. A namespace is not demanded.
    return !s.empty() && scan::run_end(s, 0, is_dimension_char) == s.size();
}

std::map<std::string, std::string, std::less<>> plugin_fields(std::string_view reply) {
    std::map<std::string, std::string, std::less<>> out;
    // A key that comes twice keeps its last value.
    for (auto& [key, value] : scan::word_pairs(reply, scan::not_space)) out[key] = std::move(value);
    return out;
}

std::map<std::string, double, std::less<>> plugin_numbers(std::string_view reply) {
    std::map<std::string, double, std::less<>> out;
    for (const auto& [key, value] : scan::word_pairs(reply, scan::number_char)) {
        // number_char can let through a text that is no number. Such a pair is left out rather
        // than stored as 0, so a missing key means that no usable value was found.
        if (const auto v = parse_double(value)) out[key] = *v;
    }
    return out;
}

namespace {

// The game's own failure texts (gamedata/failure_texts.hpp, from the game's language file) decide
// first. Below, the words of other sources for a command that cannot work as sent, wherever they
// stand in the reply: the plugin's ("FAILED Unknown item id=..."), and older games' that the
// language file no longer has.
constexpr std::string_view REFUSALS[] = {
    "Unknown item",                   // the plugin's words for an item id the server lacks
    "Malformed '",                    // a component it cannot read ("Malformed 'minecraft:enchantments' ...")
    "Unknown or incomplete command",  // older games: "..., see below for error"
    "Unknown entity",
    "Unknown effect",
};

// The plugin's replies that say "not now" for a cause that can change, with the reason the status
// views show (the game's own are in the generated table).
struct Wait {
    // Searched anywhere in the reply, with letter case as written here.
    std::string_view text;
    std::string_view reason;
};
// read_reply goes through these in order, so with several matches the earlier entry decides, not
// the earlier place in the reply.
constexpr Wait WAITS[] = {
    {"FAILED offline", "the player is not online"},
    {" is not online", "the player is not online"},
    {" is dead", "the player is dead"},
    {"ERR busy", "the plugin is busy"},
    {"cooldown", "a cool-down"},
};

// The line of `reply` around `at`, without trailing spaces.
std::string line_at(std::string_view reply, std::size_t at) {
    const std::size_t begin = reply.rfind('\n', at);
    const std::size_t from = begin == std::string_view::npos ? 0 : begin + 1;
    // Without a further line break find gives npos and the length is far too large; substr then
    // stops at the end of the reply.
    std::string_view line = reply.substr(from, reply.find('\n', at) - from);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.remove_suffix(1);
    return first_chars(line, 200);
}

// How much of a reply is searched for the game's failure texts: the game says its failure on the
// first line, and outside text is read bounded.
constexpr std::size_t FAILURE_SCAN = 64 * 1024;

// What game_failure found. The pointer goes into the static FAILURE_TEXTS table and is set in
// every result it returns; the offset counts bytes from the start of the whole reply, so line_at
// can use it directly.
struct GameFailure {
    const gamedata::FailureText* text;
    std::size_t at;  // where in the reply it starts
};

// The game's failure text a reply says: on the first line that holds one, the one that starts
// first there, the longer on a tie ("Test failed. Count: %s" over "Test failed"). A place (%s)
// never reaches over a line's end.
std::optional<GameFailure> game_failure(std::string_view reply) {
    // The texts are split at their places once, on the first call. parts[i] belongs to
    // FAILURE_TEXTS[i]; the loop below relies on that shared order.
    static const std::vector<std::vector<std::string>> parts = [] {
        std::vector<std::vector<std::string>> out;
        for (const gamedata::FailureText& t : gamedata::FAILURE_TEXTS)
            out.push_back(scan::format_parts(t.text));
        return out;
    }();
    // Cutting at the back leaves the offsets from the front valid for the caller's uncut reply.
    reply = reply.substr(0, FAILURE_SCAN);
    for (std::size_t from = 0; from < reply.size();) {
        const std::size_t end = std::min(reply.find('\n', from), reply.size());
        const std::string_view line = reply.substr(from, end - from);
        std::optional<GameFailure> best;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            const std::size_t at = scan::find_parts(line, parts[i]);
            if (at == std::string_view::npos) continue;
            const gamedata::FailureText& t = gamedata::FAILURE_TEXTS[i];
            // The offset is compared first, then the length. On a full tie the earlier table entry
            // stays, because both comparisons are strict.
            if (!best || from + at < best->at ||
                (from + at == best->at && t.text.size() > best->text->text.size()))
                best = GameFailure{&t, from + at};
        }
        // A match ends the search at this line, so the later lines, where the command is echoed,
        // cannot override it.
        if (best) return best;
        from = end + 1;
    }
    return std::nullopt;
}

// The line of the reply that holds one of REFUSALS.
std::optional<std::string> other_refusal(std::string_view reply) {
    // The order of REFUSALS, not the place in the reply, decides which line is returned when
    // several of the words occur.
    for (std::string_view text : REFUSALS) {
        if (const std::size_t at = reply.find(text); at != std::string_view::npos) return line_at(reply, at);
    }
    return std::nullopt;
}

}  // namespace

// Nothing returned means "no lasting refusal seen", not success. A game failure that can pass (its
// wait text is set) also gives nothing, and then the other refusal words are not consulted.
std::optional<std::string> refusal(std::string_view reply) {
    // The line that says so; the game's next line only echoes the command up to "<--[HERE]".
    if (const auto game = game_failure(reply))
        return game->text->wait.empty() ? std::optional(line_at(reply, game->at)) : std::nullopt;
    return other_refusal(reply);
}

// Sorts a reply by its first matching rule: success words, the game's failure texts, other
// refusals, waits, a plugin's bare ERR or FAILED, else unclear. The order carries meaning: "FAILED
// offline" has to meet WAITS before the general FAILED test, or a passing state would read as a
// final refusal.
Outcome read_reply(std::string_view reply, std::initializer_list<std::string_view> success) {
    while (!reply.empty() && is_space(reply.front())) reply.remove_prefix(1);
    // Success counts only at the start of the reply but goes before every failure test, so a
    // failure phrase inside an item or player name cannot undo a confirmed effect.
    for (std::string_view words : success)
        if (reply.starts_with(words)) return Outcome::delivered();
    if (const auto game = game_failure(reply)) {
        const std::string line = line_at(reply, game->at);
        if (!game->text->wait.empty())
            return Outcome::waiting(std::string(game->text->wait) + " (" + line + ")");
        return Outcome::refused("refused by the server: " + line);
    }
    if (auto words = other_refusal(reply)) return Outcome::refused("refused by the server: " + *words);
    for (const Wait& w : WAITS) {
        if (const std::size_t at = reply.find(w.text); at != std::string_view::npos)
            return Outcome::waiting(std::string(w.reason) + " (" + line_at(reply, at) + ")");
    }
    // A plugin's own refusal: its command exists, and it says no.
    if (reply.starts_with("ERR") || reply.starts_with("FAILED"))
        return Outcome::refused("refused by the server: " + line_at(reply, 0));
    // Also the way out for an empty reply, which gives an unclear outcome with an empty reason.
    return Outcome::unclear(first_chars(py_strip(reply), 200));
}

// True when the server does not know the command at all, which callers must tell apart from a
// plugin that is present and says no.
bool plugin_command_missing(std::string_view reply) {
    return reply.starts_with("Unknown or incomplete command") || contains(reply, "Unknown command");
}

bool plugin_subcommand_missing(std::string_view reply) {
    // "usage" is matched in lower case only, anywhere in the reply.
    return reply.starts_with("ERR") || contains(reply, "usage");
}

}  // namespace minecraft

// --- gateway -------------------------------------------------------------------------------------

Minecraft::Minecraft(std::shared_ptr<RconClient> rcon, Clock& clock)
    : rcon_(std::move(rcon)), clock_(clock), rng_(std::random_device{}()) {
    // Checked before the worker exists. From here on a present worker_ implies a client, and cmd
    // relies on that when it dereferences rcon_.
    if (!rcon_) throw std::invalid_argument("Minecraft needs an RCON client");
    worker_.emplace("rcon");
}

// A gateway without client or worker: the methods that only build text or compare names still
// work, while cmd and rcon throw std::logic_error.
Minecraft::Minecraft(Clock& clock) : clock_(clock), rng_(std::random_device{}()) {}

RconClient& Minecraft::rcon() const {
    if (!rcon_) throw std::logic_error("This game gateway has no RCON client");
    return *rcon_;
}

Minecraft::~Minecraft() = default;

void Minecraft::set_dims(std::string overworld, std::string nether, std::string end) {
    // The order is fixed: dim_kind compares index 1 as the Nether and index 2 as the End, and the
    // End teleport takes its target from index 2.
    dims_ = {std::move(overworld), std::move(nether), std::move(end)};
    logger.info("Active world dimensions: %s, %s, %s", dims_[0], dims_[1], dims_[2]);
}

std::string Minecraft::dim_kind(std::string_view key) const {
    // The configured name, the game's own id and a suffix all count, so "world_the_end" is
    // recognised without being configured. A key that matches neither the End nor the Nether, a
    // custom dimension included, reads as "overworld".
    if (key == dims_[2] || key == "minecraft:the_end" || key.ends_with("_the_end")) return "end";
    if (key == dims_[1] || key == "minecraft:the_nether" || key.ends_with("_nether")) return "nether";
    return "overworld";
}

// Runs one command and returns its reply without colour codes. An RconError updates the connection
// state and goes on to the caller; other exceptions pass through without touching that state.
Awaitable<std::string> Minecraft::cmd(std::string command) {
    // A logic_error instead of an RconError, so callers that treat RconError as "server not
    // reachable" do not hide the misuse.
    if (!worker_) throw std::logic_error("This game gateway has no RCON client");
    // The job owns what it touches (client and text): the process may end, and this frame go,
    // while the worker is still inside a long exchange; a job dropped unrun releases it too.
    // A client of a folder's server asks whose server answers before each connection (NotOurServer).
    struct Exchange {
        std::shared_ptr<RconClient> rcon;
        std::string command;
    };
    // The command is copied rather than moved, because the debug line at the end still prints it.
    auto owned = std::make_shared<const Exchange>(Exchange{rcon_, command});
    // Moving the shared_ptr into the job does not move the Exchange, so this pointer stays valid
    // for as long as the job holds its owner.
    const Exchange* job = owned.get();
    std::string reply;
    try {
        // Built before the co_await: GCC 12 double-destroys owning temporaries made inside one.
        auto exchange = worker_->run(
            [job] { return job->rcon->command(job->command); },
            std::move(owned));
        reply = co_await std::move(exchange);
    } catch (const RconError& e) {
        // Logged only on the change from online to offline; repeated failures while the server is
        // down stay silent here. A planned stop is an info line instead of an error.
        if (online_.load() && !stop_planned_.empty()) {
            logger.info("%s stopped for %s: its connection comes back once it runs again",
                        server_name_.empty() ? std::string("The Minecraft server") : server_name_,
                        stop_planned_);
        } else if (online_.load()) {
            if (server_name_.empty())
                logger.error("Lost connection to the Minecraft server (RCON)");
            else
                logger.error("Lost connection to %s (RCON)", server_name_);
        }
        // Stored after the messages above, which need the previous state.
        online_.store(false, std::memory_order_release);
        const bool refused = dynamic_cast<const RconAuthError*>(&e) != nullptr;
        // refused_ still holds the result of the previous failure, so a row of refused passwords
        // gives one warning. A repeat enters none of the three branches and leaves held_off_ as it
        // was.
        if (refused && !refused_) {
            const std::string text = refusal_text_.empty()
                                         ? (server_name_.empty() ? std::string("The Minecraft server") : server_name_) +
                                               " on port " + std::to_string(rcon_->port()) +
                                               " refused the RCON password"
                                         : refusal_text_;
            logger.warning(text);
            held_off_ = text;
        } else if (dynamic_cast<const NotOurServer*>(&e)) {
            held_off_ = e.what();
        } else if (!refused) {
            // An ordinary connection failure replaces an earlier hold-off, so the old reason does
            // not linger once its cause is no longer the one seen.
            held_off_.clear();
        }
        refused_ = refused;
        throw;
    }
    // A completed exchange proves that the password and the server were accepted, so both hold-off
    // marks are cleared, whatever the reply says.
    refused_ = false;
    held_off_.clear();
    if (!online_.load()) {
        if (server_name_.empty())
            logger.info("Connected to the Minecraft server over RCON (%s:%s)", rcon_->host(), rcon_->port());
        else
            logger.info("Connected to %s over RCON (%s:%s)", server_name_, rcon_->host(), rcon_->port());
    }
    online_.store(true, std::memory_order_release);
    std::string text = minecraft::strip_colors(reply);
    if (logger.enabled_for(log::Level::DEBUG))
        logger.debug("RCON> %s  <  %s", command, first_chars(text, DEBUG_REPLY_CHARS));
    co_return text;
}

Awaitable<bool> Minecraft::try_connect() {
    try {
        // Any reply counts as a connection, even an error text; cmd has already updated the online
        // state when this returns.
        co_await cmd("list");
    } catch (const RconError& e) {
        logger.debug("RCON connect failed: %s", std::string(e.what()));
        co_return false;
    }
    co_return true;
}

Awaitable<void> Minecraft::setup() {
    // The reply is not read, so an answer that the objective already exists does no harm on a
    // later run.
    co_await cmd("scoreboard objectives add " + std::string(minecraft::SCORE) + " dummy");
    const std::string out = co_await cmd("execute if block 0 0 0 " + air_);
    // "nknown" covers both "Unknown" and "unknown".
    if (contains(out, "nknown") || contains(out, "Incorrect")) {
        logger.warning("Server does not know block tag %s; falling back to plain 'air' checks", air_);
        // Plain "air" matches that single block, so spots filled with cave air or void air no
        // longer count as free in candidate.
        air_ = "air";
    }
}

Awaitable<std::vector<std::string>> Minecraft::online_players() {
    const std::string out = co_await cmd("list");
    std::vector<std::string> names;
    // The names follow the last colon, as in "There are 2 of a max of 20 players online: Ann,
    // Ben".
    const std::size_t colon = out.rfind(':');
    if (colon == std::string::npos) co_return names;
    std::string_view rest(out);
    rest.remove_prefix(colon + 1);
    while (true) {
        const std::size_t cut = rest.find_first_of(",\n");
        const std::string_view piece = strip(rest.substr(0, cut));
        // Pieces not shaped like a player name drop out here instead of reaching a command.
        if (PLAYER_RE.matches(piece)) names.emplace_back(piece);
        if (cut == std::string_view::npos) break;
        rest.remove_prefix(cut + 1);
    }
    co_return names;
}

Awaitable<std::optional<std::string>> Minecraft::resolve_player(std::string wanted) {
    const std::vector<std::string> players = co_await online_players();
    if (!wanted.empty()) {
        const std::string want = ascii_lower(wanted);
        bool found = false;
        for (const auto& p : players) found = found || ascii_lower(p) == want;
        // The comparison ignores letter case, but the spelling kept is the caller's, not the
        // server's. A wanted player who is not online clears the choice instead of falling back to
        // somebody else.
        player_ = found ? std::optional<std::string>(wanted) : std::nullopt;
    } else if (!player_ || std::find(players.begin(), players.end(), *player_) == players.end()) {
        // Without a wanted name the current player is kept while online, so the choice does not
        // jump when others join; otherwise the first listed player is taken, or none on an empty
        // server.
        player_ = players.empty() ? std::nullopt : std::optional<std::string>(players.front());
    }
    co_return player_;
}

// --- viewer mobs -------------------------------------------------------------------------------

std::string Minecraft::nbt(const std::vector<std::string>& tags) {
    // PersistenceRequired keeps the game from despawning the mob. Tags are placed between quotes
    // without escaping, so they must hold no quote or backslash; "a" and "b" give Tags:["a","b"].
    std::string out = "{PersistenceRequired:1b,Tags:[";
    for (std::size_t i = 0; i < tags.size(); ++i) {
        if (i) out += ',';
        out += '"';
        out += tags[i];
        out += '"';
    }
    out += "]}";
    return out;
}

std::string Minecraft::candidate(std::string_view player, std::string_view mob, int dx, int dz,
                                 std::optional<int> dy, std::string_view nbt, double reach) const {
    std::vector<std::string> conds;
    // One test for each block of body height, counted from the feet: a height of 2 tests ~0 and
    // ~1.
    const int height = mobs::free_height(mob);
    for (int i = 0; i < height; ++i) conds.push_back("if block ~ ~" + std::to_string(i) + " ~ " + air_);
    if (!mobs::is_flying(mob)) {
        // A walking mob needs something below it that is neither air nor one of the harmful
        // blocks. Flying mobs skip the floor tests.
        conds.push_back("unless block ~ ~-1 ~ " + air_);
        conds.emplace_back("unless block ~ ~-1 ~ lava");
        conds.emplace_back("unless block ~ ~-1 ~ fire");
        conds.emplace_back("unless block ~ ~-1 ~ magma_block");
        if (mob == "warden") conds.emplace_back("unless block ~ ~-1 ~ water");
    }
    std::string out = "execute at ";
    out += player;
    out += " positioned ~" + std::to_string(dx);
    if (dy) {
        out += " ~" + std::to_string(*dy) + " ~" + std::to_string(dz);
    } else {
        // Without dy the height comes from the column's surface, which can lie far above a player
        // in a cave. The distance test drops such spots.
        out += " ~ ~" + std::to_string(dz) + " positioned over motion_blocking_no_leaves if entity @a[name=";
        out += player;
        out += ",distance=.." + general_number(reach) + "]";
    }
    // The block conditions follow the positioning, so their "~" refers to the chosen spot and not
    // to the player.
    for (const auto& c : conds) out += " " + c;
    out += " run summon minecraft:";
    out += mob;
    out += " ~ ~ ~ ";
    out += nbt;
    return out;
}

// Tries random spots around the player, each at up to four heights, and stops at the first summon
// that works. Replies that would be the same at any spot end the search early; when no spot fits,
// one unconditional summon at the player follows.
Awaitable<SummonResult> Minecraft::summon_near(std::string player, std::string mob,
                                               std::vector<std::string> tags, double rmin, double rmax,
                                               int attempts, int max_calls) {
    const std::string nbt_text = nbt(tags);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int sent = 0;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        const double angle = 2.0 * std::numbers::pi * unit(rng_);
        const double r = rmin + (rmax - rmin) * unit(rng_);
        // A radius of 10 at 60 degrees gives the offsets 5 and 9 (8.66 rounded).
        const int dx = static_cast<int>(py::round_half_even(r * std::cos(angle)));
        const int dz = static_cast<int>(py::round_half_even(r * std::sin(angle)));
        for (const std::optional<int> dy :
             {std::optional<int>(), std::optional<int>(0), std::optional<int>(1), std::optional<int>(-1)}) {
            // Leaves only the loop over heights; the remaining attempts still draw spots but send
            // nothing. With 5 attempts and max_calls 6, the first spot uses 4 commands and the
            // second 2, and the fallback below is a seventh.
            if (sent >= max_calls) break;
            ++sent;
            // The margin leaves room for height: with rmax 24 the reach is 31, so a surface spot
            // 24 blocks away may lie about 19 blocks higher or lower.
            const std::string out = co_await cmd(candidate(player, mob, dx, dz, dy, nbt_text, rmax + 7));
            if (contains(out, "Summoned new")) {
                std::string where = dy ? "~" + std::to_string(*dy) : "surface";
                co_return SummonResult{true,
                                       "at ~" + std::to_string(dx) + " " + where + " ~" + std::to_string(dz),
                                       Outcome::Kind::delivered, out};
            }
            if (fatal(out, mob)) co_return SummonResult{false, out, Outcome::Kind::refused, out};
            // Without the player every further spot would fail the same way; waiting says that a
            // later try can work.
            if (contains(out, "No player was found") || contains(out, "No entity was found"))
                co_return SummonResult{false, "player not found", Outcome::Kind::waiting, out};
        }
    }
    // The fallback has no block conditions, so flying mobs start above the player, the dragon
    // highest, and the others at the player's feet.
    const int fy = mob == "ender_dragon" ? 8 : mobs::is_flying(mob) ? 3 : 0;
    const std::string out = co_await cmd("execute at " + player + " run summon minecraft:" + mob + " ~ ~" +
                                         std::to_string(fy) + " ~ " + nbt_text);
    if (contains(out, "Summoned new"))
        co_return SummonResult{true, "at player position", Outcome::Kind::delivered, out};
    if (fatal(out, mob)) co_return SummonResult{false, out, Outcome::Kind::refused, out};
    const Outcome read = minecraft::read_reply(out, {"Summoned new"});
    co_return SummonResult{false, out.empty() ? "summon failed" : out, read.kind(), out};
}

// More than a test: a mob type the server does not know is also noted in unknown_entities_.
bool Minecraft::fatal(std::string_view out, std::string_view mob) {
    if (contains(out, "Can't find element") || contains(out, "Unknown entity")) {
        unknown_entities_.emplace(mob);
        return true;
    }
    return false;
}

Awaitable<void> Minecraft::set_born(std::string uid_tag, std::int64_t born) {
    // Needs the objective that setup creates. The reply is not read, so a mob that is already gone
    // passes without notice.
    co_await cmd("scoreboard players set @e[tag=" + uid_tag + ",limit=1] " + std::string(minecraft::SCORE) +
                 " " + std::to_string(born));
}

Awaitable<bool> Minecraft::exists(std::string uid_tag) {
    const std::string out = co_await cmd("execute if entity @e[tag=" + uid_tag + "]");
    co_return contains(out, "passed");
}

Awaitable<int> Minecraft::count(std::string selector_body) {
    // The argument is the selector without "@e[" and "]". A failed test carries no count and gives
    // 0.
    co_return count_in(co_await cmd("execute if entity @e[" + selector_body + "]"));
}

Awaitable<RemoveResult> Minecraft::remove(std::string selector_body, std::string mode) {
    const std::string adopted(minecraft::TAG_ADOPTED);
    // Mobs that gained an owner, a name or a leash are tagged first, so the selector below spares
    // them. Both spellings of the leash are tried, since a path a mob lacks simply adds no tag.
    for (const char* path : {"Owner", "CustomName", "leash", "Leash"}) {
        co_await cmd("execute as @e[" + selector_body + "] if data entity @s " + path + " run tag @s add " +
                     adopted);
    }
    const std::string sel = "@e[" + selector_body + ",tag=!" + adopted + "]";
    // Passengers get off first, or they would be carried along by the teleport below.
    co_await cmd("execute as " + sel + " on passengers run ride @s dismount");
    if (mode == "void") co_await cmd("execute as " + sel + " at @s run tp @s ~ -400 ~");
    // Has to come before the kill: afterwards the selector no longer finds the mobs whose scores
    // are to be cleared.
    co_await cmd("scoreboard players reset " + sel + " " + std::string(minecraft::SCORE));
    const std::string out = co_await cmd("kill " + sel);
    RemoveResult result;
    result.removed = killed_in(out);
    // Asked only when nothing was killed, so the caller can tell "no such mob left" from "those
    // left are adopted".
    if (result.removed == 0) result.any_adopted = co_await count(selector_body + ",tag=" + adopted) > 0;
    co_return result;
}

// --- items, kits, inventory --------------------------------------------------------------------

std::string Minecraft::item_spec(std::string_view item, const Enchantments& enchantments) {
    // "diamond_sword" with sharpness 5 becomes
    // minecraft:diamond_sword[enchantments={sharpness:5}]; without enchantments the brackets are
    // left out. The item is given without a namespace, which is added here.
    std::string out = "minecraft:";
    out += item;
    if (enchantments.empty()) return out;
    out += "[enchantments={";
    for (std::size_t i = 0; i < enchantments.size(); ++i) {
        if (i) out += ',';
        out += enchantments[i].first + ":" + std::to_string(enchantments[i].second);
    }
    out += "}]";
    return out;
}

Enchantments Minecraft::enchantments_of(const Json& map) {
    Enchantments out;
    // Null or any other value that is no object means no enchantments, while a level that is no
    // whole number throws std::invalid_argument.
    if (!map.is_object()) return out;
    for (const auto& [name, level] : map.items())
        out.emplace_back(name, static_cast<int>(whole_number(level, "an enchantment level")));
    return out;
}

namespace {

// What the server's refusal of a command reads as in a job's reason.
}  // namespace

// Gives an item, into a slot when equip is set. Two commands with opposite conditions make up the
// slot form, so a taken slot is not overwritten and the item goes to the inventory instead.
Awaitable<Outcome> Minecraft::give(std::string player, std::string item, int count, std::string equip,
                                   Enchantments enchantments) {
    const std::string spec = item_spec(item, enchantments);
    const std::string n = std::to_string(count);
    if (equip.empty()) {
        const std::string out = co_await cmd("give " + player + " " + spec + " " + n);
        co_return minecraft::read_reply(out, {"Gave"});
    }
    // In this order: into the inventory when the slot is taken, else into the slot. The one whose
    // condition failed answers "Test failed", which says nothing about the item. A first that gave
    // is the effect: the second is not sent, so nothing it meets can have the item given again.
    const std::string first = co_await cmd("execute if items entity " + player + " " + equip +
                                           " * run give " + player + " " + spec + " " + n);
    if (first.starts_with("Gave")) co_return Outcome::delivered();
    const std::string second =
        co_await cmd("execute unless items entity " + player + " " + equip + " * run item replace entity " +
                     player + " " + equip + " with " + spec + " " + n);
    if (second.starts_with("Replaced")) co_return Outcome::delivered();
    // Replies that only report a failed condition are left out. The list is empty when both say
    // so, which can happen when the slot fills up between the two commands.
    std::vector<Outcome> read;
    for (const std::string* reply : {&first, &second})
        if (!py_strip(*reply).starts_with("Test failed")) read.push_back(minecraft::read_reply(*reply, {}));
    // The outer loop runs over the kinds, so a refusal in either reply goes before a wait in the
    // other.
    for (const Outcome::Kind kind : {Outcome::Kind::refused, Outcome::Kind::waiting})
        for (const Outcome& o : read)
            if (o.is(kind)) co_return o;
    // No reply was decisive: both raw texts are joined with " / " so the reason shows what the
    // server said to each command.
    std::string said = py_strip(first);
    if (const std::string more = py_strip(second); !more.empty()) said += (said.empty() ? "" : " / ") + more;
    co_return Outcome::unclear(first_chars(said, 200));
}

// Builds one command for the whole kit, each entry as item:count:place with optional :name=level
// pairs. An entry with item "bow", count 2, slot 3 and power 5 becomes "bow:2:h3:power=5". A
// malformed entry throws std::invalid_argument before anything is sent.
std::string Minecraft::kit_command(std::string_view player, const Json& items) {
    std::string out = "ttkit ";
    out += player;
    out += ' ';
    if (!items.is_array()) throw std::invalid_argument("a kit is a list of item entries");
    bool first = true;
    for (const Json& entry : items) {
        if (!entry.is_object() || !entry.contains("item") || !entry["item"].is_string())
            throw std::invalid_argument("kit entry without an item id: " + entry.dump());
        std::string place = "inv";
        const auto slot = entry.find("slot");
        const auto equip = entry.find("equip");
        // An integer slot goes before equip; an entry with neither, or with an equip word that
        // PLACES lacks, stays at "inv".
        if (slot != entry.end() && slot->is_number_integer()) {
            place = "h" + std::to_string(slot->get<long long>());
        } else if (equip != entry.end() && equip->is_string()) {
            for (const auto& [key, word] : PLACES)
                if (equip->get_ref<const std::string&>() == key) place = word;
        }
        std::string pairs;
        const auto ench = entry.find("enchantments");
        if (ench != entry.end() && ench->is_object()) {
            for (const auto& [name, level] : ench->items()) {
                if (!pairs.empty()) pairs += ',';
                pairs += name + "=" + std::to_string(whole_number(level, "an enchantment level"));
            }
        }
        const auto special = entry.find("special");
        // Travels as one more pair in the enchantment list, behind any real enchantments.
        if (special != entry.end() && *special == "god_pickaxe") {
            if (!pairs.empty()) pairs += ',';
            pairs += "velmora_god_pickaxe=1";
        }
        const auto count = entry.find("count");
        // A missing count means 1; a count that is present but no whole number throws.
        const long long n = count == entry.end() ? 1 : whole_number(*count, "the count");
        if (!first) out += ' ';
        first = false;
        out += entry["item"].get_ref<const std::string&>() + ":" + std::to_string(n) + ":" + place;
        if (!pairs.empty()) out += ":" + pairs;
    }
    return out;
}

Awaitable<std::optional<Outcome>> Minecraft::give_kit(std::string player, Json items) {
    const std::string out = co_await cmd(kit_command(player, items));
    // Tested before read_reply, which would turn the same words into a refusal. An empty result
    // tells the caller that the kit command does not exist and nothing was given.
    if (minecraft::plugin_command_missing(out)) co_return std::nullopt;
    Outcome got = minecraft::read_reply(out, {"KIT ok"});
    if (got.is(Outcome::Kind::delivered)) logger.debug("Kit for %s: %s", player, out);
    if (got.is(Outcome::Kind::waiting) || got.is(Outcome::Kind::unclear))
        logger.warning("Kit not given yet: %s", out);
    co_return got;
}

Awaitable<bool> Minecraft::in_credits(std::string player) {
    const std::string out = co_await cmd("ttworld credits");
    // The spaces around the name make it match as a whole word: "CREDITS Ann Ben" holds "Ben"
    // thanks to the added final space, but not "An".
    co_return out.starts_with("CREDITS") && contains(out + " ", " " + player + " ");
}

Awaitable<Outcome> Minecraft::clear_inventory(std::string player) {
    const std::string out = co_await cmd("clear " + player);
    // An empty inventory is already the wanted state, so "No items were found" is listed as
    // success, and success words are tested before any failure text.
    Outcome got = minecraft::read_reply(out, {"Removed", "No items were found"});
    if (got.is(Outcome::Kind::waiting) || got.is(Outcome::Kind::unclear))
        logger.warning("Delete Inventory: server said %r", out);
    co_return got;
}

// --- player state, End teleport ----------------------------------------------------------------

Awaitable<std::optional<PlayerState>> Minecraft::player_state(std::string player) {
    const std::string gt = co_await cmd("data get entity " + player + " playerGameType");
    const std::string dim = co_await cmd("data get entity " + player + " Dimension");
    const std::string pos = co_await cmd("data get entity " + player + " Pos");
    // `data:\s*(\d+)`, `"(DIMENSION_CHARS)"` and the position list, scanned by hand.
    const auto type_text = scan::after(gt, "data:", scan::digit, true);
    const auto dim_text = scan::quoted(dim, minecraft::is_dimension_char);
    const auto pos_texts = position_in(pos);
    // All three readings are needed; one reply that does not parse makes the whole state
    // unavailable instead of half filled.
    if (!type_text || !dim_text || !pos_texts) co_return std::nullopt;
    PlayerState state;
    for (std::size_t i = 0; i < 3; ++i) {
        // The scan lets through texts that are no number ("1-2"); such a reply reads as offline.
        const auto v = parse_double((*pos_texts)[i]);
        if (!v) co_return std::nullopt;
        state.pos[i] = *v;
    }
    const long long type = digits_value(*type_text);
    // An unknown or saturated number falls back to "survival" and never indexes past the table.
    state.gamemode = type >= 0 && type < static_cast<long long>(GAMEMODES.size())
                         ? std::string(GAMEMODES[static_cast<std::size_t>(type)])
                         : "survival";
    state.dim = std::string(*dim_text);
    const std::string ground = co_await cmd("data get entity " + player + " OnGround");
    std::string_view g(ground);
    while (!g.empty() && is_space(g.back())) g.remove_suffix(1);
    // The game writes a true byte as "1b". A reply without it reads as not on the ground and does
    // not discard the rest of the state.
    state.on_ground = g.ends_with("1b");
    co_return state;
}

Awaitable<Outcome> Minecraft::tp_to_end(std::string player, double timeout) {
    const std::string end = dims_[2];
    const std::string prefix = "execute in " + end + " run";
    // Shows whether the player is there before any chunk is marked, so a missing player leaves
    // nothing to clean up.
    const std::string health = co_await cmd("data get entity " + player + " Health");
    if (contains(health, "No player was found")) co_return minecraft::read_reply(health, {});

    // Force-load marks added by this call; they are removed again on every way out.
    std::vector<int> added;
    std::optional<Outcome> result;
    // co_await is not allowed inside a catch handler, so the exception is kept here and thrown
    // again once the marks are removed.
    std::exception_ptr error;
    try {
        // added is filled through the reference, so it names the marks to remove even when the
        // steps end in an exception.
        result = co_await tp_to_end_steps(player, timeout, end, added);
    } catch (...) {
        error = std::current_exception();
    }
    if (error) co_await boost::asio::this_coro::reset_cancellation_state();  // the removes still go out
    // The teleport's outcome stands whatever the clean-up meets: a confirmed teleport sent again
    // would be a second effect of one gift.
    co_await remove_end_marks(std::move(added));
    if (error) std::rethrow_exception(error);
    co_return std::move(*result);
}

Awaitable<void> Minecraft::remove_end_marks(std::vector<int> zs) {
    const std::string prefix = "execute in " + dims_[2] + " run";
    for (int z : zs) {
        try {
            co_await cmd(prefix + " forceload remove 100 " + std::to_string(z));
            // Any reply counts as removed; only a failed exchange keeps the mark on the list for
            // finish_cleanups.
            end_marks_left_.erase(z);
        } catch (const RconError& e) {
            // insert reports whether the mark is new, so repeated failures warn once. The chunk
            // number needs floor: z -2 lies in chunk -1, while integer division would give 0.
            if (end_marks_left_.insert(z).second)
                logger.warning("End teleport: the force-load mark of the End platform chunk (6, %d) is not "
                               "removed yet (%s); it is removed once the server answers",
                               static_cast<int>(std::floor(z / 16.0)), std::string(e.what()));
        }
    }
}

Awaitable<void> Minecraft::finish_cleanups() {
    // A copy is handed over, because remove_end_marks erases from the set while it goes through
    // the list.
    if (!end_marks_left_.empty())
        co_await remove_end_marks(std::vector<int>(end_marks_left_.begin(), end_marks_left_.end()));
    std::vector<std::string> left;
    // The list is taken out first, so commands deferred during a co_await land in the emptied
    // member and do not disturb this loop.
    for (std::string& command : std::exchange(cleanups_left_, {})) {
        try {
            co_await cmd(command);
        } catch (const RconError&) {
            // cmd received a copy, so the text is still whole and can be kept for the next round.
            left.push_back(std::move(command));
        }
    }
    // Behind any deferred while these went out.
    left.insert(left.end(), std::make_move_iterator(cleanups_left_.begin()),
                std::make_move_iterator(cleanups_left_.end()));
    cleanups_left_ = std::move(left);
}

// Marks the platform's two chunks, waits until they are loaded, rebuilds the platform and
// teleports, in that order: fill needs loaded chunks, and the player needs the floor in place.
// Marks set here are reported through added, and the caller removes them.
Awaitable<Outcome> Minecraft::tp_to_end_steps(const std::string& player, double timeout,
                                              const std::string& end, std::vector<int>& added) {
    const std::string prefix = "execute in " + end + " run";
    // What a reply that is neither the mark nor its absence means for the teleport: a server
    // without the End refuses it for good ("Unknown dimension").
    const auto unloadable = [](const std::string& reply) {
        Outcome o = minecraft::read_reply(reply, {});
        // A waiting outcome is passed on as it is, so the caller can try again later.
        if (o.is(Outcome::Kind::waiting)) return o;
        // A refusal's reason is the server's line behind read_reply's own lead-in, whichever list
        // (the game's texts or a plugin's ERR/FAILED) it came from.
        constexpr std::string_view lead = "refused by the server: ";
        const std::string_view why = o.reason();
        const std::string words = "End teleport: could not load the End platform chunks: " +
                                  std::string(why.starts_with(lead) ? why.substr(lead.size()) : why);
        return o.is(Outcome::Kind::refused) ? Outcome::refused(words) : Outcome::unclear(words);
    };
    for (int z : FORCELOAD_Z) {
        const std::string query_cmd = prefix + " forceload query 100 " + std::to_string(z);
        const std::string query = co_await cmd(query_cmd);
        // "not marked" is the case that goes on to the add; a reply with neither wording is an
        // error and not an answer about the chunk.
        if (!contains(query, "not marked")) {
            if (contains(query, "is marked")) {
                // Already force-loaded: not ours to remove, unless an earlier teleport left it.
                if (end_marks_left_.erase(z) != 0) added.push_back(z);
                continue;
            }
            co_return unloadable(query);
        }
        // On the clean-up list before the add goes out: a cancellation during the add, or a lost
        // reply, must not leave the mark behind.
        added.push_back(z);
        const std::string add = co_await cmd(prefix + " forceload add 100 " + std::to_string(z));
        if (contains(add, "Marked")) continue;
        // An add that finds the chunk marked meanwhile answers "No chunks were marked": ask the
        // chunk itself.
        const std::string again = co_await cmd(query_cmd);
        // The add had no effect, so this z, the last entry, comes off the list again.
        if (contains(again, "not marked")) added.pop_back();
        if (!contains(again, "is marked")) co_return unloadable(add);
    }
    const double t0 = clock_.monotonic();
    for (;;) {
        // Two opposite corners are enough: x 98 and 102 share chunk 6, while z -2 and 2 lie in
        // chunks -1 and 0, the two marked above.
        const std::string out = co_await cmd("execute in " + end + " if loaded 98 49 -2 if loaded 102 49 2");
        if (contains(out, "passed")) break;
        // A lasting refusal ends the wait at once; a plain failed test is none and keeps the loop
        // going.
        if (auto words = minecraft::refusal(out))
            co_return Outcome::refused("refused by the server: " + *words);
        // Checked after a look, so even a timeout of 0 asks the server once.
        if (clock_.monotonic() - t0 > timeout) {
            logger.warning("End teleport: the End platform area did not load within %.0f s; will retry",
                           timeout);
            co_return Outcome::waiting("the End platform chunks are still loading");
        }
        co_await clock_.sleep(LOAD_POLL_S);
    }
    // The replies of both fills are not read: an intact platform answers that no blocks were
    // filled, which is no failure.
    co_await cmd(prefix + " fill 98 49 -2 102 49 2 minecraft:obsidian");
    // Clears three layers above the floor, so the player does not arrive inside blocks.
    co_await cmd(prefix + " fill 98 50 -2 102 52 2 minecraft:air");
    // The middle of block 100, 0, standing on the obsidian at y 49; yaw 90 faces west, toward the
    // main island.
    const std::string out = co_await cmd(prefix + " tp " + player + " 100.5 50 0.5 90 0");
    Outcome done = minecraft::read_reply(out, {"Teleported"});
    if (!done.is(Outcome::Kind::delivered)) logger.warning("End teleport failed: %s", out);
    co_return done;
}

// --- server --------------------------------------------------------------------------------------

Awaitable<bool> Minecraft::tick_frozen() {
    const std::string out = co_await cmd("tick query");
    co_return contains(ascii_lower(out), "frozen");
}

Awaitable<void> Minecraft::announce(std::string text, std::string color) {
    Json line = Json::array();
    // The parts after the first inherit its style, so an empty first part keeps the colour of the
    // "[LIVE]" label from spreading.
    line.push_back("");
    Json live = Json::object();
    live["text"] = "[LIVE] ";
    live["color"] = color;
    line.push_back(std::move(live));
    Json body = Json::object();
    body["text"] = text;
    body["color"] = "white";
    line.push_back(std::move(body));
    // The line is built from JSON values and not by joining strings, so quotes and backslashes in
    // the text are escaped.
    co_await cmd("tellraw @a " + dump_line(line, true));
}

Awaitable<Performance> Minecraft::performance() {
    Performance perf;
    const std::string mspt = co_await cmd("mspt");
    // The word is required along with the number, so an error reply that happens to hold a decimal
    // is not taken for a reading. Without both the field stays unset.
    if (auto v = first_float(mspt); v && contains(ascii_lower(mspt), "tick")) perf.mspt = v;
    const std::string tps = co_await cmd("tps");
    if (auto v = first_float(tps); v && contains(tps, "TPS")) perf.tps = v;
    co_return perf;
}

}  // namespace ostrel
