// The Blocks page's shared operations: storing settings, the Voting card's Save, the own names,
// the try-out, the pause shortcut and the refresh.

#include <QKeySequence>
#include <QLabel>
#include <QPlainTextEdit>
#include <nlohmann/json.hpp>

#include "ostrel/qtui/blocks/blocks_page.hpp"
#include "ostrel/qtui/bridge/window_services.hpp"
#include "ostrel/qtui/kit/controls/shortcut_edit.hpp"
#include "ostrel/qtui/kit/widgets/helpers.hpp"
#include "ostrel/qtui/shell/hotkey.hpp"
#include "ostrel/util/json_access.hpp"

namespace ostrel::qtui::blocks {

bool BlocksPage::_set(const Json&) { return false; }

std::pair<Json, std::vector<std::string>> BlocksPage::parse_aliases() const { return {Json::object(), {}}; }

bool BlocksPage::save() { return false; }

void BlocksPage::_try(const QString&) {}

void BlocksPage::show_hotkey(GlobalHotkey& key) {
    pause_key_ = &key;
    show_hotkey();
}

void BlocksPage::show_hotkey() {
    if (!pause_key_ || !key_state) return;
    if (!pause_key_->error().isEmpty()) {
        widgets::set_text(key_state, pause_key_->error());
        widgets::set_prop(key_state, "tone", "warn");
    } else {
        widgets::set_text(key_state, "Active: press " + pause_key_->seq() +
                                         " while playing (also in Minecraft) to pause or resume.");
        widgets::set_prop(key_state, "tone", "ok");
    }
}

void BlocksPage::_key_done() {
    const QString seq = key_edit->keySequence().toString(QKeySequence::PortableText);
    if (!seq.isEmpty()) _set_key(seq);
}

void BlocksPage::_set_key(const QString& seq) {
    const Json bs = current_settings();
    const Json& stored = json_member(bs, "pause_hotkey");
    QString before = stored.is_string() ? QString::fromStdString(stored.get<std::string>()) : QString();
    if (before.isEmpty()) before = DEFAULT_KEY;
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

void BlocksPage::refresh(const Json&) {}

}  // namespace ostrel::qtui::blocks
