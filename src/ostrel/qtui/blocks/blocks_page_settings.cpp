// The Blocks page's shared operations: storing settings, the Voting card's Save, the own names,
// the try-out, the pause shortcut and the refresh. A store goes through the engine's settings op
// and is waited for (bounded): the engine's configuration belongs to its loop, and waiting lets
// `_set` tell whether the file was written before anything reads the new values.

#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <exception>
#include <memory>
#include <nlohmann/json.hpp>

#include "ostrel/blocks/block_matcher.hpp"
#include "ostrel/bridge/snap_view.hpp"
#include "ostrel/ops/blocks.hpp"
#include "ostrel/qtui/blocks/blocks_page.hpp"
#include "ostrel/qtui/blocks/round_text.hpp"
#include "ostrel/qtui/bridge/window_services.hpp"
#include "ostrel/qtui/kit/base/gui_log.hpp"
#include "ostrel/qtui/kit/base/qs.hpp"
#include "ostrel/qtui/kit/controls/shortcut_edit.hpp"
#include "ostrel/qtui/kit/widgets/helpers.hpp"
#include "ostrel/qtui/kit/widgets/pill.hpp"
#include "ostrel/qtui/shell/hotkey.hpp"
#include "ostrel/util/json_access.hpp"
#include "ostrel/util/pyvalue.hpp"
#include "ostrel/util/text.hpp"

namespace ostrel::qtui::blocks {

using widgets::set_text;

namespace {

// The log line's argument: every entry but the Lucky Block table's, as key=value.
std::string logged_values(const Json& values) {
    // A volume change logs as `narrator_volume=65`; several entries are joined with commas.
    std::vector<std::string> parts;
    for (const auto& [key, value] : values.items())
        if (key != "lucky" && key != "lucky_table") parts.push_back(key + "=" + py::str(to_py(value)));
    // A save of nothing but Lucky Block entries leaves no parts, so a fixed text keeps the log
    // line from being blank.
    return parts.empty() ? std::string("Lucky Block chances") : join(parts, ", ");
}

}  // namespace

std::vector<std::string> BlocksPage::vanilla_ids() const { return services.block_types(); }

// Returns an empty text on success and the reason otherwise. `SAVED` is the one answer turned into
// the empty text, so a caller needs only `empty()`.
std::string BlocksPage::store(const Json& values) {
    const std::string answer = services.save(
        [&](std::shared_ptr<ops::SaveClaim> claim) { return ops::blocks::save_settings(values, std::move(claim)); },
        save_wait_s);
    return answer == ops::blocks::SAVED ? std::string() : answer;
}

// Stores, and on failure shows the reason and returns false without logging or calling the host. A
// caller that confirms the save to the user has to test the result first, as `save` does.
bool BlocksPage::_set(const Json& values) {
    const std::string failure = store(values);
    if (!failure.empty()) {
        services.error("Block Destruction", "Could not save: " + failure);
        return false;
    }
    gui_log().info("Block Destruction settings: %s", logged_values(values));
    // Comes after the store, so whoever the host informs reads the new values. The hook may be
    // unset.
    if (host.settings_changed) host.settings_changed();
    return true;
}

// Gives either a number or one more entry in `problems`. It does not stop the caller, so `save`
// can show the mistakes of all fields at once.
std::optional<long long> BlocksPage::field_value(const QString& typed, const Field& f,
                                                 std::vector<std::string>& problems) {
    std::string text = py_strip(typed.toStdString());
    // Commas are taken as decimal marks, not as thousands separators: "2,5" is read as 2.5.
    for (char& ch : text)
        if (ch == ',') ch = '.';
    const std::optional<double> number = py::parse_float(text);
    if (!number) {
        problems.push_back(std::string(f.label) + ": enter a number");
        return std::nullopt;
    }
    // Bounds before rounding; inf and nan are outside them.
    if (!(*number >= f.lo && *number <= f.hi)) {
        problems.push_back(std::string(f.label) + ": " + std::to_string(f.lo) + " to " +
                           std::to_string(f.hi));
        return std::nullopt;
    }
    // A half goes to the even neighbour: 2.5 becomes 2 and 3.5 becomes 4. With an upper bound of
    // 60, a typed 60.4 was already refused above, although it would round to 60.
    return static_cast<long long>(py::round_half_even(*number));
}

// Checks only the form of each line; whether the right side is a block type is decided in `save`.
// Good lines are returned even when others have problems, so the caller must look at both parts.
std::pair<Json, std::vector<std::string>> BlocksPage::parse_aliases() const {
    Json aliases = Json::object();
    std::vector<std::string> problems;
    const std::vector<std::string> lines = split_lines(alias_edit->toPlainText().toStdString());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string line = py_strip(lines[i]);
        // Blank lines are skipped but still counted, so the number in a problem text is the line's
        // place in the editor.
        if (line.empty()) continue;
        const std::string problem = "Line " + std::to_string(i + 1) + ": write it as  name = block";
        // Splits at the first equals sign: "dia = Diamond Ore" gives the name `dia` and the block
        // `Diamond Ore`. A second sign would stay in the block part.
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) {
            problems.push_back(problem);
            continue;
        }
        const std::string name = py_strip(line.substr(0, eq));
        const std::string block = py_strip(line.substr(eq + 1));
        if (name.empty() || block.empty()) {
            problems.push_back(problem);
            continue;
        }
        aliases[name] = block;  // a later line of the same name keeps the first line's place
    }
    return {aliases, problems};
}

