#pragma once

// The SAVE ME window's background controls of the gameplay pages (Parkour and Dropper, the horror
// mode, Playrooms): the Dark / Green / Custom colour choice, the HEX field, the colour dialog and
// the preview swatch. The page builds the card's widgets and implements the host; these
// operations read the stored look through overlay_settings of the published configuration and
// save through the host's own save step.
//
//   SaveMeColors colors(host, pick);
//   connect(bg, &Segmented::changed, [&](int i) { colors._bg_mode(i); });
//   connect(hex, &QLineEdit::textEdited, [&](const QString& t) { colors._hex_edited(t); });
//   connect(hex, &QLineEdit::editingFinished, [&] { colors._hex_done(); });
//   colors._show_preview();

#include <QString>
#include <memory>
#include <optional>

#include "ostrel/qtui/stream/color_text.hpp"
#include "ostrel/util/json.hpp"

class QFrame;
class QLineEdit;
class QWidget;

namespace ostrel::qtui::widgets {
class Segmented;
}

namespace ostrel::qtui::stream {

class SaveMeHost {
public:
    virtual ~SaveMeHost() = default;
    // The published configuration (never null in the program).
    virtual std::shared_ptr<const Json> config() const = 0;
    virtual widgets::Segmented* bg() = 0;
    virtual QLineEdit* hex() = 0;
    virtual QFrame* preview() = 0;
    virtual QWidget* dialog_parent() = 0;
    // The page's save of its section's keys; reports a failure itself and ends with the preview
    // repainted. True when the values were stored.
    virtual bool set(const Json& values) = 0;
};

class SaveMeColors {
public:
    // The backgrounds by segment index.
    static constexpr const char* MODES[3] = {"dark", "green", "custom"};

    SaveMeColors(SaveMeHost& host, PickColor pick);

    // A segment picked: saves the background ("custom" with the HEX field's colour, else the
    // stored one, else #FF00FF).
    void _bg_mode(int i);
    // A custom colour from the picker or the HEX field: shown, saved and used at once. False when
    // the text is no colour.
    bool set_color(const QString& color);
    // Previews a complete colour while typing, the saved background otherwise; saves nothing.
    void _hex_edited(const QString& text);
    void _hex_done();
    void _pick();
    // The preview shows `color`, or (none or empty) the background the window paints now.
    void _show_preview(const std::optional<QString>& color = std::nullopt);

private:
    // The stored `overlay_color` as stored, "" when missing or not a text.
    QString stored_color() const;

    SaveMeHost& host_;
    PickColor pick_;
};

// The preview's style sheet for the colour `c`.
QString save_me_preview_sheet(const QString& c);

}  // namespace ostrel::qtui::stream
