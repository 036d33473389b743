// Saving, switching, removal and undo: every change ends in one candidate list that is checked,
// written to config.json and handed to the engine.

#include <QLabel>
#include <QListView>
#include <QTimer>
#include <nlohmann/json.hpp>
#include <set>
#include <filesystem>
#include <system_error>

#include "ostrel/config/config.hpp"
#include "ostrel/ops/gifts.hpp"
#include "ostrel/qtui/bridge/window_services.hpp"
#include "ostrel/qtui/gifts/gifts_page.hpp"
#include "ostrel/qtui/kit/base/gui_log.hpp"
#include "ostrel/util/errors.hpp"
#include "ostrel/util/read.hpp"
#include "ostrel/util/text.hpp"

namespace ostrel::qtui::gifts {

namespace {

std::string join(const std::vector<std::string>& parts, bool distinct) {
    std::string out;
    std::set<std::string> seen;
    for (const auto& p : parts) {
        if (distinct && !seen.insert(p).second) continue;
        if (!out.empty()) out += "\n";
        out += p;
    }
    return out;
}

std::string labels(const gift_settings::GiftRow& r) {
    std::string out;
    for (const auto& a : r.actions) out += (out.empty() ? "" : " + ") + gift_settings::label(a);
    return out;
}

}  // namespace

QString GiftsPage::_when_active() const {
    return win.controller_info() ? QStringLiteral("Active now.")
                                 : QStringLiteral("Active when the mode starts.");
}

bool GiftsPage::_commit(const std::vector<gift_settings::GiftRow>& cand) {
    _not_active.clear();
    const Json& c = *cfg;
    // The gifts seen in earlier streams decide which names are known: a list that cannot be read
    // stops the save with the file and the reason, not with a log line only.
    gift_settings::KnownGifts k;
    try {
        k = known();
    } catch (const std::filesystem::filesystem_error& e) {
        win.error("Gifts - not saved", unreadable_text(e));  // a refusal's own text names the file
        return false;
    }
    const auto problems = gift_settings::validate_rows(cand, c, &k);
    if (!problems.empty()) {
        win.error("Gifts - not saved", join(problems, true));
        return false;
    }
    gift_settings::Sections saved;
    try {
        saved = gift_settings::save_to_config(c, cand, &k);
    } catch (const ConfigError& e) {
        win.error("Gifts - not saved", e.what());
        return false;
    } catch (const std::system_error& e) {
        win.error("Gifts - not saved", std::string("Could not write config.json: ") + e.what());
        return false;
    } catch (const std::exception& e) {
        // Any other failure of the file step: the page stays as it was and nothing is handed over,
        // so the file and the page never disagree without a word.
        win.error("Gifts - not saved", std::string("Could not write config.json: ") + e.what());
        return false;
    }
    // The file holds the new list from here on, so the page takes it whatever the hand-over says.
    try {
        win.wait(win.call(ops::gifts::apply(saved.first, saved.second)), 10.0);
    } catch (...) {
        const std::string why = error_message(std::current_exception());
        gui_log().error("Gift settings saved to config.json, but the running game has not taken them yet: %s",
                        why);
        _not_active = QString::fromStdString(why);
    }
    Json next = c;
    next["actions"] = saved.first;
    next["gifts"] = saved.second;
    cfg = std::make_shared<const Json>(std::move(next));
    rows = cand;
    int n = 0;
    if (saved.second.is_object())
        for (const auto& [key, value] : saved.second.items())
            if (key.empty() || key[0] != '_') ++n;
    gui_log().info("Gift settings saved: %d gift(s) assigned; %s", n,
                   std::string(gift_settings::when_active(win.controller_info().has_value())));
    return true;
}

bool GiftsPage::on_save() {
    if (!current) return false;
    const GiftItem rec = *current;
    const auto fresh = editor_row();
    std::vector<gift_settings::GiftRow> cand = rows;
    std::optional<std::size_t> idx;
    if (rec.row) {
        for (std::size_t i = 0; i < cand.size(); ++i)
            if (cand[i] == *rec.row) {
                idx = i;
                break;
            }
    }
    if (!fresh) {
        status->setText("Choose what happens first.");
        return false;
    }
    const auto problems = gift_settings::validate_row(*fresh, *cfg);
    if (!problems.empty()) {
        win.error("Gifts", join(problems, false));
        return false;
    }
    if (!idx) {
        for (std::size_t i = 0; i < cand.size(); ++i)
            if (py_lower(cand[i].gift) == py_lower(fresh->gift)) {
                idx = i;
                break;
            }
    }
    if (idx)
        cand[*idx] = *fresh;
    else
        cand.push_back(*fresh);
    if (!_commit(cand)) return false;
    // A gift known by its name is saved under its catalogue id: its sound goes along, or the
    // engine, which looks sounds up by the gifts section's key, would find none.
    const QString snd_failed = _move_sound(rec.key.toStdString(), fresh->gift);
    const QString key = QString::fromStdString(fresh->gift);
    const std::optional<QString> gid = fresh->is_id() ? std::optional<QString>(key) : rec.gid;
    current = _item(key, gid, _row_for(key, gid));
    fill();
    _set_editor(current);
    if (!snd_failed.isEmpty()) _snd_note(snd_failed, true);
    status->setText(_not_active.isEmpty() ? "Saved. " + _when_active()
                                          : "Saved, but not active yet: " + _not_active);
    return true;
}

bool GiftsPage::set_enabled(const QString& key, std::optional<bool> on) {
    const std::string k = py_lower(key.toStdString());
    std::optional<std::size_t> at;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (py_lower(rows[i].gift) == k) {
            at = i;
            break;
        }
    if (!at) return false;
    const bool want = on ? *on : !rows[*at].enabled;
    if (want == rows[*at].enabled) return true;
    auto cand = rows;
    cand[*at].enabled = want;
    const auto fresh = cand[*at];
    if (!_commit(cand)) return false;
    const GiftItem rec = _item(QString::fromStdString(fresh.gift), _gid_of(fresh), fresh);
    gui_log().info("Gift assignment %s switched %s (%s; all its settings kept)", rec.name.toStdString(),
                   want ? "ON" : "OFF", labels(fresh));
    const std::optional<QString> cur = current ? std::optional<QString>(current->key) : std::nullopt;
    fill();
    if (cur && cur->toLower() == key.toLower()) {
        current = rec;
        _set_editor(current);
        status->setText(
            want ? QStringLiteral("Switched ON: real gifts trigger it again.")
                 : QStringLiteral(
                       "Switched OFF: kept with all its settings; real gifts do nothing until ON."));
    }
    if (!_not_active.isEmpty()) status->setText("Saved, but not active yet: " + _not_active);
    return true;
}

bool GiftsPage::on_remove() {
    if (!current || !current->row) return false;
    const GiftItem rec = *current;
    std::vector<gift_settings::GiftRow> cand;
    bool dropped = false;
    for (const auto& r : rows) {
        if (!dropped && r == *rec.row) {
            dropped = true;
            continue;
        }
        cand.push_back(r);
    }
    if (!_commit(cand)) return false;
    _undo = *rec.row;
    gui_log().info("Removed the assignment of %s (%s)", rec.name.toStdString(), rec.action.toStdString());
    current = _item(rec.key, rec.gid, std::nullopt);
    fill();
    _set_editor(current);
    undo_lbl->setText("Removed: " + rec.name + " no longer does " + rec.action + ".");
    undo_bar->show();
    // The offer lasts 15 s from the latest removal: an older removal's delay finds itself replaced.
    const int gen = ++_undo_gen;
    win.scheduler().single_shot(UNDO_MS, this, "undo bar", [this, gen] {
        if (gen == _undo_gen) undo_bar->hide();
    });
    if (!_not_active.isEmpty()) status->setText("Saved, but not active yet: " + _not_active);
    return true;
}

bool GiftsPage::on_undo() {
    if (!_undo) return false;
    const auto old = *_undo;
    auto cand = rows;
    cand.push_back(old);
    if (!_commit(cand)) return false;
    _undo.reset();
    undo_bar->hide();
    const QString key = QString::fromStdString(old.gift);
    current = _item(key, _gid_of(old), old);
    fill();
    _set_editor(current);
    status->setText(_not_active.isEmpty() ? QStringLiteral("Restored.")
                                          : "Saved, but not active yet: " + _not_active);
    gui_log().info("Undo: assignment of %s restored", current->name.toStdString());
    return true;
}

}  // namespace ostrel::qtui::gifts
