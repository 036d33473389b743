// The Gameplay page's saves: the RESET card, the SAVE ME look, the follow action, the counter's
// size and the in-game notifications. Each checks its fields, stores through the settings op (file
// first) and turns its card's pill "Saved" only once stored.

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QStringList>
#include <cmath>
#include <nlohmann/json.hpp>

#include "ostrel/config/modes/playrooms.hpp"
#include "ostrel/qtui/bridge/window_services.hpp"
#include "ostrel/qtui/kit/base/gui_log.hpp"
#include "ostrel/qtui/kit/motion/number_roll.hpp"
#include "ostrel/qtui/kit/widgets/helpers.hpp"
#include "ostrel/qtui/kit/widgets/pill.hpp"
#include "ostrel/qtui/playrooms/playrooms_gameplay_page.hpp"
#include "ostrel/util/log.hpp"
#include "ostrel/util/pyvalue.hpp"
#include "ostrel/util/text.hpp"

namespace ostrel::qtui::playrooms {

using widgets::set_text;

namespace {

std::string stripped(const QLineEdit* e) { return py_strip(e->text().toStdString()); }

}  // namespace

std::optional<std::string> PlayroomsGameplayPage::save(const Json& values) {
    return save_settings(w_, host_, values);
}

void PlayroomsGameplayPage::restyle() {
    if (host_.pr_notes_restyle) host_.pr_notes_restyle();
}

bool PlayroomsGameplayPage::_set(const Json& values) {
    const std::optional<std::string> failure = save_settings(w_, host_, values);
    if (failure)
        w_.error("Gameplay", "Could not save: " + *failure);
    else if (host_.pk_overlay_restyle)
        host_.pk_overlay_restyle();
    colors_->_show_preview();
    return !failure;
}

bool PlayroomsGameplayPage::save() {
    Json values = Json::object();
    for (const NumberField& f : FIELDS) {
        // A decimal comma is not read here (the other cards accept one).
        const std::optional<double> v = py::parse_float(stripped(fields.at(f.key)));
        // The bounds on the number as typed; nan and inf are outside them.
        if (!v || !(*v >= f.lo && *v <= f.hi)) {
            set_text(msg, QString::fromUtf8(f.label) + ": a number from " + plain_number(f.lo) + " to " +
                              plain_number(f.hi));
            msg->show();
            return false;
        }
        values[f.key] = static_cast<std::int64_t>(std::trunc(*v));
    }
    msg->hide();
    if (const auto failure = save_settings(w_, host_, values)) {
        w_.error("Gameplay", "Could not save: " + *failure);
        return false;
    }
    saved_pill->set("Saved", "ok");
    std::string logged;
    for (const auto& [key, value] : values.items())
        logged += (logged.empty() ? "" : ", ") + key + "=" + py::str(to_py(value));
    gui_log().info("Playrooms settings saved: %s", logged);
    return true;
}

bool PlayroomsGameplayPage::save_follow() {
    const std::string action = follow_act->currentData().toString().toStdString();
    std::string text = stripped(follow_qty);
    std::erase(text, ',');
    const std::int64_t qty = whole_text(text).value_or(0);
    if (qty < 1 || qty > ostrel::playrooms::MAX_AMOUNT) {
        w_.error("Follow", "Balls: a whole number from 1 to " +
                               NumberRoll::grouped(ostrel::playrooms::MAX_AMOUNT).toStdString() + ".");
        return false;
    }
    if (const auto failure = playrooms::save_follow(w_, host_, action, qty)) {
        w_.error("Follow", "Could not save: " + *failure);
        return false;
    }
    follow_pill->set("Saved", "ok");
    gui_log().info("Follow action: %s",
                   action.empty() ? std::string("nothing") : action + " (" + std::to_string(qty) + ")");
    return true;
}

void PlayroomsGameplayPage::_counter_size() {
    const Json now = stored("counter_scale", Json());
    const std::optional<double> v = py::parse_float(stripped(counter_size));
    const double n = v && std::isfinite(*v) ? std::trunc(*v) : NAN;
    const auto put_back = [&] {
        const QString back = QString::fromStdString(py::str(to_py(now.is_null() ? Json(100) : now)));
        if (counter_size->text() != back) counter_size->setText(back);
    };
    if (!(n >= 50 && n <= 250)) {
        put_back();
        return;
    }
    // An equal value writes nothing, so the second call of one Return writes nothing.
    if (now.is_number() && now.get<double>() == n) return;
    // Not stored, not in force: the field shows the size the game draws.
    if (!notes_->_nset(Json{{"counter_scale", static_cast<std::int64_t>(n)}})) put_back();
}

bool PlayroomsGameplayPage::save_game_notes() {
    QStringList messages;
    Json values = Json::object();
    for (const NumberField& f : GAME_FIELDS) {
        std::string text = stripped(gfields.at(f.key));
        for (char& c : text)
            if (c == ',') c = '.';
        const QString name = QString::fromUtf8(f.label);
        const std::optional<double> v = py::parse_float(text);
        if (!v) {
            messages << name + ": enter a number";
            continue;
        }
        // The range on the number as typed: 160.4 is refused although it would round to 160.
        if (!(*v >= f.lo && *v <= f.hi)) {
            messages << name + ": " + plain_number(f.lo) + " to " + plain_number(f.hi);
            continue;
        }
        values[f.key] = static_cast<std::int64_t>(py::round_half_even(*v));
    }
    set_text(gmsg, messages.join(QString::fromUtf8(" \u00B7 ")));
    gmsg->setVisible(!messages.isEmpty());
    if (!messages.isEmpty()) return false;
    // "Saved" only once stored: a failed write has shown its own dialog.
    if (!notes_->_nset(values)) return false;
    game_pill->set("Saved", "ok");
    return true;
}

}  // namespace ostrel::qtui::playrooms
