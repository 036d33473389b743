/*
 * Builds a settings card for the end-of-run celebration and turns its controls into stored
 * settings, sound board changes and calls to the window. The constructor fills the widgets from
 * one settings section; after that a click or a released slider leads to a _victory_ method, which
 * acts and reports in vic_msg. The on/off flag and the volume live in the config and the sound
 * file in the sound board, whose entry also carries a copy of the volume. When the sound entry
 * changes, _victory_show() brings the file name and the Remove and Preview buttons up to date.
 */
#include "ostrel/qtui/parkour/victory_card.hpp"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "ostrel/parkour/maps.hpp"
#include "ostrel/qtui/bridge/window_services.hpp"
#include "ostrel/qtui/kit/controls/help.hpp"
#include "ostrel/qtui/kit/base/gui_log.hpp"
#include "ostrel/qtui/kit/base/qs.hpp"
#include "ostrel/qtui/kit/widgets/helpers.hpp"
#include "ostrel/qtui/parkour/parkour_pages.hpp"
#include "ostrel/sound/sounds.hpp"
#include "ostrel/util/errors.hpp"
#include "ostrel/util/log.hpp"
#include "ostrel/util/pyvalue.hpp"

namespace ostrel::qtui::parkour {

namespace pk = ostrel::parkour;
using widgets::label;
using widgets::set_text;

namespace {

// victory_enabled as shown: a truth value, missing or null counting as on.
bool enabled_of(const Json& pk_section) {
    // Json::value() throws on anything but an object, so a section of another type is caught here
    // and gets the default.
    const Json v = pk_section.is_object() ? pk_section.value("victory_enabled", Json(true)) : Json(true);
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_number()) return v.get<double>() != 0.0;
    // Text counts by being non-empty, not by its meaning: the string "0" ticks the box, while the
    // number 0 unticks it.
    if (v.is_string()) return !v.get<std::string>().empty();
    return !v.is_null() && !v.empty();
}

// victory_volume as a whole number (a fraction cut off), missing: 100.
int volume_of(const Json& pk_section) {
    const Json v = pk_section.is_object() ? pk_section.value("victory_volume", Json(100)) : Json(100);
    // Text such as "80" is not parsed and gives 100 too; the number 72.9 becomes 72.
    if (!v.is_number()) return 100;
    const double d = std::trunc(v.get<double>());
    if (!std::isfinite(d)) return 100;
    // Casting a double outside int's range is undefined behaviour, so huge values are cut first.
    // The result can still lie outside 0..100.
    return static_cast<int>(std::clamp(d, -1e9, 1e9));
}

// Both a null entry (no board) and an empty object mean that no victory sound is set.
bool has_entry(const Json& entry) { return entry.is_object() && !entry.empty(); }

constexpr const char* NONE_TEXT = "None: Minecraft's own sounds only";

}  // namespace