// Gathers the problems of the whole card first and stores only when there are none, in a single
// `_set`, so a card with one mistake changes no setting. True means that the values were stored.
bool BlocksPage::save() {
    Json values = Json::object();
    std::vector<std::string> problems;
    // `fields` needs an entry for each of `FIELDS`, since `at` throws on a missing key.
    for (const Field& f : FIELDS)
        if (const auto n = field_value(fields.at(f.key)->text(), f, problems)) values[f.key] = *n;
    auto [aliases, alias_problems] = parse_aliases();
    problems.insert(problems.end(), alias_problems.begin(), alias_problems.end());

    // The own names are checked with a matcher whose own names and disabled list are emptied in
    // this copy. So the result does not depend on what was stored earlier, and an own name cannot
    // be accepted because an older one happens to match it.
    Json probe_settings = current_settings();
    probe_settings["extra_aliases"] = Json::object();
    probe_settings["disabled"] = Json::array();
    const ostrel::blocks::BlockMatcher probe(probe_settings, vanilla_ids());
    // `block_json` refers into `aliases`, so assigning to it below changes the entry that is
    // stored.
    for (auto& [name, block_json] : aliases.items()) {
        const std::string block = block_json.get<std::string>();
        // "Diamond Ore" becomes `diamond_ore` for the lookup. If that is a known type, the entry
        // stays as typed; otherwise the matcher may still recognise the text, and the key it finds
        // replaces it.
        std::string key = py_lower(block);
        for (char& ch : key)
            if (ch == ' ') ch = '_';
        if (probe.types().count(key)) continue;
        if (std::optional<std::string> found = probe.match(block))
            block_json = *found;
        else
            problems.push_back("\"" + block + "\" is not a block type");
    }

    // Empty pieces are dropped, so "stone,,dirt," gives two names. Unlike the own names, these are
    // not looked up here.
    Json disabled = Json::array();
    for (QString piece : disabled_edit->text().split(',')) {
        const std::string name = py_strip(piece.toStdString());
        if (!name.empty()) disabled.push_back(name);
    }

    msg->setVisible(!problems.empty());
    set_text(msg, qs(join(problems, " \u00b7 ")));
    // Cleared before the early return, so the note of an earlier save does not stand beside new
    // problems.
    save_note->clear();
    if (!problems.empty()) return false;

    values["extra_aliases"] = aliases;
    values["disabled"] = disabled;
    if (!_set(values)) return false;
    saved_pill->set("Saved", "ok");
    set_text(save_note, "Saved.");
    // The try-out's answer depends on the names just stored, so the text in its field is judged
    // again. The field belongs to another card and may not exist.
    if (try_edit) _try(try_edit->text());
    return true;
}

void BlocksPage::_try(const QString& text) {
    if (!try_lbl) return;
    const std::string t = text.toStdString();
    if (py_strip(t).empty()) {
        set_text(try_lbl, {});
        return;
    }
    // Built anew on each call from the current settings, so there is no kept matcher to renew
    // after a save. Values typed in the Voting card but not saved yet have no effect here.
    const ostrel::blocks::BlockMatcher matcher(current_settings(), vanilla_ids());
    const std::optional<std::string> key = matcher.match(t);
    set_text(try_lbl,
             key ? qs("counts as a vote for " + matcher.name(*key)) : QStringLiteral("doesn't count"));
}

// Keeps the address and does not take ownership, so `key` must live as long as the page uses it.
void BlocksPage::show_hotkey(GlobalHotkey& key) {
    pause_key_ = &key;
    show_hotkey();
}

void BlocksPage::show_hotkey() {
    // The key and the label may arrive in either order; until both exist there is nothing to show.
    if (!pause_key_ || !key_state) return;
    if (!pause_key_->error().isEmpty()) {
        set_text(key_state, pause_key_->error());
        widgets::set_prop(key_state, "tone", "warn");
    } else {
        set_text(key_state, "Active: press " + pause_key_->seq() +
                                " while playing (also in Minecraft) to pause or resume.");
        widgets::set_prop(key_state, "tone", "ok");
    }
}

void BlocksPage::_key_done() {
    const QString seq = key_edit->keySequence().toString(QKeySequence::PortableText);
    // A cleared field is ignored, and the stored shortcut stays.
    if (!seq.isEmpty()) _set_key(seq);
}

