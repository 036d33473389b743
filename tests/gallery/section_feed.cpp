// The gift feed on a dashboard-like page: a "Latest gifts" card with five lines, the newest one
// entering at age 0.3 s (shine half-way, still sliding), then "Waiting", "Delivered",
// "Not assigned" and a test gift. The card's help paragraph is folded by the page polish into the
// "?" beside its title.

#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <cstdlib>
#include <string>

#include "gallery.hpp"
#include "ostrel/qtui/kit/live/feed_sync.hpp"
#include "ostrel/qtui/kit/live/gift_feed.hpp"
#include "ostrel/qtui/kit/motion/policy.hpp"
#include "ostrel/qtui/kit/widgets/card.hpp"

namespace ostrel::gallery {

namespace {

// Paints its feed at a fixed age of the newest line.
class FeedView : public QWidget {
public:
    FeedView() {
        setMinimumHeight(qtui::GiftFeed::ROW * 5);
        feed_.set_items({qtui::feed_item({"ana", "Rose", "gift", 812.5, "Waiting", 1}),
                         qtui::feed_item({"milo_builds", "Lion", "gift", 790.25, "Delivered", 1}),
                         qtui::feed_item({"zed", "Galaxy", "unmapped", 770.0, "Not assigned", 3}),
                         qtui::feed_item({"TEST", "Rose", "test", 760.0, "Delivered", 1})});
        // The newest line enters only with motion allowed (the gallery runs with motion off).
        const char* reduce = std::getenv("VELMORA_REDUCE_MOTION");
        const std::string kept = reduce ? reduce : "";
        unsetenv("VELMORA_REDUCE_MOTION");
        std::vector<qtui::FeedItem> items = {
            qtui::feed_item({"kira.live", "Heart Me", "gift", 830.0, "Waiting", 5})};
        for (const auto& e : feed_.entries()) items.push_back({e.key, e.who, e.what, e.status, e.tone});
        feed_.set_items(items);
        // Settle the older lines into their slots; the newest line's age is fixed by the paint.
        for (int i = 0; i < 40; ++i) feed_.ambient_tick(feed_.t_last() + 0.1);
        if (reduce) setenv("VELMORA_REDUCE_MOTION", kept.c_str(), 1);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        feed_.paint_on(p, width(), height(), feed_.entries().front().born + 0.3, qtui::motion::is_night());
    }

private:
    qtui::GiftFeed feed_;
};

void build_feed(QWidget* parent, const qtui::theme::ThemeTable&) {
    auto* col = new QVBoxLayout(parent);
    col->setContentsMargins(32, 28, 32, 28);
    col->setSpacing(16);
    auto* h1 = new QLabel("Parkour dashboard");
    h1->setProperty("role", "h1");
    col->addWidget(h1);
    auto* card = new qtui::widgets::Card(22, 12);
    auto* title = new QLabel("Latest gifts");
    title->setProperty("role", "cardTitle");
    card->lay->addWidget(title);
    auto* help = new QLabel(
        "The newest gifts of the stream, newest first. A gift shows Waiting until the game has "
        "delivered it.");
    help->setProperty("role", "muted");
    help->setWordWrap(true);
    card->lay->addWidget(help);
    card->lay->addWidget(new FeedView);
    col->addWidget(card);
    col->addStretch(1);
    qtui::polish_page(parent);
}

GallerySection feed{{"live_gift_feed", QSize(760, 420), build_feed, {}, {}}};

}  // namespace

}  // namespace ostrel::gallery
