#pragma once

// The "Countdown window" card of the Blocks page and the Chunk Replacement page: opens the
// capturable countdown window and sets its whole look (background, sizes, ring, thresholds, seven
// colours, four switches) and "Reset look". Every accepted change goes through `_timer`: the
// settings op waited for at most 10 s, then one log record and the main window's hand-over
// (`bd_settings_changed`: the controller re-reads, the open countdown window restyles).
//
//   auto* card = new CountdownCard(services, blocks::settings(cfg), {open, changed}, pick);
//   page->add(card);                        // the page points bg_seg, tfields, ... at its widgets

#include <QString>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "ostrel/qtui/kit/widgets/card.hpp"
#include "ostrel/qtui/stream/color_text.hpp"
#include "ostrel/util/json.hpp"

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace ostrel::qtui {
class WindowServices;
}

namespace ostrel::qtui::widgets {
class Segmented;
}

namespace ostrel::qtui::stream {

class ColorField;

// The number fields: key, label, unit, lowest and highest accepted value.
struct TimerNumber {
    const char* key;
    const char* label;
    const char* unit;
    int lo;
    int hi;
};
inline constexpr TimerNumber TIMER_NUMBERS[] = {
    {"size", "Timer size", "px", 120, 800},       {"text_size", "Number size", "% of normal", 40, 200},
    {"ring", "Ring thickness", "px", 4, 60},      {"warn_s", "Warning from", "s left", 1, 120},
    {"danger_s", "Danger from", "s left", 1, 60},
};
// The colour fields below the background colour: key and label.
inline constexpr std::pair<const char*, const char*> TIMER_COLORS[] = {
    {"ring_color", "Ring"},   {"warn_color", "Warning"}, {"danger_color", "Danger"},
    {"track_color", "Track"}, {"face_color", "Face"},    {"text_color", "Number"},
};
// The background segments' values, by index.
inline constexpr const char* TIMER_BACKGROUNDS[] = {"green", "custom", "transparent", "dark"};

class CountdownCard : public widgets::Card {
public:
    static constexpr double SAVE_WAIT_S = 10.0;

    // The main window's block actions the card calls.
    struct Actions {
        std::function<void()> bd_countdown;
        std::function<void()> bd_settings_changed;
    };

    // Built from the mode's merged settings `bs` (its `timer` entry); saves nothing.
    CountdownCard(WindowServices& services, const Json& bs, Actions actions, PickColor pick,
                  QWidget* parent = nullptr);

    // Stores the `timer` keys `values`: true when saved (then logged and handed on); a failure
    // shows the dialog "Countdown window".
    bool _timer(const Json& values);
    // A number field finished editing.
    void _timer_num(const std::string& key, int lo, int hi);
    // "Reset look": the mode's default look but the place.
    void _timer_defaults();
    // "More colours".
    void _more();

    QPushButton* open_btn = nullptr;
    widgets::Segmented* bg_seg = nullptr;
    ColorField* bg_hex = nullptr;
    std::vector<std::pair<std::string, QLineEdit*>> tfields;
    std::vector<std::pair<std::string, ColorField*>> cfields;
    QWidget* more = nullptr;
    QPushButton* more_btn = nullptr;
    QCheckBox* top_box = nullptr;
    QCheckBox* dig_box = nullptr;
    QCheckBox* ringnum_box = nullptr;
    QCheckBox* lbl_box = nullptr;
    QPushButton* reset_btn = nullptr;

    QLineEdit* tfield(const std::string& key) const;
    ColorField* cfield(const std::string& key) const;

protected:
    // The settings op with {"timer": values}, waited for; "saved" or the failure's text.
    virtual std::string save_timer(const Json& values);

private:
    // The `timer` entry of the mode's settings in the published configuration.
    Json stored_timer() const;

    WindowServices& services_;
    Actions actions_;
};

// "key=value, ..." in the order given, each value as Python prints it (800, True, #22C55E).
std::string timer_log_text(const Json& values);

}  // namespace ostrel::qtui::stream
