#include "ostrel/qtui/kit/live/vote_race.hpp"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cmath>
#include <optional>

#include "kit_test.hpp"
#include "ostrel/platform/system_motion.hpp"
#include "ostrel/qtui/kit/look/theme_manager.hpp"
#include "ostrel/qtui/kit/motion/clock.hpp"

namespace ostrel::qtui {
namespace {

using ostrel::testing::over_black;
using ostrel::testing::pixel_near;

class RaceTest : public ostrel::testing::KitTest {
protected:
    void TearDown() override {
        platform::set_system_animations_for_tests(std::nullopt);
        ostrel::testing::KitTest::TearDown();
    }
    // Motion allowed for this test.
    void motion_on() {
        env_.emplace("VELMORA_REDUCE_MOTION", "0");
        platform::set_system_animations_for_tests(true);
    }

    static QImage paint(const VoteRace& race, int w = 600, int h = 230) {
        QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        race.paint_on(p, w, h);
        p.end();
        return img;
    }

    motion::ScopedFakeClock clock{1000.0};
    std::optional<ostrel::testing::ScopedEnv> env_;
};

std::vector<RaceEntry> ranking(std::initializer_list<std::pair<const char*, int>> entries) {
    std::vector<RaceEntry> out;
    for (const auto& [key, n] : entries) out.push_back({key, QString(key).toUpper(), n});
    return out;
}

TEST_F(RaceTest, SetRankingTable) {
    motion_on();
    VoteRace race(3);
    EXPECT_EQ(race.minimumHeight(), 138);
    race.set_ranking({});
    EXPECT_EQ(race.mx(), 1);
    race.set_ranking(ranking({{"a", 0}, {"b", 0}}));
    EXPECT_EQ(race.mx(), 1);
    const RaceRow* b = race.row("b");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->y, 46 + 14);  // 14 px below its slot, no bar, invisible
    EXPECT_EQ(b->ty, 46);
    EXPECT_EQ(b->w, 0.0);
    EXPECT_EQ(b->a, 0.0);
    EXPECT_EQ(b->tw, 0.0);

    // Past `rows`: no rows; equal counts keep the given order; mx of the shown entries only.
    race.set_ranking(ranking({{"c", 4}, {"a", 4}, {"b", 2}, {"z", 100}}));
    EXPECT_EQ(race.mx(), 4);
    EXPECT_FALSE(race.row("z"));
    EXPECT_EQ(race.row("c")->rank, 0);
    EXPECT_EQ(race.row("a")->rank, 1);
    EXPECT_EQ(race.row("b")->tw, 0.5);

    // A known key keeps y, w and a and moves toward its new targets.
    for (int i = 1; i <= 200; ++i) race.ambient_tick(1000.0 + i * 0.05);
    const RaceRow before = *race.row("a");
    EXPECT_EQ(before.a, 1.0);
    race.set_ranking(ranking({{"a", 8}, {"b", 2}}));
    const RaceRow* a = race.row("a");
    EXPECT_EQ(a->y, before.y);
    EXPECT_EQ(a->w, before.w);
    EXPECT_EQ(a->a, before.a);
    EXPECT_EQ(a->ty, 0.0);
    EXPECT_EQ(a->tw, 1.0);
    EXPECT_EQ(a->rank, 0);
    // A missing key fades in place with its last rank.
    const RaceRow* c = race.row("c");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->ta, 0.0);
    EXPECT_EQ(c->rank, 0);
    EXPECT_EQ(c->a, 1.0);
    // Back within the fade: from where it is.
    race.ambient_tick(race.t_last() + 0.1);
    const double faded = race.row("c")->a;
    EXPECT_LT(faded, 1.0);
    race.set_ranking(ranking({{"c", 1}, {"a", 8}}));
    EXPECT_EQ(race.row("c")->a, faded);
    EXPECT_EQ(race.row("c")->ta, 1.0);

    // The same key twice: one record, the later values.
    race.set_ranking(ranking({{"a", 3}, {"b", 2}, {"a", 1}}));
    EXPECT_EQ(race.row("a")->n, 1);
    EXPECT_EQ(race.row("a")->ty, 92.0);
    EXPECT_EQ(race.row("a")->rank, 2);
    // Records stay in the order their keys entered.
    std::vector<QString> keys;
    for (const auto& [k, r] : race.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<QString>{"a", "b", "c"}));
}

TEST_F(RaceTest, StepsWithTheFakeClock) {
    motion_on();
    VoteRace race;
    race.set_ranking(ranking({{"a", 5}}));
    // k = 1 - e^(-9 dt), dt at most 0.1.
    race.ambient_tick(1000.0 + 1.0);
    const double k = 1.0 - std::exp(-9.0 * 0.1);
    EXPECT_NEAR(race.row("a")->a, k, 1e-12);
    EXPECT_NEAR(race.row("a")->y, 14.0 - 14.0 * k, 1e-12);
    race.ambient_tick(1001.0 + 1.0 / 60);
    EXPECT_NEAR(race.row("a")->a, k + (1 - k) * (1.0 - std::exp(-9.0 / 60)), 1e-12);

    // Settle, then a step with nothing moving asks for no repaint; values within 0.002 snap.
    double t = 1002.0;
    for (int i = 0; i < 400; ++i) race.ambient_tick(t += 1.0 / 60);
    EXPECT_EQ(race.row("a")->a, 1.0);
    EXPECT_EQ(race.row("a")->y, 0.0);
    const int n = race.repaint_requests();
    race.ambient_tick(t += 1.0 / 60);
    EXPECT_EQ(race.repaint_requests(), n);

    // A one-slot slide lands exactly after about 1.1 s.
    race.set_ranking(ranking({{"b", 9}, {"a", 5}}));
    double landed = -1;
    const double t_slide = t;
    for (int i = 0; i < 200 && landed < 0; ++i) {
        race.ambient_tick(t += 1.0 / 60);
        if (race.row("a")->y == 46.0) landed = t - t_slide;
    }
    EXPECT_GT(landed, 1.05);
    EXPECT_LT(landed, 1.2);

    // A row fading from full opacity goes on the step where it falls below 0.02.
    race.set_ranking(ranking({{"b", 9}}));
    double gone = -1;
    const double t_fade = t;
    for (int i = 0; i < 100 && gone < 0; ++i) {
        const double a_before = race.row("a")->a;
        race.ambient_tick(t += 1.0 / 60);
        if (!race.row("a")) {
            EXPECT_GE(a_before, 0.02);
            EXPECT_LT(a_before * std::exp(-9.0 / 60), 0.02);
            gone = t - t_fade;
        }
    }
    EXPECT_NEAR(gone, 0.43, 0.03);
}