// The services are kept by reference and must outlive the card. Each host function is tested
// before it is called, so a caller may leave any of them empty.
VictoryCard::VictoryCard(WindowServices& w, const std::string& mode, VictoryHost host, const Json& pk_section)
    : widgets::Card(24, 12), w_(w), host_(std::move(host)) {
    auto* title_row = widgets::hbox(nullptr, {}, 8);
    title_row->addWidget(label("Victory Celebration", "cardTitle"), 1);
    vic_test = widgets::button("Test Celebration", "primary");
    vic_test->setToolTip("Plays the whole celebration now in Minecraft. Your level and run don't change.");
    title_row->addWidget(vic_test);
    lay->addLayout(title_row);
    connect(vic_test, &QPushButton::clicked, this, [this] { _victory_test(); });

    // Right under Test Celebration, so its answer shows where it was pressed (the card is taller
    // than what shows of it once scrolled to); two lines are kept, so an answer moves nothing.
    vic_msg = label({}, "small", true);
    vic_msg->setTextFormat(Qt::PlainText);  // the controller's answers and file names
    vic_msg->setMinimumHeight(2 * vic_msg->fontMetrics().lineSpacing());
    vic_msg->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    vic_msg->setProperty(controls::KEEP_VISIBLE, true);  // an answer, never folded into the help dot
    lay->addWidget(vic_msg);

    // Any mode other than "dropper" counts the maps of pk::ORDER.
    const std::size_t maps = mode == "dropper" ? pk::DROPPER_ORDER.size() : pk::ORDER.size();
    vic_explain = label(
        "When you finish Level 100: YOU WIN! in the centre of the screen, waves of fireworks around you, a "
        "fanfare and a big finale (about 13 seconds). You keep control of the camera. Gifts that arrive "
        "meanwhile wait and are delivered after it. The same on all " +
            QString::number(maps) + " maps.",
        "muted", true);
    lay->addWidget(vic_explain);

    vic_box = new QCheckBox("Full victory celebration (off: a VICTORY! title only)");
    // Ticked before toggled is connected, so building the card does not write the setting back.
    vic_box->setChecked(enabled_of(pk_section));
    connect(vic_box, &QCheckBox::toggled, this, [this](bool on) {
        _victory_set(Json{{"victory_enabled", on}});
    });
    lay->addWidget(vic_box);

    auto* sound_row = widgets::hbox(nullptr, {}, 10);
    sound_row->addWidget(label("Victory sound", "name"));
    vic_sound = label({}, "muted");
    vic_sound->setTextFormat(Qt::PlainText);  // a file name is never markup
    sound_row->addWidget(vic_sound, 1);
    vic_choose = widgets::button(QString::fromUtf8("Choose\u2026"), "secondary", "small");
    vic_remove = widgets::button("Remove", "secondary", "small");
    vic_play = widgets::button("Preview", "secondary", "small");
    for (auto* b : {vic_choose, vic_remove, vic_play}) sound_row->addWidget(b);
    connect(vic_choose, &QPushButton::clicked, this, [this] { _victory_choose(); });
    connect(vic_remove, &QPushButton::clicked, this, [this] { _victory_remove(); });
    connect(vic_play, &QPushButton::clicked, this, [this] { _victory_preview(); });
    lay->addLayout(sound_row);

    auto* vol_row = widgets::hbox(nullptr, {}, 10);
    vol_row->addWidget(label("Victory volume", "name"));
    vic_vol = new QSlider(Qt::Horizontal);
    // The range has to come before the value: a new QSlider runs from 0 to 99 and would cut a
    // stored 100 to 99.
    vic_vol->setRange(0, 100);
    vic_vol->setFixedWidth(220);
    vic_vol->setValue(volume_of(pk_section));  // the slider keeps it within 0..100
    vic_vol->setAccessibleName("Victory volume");
    // valueChanged is not connected yet, so the first text is taken from the slider, after
    // bounding: a stored 250 reads "100 %".
    vic_vol_text = label(QString::number(vic_vol->value()) + " %", "muted");
    connect(vic_vol, &QSlider::valueChanged, this,
            [this](int v) { set_text(vic_vol_text, QString::number(v) + " %"); });
    // The text follows each step of a drag, but the setting is written once, on release: dragging
    // from 100 to 40 stores 40 and none of the values between.
    connect(vic_vol, &QSlider::sliderReleased, this, [this] {
        _victory_set(Json{{"victory_volume", vic_vol->value()}});
    });
    vol_row->addWidget(vic_vol);
    vol_row->addWidget(vic_vol_text);
    vol_row->addStretch(1);
    lay->addLayout(vol_row);

    // Comes last because it writes to vic_sound, vic_remove and vic_play, which must exist by now.
    _victory_show();
}

// A host that supplies a board function has the last word: if it returns null, there is no
// fallback to sounds::board().
std::shared_ptr<sounds::SoundBoard> VictoryCard::_board() const {
    return host_.board ? host_.board() : sounds::board();
}

void VictoryCard::_victory_show() {
    const auto board = _board();
    const Json entry = board ? board->entry(VICTORY_SOUND) : Json();
    const bool has = has_entry(entry);
    if (has) {
        // The "original" name is preferred for display; "file" stands in when it is absent or
        // empty. has_entry() has already made sure that value() is called on an object.
        std::string name = entry.value("original", std::string());
        if (name.empty()) name = entry.value("file", std::string());
        set_text(vic_sound, qs(name));
    } else {
        set_text(vic_sound, NONE_TEXT);
    }
    vic_remove->setEnabled(has);
    vic_play->setEnabled(has);
}

// Reads the config and not the slider, so a position that was not saved does not reach the sound.
int VictoryCard::stored_volume() const {
    const std::shared_ptr<const Json> cfg = w_.config();
    return volume_of(cfg && cfg->is_object() ? cfg->value("parkour", Json::object()) : Json::object());
}

