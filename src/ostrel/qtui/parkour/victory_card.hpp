#pragma once

// The Victory Celebration card of the Parkour gameplay page: the full celebration on or off, the
// streamer's own victory sound (the sound board's entry "__victory__"), the volume the plugin and
// the sound share, a preview on the streamer's output and a test of the whole show in Minecraft.
// Every outcome goes into its own message line, never a dialog. GUI thread only.
//
//   auto* card = new VictoryCard(services, "parkour", host, pk_section);
//   card->set_victory_sound("/home/me/win.wav");

#include <QString>
#include <functional>
#include <memory>
#include <string>

#include "ostrel/qtui/kit/widgets/card.hpp"
#include "ostrel/util/json.hpp"

class QCheckBox;
class QLabel;
class QPushButton;
class QSlider;
class QWidget;

namespace ostrel::sounds {
class SoundBoard;
}

namespace ostrel::qtui {
class WindowServices;
}

namespace ostrel::qtui::parkour {

// The window's actions the card calls (the gameplay page hands them on); an unset one does nothing
// (pick_file: cancelled; save_settings: the page-side writer over the services).
struct VictoryHost {
    std::function<void()> pk_victory_changed;
    std::function<void(std::function<void(const std::string&)> done)> pk_test_celebration;
    // (parent, title, starting folder) -> the chosen path, empty when cancelled.
    std::function<QString(QWidget*, const QString&, const QString&)> pick_file;
    // Writes parkour settings (throws on failure).
    std::function<void(const Json& values)> save_settings;
    // The sound board (unset: the program's installed one, sounds::board()).
    std::function<std::shared_ptr<sounds::SoundBoard>()> board;
};

class VictoryCard : public widgets::Card {
    Q_OBJECT
public:
    // `mode`: "parkour" or "dropper" (the maps counted in the explanation); `pk`: the parkour
    // section the box and the slider start from.
    VictoryCard(WindowServices& w, const std::string& mode, VictoryHost host, const Json& pk);

    // The board, asked anew at each use (none: sounds are not available).
    std::shared_ptr<sounds::SoundBoard> _board() const;
    void _victory_show();
    // Stores one setting ("victory_enabled" or "victory_volume"), then the sound's volume, the
    // send to the plugin and the log line; a failed store says so and puts the control back.
    void _victory_set(const Json& values);
    void _victory_choose();
    // Makes the file the victory sound; false (with the reason in vic_msg) when it was not stored.
    bool set_victory_sound(const std::string& path);
    void _victory_remove();
    void _victory_preview();
    void _victory_test();

    QPushButton* vic_test = nullptr;
    QLabel* vic_explain = nullptr;
    QCheckBox* vic_box = nullptr;
    QLabel* vic_sound = nullptr;
    QPushButton* vic_choose = nullptr;
    QPushButton* vic_remove = nullptr;
    QPushButton* vic_play = nullptr;
    QSlider* vic_vol = nullptr;
    QLabel* vic_vol_text = nullptr;
    QLabel* vic_msg = nullptr;

private:
    int stored_volume() const;
    WindowServices& w_;
    VictoryHost host_;
};

}  // namespace ostrel::qtui::parkour
