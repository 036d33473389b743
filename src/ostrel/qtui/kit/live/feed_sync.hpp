#pragma once

// The pages' latest-gift list as the gift feed: the feed's lines from the latest-gift entries,
// and the turn of an older page's plain "Latest gifts" rows into a feed, refilled after every
// refresh. GUI thread only.

#include <QWidget>
#include <vector>

#include "ostrel/bridge/gift_entry.hpp"
#include "ostrel/qtui/kit/live/gift_feed.hpp"

namespace ostrel::qtui {

// What a page with a latest-gift list offers: its old rows (the row widgets, possibly none) and
// its feed (none until one is set).
class LatestGiftsPage {
public:
    virtual ~LatestGiftsPage() = default;
    virtual std::vector<QWidget*> gift_rows() const = 0;
    virtual GiftFeed* feed() const = 0;
    virtual void set_feed(GiftFeed* feed) = 0;
};

// One feed line for an entry: key "<t>|<viewer>|<gift>" (t in its shortest round-trip form),
// who "@viewer" ("Test" for a test), what "sent <gift>" ("sent Gift <id>" for a gift known by its
// id alone) with " ×<count>" above 1, status (after
// "Test · " for a test) and tone ("ok" Delivered, "warn" Waiting, "muted" otherwise).
FeedItem feed_item(const GiftEntry& e);

// Folds the long help paragraphs of every card named "Card" on the page into a "?" by its title,
// then turns the page's old rows into a feed placed where the first row stood (at most 5 rows), the
// old rows hidden with a maximum height of 0. Safe to call twice; a page without rows, or with a
// feed of its own, gets its cards folded and nothing else.
void polish_page(QWidget* page);

// Refills the page's feed from the entries (newest first), hides the old rows again, and shows the
// feed only when there are entries. Nothing for a page without a feed or without rows.
void sync_feed(QWidget* page, const std::vector<GiftEntry>& entries);

}  // namespace ostrel::qtui