// Tries the shortcut before storing it. If `set` gives a reason against it, the former one goes
// back into both the key and the field, and nothing is stored.
void BlocksPage::_set_key(const QString& seq) {
    const Json bs = current_settings();
    const Json& stored = json_member(bs, "pause_hotkey");
    QString before = stored.is_string() ? qs(stored.get<std::string>()) : QString();
    if (before.isEmpty()) before = DEFAULT_KEY;
    // Without a key object there is nothing to try, so the reason stays empty and the shortcut is
    // just stored. The branch below therefore runs only with a key and needs no null check.
    const QString reason = pause_key_ ? pause_key_->set(seq) : QString();
    if (!reason.isEmpty()) {
        pause_key_->set(before);
        key_edit->setKeySequence(QKeySequence::fromString(before, QKeySequence::PortableText));
        services.info("Keyboard shortcut", reason.toStdString());
    } else {
        key_edit->setKeySequence(QKeySequence::fromString(seq, QKeySequence::PortableText));
        _set(Json{{"pause_hotkey", seq.toStdString()}});
    }
    show_hotkey();
}

void BlocksPage::refresh(const Json& snap) {
    const Json& b = json_member(snap, "blocks");
    // A snapshot without block data leaves the page as it was.
    if (!b.is_object() || b.empty()) return;
    // An aliasing pointer with an empty owner: it points at `b` without copying or owning it, so
    // `v` must not outlive `snap`.
    const SnapView v(std::shared_ptr<const Json>(std::shared_ptr<const Json>(), &b));
    // The order is the precedence: a running deletion is shown even if the countdown is paused as
    // well.
    if (v.truthy("deleting"))
        state_pill->set("Deleting", "warn");
    else if (v.truthy("paused"))
        state_pill->set("Paused", "warn");
    else
        state_pill->set(qs(fmt_time(v.number("remaining")) + " s"), "ok");

    std::string chunk;
    if (const Json* where = v.find("where"); where && where->is_object() && where->contains("cx")) {
        const Json& env = json_member(*where, "env");
        chunk = " You're in chunk " + plain(json_member(*where, "cx")) + ", " +
                plain(json_member(*where, "cz")) + " (" + (env.is_null() ? std::string() : plain(env)) + ").";
    }
    std::string line = state_line(b) + chunk;
    // Only an explicit false adds the hint; a missing or null value says nothing about the plugin.
    if (const Json* ok = v.find("plugin_ok"); ok && *ok == Json(false)) {
        // The engine's own words where it gives them: they name what brings the plugin.
        const Json& said = json_member(json_member(json_member(snap, "plugin"), "refused"), "blocks");
        line += said.is_string() ? " " + said.get<std::string>() + "."
                                 : std::string(
                                       " The server's Felnor plugin is too old: restart the Minecraft "
                                       "server once.");
    }
    set_text(round_lbl, qs(line));

    // The button follows `manual` and not `paused`: a countdown held for another reason still
    // offers "Pause countdown".
    const bool manual = v.truthy("manual");
    const QString pause_text =
        manual ? QStringLiteral("Resume countdown") : QStringLiteral("Pause countdown");
    if (pause_btn->text() != pause_text) pause_btn->setText(pause_text);
    if (test_pill) {
        if (v.truthy("test_mode"))
            test_pill->set(manual ? "Test round: paused" : "Test round running", "warn");
        else
            test_pill->set("Off", "muted");
    }

    if (const Json* last = v.find("last"); last && last->is_object()) {
        const std::string round = "Last round (" + plain(json_member(*last, "round")) + "): ";
        const std::string failed = failed_round(*last);
        const QString tip = failed.empty() ? QString() : qs(round + failed_round_tip(*last));
        if (last_lbl->toolTip() != tip) last_lbl->setToolTip(tip);
        // Tested before the failure, so a round without a winning key reads as one without valid
        // votes, while the tooltip may still carry the failure.
        if (!py_truthy(json_member(*last, "key"))) {
            set_text(last_lbl, qs(round + "no valid votes, nothing deleted."));
        } else if (!failed.empty()) {
            // Nothing was deleted: the failure stands where the result would be.
            set_text(last_lbl, qs(round + failed));
        } else {
            const Json& size_v = json_member(*last, "size");
            const std::string size = py_truthy(size_v) ? plain(size_v) : std::string("16");
            std::string text = round + plain(json_member(*last, "name")) + " won with " +
                               plain(json_member(*last, "votes")) + " of " +
                               plain(json_member(*last, "total")) + " votes \u00b7 " +
                               plain(json_member(*last, "found")) + " blocks deleted in the " + size +
                               "\u00d7" + size + " area";
            const Json& ms = json_member(*last, "ms");
            // The time is left out when it is missing or 0; 2400 ms shows as "2.4 s".
            if (ms.is_number() && ms.get<double>() != 0)
                text += " \u00b7 " + py::format("%.1f", {py::Value(ms.get<double>() / 1000.0)}) + " s";
            set_text(last_lbl, qs(text));
        }
    }

    if (v.truthy("auto_menu"))
        set_text(menu_lbl, v.truthy("menu_open")  ? "Minecraft menu: open, countdown paused"
                           : menu_watchable       ? "Watching for the Minecraft pause menu (ESC)."
                                                  : NO_MENU_WATCH);
    else
        set_text(menu_lbl, "Automatic pause on ESC is off: use the shortcut or the button.");
}

}  // namespace ostrel::qtui::blocks
