/*
 * Checks the gift feed from data to pixels, and how it is fitted into a page. Gift entries become
 * feed items through feed_item, and set_items matches these by key against the lines already
 * shown: kept lines glide to their new row, new ones slide in. ambient_tick moves the rows and
 * asks for repaints, while paint_on draws them for a given time. The last test covers polish_page,
 * which folds cards and puts a feed in place of a page's old rows, and sync_feed, which then
 * fills, shows or hides that feed.
 */
#include "ostrel/qtui/kit/live/gift_feed.hpp"

#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>
#include <optional>

#include "kit_test.hpp"
#include "ostrel/platform/system_motion.hpp"
#include "ostrel/qtui/kit/controls/help.hpp"
#include "ostrel/qtui/kit/live/feed_sync.hpp"
#include "ostrel/qtui/kit/look/theme_manager.hpp"
#include "ostrel/qtui/kit/motion/clock.hpp"
#include "ostrel/qtui/kit/widgets/card.hpp"

namespace ostrel::qtui {
namespace {

using ostrel::testing::over_black;
using ostrel::testing::pixel_near;

// A fixture with a fixed clock in which motion is off unless a test calls motion_on.
class FeedTest : public ostrel::testing::KitTest {
protected:
    void TearDown() override {
        // The animation override is global, so it is dropped here to keep it from reaching the
        // next test.
        platform::set_system_animations_for_tests(std::nullopt);
        ostrel::testing::KitTest::TearDown();
    }
    void motion_on() {
        // The ScopedEnv lives in the fixture, because a local one would end with this call and not
        // last for the test.
        env_.emplace("VELMORA_REDUCE_MOTION", "0");
        platform::set_system_animations_for_tests(true);
    }
    // The default height of 220 holds five rows of 44 px. The time is handed to paint_on
    // explicitly, so age on screen is the fake clock minus a line's born.
    QImage paint(const GiftFeed& feed, bool night = true, int w = 600, int h = 220) {
        QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        feed.paint_on(p, w, h, clock.now(), night);
        p.end();
        return img;
    }

