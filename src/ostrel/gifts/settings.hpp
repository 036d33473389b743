#pragma once

// The gift assignments as the gift page edits them: rows of gift -> actions, the rules for an
// action's editable quantity and its generated quantity variants, the checks that answer every
// problem with a finished sentence, the in-place rewrite of the "gifts" and "actions" sections of
// the mode's configuration file, the hand-over of a saved mapping to the running gift processor,
// and the gift page's small preferences file.
//
// Everything here is a plain function over its arguments: no state, no lock of its own, usable
// from any thread. The one exception to "no lock" is save_to_config, which holds the file's
// FileWriteLock from its first read to its rename. apply_to_running changes the configuration and
// the processor it is given, so it belongs on the thread that owns them (the controller loop).
// No Qt, no Asio: the gift page includes this header.
//
// A quantity variant is how a row's own quantity is stored: a row "golden_apples x10" is saved as
// an extra action "golden_apples_x10" (the base action with the count put in, plus "_base") and
// the gift maps to it; loading folds it back into base action and quantity.
//
//     Json cfg = load_config();
//     auto rows = gift_settings::load_rows(cfg);
//     rows[0].qty = 10;
//     for (const auto& problem : gift_settings::validate_rows(rows, cfg)) show(problem);
//     auto saved = gift_settings::save_to_config(cfg, rows);   // the file, under its lock
//     // then, on the controller loop:
//     gift_settings::apply_to_running(cfg, &app.gifts(), saved.first, saved.second);

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ostrel/config/config.hpp"
#include "ostrel/util/files.hpp"
#include "ostrel/util/json.hpp"

namespace ostrel {

class GiftProcessor;

namespace gift_settings {

// ---- the row ----------------------------------------------------------------------------------

// One gift's assignment as the gift page edits it.
struct GiftRow {
    std::string gift;                  // as typed or stored: a gift name or a numeric id in digits
    std::vector<std::string> actions;  // base action names; a variant stands here as its base
    std::optional<std::int64_t> qty;   // none: the action's own quantity
    std::string name;                  // display name of a gift stored by id; "" when none
    bool enabled = true;               // false: listed in "_disabled"

    // The gift, trimmed, is one or more ASCII digits and nothing else.
    bool is_id() const;
    // "Rose (ID 123)" for an id with a display name; otherwise the gift exactly as stored.
    std::string title() const;

