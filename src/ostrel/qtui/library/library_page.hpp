#pragma once

// The main window's "Library" page: every game mode, one at a time shown large on the cover stage
// with its number and genre, title, story line, a status pill and Play, over a row of tiles to
// pick from. Play opens the picked game through the main window's mode switch (which confirms and
// restarts the program in that mode). The page needs nothing from the snapshot and has no
// refresh. GUI thread only.
//
//   auto* lib = new LibraryPage(win->mode, [win](const std::string& m) { win->switch_mode(m); });

#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "ostrel/qtui/kit/widgets/page.hpp"

class QLabel;
class QPushButton;

namespace ostrel::qtui::widgets {
class Pill;
}

namespace ostrel::qtui::library {

class GameTile;
class Stage;

class LibraryPage : public widgets::Page {
public:
    // The main window's mode switch with its confirmation on; its result is not read.
    using SwitchMode = std::function<void(const std::string& target)>;

    // `running` is the window's game mode (one of MODE_ORDER), fixed for the window's life.
    LibraryPage(std::string running, SwitchMode switch_mode);

    // Shows the mode on the stage and brings the texts, pill, Play and tiles up to date; writes
    // only what changed.
    void pick(const std::string& mode, bool animate = true);
    // Opens the mode through the mode switch; nothing for the running mode.
    void act(const std::string& mode);

    const std::string running;
    std::string picked;
    Stage* stage = nullptr;
    QLabel* st_kicker = nullptr;
    QLabel* st_title = nullptr;
    QLabel* st_line = nullptr;
    widgets::Pill* st_pill = nullptr;
    QPushButton* play_btn = nullptr;
    std::vector<GameTile*> cards;

    // The kicker's rich text: the number in the accent colour, then the genre in capitals.
    static QString kicker_text(const std::string& mode);

private:
    SwitchMode switch_mode_;
};

}  // namespace ostrel::qtui::library
