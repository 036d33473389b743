/*
 * Turns gift entries into feed lines and swaps a page's old gift rows for a GiftFeed. polish_page
 * comes first: it builds the feed, leaves it hidden and hands it to the page through set_feed;
 * sync_feed then gets it back through feed() and fills it. Without that step, or a feed the page
 * brought itself, sync_feed does nothing.
 */
#include "ostrel/qtui/kit/live/feed_sync.hpp"

#include <QLayout>
#include <QWidgetItem>
#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <utility>

#include "ostrel/qtui/kit/base/qs.hpp"
#include "ostrel/qtui/kit/controls/help.hpp"
#include "ostrel/qtui/kit/widgets/card.hpp"

namespace ostrel::qtui {

namespace {

// Null for a page that does not offer the LatestGiftsPage interface; both callers then leave the
// gift list alone.
LatestGiftsPage* gifts_of(QWidget* page) { return dynamic_cast<LatestGiftsPage*>(page); }

}  // namespace

FeedItem feed_item(const GiftEntry& e) {
    std::array<char, 32> buf{};
    // to_chars writes no terminating zero, so the length is taken from res.ptr.
    const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), e.t);
    const QString t = QString::fromLatin1(buf.data(), qsizetype(res.ptr - buf.data()));
    const QString viewer = qs(e.viewer), gift = qs(e.gift), status = qs(e.status);
    const bool test = e.kind == "test";
    FeedItem item;
    item.key = t + "|" + viewer + "|" + gift;
    item.who = test ? QStringLiteral("Test") : "@" + viewer;
    // A gift TikTok sent without a name is known by its id alone: named as the Gifts page names it.
    const bool id_only = !gift.isEmpty() && std::all_of(gift.begin(), gift.end(), [](QChar c) {
        return c >= QLatin1Char('0') && c <= QLatin1Char('9');
    });
    item.what = "sent " + (id_only ? "Gift " + gift : gift);
    if (e.count > 1) item.what += QString::fromUtf8(" \u00D7") + QString::number(e.count);
    item.status = test ? QString::fromUtf8("Test \u00B7 ") + status : status;
    item.tone = e.status == "Delivered" ? QStringLiteral("ok")
                : e.status == "Waiting" ? QStringLiteral("warn")
                                        : QStringLiteral("muted");
    return item;
}

void polish_page(QWidget* page) {
    // Taken before the first fold, which adds widgets of its own. Only the default name folds: a
    // stat tile ("Tile") or a renamed card keeps its paragraphs.
    for (widgets::Card* card : page->findChildren<widgets::Card*>()) {
        if (card->objectName() == QLatin1String("Card")) controls::fold_help(card);
    }

    auto* gifts = gifts_of(page);
    if (!gifts) return;
    const std::vector<QWidget*> rows = gifts->gift_rows();
    // A feed already set ends the work here, so a second call adds no second one.
    if (rows.empty() || gifts->feed()) return;
    QWidget* first = rows.front();
    QWidget* parent = first ? first->parentWidget() : nullptr;
    if (!parent || !parent->layout()) return;
    auto found = controls::layout_of(parent->layout(), first);
    if (!found) return;
    // Inserting at an index needs a box layout; with another kind the old rows stay as they were.
    auto* box = qobject_cast<QBoxLayout*>(found->first);
    if (!box) return;
    auto* feed = new GiftFeed(std::min<int>(int(rows.size()), 5));
    gifts->set_feed(feed);
    feed->hide();
    box->insertWidget(found->second, feed);
    for (QWidget* row : rows) {
        // With no height allowed, a row that is shown again takes no room before sync_feed hides
        // it.
        row->setMaximumHeight(0);
        row->hide();
    }
}

void sync_feed(QWidget* page, const std::vector<GiftEntry>& entries) {
    auto* gifts = gifts_of(page);
    if (!gifts) return;
    GiftFeed* feed = gifts->feed();
    const std::vector<QWidget*> rows = gifts->gift_rows();
    if (!feed || rows.empty()) return;
    for (QWidget* row : rows) row->hide();
    std::vector<FeedItem> items;
    items.reserve(entries.size());
    for (const GiftEntry& e : entries) items.push_back(feed_item(e));
    feed->set_items(items);
    feed->setVisible(!entries.empty());
}

}  // namespace ostrel::qtui