    motion::ScopedFakeClock clock{1000.0};
    std::optional<ostrel::testing::ScopedEnv> env_;
};

// Key and name both come from one short text, so tests can tell lines apart by key and change only
// the status and tone.
FeedItem line(const char* key, const char* status = "Waiting", const char* tone = "warn") {
    return {key, QString("@") + key, "sent Rose", status, tone};
}

TEST_F(FeedTest, SetItemsTable) {
    motion_on();
    GiftFeed feed;
    feed.set_items({line("a"), line("b")});  // the first call: quiet, in place
    ASSERT_EQ(feed.entries().size(), 2u);
    EXPECT_TRUE(feed.primed());
    // 990 is 10 s before now: lines of the first call count as long arrived, so nothing slides in
    // when a page opens.
    EXPECT_EQ(feed.entries()[0].born, 990.0);
    EXPECT_EQ(feed.entries()[1].y, 44.0);

    clock.advance(1.0);
    // The key decides what is kept. Line a keeps its born time and its position y, takes the new
    // status and tone, and gets the target ty of row 1, 44 px down.
    feed.set_items({line("c"), line("a", "Delivered", "ok"), line("b")});
    const auto& e = feed.entries();
    EXPECT_EQ(e[0].key, "c");
    EXPECT_EQ(e[0].born, 1001.0);  // slides in
    EXPECT_EQ(e[0].y, 0.0);
    EXPECT_EQ(e[1].key, "a");
    EXPECT_EQ(e[1].born, 990.0);  // kept
    EXPECT_EQ(e[1].y, 0.0);       // glides from where it was
    EXPECT_EQ(e[1].ty, 44);
    EXPECT_EQ(e[1].status, "Delivered");
    EXPECT_EQ(e[1].tone, "ok");

    feed.set_items({line("c")});  // no longer given: gone at once
    EXPECT_EQ(feed.entries().size(), 1u);

    std::vector<FeedItem> eight;
    for (char k = 'a'; k < 'i'; ++k) eight.push_back(line(std::string(1, k).c_str()));
    // A feed made without a row count keeps five lines, however many are given.
    feed.set_items(eight);
    EXPECT_EQ(feed.entries().size(), 5u);
    // Each row needs 44 px, so two rows ask for at least 88.
    EXPECT_GE(GiftFeed(2).minimumHeight(), 88);

    GiftFeed primed_empty;
    // An empty first call still primes the feed, so the line that follows counts as new and is
    // born now, not 10 s ago.
    primed_empty.set_items({});
    EXPECT_TRUE(primed_empty.primed());
    primed_empty.set_items({line("x")});
    EXPECT_EQ(primed_empty.entries()[0].born, clock.now());
}

TEST_F(FeedTest, MotionOffShowsAtOnce) {
    GiftFeed feed;
    feed.set_items({line("a")});
    feed.set_items({line("b"), line("a")});
    // With motion off even a new line is born 10 s back, and the moved line is at its target
    // without any tick.
    EXPECT_EQ(feed.entries()[0].born, clock.now() - 10.0);
    EXPECT_EQ(feed.entries()[1].y, 44.0);
}

TEST_F(FeedTest, Steps) {
    motion_on();
    GiftFeed feed;
    feed.set_items({line("a")});
    clock.advance(5.0);
    feed.set_items({line("b"), line("a")});
    feed.ambient_tick(clock.now() + 0.5);  // after a pause: dt held at 0.1
    // A tick covers the share 1 - exp(-10 * dt) of the way left. With dt held at 0.1 that is 63.2
    // %, so the line goes from 0 to about 27.8 of 44. A dt of 0.5 would have taken it over 99 % of
    // the way in one jump.
    EXPECT_NEAR(feed.entries()[1].y, 44.0 * (1.0 - std::exp(-1.0)), 1e-9);
    EXPECT_NEAR(feed.entries()[1].y / 44.0, 0.632, 0.001);
    // This is the time of the tick above, so the first step in the loop is a plain 1/60 s.
    double t = clock.now() + 0.5;
    // The loop ends on exact equality, which needs the final snap to the target: easing alone
    // would still be about 0.0007 px short after 60 ticks. From about 16.2 px away the snap comes
    // after about 24.
    for (int i = 0; i < 60 && feed.entries()[1].y != 44.0; ++i) {
        const double before = feed.entries()[1].y;
        feed.ambient_tick(t += 1.0 / 60);
        if (feed.entries()[1].y == 44.0) {
            // Each step leaves exp(-10 / 60), about 0.85, of the distance. A line that snaps once
            // it is within 0.3 px was therefore at most 0.3 / 0.85, about 0.35 px, away before
            // that step.
            EXPECT_LE(44.0 - before, 0.3 / (1.0 - (1.0 - std::exp(-10.0 / 60))) + 1e-9);
        }
    }
    EXPECT_EQ(feed.entries()[1].y, 44.0);

    // Repaints: a line younger than 0.8 s asks, one between 0.8 and 1.2 s does not.
    GiftFeed young;
    // The empty call primes the feed; without it the line would count as 10 s old and the age
    // checks below would not hold.
    young.set_items({});
    young.set_items({line("n")});
    const double born = young.entries()[0].born;
    int n = young.repaint_requests();
    young.ambient_tick(born + 0.79);
    EXPECT_EQ(young.repaint_requests(), n + 1);
    n = young.repaint_requests();
    young.ambient_tick(born + 0.81);
    young.ambient_tick(born + 1.1);
    EXPECT_EQ(young.repaint_requests(), n);
}

TEST_F(FeedTest, Painting) {
    motion_on();
    // The expected colours below belong to the dark theme, so it is set before anything is
    // painted.
    install_theme_once();
    theme::manager()->set("dark");
    GiftFeed feed;
    feed.set_items({});
    feed.set_items({line("new")});
    QImage img = paint(feed);  // age 0: invisible
    for (int y = 0; y < 44; y += 2)
        for (int x = 0; x < 600; x += 3) ASSERT_EQ(img.pixelColor(x, y).alpha(), 0);

    // At 0.6 s: in place; the shine's centre 3 px below the row's top.
    clock.advance(0.6);
    img = paint(feed);
    // The shine's centre runs from 60 px left of the row to 60 px right of it in 1.2 s. At 0.6 s
    // it is halfway: 0.5 * 720 - 60 = 300.
    const double rw = 600, sx = (0.6 / 1.2) * (rw + 120) - 60;
    EXPECT_NEAR(sx, 300, 1e-9);
    EXPECT_TRUE(pixel_near(img, {300, 3 + 3}, QColor(79, 48, 57), 4))
        << over_black(img, 300, 6).name().toStdString();

    // Pills by tone: fill at alpha 40 over black; outlined in muted.
    struct ToneCase {
        const char* tone;
        QColor fill;
    };
    // A tone that is not known, here odd, is drawn with the muted fill.
    const ToneCase tones[] = {{"ok", {16, 185, 129}},
                              {"warn", {245, 183, 11}},
                              {"muted", {169, 159, 214}},
                              {"odd", {169, 159, 214}}};
    for (const auto& c : tones) {
        GiftFeed one;
        // Being the first call, this puts the line in place at once, with no slide to wait for.
        one.set_items({{"k", "@a", "sent Rose", "", c.tone}});  // no text: the fill alone
        const QImage pi = paint(one);
        // Pill (20 wide) at the right: r.right - 30 .. r.right - 10, rows 3..39; centre (580, 22).
        const QColor row_fill(12, 12, 12);
        // The pill is blended over a row that reads 12 per channel on black. For ok, green is (185
        // * 40 + 12 * 215) / 255 = 39, and the whole colour is (12, 39, 30).
        const QColor want((c.fill.red() * 40 + row_fill.red() * 215) / 255,
                          (c.fill.green() * 40 + 12 * 215) / 255, (c.fill.blue() * 40 + 12 * 215) / 255);
        EXPECT_TRUE(pixel_near(pi, {580, 22}, want, 4))
            << c.tone << " " << over_black(pi, 580, 22).name().toStdString();
        EXPECT_EQ(feed_tone(c.tone).fill, c.fill);
    }
    EXPECT_EQ(feed_tone("ok").text.name(), "#6ee7b7");
    EXPECT_EQ(feed_tone("warn").text.name(), "#fcd34d");
    EXPECT_EQ(feed_tone("muted").text.name(), "#a99fd6");

    // At a feed width of 600 the name gets at most 210 px, ellipsis included. The check measures
    // it in 14 px bold Inter Tight.
    const QString who = GiftFeed::elided_who("@" + QString(80, 'w'), 600);
    QFont f("Inter Tight");
    f.setPixelSize(14);
    f.setWeight(QFont::Bold);
    EXPECT_TRUE(who.endsWith(QChar(0x2026)));
    EXPECT_LE(QFontMetricsF(f).horizontalAdvance(who), 210.0);

    GiftFeed none;
    none.set_empty("No gifts yet. They show here as they arrive.");
    img = paint(none);
    // The glyph shapes are not compared: one painted pixel in the top left corner is enough to
    // show that the text is there.
    bool text = false;
    for (int x = 0; x < 100 && !text; ++x)
        for (int y = 0; y < 18 && !text; ++y) text = img.pixelColor(x, y).alpha() > 0;
    EXPECT_TRUE(text);
    none.set_empty("");
    img = paint(none);
    for (int y = 0; y < 40; y += 2)
        for (int x = 0; x < 300; x += 3) ASSERT_EQ(img.pixelColor(x, y).alpha(), 0);
}

// The key joins time, user and gift name but not status or count, so the first two rows share one
// key. A gift that goes from Waiting to Delivered thus keeps its line in the feed and does not
// slide in again.
TEST(FeedItems, FromGiftEntries) {
    struct Case {
        GiftEntry e;
        const char* key;
        const char* who;
        const char* what;
        const char* status;
        const char* tone;
    };
    // Tone follows the entry's own status, before a test entry gets its prefix: Waiting is warn,
    // Delivered is ok, Not assigned is muted. The count is shown from 3 as a suffix and left out
    // for 1. Names made only of digits read as Gift 5655, while the key keeps the raw 5655.
    const Case cases[] = {
        {{"ana", "Rose", "gift", 812.5, "Waiting", 1},
         "812.5|ana|Rose",
         "@ana",
         "sent Rose",
         "Waiting",
         "warn"},
        {{"ana", "Rose", "unmapped", 812.5, "Not assigned", 3},
         "812.5|ana|Rose",
         "@ana",
         "sent Rose \u00D73",
         "Not assigned",
         "muted"},
        {{"TEST", "Rose", "test", 90.25, "Waiting", 1},
         "90.25|TEST|Rose",
         "Test",
         "sent Rose",
         "Test \u00B7 Waiting",
         "warn"},
        {{"TEST", "Rose", "test", 90.25, "Delivered", 1},
         "90.25|TEST|Rose",
         "Test",
         "sent Rose",
         "Test \u00B7 Delivered",
         "ok"},
        {{"bo", "Lion", "gift", 1e-7, "", 1}, "1e-07|bo|Lion", "@bo", "sent Lion", "", "muted"},
        // A gift known by its id alone reads as the Gifts page names it.
        {{"bo", "5655", "gift", 3.0, "Delivered", 1}, "3|bo|5655", "@bo", "sent Gift 5655", "Delivered", "ok"},
        {{"bo", "Rose 2", "gift", 3.0, "Delivered", 1}, "3|bo|Rose 2", "@bo", "sent Rose 2", "Delivered", "ok"},
    };
    for (const auto& c : cases) {
        const FeedItem item = feed_item(c.e);
        EXPECT_EQ(item.key, QString::fromUtf8(c.key));
        EXPECT_EQ(item.who, QString::fromUtf8(c.who));
        EXPECT_EQ(item.what, QString::fromUtf8(c.what));
        EXPECT_EQ(item.status, QString::fromUtf8(c.status));
        EXPECT_EQ(item.tone, QString::fromUtf8(c.tone));
    }
}

// A dashboard-like page: a help card and a stat tile, each with a title and a long grey
// paragraph, and (with rows) a "Latest gifts" card built like the Parkour dashboard's, n hidden
// rows of a name label and a pill in the card's layout. `gifts` adds the latest-gift interface.
class Dashboard : public QWidget, public LatestGiftsPage {
public:
    // Builds the page from bare widgets that get their parent when they are added to a layout, so
    // Qt deletes them with the page. Rows and an own feed are separate choices, since polish_page
    // treats such pages differently.
    Dashboard(int n_rows, bool own_feed = false) {
        auto* col = new QVBoxLayout(this);
        const QString help = QString(80, QChar('x'));
        // Both cards are built alike except for the name, so a difference after polishing can come
        // only from that name.
        for (const char* name : {"Card", "Tile"}) {
            auto* card = new widgets::Card(24, 14, name);
            auto* title = new QLabel(QString(name) + " title");
            title->setProperty("role", "cardTitle");
            card->lay->addWidget(title);
            auto* text = new QLabel(help);
            text->setProperty("role", "muted");
            text->setWordWrap(true);
            card->lay->addWidget(text);
            paragraphs.push_back(text);
            col->addWidget(card);
        }
        gifts_card = new widgets::Card;
        auto* title = new QLabel("Latest gifts");
        title->setProperty("role", "cardTitle");
        gifts_card->lay->addWidget(title);
        for (int i = 0; i < n_rows; ++i) {
            auto* row = new QWidget;
            auto* h = new QHBoxLayout(row);
            h->addWidget(new QLabel("name"));
            h->addWidget(new QLabel("pill"));
            // Rows start hidden, as on a page that has no gifts yet.
            row->hide();
            gifts_card->lay->addWidget(row);
            rows_.push_back(row);
        }
        if (own_feed) {
            feed_ = new GiftFeed;
            gifts_card->lay->addWidget(feed_);
        }
        col->addWidget(gifts_card);
    }
    std::vector<QWidget*> gift_rows() const override { return rows_; }
    GiftFeed* feed() const override { return feed_; }
    // polish_page hands over the feed it makes through this call, after which feed() returns it to
    // sync_feed.
    void set_feed(GiftFeed* feed) override { feed_ = feed; }

