/*
 * Edits the look and the number settings of the notification window through its host, which
 * supplies the widgets, the configuration and the saving. The handlers check their input first and
 * then go through _nset(), which saves, redraws the preview and restyles. Values shown afterwards
 * are read back from the host's configuration, not from what was typed.
 */
#include "ostrel/qtui/stream/ball_notes_card.hpp"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <cmath>
#include <nlohmann/json.hpp>

#include "ostrel/qtui/kit/dialogs/ask.hpp"
#include "ostrel/qtui/kit/widgets/helpers.hpp"
#include "ostrel/qtui/kit/widgets/pill.hpp"
#include "ostrel/qtui/kit/widgets/segmented.hpp"
#include "ostrel/qtui/stream/ball_notes_window.hpp"
#include "ostrel/qtui/stream/look_values.hpp"
#include "ostrel/util/json_access.hpp"
#include "ostrel/util/pyvalue.hpp"

namespace ostrel::qtui::stream {

namespace {

// A bound as the refusal writes it: 0.5, else a whole number.
QString bound_text(double v) { return v == std::floor(v) ? QString::number(qint64(v)) : QString::number(v); }

}  // namespace

QString notes_preview_sheet(const QString& c) {
    return QStringLiteral("QFrame#ColorPreview { background: ") + c +
           QStringLiteral("; border-radius: 8px; border: 1px dashed rgba(128, 128, 128, 0.7); }");
}

BallNotesCard::BallNotesCard(BallNotesHost& host, PickColor pick) : host_(host), pick_(std::move(pick)) {}

QString BallNotesCard::stored_color() const {
    const auto cfg = host_.config();
    const Json& pr = json_member(config_of(cfg), "playrooms");
    const QString c = QString::fromStdString(text_or(pr, "notify_color", ""));
    return c.isEmpty() ? FALLBACK_COLOR : c;
}

// After a failed save the preview and the style are still refreshed, so they follow the
// configuration rather than the rejected choice. True means saved.
bool BallNotesCard::_nset(const Json& values) {
    const std::optional<std::string> failure = host_.save(values);
    if (failure)
        dialogs::error(host_.dialog_parent(), QStringLiteral("Notification window"),
                       QStringLiteral("Could not save: ") + QString::fromStdString(*failure));
    _show_npreview();
    host_.restyle();
    return !failure;
}

void BallNotesCard::_nbg_mode(int i) {
    if (i < 0 || i > 3) return;
    Json values = {{"notify_background", NOTIFY_BACKGROUNDS[i]}};
    // Index 0 is the one _nhex_done() selects for "custom", so it needs a colour: the typed one if
    // it parses, else the stored one.
    if (i == 0)
        values["notify_color"] = parse_hex(host_.nhex()->text()).value_or(stored_color()).toStdString();
    _nset(values);
}

void BallNotesCard::_nhex_done() {
    QLineEdit* hex = host_.nhex();
    if (const auto c = parse_hex(hex->text())) {
        if (hex->text() != *c) hex->setText(*c);
        // Signals are blocked so that selecting the segment triggers no listener; the mode and the
        // colour go out together in the single save below.
        host_.nbg()->blockSignals(true);
        host_.nbg()->select(0);
        host_.nbg()->blockSignals(false);
        _nset(Json{{"notify_background", "custom"}, {"notify_color", c->toStdString()}});
        return;
    }
    // Text that does not parse is replaced by the stored colour, and nothing is saved.
    hex->setText(stored_color().toUpper());
}

void BallNotesCard::_npick() {
    const QString initial = parse_hex(host_.nhex()->text()).value_or(stored_color());
    const QColor chosen =
        pick_(QColor(initial), host_.dialog_parent(), QStringLiteral("Notification window background"));
    // An invalid colour means that nothing was picked, so the field stays as it was.
    if (!chosen.isValid()) return;
    host_.nhex()->setText(chosen.name().toUpper());
    _nhex_done();
}

void BallNotesCard::_show_npreview() {
    const auto cfg = host_.config();
    // name() leaves out the alpha, so a fully clear background would appear as a solid colour
    // without the separate "transparent" case.
    const QColor bg = notify_bg(config_of(cfg));
    host_.npreview()->setStyleSheet(
        notes_preview_sheet(bg.alpha() == 0 ? QStringLiteral("transparent") : bg.name()));
}

// All or nothing: the loop collects the refusals of all fields for one message, and a single bad
// field stops the whole save.
bool BallNotesCard::save_notes() {
    const std::vector<QLineEdit*> fields = host_.nfields();
    QStringList refusals;
    Json values = Json::object();
    std::size_t i = 0;
    for (const NoteField& f : NOTE_FIELDS) {
        QLineEdit* field = i < fields.size() ? fields[i] : nullptr;
        ++i;
        // A comma counts as the decimal point, so "0,5" reads as 0.5; a missing field is treated
        // as empty text.
        const QString text = field ? field->text().trimmed().replace(',', '.') : QString();
        const std::optional<double> v = py::parse_float(text.toStdString());
        const QString name = QString::fromUtf8(f.name);
        if (!v) {
            refusals << name + QStringLiteral(": enter a number");
            continue;
        }
        // Not finite ("nan", "inf") is refused with the bounds too: it cannot be stored.
        if (!std::isfinite(*v) || *v < f.lo || *v > f.hi) {
            refusals << name + QStringLiteral(": ") + bound_text(f.lo) + QStringLiteral(" to ") +
                            bound_text(f.hi);
            continue;
        }
        // Ties go to the even neighbour: 2.5 is stored as 2. The check above has already removed
        // NaN and infinity, which have no defined conversion to an integer.
        if (f.tenths)
            values[f.key] = py::round_half_even(*v, 1);
        else
            values[f.key] = static_cast<std::int64_t>(py::round_half_even(*v));
    }
    QLabel* msg = host_.nmsg();
    widgets::set_text(msg, refusals.join(QStringLiteral(" \u00B7 ")));
    msg->setVisible(!refusals.isEmpty());
    if (!refusals.isEmpty()) return false;
    if (!_nset(values)) return false;
    host_.note_pill()->set(QStringLiteral("Saved"), QStringLiteral("ok"));
    return true;
}

}  // namespace ostrel::qtui::stream
