/*
 * Keeps the HEX field, the segment choice, the saved look and the swatch in step. A finished HEX
 * edit and a colour from the dialog both end in set_color, which selects the custom segment and
 * saves through the host; a picked segment saves on its own path. No colour is kept here: the
 * field and the published configuration are read anew each time.
 */
#include "ostrel/qtui/stream/save_me_colors.hpp"

#include <QFrame>
#include <QLineEdit>
#include <nlohmann/json.hpp>

#include "ostrel/qtui/kit/base/gui_log.hpp"
#include "ostrel/qtui/kit/widgets/segmented.hpp"
#include "ostrel/qtui/stream/look_values.hpp"
#include "ostrel/qtui/stream/overlay_look.hpp"

namespace ostrel::qtui::stream {

QString save_me_preview_sheet(const QString& c) {
    return QStringLiteral("QFrame#ColorPreview { background: ") + c +
           QStringLiteral("; border-radius: 8px; border: 1px solid rgba(128, 128, 128, 0.55); }");
}

SaveMeColors::SaveMeColors(SaveMeHost& host, PickColor pick) : host_(host), pick_(std::move(pick)) {}

QString SaveMeColors::stored_color() const {
    const auto cfg = host_.config();
    return cfg ? QString::fromStdString(text_or(overlay_settings(*cfg), "overlay_color", "")) : QString();
}

void SaveMeColors::_bg_mode(int i) {
    // MODES has three entries, so any other index would read outside the array.
    if (i < 0 || i > 2) return;
    const std::string mode = MODES[i];
    Json values = {{"overlay_background", mode}};
    std::string logged = mode;
    // Only custom adds overlay_color; dark and green send the background key alone.
    if (mode == "custom") {
        QString color = parse_hex(host_.hex()->text()).value_or(stored_color());
        if (color.isEmpty()) color = FALLBACK_COLOR;
        values["overlay_color"] = color.toStdString();
        logged = color.toStdString();
    }
    // Logged only once stored: a failed save has already said so in its dialog.
    if (host_.set(values)) gui_log().info("SAVE ME window background: %s", logged);
}

bool SaveMeColors::set_color(const QString& color) {
    const auto c = parse_hex(color);
    if (!c) return false;
    // setText moves the cursor to the end, so a field that already holds this text is left alone.
    if (host_.hex()->text() != *c) host_.hex()->setText(*c);
    // With the wiring in the header, a changed signal from this select would run _bg_mode and save
    // a second time.
    host_.bg()->blockSignals(true);
    host_.bg()->select(2);
    host_.bg()->blockSignals(false);
    if (host_.set(Json{{"overlay_background", "custom"}, {"overlay_color", c->toStdString()}}))
        gui_log().info("SAVE ME window background: custom colour %s", c->toStdString());
    // True means the text was a colour, even when the save failed.
    return true;
}

void SaveMeColors::_hex_edited(const QString& text) { _show_preview(parse_hex(text)); }

void SaveMeColors::_hex_done() {
    if (const auto c = parse_hex(host_.hex()->text())) {
        // editingFinished also comes when the field loses focus, so an unchanged colour is not
        // saved again, unless another segment is selected and custom has to be restored.
        if (*c != stored_color() || host_.bg()->index() != 2) set_color(*c);
        return;
    }
    const QString back = stored_color();
    const QString text = (back.isEmpty() ? FALLBACK_COLOR : back).toUpper();
    if (host_.hex()->text() != text) host_.hex()->setText(text);
    // setText emits no textEdited, so _hex_edited does not run and the swatch is repainted here.
    _show_preview();
}

void SaveMeColors::_pick() {
    QString initial = parse_hex(host_.hex()->text()).value_or(stored_color());
    if (initial.isEmpty()) initial = FALLBACK_COLOR;
    const QColor chosen =
        pick_(QColor(initial), host_.dialog_parent(), QStringLiteral("SAVE ME background colour"));
    if (chosen.isValid()) set_color(chosen.name());
}

void SaveMeColors::_show_preview(const std::optional<QString>& color) {
    QString shown;
    if (color && !color->isEmpty()) {
        shown = *color;
    } else {
        // The local shared pointer keeps this configuration alive while its colour is read.
        const auto cfg = host_.config();
        shown = overlay_bg(config_of(cfg)).name();
    }
    host_.preview()->setStyleSheet(save_me_preview_sheet(shown));
}

}  // namespace ostrel::qtui::stream