    int feeds() const {
        // GiftFeed has no meta-object of its own: findChildren<GiftFeed*> would match any widget.
        int n = 0;
        for (QWidget* w : findChildren<QWidget*>()) n += dynamic_cast<GiftFeed*>(w) != nullptr;
        return n;
    }
    // The help card folded (its paragraph hidden, one dot), the tile untouched.
    void expect_folded() const {
        EXPECT_TRUE(paragraphs[0]->isHidden()) << "a card named Card folds";
        EXPECT_FALSE(paragraphs[1]->isHidden()) << "a tile keeps its paragraphs";
        // Exactly one dot, although the tests may polish a page twice.
        EXPECT_EQ(findChildren<controls::InfoDot*>().size(), 1);
    }

    std::vector<QLabel*> paragraphs;  // the help card's, then the tile's
    widgets::Card* gifts_card = nullptr;
    // Plain pointers to widgets owned by the page; they stay valid because polishing hides the
    // rows and does not delete them.
    std::vector<QWidget*> rows_;
    // Null until the constructor or polish_page supplies a feed.
    GiftFeed* feed_ = nullptr;
};

// The same page without the latest-gift interface (the Block Destruction dashboard).
class PlainDashboard : public QWidget {
public:
    PlainDashboard() {
        auto* col = new QVBoxLayout(this);
        col->addWidget(&inner);
    }
    // A direct member that also becomes a child widget. Members are destroyed before the QWidget
    // base, so it leaves its parent first and is not deleted twice.
    Dashboard inner{0};
};

TEST_F(FeedTest, PolishAndSync) {
    const std::vector<GiftEntry> one = {{"ana", "Rose", "gift", 812.5, "Waiting", 1}};

    PlainDashboard plain;  // no interface: the cards fold, nothing else
    // Counted before polishing, so that a feed put into this card would show up as an extra layout
    // item.
    const int items = plain.inner.gifts_card->lay->count();
    polish_page(&plain);
    // A page may be polished more than once; the second call must add no second dot or feed.
    polish_page(&plain);
    plain.inner.expect_folded();
    sync_feed(&plain, one);
    EXPECT_EQ(plain.inner.feeds(), 0);
    EXPECT_EQ(plain.inner.gifts_card->lay->count(), items);

    Dashboard survival(0, true);  // its own feed and no rows: only the cards fold
    GiftFeed* own = survival.feed_;
    // Hidden on purpose: if sync_feed showed the feed, the isHidden check below would fail.
    own->hide();
    polish_page(&survival);
    survival.expect_folded();
    sync_feed(&survival, one);
    EXPECT_EQ(survival.feed_, own);
    EXPECT_EQ(survival.feeds(), 1);
    EXPECT_TRUE(own->entries().empty());
    EXPECT_TRUE(own->isHidden()) << "neither shown nor hidden by the sync";

    struct Case {
        int rows;
        int feed_rows;
    };
    // The feed gets as many rows as the page had, but at most five: 6 gives 5 and 3 gives 3.
    for (const Case c : {Case{6, 5}, Case{3, 3}}) {
        Dashboard page(c.rows);
        // isVisible is true only when the parents are shown too, so without this the visible check
        // after the sync could not pass.
        page.show();
        polish_page(&page);
        polish_page(&page);
        page.expect_folded();
        EXPECT_EQ(page.feeds(), 1);
        ASSERT_TRUE(page.feed_);
        EXPECT_EQ(page.feed_->rows(), c.feed_rows);
        // The title has index 0, so the feed comes right after it, ahead of the old rows that stay
        // in the layout.
        EXPECT_EQ(page.gifts_card->lay->indexOf(page.feed_), 1);  // where the first old row stood
        EXPECT_FALSE(page.feed_->isVisible());
        for (QWidget* row : page.rows_) {
            // A maximum height of 0 keeps a row from taking space even if the page shows it again
            // before the next sync.
            EXPECT_EQ(row->maximumHeight(), 0);
            EXPECT_FALSE(row->isVisible());
        }
        page.rows_[0]->show();  // the page's refresh showed a row
        // One sync hides the row that came back, fills the feed and shows it.
        sync_feed(&page, one);
        EXPECT_FALSE(page.rows_[0]->isVisible());
        EXPECT_TRUE(page.feed_->isVisible());
        ASSERT_EQ(page.feed_->entries().size(), 1u);
        EXPECT_EQ(page.feed_->entries()[0].key, "812.5|ana|Rose");
        // With no gifts the feed is emptied and hidden again, so old lines cannot return with the
        // next gift.
        sync_feed(&page, {});
        EXPECT_FALSE(page.feed_->isVisible());
        EXPECT_TRUE(page.feed_->entries().empty());
    }
}

}  // namespace
}  // namespace ostrel::qtui
