#pragma once

// Chunk Replacement's dashboard: Block Destruction's, rearranged to put the live round up front.
// One wide card holds the countdown ring (the leading block under its number) beside the vote
// race; the mode's numbers (round, votes this round, replacements) take the mob and boss tiles'
// places in the tiles row; the recent rounds with their winning blocks stand left of the
// connections and the gift feed, from the summary's "recent" list (the engine keeps it, so the
// rounds won while another page was shown are there too). GUI thread only.
//
//   auto* d = new ReplaceDashboard(services, dashboard_host(), [this] { bd_toggle_pause("button"); },
//                                  [this] { bd->bd_countdown(); });
//   d->refresh(snap);   // every poll while shown

#include <QString>
#include <functional>

#include "ostrel/qtui/blocks/blocks_dashboard.hpp"
#include "ostrel/util/json.hpp"

class QLabel;

namespace ostrel::qtui {
class CountdownRing;
class GiftFeed;
namespace widgets {
class Card;
class StatTile;
}  // namespace widgets
}  // namespace ostrel::qtui

namespace ostrel::qtui::replace {

class ReplaceDashboard : public blocks::BlocksDashboard {
    Q_OBJECT
public:
    ReplaceDashboard(WindowServices& w, pages::DashboardHost host, std::function<void()> toggle_pause,
                     std::function<void()> countdown);

    // Fails (std::out_of_range, std::invalid_argument) on a summary without the keys the
    // controller always sends: the poll logs it and calls again with the next snapshot.
    void refresh(const Json& s) override;

    static constexpr std::size_t HISTORY = 5;

    CountdownRing* ring = nullptr;
    QLabel* ring_note = nullptr;
    widgets::Card* live_card = nullptr;
    widgets::StatTile* t_round = nullptr;
    widgets::StatTile* t_votes = nullptr;
    widgets::StatTile* t_repl = nullptr;
    widgets::Card* rounds_card = nullptr;
    GiftFeed* rounds = nullptr;

    static const QString VOTE_EMPTY_TEXT;
    static const QString ROUNDS_EMPTY_TEXT;

protected:
    // This page writes the next replacement and the foot line itself, once per refresh.
    void round_texts(const Json&, bool) override {}
};

// The first `n` code points of `text`, nothing added.
QString cut(const QString& text, int n);

}  // namespace ostrel::qtui::replace
