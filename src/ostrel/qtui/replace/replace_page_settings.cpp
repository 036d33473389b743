// The Chunk Replacement page's operations: storing settings, the chat-vote form's check and save,
// the chat try-out and Test Replace Now. A save reports "Saved" only when the settings op says it
// stored; a failure keeps the save bar up with its text, so the streamer still sees unsaved work.

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <algorithm>
#include <nlohmann/json.hpp>

#include "ostrel/config/modes/replace.hpp"
#include "ostrel/qtui/blocks/round_text.hpp"
#include "ostrel/qtui/bridge/window_services.hpp"
#include "ostrel/qtui/kit/base/gui_log.hpp"
#include "ostrel/qtui/kit/base/qs.hpp"
#include "ostrel/qtui/kit/controls/slider_field.hpp"
#include "ostrel/qtui/kit/stage/chip_field.hpp"
#include "ostrel/qtui/kit/stage/save_bar.hpp"
#include "ostrel/qtui/kit/widgets/helpers.hpp"
#include "ostrel/qtui/kit/widgets/pill.hpp"
#include "ostrel/qtui/replace/replace_page.hpp"
#include "ostrel/replace/matcher.hpp"
#include "ostrel/replace/vocabulary.hpp"
#include "ostrel/util/pyvalue.hpp"
#include "ostrel/util/text.hpp"

