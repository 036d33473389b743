#pragma once

// The operations of the Playrooms gameplay page's "ADD / REMOVE notification window" card: the
// background choice, the HEX entry, the colour dialog, the swatch and the checked save of the six
// number fields. The page builds the card's widgets and implements the host; every change is saved
// through the page's save of the `playrooms` section and applied at once (the swatch repainted, the
// host's restyle: the open window and a running Playrooms game take the look again).
//
//   BallNotesCard card(host, pick);
//   connect(nbg, &Segmented::changed, [&](int i) { card._nbg_mode(i); });
//   connect(save_btn, &QPushButton::clicked, [&] { card.save_notes(); });

#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ostrel/qtui/stream/color_text.hpp"
#include "ostrel/util/json.hpp"

class QFrame;
class QLabel;
class QLineEdit;
class QWidget;

namespace ostrel::qtui::widgets {
class Pill;
class Segmented;
}  // namespace ostrel::qtui::widgets

namespace ostrel::qtui::stream {

// A number field of the card: key, name, unit, lowest and highest accepted value, and whether it
// is stored with one decimal (else as a whole number).
struct NoteField {
    const char* key;
    const char* name;
    const char* unit;
    double lo;
    double hi;
    bool tenths;
};
inline constexpr NoteField NOTE_FIELDS[] = {
    {"notify_font_size", "Font size", "px", 16, 200, false},
    {"notify_spacing", "Spacing", "px", 0, 120, false},
    {"notify_duration", "Display time", "s", 0.5, 30, true},
    {"notify_margin", "Margin", "px", 0, 400, false},
    {"notify_width", "Window width", "px", 200, 2400, false},
    {"notify_height", "Window height", "px", 120, 2400, false},
};
// The background segments' values, by index.
inline constexpr const char* NOTIFY_BACKGROUNDS[] = {"custom", "green", "dark", "transparent"};

class BallNotesHost {
public:
    virtual ~BallNotesHost() = default;
    // The published configuration.
    virtual std::shared_ptr<const Json> config() const = 0;
    virtual widgets::Pill* note_pill() = 0;
    virtual widgets::Segmented* nbg() = 0;
    virtual QFrame* npreview() = 0;
    virtual QLineEdit* nhex() = 0;
    // The six number fields in NOTE_FIELDS order.
    virtual std::vector<QLineEdit*> nfields() = 0;
    virtual QLabel* nmsg() = 0;
    virtual QWidget* dialog_parent() = 0;
    // The page's save of `playrooms` keys (file first): none when stored, else the failure's text.
    virtual std::optional<std::string> save(const Json& values) = 0;
    // The main window's pr_notes_restyle.
    virtual void restyle() = 0;
};

class BallNotesCard {
public:
    BallNotesCard(BallNotesHost& host, PickColor pick);

    // Saves `values` and applies them: a failure shows "Could not save: "; the swatch and the
    // restyle follow in every case. True when stored.
    bool _nset(const Json& values);
    void _nbg_mode(int i);
    void _nhex_done();
    void _npick();
    void _show_npreview();
    // Checks the six fields; saves all of them, or none when one is refused. True when saved.
    bool save_notes();

private:
    // The stored `notify_color`, "#FF00FF" when missing or empty.
    QString stored_color() const;

    BallNotesHost& host_;
    PickColor pick_;
};

// The swatch's style sheet for the background text `c` (a colour's name or "transparent").
QString notes_preview_sheet(const QString& c);

}  // namespace ostrel::qtui::stream