TEST_F(RaceTest, MotionOffShowsAtOnce) {
    VoteRace race;  // the test main turns motion off
    race.set_ranking(ranking({{"a", 4}, {"b", 2}}));
    const RaceRow* b = race.row("b");
    EXPECT_EQ(b->y, 46.0);
    EXPECT_EQ(b->w, 0.5);
    EXPECT_EQ(b->a, 1.0);
    race.set_ranking(ranking({{"b", 2}}));
    EXPECT_FALSE(race.row("a"));
    EXPECT_EQ(race.row("b")->y, 0.0);
    race.set_ranking({});
    EXPECT_TRUE(race.items().empty());
}

TEST_F(RaceTest, Painting) {
    EXPECT_EQ(vote_count_text(1), "1 vote");
    EXPECT_EQ(vote_count_text(0), "0 votes");
    EXPECT_EQ(vote_count_text(12), "12 votes");
    EXPECT_EQ(race_bar_colors(0).first.name(), "#f5b70b");
    EXPECT_EQ(race_bar_colors(1).second.name(), "#8b7bff");
    EXPECT_EQ(race_bar_colors(1).first, QColor("#8B7BFF").darker(115));
    EXPECT_EQ(race_bar_colors(4).second.name(), "#e2dcff");
    EXPECT_EQ(race_bar_colors(7).second.name(), "#e2dcff");

    VoteRace race(5, false);
    race.set_ranking(ranking({{"lead", 10}, {"two", 10}, {"none", 0}}));
    const QImage img = paint(race);
    // The crown: the middle prong at (2 + 5..8, 4 + 2..7).
    EXPECT_TRUE(pixel_near(img, {8, 8}, QColor("#FFC531"), 2));
    EXPECT_TRUE(pixel_near(img, {3, 9}, QColor("#FFC531"), 2));
    EXPECT_TRUE(pixel_near(img, {10, 13}, QColor("#FFC531"), 2));
    EXPECT_EQ(img.pixelColor(5, 5).alpha(), 0);  // between the prongs
    // The leader's name in "#FFE7A3", others not.
    auto has_color = [&](QRect box, QColor want) {
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x)
                if (pixel_near(img, {x, y}, want, 6)) return true;
        return false;
    };
    EXPECT_TRUE(has_color(QRect(20, 0, 100, 22), QColor("#FFE7A3")));
    EXPECT_FALSE(has_color(QRect(0, 46, 100, 22), QColor("#FFE7A3")));
    // Position 1: full bar ending in "#8B7BFF", starting darker.
    EXPECT_TRUE(pixel_near(img, {595, 46 + 32}, QColor("#8B7BFF"), 6));
    EXPECT_TRUE(pixel_near(img, {3, 46 + 32}, QColor("#8B7BFF").darker(115), 6));
    // A row at 0 votes: an 8-px stub, then only the track.
    const QColor stub = over_black(img, 4, 92 + 32), beyond = over_black(img, 20, 92 + 32);
    EXPECT_GT(stub.blue(), 150);
    EXPECT_LT(beyond.blue(), 80);
}

TEST_F(RaceTest, FaintRowsAndTheEmptyText) {
    motion_on();
    install_theme_once();
    theme::manager()->set("dark");
    VoteRace race;
    race.set_empty("No votes yet in this round");
    QImage img = paint(race);
    bool text = false;
    for (int x = 0; x < 200 && !text; ++x)
        for (int y = 0; y < 20 && !text; ++y) text = img.pixelColor(x, y).alpha() > 0;
    EXPECT_TRUE(text);
    EXPECT_EQ(img.pixelColor(300, 100).alpha(), 0);

    race.set_ranking(ranking({{"a", 3}}));
    img = paint(race);  // a new row is invisible and the text has gone
    for (int y = 0; y < 60; y += 2)
        for (int x = 0; x < 600; x += 3) ASSERT_EQ(img.pixelColor(x, y).alpha(), 0) << x << "," << y;

    race.ambient_tick(race.t_last() + 0.0011);  // a just below 0.01
    ASSERT_LE(race.row("a")->a, 0.01);
    img = paint(race);
    EXPECT_EQ(img.pixelColor(595, 14 + 32 - 1).alpha(), 0);
    race.ambient_tick(race.t_last() + 0.002);
    ASSERT_GT(race.row("a")->a, 0.01);
    img = paint(race);
    EXPECT_GT(img.pixelColor(300, int(race.row("a")->y) + 32).alpha(), 0);
}

}  // namespace
}  // namespace ostrel::qtui