namespace ostrel::qtui::replace {

using blocks::join;
using ostrel::replace::ReplaceMatcher;
using widgets::set_text;

namespace {

// Handed to start_test_delete() as the time limit, in seconds, of one Test Replace Now.
constexpr double REPLACE_TIMEOUT_S = 30.0;

// Compares the whole name after trimming it and lowering its case, so " Lava " meets an entry
// "lava" but "lava lamp" does not. The entries themselves must be lower case to be found.
bool premium_word(const std::string& name) {
    const std::string t = py_lower(py_strip(name));
    return std::find(ostrel::replace::PREMIUM_WORDS.begin(), ostrel::replace::PREMIUM_WORDS.end(), t) !=
           ostrel::replace::PREMIUM_WORDS.end();
}

}  // namespace

bool ReplacePage::_set(const Json& values) {
    // store() answers with the failure's text, and an empty text means stored. The member is
    // overwritten on every call, so a success also clears an older failure, and save() must read
    // it before the next call.
    set_failure = store(values);
    if (!set_failure.empty()) {
        services.error(ostrel::replace::NAME, "Could not save: " + set_failure);
        return false;
    }
    std::vector<std::string> pairs;
    // Values are logged as Python prints them, so a typo_tolerance of true reads
    // "typo_tolerance=True".
    for (const auto& [key, value] : values.items()) pairs.push_back(key + "=" + py::str(to_py(value)));
    gui_log().info("Chunk Replacement settings: %s", join(pairs, ", "));
    if (host.settings_changed) host.settings_changed();
    return true;
}

std::unique_ptr<ReplaceMatcher> ReplacePage::_matcher(const Json& overrides) const {
    Json s = current_settings();
    // An override replaces its key's whole value and is not merged: an empty extra_aliases object
    // removes all the stored own names from this copy. The default null is no object and changes
    // nothing.
    if (overrides.is_object())
        for (const auto& [key, value] : overrides.items()) s[key] = value;
    // The controller replaces its list whole, so the copy the bridge hands out is never half-written.
    const std::vector<std::string> allowed = _bd_app() ? vanilla_ids() : std::vector<std::string>{};
    return std::make_unique<ReplaceMatcher>(s, allowed);
}

// Collects the problems of the whole form before deciding, so one click reports them all. Values
// are stored by a single _set() at the end, reached only when the list is empty.
bool ReplacePage::save() {
    Json values = Json::object();
    std::vector<std::string> problems;
    for (const Field& f : FIELDS)
        if (const auto n = field_value(fields.at(f.key)->text(), f, problems)) values[f.key] = *n;
    auto [aliases, alias_problems] = parse_aliases();
    problems.insert(problems.end(), alias_problems.begin(), alias_problems.end());

    // A target must name a block exactly: no typos, none of the other own names, and a block chat
    // can't vote now is still a block.
    const auto probe = _matcher(
        Json{{"extra_aliases", Json::object()}, {"disabled", Json::array()}, {"typo_tolerance", false}});
    // target refers into aliases, so assigning the matched id below changes the object that is
    // stored later: the streamer's spelling is replaced by the block's id. No key is added or
    // removed, so the loop stays valid.
    for (auto& [name, target] : aliases.items()) {
        // Tested before the target, so a reserved name gives one problem and not a second one
        // about its block.
        if (premium_word(name)) {
            problems.push_back("\"" + name + "\" is a premium-only word (gifts only)");
            continue;
        }
        const std::string typed = target.get<std::string>();
        if (const std::optional<std::string> id = probe->match(typed))
            target = *id;
        else
            problems.push_back("\"" + typed + "\" is not a block chat can vote for");
    }
    Json disabled = Json::array();
    // Empty pieces are dropped after trimming, so "tnt, , sand" gives two names.
    for (const QString& piece : disabled_edit->text().split(',')) {
        const std::string name = py_strip(piece.toStdString());
        if (!name.empty()) disabled.push_back(name);
    }

    msg->setVisible(!problems.empty());
    set_text(msg, qs(join(problems, " \u00b7 ")));
    stage::SaveBar* bar = save_bar([this] { save(); });
    // The bar has room for the first problem only, while msg lists them all. front() needs this
    // test, as it is undefined on an empty list.
    if (!problems.empty()) {
        bar->set_dirty(true, qs(problems.front()));
        return false;
    }
    values["extra_aliases"] = aliases;
    values["disabled"] = disabled;
    if (!_set(values)) {
        bar->set_dirty(true, qs(set_failure));
        return false;
    }
    saved_pill->set("Saved", "ok");
    bar->set_dirty(false);
    // Must follow the store: _try() judges by the stored settings, so only now does the text in
    // the try-out box get an answer with the new names and blocks.
    _try(try_edit->text());
    return true;
}

void ReplacePage::_try(const QString& text) {
    if (!try_lbl) return;
    const std::string t = text.toStdString();
    if (py_strip(t).empty()) {
        set_text(try_lbl, {});
        return;
    }
    // The stored settings: an unsaved form does not count yet.
    const auto m = _matcher();
    // The order decides the answer: a text that matches is reported as a vote, and the premium
    // test and the refusal are asked only for one that does not.
    if (const std::optional<std::string> key = m->match(t))
        set_text(try_lbl, qs("counts as a vote for " + m->name(*key)));
    else if (ostrel::replace::is_premium_text(t))
        set_text(try_lbl, "premium-only (gifts), not a chat vote");
    else if (const std::optional<std::string> why = m->refusal(t))
        set_text(try_lbl, qs(*why));
    else
        set_text(try_lbl, "doesn't count");
}

std::string ReplacePage::not_votable_text(const std::string& block) const {
    // The matcher is a temporary that is gone after this initialisation, so why holds its own copy
    // of the reason.
    if (const std::optional<std::string> why = _matcher()->refusal(block))
        return "'" + block + "' is " + *why + ".";
    return BlocksPage::not_votable_text(block);
}

void ReplacePage::_test_delete() {
    const std::string text = py_strip(test_block->text().toStdString());
    if (text.empty()) {
        set_text(test_msg, "Type a block name first.");
        return;
    }
    // Two replacements must not overlap, so a running job under this key ends the call before the
    // question is put.
    if (services.jobs().job_running("bd-delete")) {
        set_text(test_msg, QString::fromUtf8("A test replacement is still running\u2026"));
        return;
    }
    if (!test_delete_ready()) return;
    if (!services.confirm("Test Replace Now",
                          "Really replace the area around and below you with '" + text +
                              "' now? This changes your Minecraft world and is not undone.",
                          "Replace"))
        return;
    // Asked again after the dialog, because the controller may have stopped while the question
    // stood open.
    if (!_bd_app()) return;
    start_test_delete(text, "Replacing with " + text + "\u2026", REPLACE_TIMEOUT_S);
}

}  // namespace ostrel::qtui::replace
