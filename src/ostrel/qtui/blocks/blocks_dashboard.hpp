#pragma once

// Block Destruction's dashboard: the Survival dashboard with its vote card turned into the block
// vote (a race of painted bars with block swatches), the countdown to the next deletion, the last
// round and the session's totals, and two more header buttons (pause the countdown, open the
// countdown window). Every text goes through the change-only setters, so a refresh with the same
// snapshot touches nothing. The Chunk Replacement dashboard derives from it. GUI thread only.
//
//   auto* d = new BlocksDashboard(services, dashboard_host(), [this] { bd_toggle_pause("button"); },
//                                 [this] { bd->bd_countdown(); });
//   d->refresh(snap);

#include <functional>

#include "ostrel/qtui/pages/dashboard.hpp"

class QPushButton;

namespace ostrel::qtui::blocks {

class BlocksDashboard : public pages::Dashboard {
    Q_OBJECT
public:
    // `toggle_pause` and `countdown`: the window's Block Destruction actions (they post nothing
    // before a block controller exists).
    BlocksDashboard(WindowServices& w, pages::DashboardHost host, std::function<void()> toggle_pause,
                    std::function<void()> countdown);

    void refresh(const Json& s) override;

    QPushButton* timer_btn = nullptr;
    QPushButton* window_btn = nullptr;

    static const QString BLOCK_VOTE_EMPTY_TEXT;

protected:
    // With a block summary the vote card is this page's alone: Survival's empty vote would hide the
    // race and show the placeholder for a moment at every poll.
    void refresh_votes(const Json& s, bool live) override;
    // The vote card's header note (next deletion) and foot line from the summary `b`; `ranked`:
    // the round has votes. The Chunk Replacement dashboard writes its own, so each text is set
    // once per refresh.
    virtual void round_texts(const Json& b, bool ranked);
    // Added to the subtitle while the countdown is paused during a LIVE; it names the mode shown.
    QString paused_sentence = " The Block Destruction countdown is paused.";
};

}  // namespace ostrel::qtui::blocks