// The settings are written first and the board second. An exception from either ends in the catch
// below, before the window is told or anything is logged.
void VictoryCard::_victory_set(const Json& values) {
    try {
        if (host_.save_settings)
            host_.save_settings(values);
        else
            save_settings(w_, values);
        const auto board = _board();
        // Without a victory sound the volume stays in the settings alone; set_victory_sound()
        // picks it up from there when a file is chosen later.
        if (board && values.contains("victory_volume") && has_entry(board->entry(VICTORY_SOUND))) {
            board->set_volume(VICTORY_SOUND, values["victory_volume"].get<double>());
            board->save();
        }
    } catch (const std::exception& e) {
        set_text(vic_msg, "Could not save: " + QString::fromUtf8(e.what()));
        // The setting in effect is the saved one: the control shows it again.
        const std::shared_ptr<const Json> cfg = w_.config();
        const Json section = cfg && cfg->is_object() ? cfg->value("parkour", Json::object()) : Json::object();
        if (values.contains("victory_enabled")) {
            // Unblocked, setChecked() would emit toggled and call this method again with the old
            // value, starting another save from inside the failed one.
            const QSignalBlocker block(vic_box);
            vic_box->setChecked(enabled_of(section));
        }
        if (values.contains("victory_volume")) {
            const QSignalBlocker block(vic_vol);
            vic_vol->setValue(volume_of(section));
            // The blocked signal also keeps the percentage from following, so it is written by
            // hand from the slider's bounded value.
            set_text(vic_vol_text, QString::number(vic_vol->value()) + " %");
        }
        return;
    }
    // A "Could not save" of an earlier try no longer holds.
    set_text(vic_msg, QString());
    // Called after the save, so a listener that reads the settings finds the new value.
    if (host_.pk_victory_changed) host_.pk_victory_changed();
    std::string line;
    for (const auto& [key, value] : values.items())
        line += (line.empty() ? "" : ", ") + key + "=" + py::str(to_py(value));
    gui_log().info("Victory celebration: %s", line);
}

void VictoryCard::_victory_choose() {
    if (!host_.pick_file) return;
    const QString path = host_.pick_file(window(), "Choose your victory sound", QString());
    // An empty path means the choice was cancelled; the present sound and message stay as they
    // are.
    if (!path.isEmpty()) set_victory_sound(path.toStdString());
}

bool VictoryCard::set_victory_sound(const std::string& path) {
    const auto board = _board();
    if (!board) {
        set_text(vic_msg, "Sounds are not available on this PC.");
        return false;
    }
    try {
        // The entry must exist before it can take a volume, so the file is assigned first; the new
        // sound then starts at the stored volume. save() comes last to keep both together.
        board->assign(VICTORY_SOUND, path);
        board->set_volume(VICTORY_SOUND, stored_volume());
        board->save();
    } catch (const sounds::SoundError& e) {
        set_text(vic_msg, QString::fromUtf8(e.what()));
        return false;
    } catch (const std::filesystem::filesystem_error& e) {
        set_text(vic_msg, QString::fromUtf8(e.what()));
        return false;
    }
    _victory_show();
    set_text(vic_msg, "Victory sound saved. It plays when you complete all 100 levels (and on Test).");
    gui_log().info("Victory sound: %s", std::filesystem::path(path).filename().string());
    return true;
}

void VictoryCard::_victory_remove() {
    const auto board = _board();
    try {
        // Remove is enabled only while _victory_show() found an entry; this check covers one that
        // has gone since then.
        if (board && has_entry(board->entry(VICTORY_SOUND))) {
            board->remove(VICTORY_SOUND);
            board->save();
        }
    } catch (const std::exception& e) {
        set_text(vic_msg, "Could not save: " + QString::fromUtf8(e.what()));
        return;
    }
    _victory_show();
    set_text(vic_msg, "Victory sound removed: Minecraft's own celebration sounds only.");
}

void VictoryCard::_victory_preview() {
    const auto board = _board();
    if (!board || !has_entry(board->entry(VICTORY_SOUND))) return;
    // Asked before playing, so that silence caused by the mute is explained as such and not as a
    // fault of the file.
    if (board->muted()) {
        set_text(vic_msg, "All sounds are muted (untick Mute on the Gifts page to hear it).");
        return;
    }
    // A result other than 0 ends the preview without a message. Zero leads on to finding a reason,
    // the output first and the file second.
    if (board->preview(VICTORY_SOUND) != 0) return;
    const auto engine = board->engine();
    if (const std::string off = sounds::output_off_text(engine ? engine->failed() : ""); !off.empty()) {
        set_text(vic_msg, qs(off));
        return;
    }
    std::string reason = board->problem(VICTORY_SOUND);
    // Keeps the message from ending in a bare colon when the board names no problem.
    if (reason.empty()) reason = "nothing to play";
    set_text(vic_msg, "Can't play it: " + qs(reason));
}

void VictoryCard::_victory_test() {
    if (!host_.pk_test_celebration) return;
    // The answer may arrive after the card has been destroyed. QPointer turns null then, and the
    // callback drops the text where a captured this would dangle.
    QPointer<VictoryCard> self(this);
    host_.pk_test_celebration([self](const std::string& text) {
        if (!self) return;
        set_text(self->vic_msg,
                 text.empty() ? QString("Celebration playing in Minecraft now (your run is not changed).")
                              : QString::fromStdString(text));
    });
}

}  // namespace ostrel::qtui::parkour
