#pragma once

// The Playrooms dashboard: the game card (launch through Steam, continue or start the Slot 3 run,
// the Monsters choice for the next new run, Cancel reset, the five test buttons, the two stream
// windows and the mod line) and the connections card (TikTok with the user-name field, the game
// link, the latest gifts). Apart from the launch message and the Monsters choice, everything that
// changes after construction is set by refresh() from the snapshot, through the change-only
// setters, so a refresh with the same snapshot touches nothing. The page talks to the engine only
// through the window's actions; the Monsters choice it saves itself (file first). GUI thread only.
//
//   auto* d = new PlayroomsDashboard(services, host);
//   d->refresh(snap);    // every poll while shown

#include <QString>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "ostrel/qtui/kit/live/feed_sync.hpp"
#include "ostrel/qtui/kit/widgets/page.hpp"
#include "ostrel/qtui/kit/widgets/room_label.hpp"
#include "ostrel/qtui/pages/refreshable.hpp"
#include "ostrel/qtui/playrooms/playrooms_pages.hpp"
#include "ostrel/util/json.hpp"

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace ostrel::qtui {
class WindowServices;
class GiftFeed;
namespace widgets {
class Pill;
class Segmented;
}  // namespace widgets
namespace pages {
class ConnRow;
}
}  // namespace ostrel::qtui

namespace ostrel::qtui::playrooms {

class PlayroomsDashboard : public widgets::Page, public pages::Refreshable, public LatestGiftsPage {
    Q_OBJECT
public:
    // The test buttons: key and label, in the order of the test line.
    struct TestButton {
        const char* key;
        const char* label;
    };
    static constexpr TestButton TESTS[] = {{"add", "ADD 500"},
                                           {"remove", "REMOVE 500"},
                                           {"reset", "RESET"},
                                           {"save", "SAVE RESET"},
                                           {"instant", "INSTANT RESET"}};
    static constexpr int GIFT_ROWS = 6;

    PlayroomsDashboard(WindowServices& w, PlayroomsHost host);

    void refresh(const Json& s) override;
    // The Monsters choice: saved (file first); a failed save puts the stored choice back.
    void _monsters(int i);
    // Connects while the last snapshot says DISCONNECTED (or says nothing), else disconnects.
    void on_connect_btn();
    void on_launch();

    // LatestGiftsPage: the six plain rows, which the window's polish turns into its feed.
    std::vector<QWidget*> gift_rows() const override;
    GiftFeed* feed() const override { return feed_; }
    void set_feed(GiftFeed* feed) override { feed_ = feed; }

    QPushButton* pause_btn = nullptr;
    QPushButton* newrun_btn = nullptr;
    widgets::Pill* game_pill = nullptr;
    QPushButton* launch_btn = nullptr;
    QPushButton* continue_btn = nullptr;
    widgets::RoomLabel* launch_msg = nullptr;
    widgets::Segmented* monsters = nullptr;
    QPushButton* cancel_reset_btn = nullptr;
    std::map<std::string, QPushButton*> test_btns;
    QPushButton* notes_btn = nullptr;
    QPushButton* save_win_btn = nullptr;
    // Where the overlay pages are served (Browser Source links), or why they are off.
    QLabel* urls = nullptr;
    QLabel* mod_line = nullptr;
    pages::ConnRow* r_tt = nullptr;
    QLineEdit* user = nullptr;
    QPushButton* connect_btn = nullptr;
    pages::ConnRow* r_game = nullptr;
    // The six latest-gift rows (row widget, text label, pill), top to bottom; gift_rows() gives the
    // row widgets.
    std::vector<std::tuple<QWidget*, QLabel*, widgets::Pill*>> gift_row_parts;
    QLabel* gifts_empty = nullptr;

private:
    // The Monsters segment of the stored choice (true when the key is absent).
    int stored_monsters() const;
    void refresh_gifts();

    WindowServices& w_;
    PlayroomsHost host_;
    GiftFeed* feed_ = nullptr;
};

}  // namespace ostrel::qtui::playrooms