    bool operator==(const GiftRow&) const = default;
};

// ---- module tables ----------------------------------------------------------------------------

// The largest quantity of every action but the amount actions.
inline constexpr std::int64_t MAX_QTY = 1000;

// The gift-name pattern ^[^"\\\x00-\x1f]{1,64}$, applied to the whole text (a line feed at the
// very end fails too): 1 to 64 code points, none a double quote, a backslash or U+0000..U+001F.
// Text that is not valid UTF-8 never matches.
struct NamePattern {
    bool matches(std::string_view text) const;
    std::string_view source() const { return R"(^[^\"\\\x00-\x1f]{1,64}$)"; }
};
inline constexpr NamePattern NAME_RE{};

// The legacy gift window's test-delay choices.
struct Delay {
    std::string_view label;
    int seconds;
};
inline constexpr std::array<Delay, 2> DELAYS{{{"Immediately (0 s)", 0}, {"After 5 s", 5}}};

// The display label of each built-in action, in the action picker's order.
struct ActionLabel {
    std::string_view action;
    std::string_view label;
};
extern const std::array<ActionLabel, 43> LABELS;

// ---- action rules -----------------------------------------------------------------------------

// (action name, action definition), as row_actions builds them for one gift.
using ActionPair = std::pair<std::string, Json>;

// Every definition has "type" "sound"; an empty list is not Sound Only.
bool is_sound_only(const std::vector<ActionPair>& actions);
// The LABELS entry of the action, else the name itself.
std::string label(std::string_view action);
// The action's one editable item (a give action with exactly one item that is not worn), pointing
// into cfg; nullptr when it has none.
const Json* qty_item(const Json& cfg, std::string_view action);
// A Playrooms ADD BALLS / REMOVE BALLS action ("type" "playrooms", "op" "add" or "remove").
bool amount_action(const Json& cfg, std::string_view action);
// The action's own quantity ("n" of an amount action, "count" of the editable item; 1 when
// missing), none when it has no editable quantity.
std::optional<std::int64_t> default_qty(const Json& cfg, std::string_view action);
// The largest quantity a row with this action may carry (the action may be empty).
std::int64_t max_qty(const Json& cfg, std::string_view action);
// A copy of the definition carrying the quantity: "n" of a Playrooms action, else the first
// item's "count". The definition given is never changed.
Json _with_qty(const Json& act, std::int64_t qty);
// The actions the action picker offers: the built-in ones the section holds, in LABELS order,
// then the streamer's own in the section's order; quantity variants never.
std::vector<std::string> action_choices(const Json& cfg);
// An action name as stored under "gifts" -> (base action, quantity): a quantity variant gives its
// base and its own quantity, anything else itself and none.
std::pair<std::string, std::optional<std::int64_t>> _split(const Json& cfg, const std::string& action);

// ---- loading and checking ---------------------------------------------------------------------

// Lower-case gift name -> the gift ids known for it (from the gift library and gifts seen live).
using KnownGifts = std::map<std::string, std::set<std::string>>;

// row_actions met an action the configuration lacks; the text is the row check's own sentence.
struct UnknownActionError : ConfigError {
    using ConfigError::ConfigError;
};

// One row per gift key of the "gifts" section, in its order; variants folded back.
std::vector<GiftRow> load_rows(const Json& cfg);
// When saved gift sections take effect, as the save's log line says it: "active immediately"
// with the mode's controller running, else "active when the mode starts".
const char* when_active(bool controller_running);
// The "gifts" section's keys in its order, without the section's own "_" entries: the gifts the
// simulated LIVE offers (a gift sent under its key finds the assignment by that key).
std::vector<std::string> gift_keys(const Json& cfg);
// What one gift unit of the row queues: copies of its actions, a one-action row with a quantity
// other than the default as the variant it will be saved as. Throws UnknownActionError.
std::vector<ActionPair> row_actions(const GiftRow& row, const Json& cfg);
// The row's problems as finished sentences, in the order found; empty when all is well.
std::vector<std::string> validate_row(const GiftRow& row, const Json& cfg);
// Every row's problems and the twice-assigned gifts, row by row, then every known name assigned
// together with one of its ids (ids tried in ascending numeric order).
std::vector<std::string> validate_rows(const std::vector<GiftRow>& rows, const Json& cfg,
                                       const KnownGifts* known = nullptr);
// seen_gifts.txt of the state folder as name -> ids; a missing file gives an empty map, undecodable
// bytes are replaced, any other read failure is thrown as std::filesystem::filesystem_error (a
// folder, a FIFO or a file over 16 MB: FileRefused, whose text names the file; util/read.hpp).
KnownGifts seen_gifts(const std::filesystem::path& state_dir);
// A known map in its loose JSON shape (name -> one id text, or a list of ids; null for none)
// brought into one shape. Ids given as numbers become their digits.
KnownGifts _known(const Json& known);

// ---- writing the sections ---------------------------------------------------------------------

// The two sections a save writes, (actions, gifts): maps of their own, never the configuration's
// section objects.
using Sections = std::pair<Json, Json>;

// The new sections for a list of rows that passed validate_rows.
Sections build_sections(const std::vector<GiftRow>& rows, const Json& cfg);
// The section texts, from the opening brace through the closing one (entries at four blanks).
std::string _fmt_actions(const Json& actions);
std::string _fmt_gifts(const Json& gifts);
// The object value of the top-level member `key` whose name starts a line: from its opening brace
// to just after its closing one. A same-named object nested in another section is never taken.
// Throws ConfigError "config.json has no '<key>' section" / "config.json: '<key>' section is not
// closed".
TextSpan _section_span(std::string_view text, std::string_view key);

// Checks the rows, rewrites exactly the "gifts" and "actions" objects of the file cfg["_path"]
// names (every other byte stays; a byte-order mark is dropped and line breaks become LF), after
// a read-back test, with the previous text saved to ".json.bak" and the new one put in place
// through the ".tmp" rename, all under the file's FileWriteLock. Returns the new sections.
// Changes neither cfg nor the engine. Throws ConfigError for the user, KeyLookupError when cfg
// has no "_path", file errors unchanged.
Sections save_to_config(const Json& cfg, const std::vector<GiftRow>& rows, const KnownGifts* known = nullptr);

// Test hook: called with the two section texts just before they are spliced in, so a test can
// force a read-back difference. nullptr (the default) for none.
using FormatHook = void (*)(std::string& gifts_text, std::string& actions_text);
void set_format_hook_for_tests(FormatHook hook);

// ---- applying and preferences -----------------------------------------------------------------

// Refills cfg's "actions" and "gifts" sections in place (holders of either section see the new
// entries), then, when a processor is given, hands it a new gift table built from them. For the
// thread that owns cfg and the processor.
void apply_to_running(Json& cfg, GiftProcessor* processor, const Json& actions, const Json& gifts);

// gui_prefs.json of the folder; an empty object when it is missing, or unreadable, no JSON or not a
// JSON object (then with one WARNING naming it).
Json load_prefs(const std::filesystem::path& state_dir);
// Writes the map as one escaped line straight into gui_prefs.json (the folder made first); a
// failure leaves the preferences unsaved and is not reported.
void save_prefs(const std::filesystem::path& state_dir, const Json& prefs);

}  // namespace gift_settings
}  // namespace ostrel
