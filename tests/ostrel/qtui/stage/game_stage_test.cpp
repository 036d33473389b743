/*
 * Checks the game stage apart from its painting: the tints, the random sky, the layout numbers,
 * the parallax, the stored pictures and the handing over of the art to the root window. Ticks are
 * called directly with chosen times, so each step can be worked out by hand. On a tick, the stage
 * moves its parallax towards the cursor and offers its picture to the root; the fake root records
 * each offer. Pictures are told apart by cacheKey, which stays equal as long as the stored one is
 * reused.
 */
#include "ostrel/qtui/kit/stage/game_stage.hpp"

#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QLabel>
#include <cmath>

#include "ostrel/qtui/kit/motion/night_root.hpp"
#include "ostrel/qtui/kit/stage/covers.hpp"
#include "ostrel/qtui/kit/stage/game_tint.hpp"
#include "ostrel/qtui/kit/stage/stage_math.hpp"
#include "stage_fixture.hpp"

namespace ostrel::qtui::testing {
namespace {

using ostrel::testing::over_black;

TEST(GameTint, SevenModesInOrderAndNothingElse) {
    const std::pair<const char*, const char*> expected[] = {
        {"survival", "#FF7A3D"}, {"parkour", "#FFC531"}, {"dropper", "#2BD9C9"},   {"horror", "#9AE66E"},
        {"blocks", "#FF5C7A"},   {"replace", "#7FE7FF"}, {"playrooms", "#FF8FD8"},
    };
    ASSERT_EQ(stage::GAME_TINT.size(), 7u);
    for (std::size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(stage::GAME_TINT[i].mode, expected[i].first);
        EXPECT_EQ(stage::GAME_TINT[i].color, expected[i].second);
        EXPECT_EQ(stage::game_tint(expected[i].first), expected[i].second);
    }
    // The lookup is exact: a capital letter or a trailing space is enough to miss. A miss gives an
    // empty result, and it is up to the stage to use the fallback tint, which equals that of
    // "replace".
    for (const char* other : {"", "Parkour", "nether", "survival "})
        EXPECT_FALSE(stage::game_tint(other)) << other;
    EXPECT_EQ(stage::game_tint("replace"), stage::STAGE_FALLBACK_TINT);
}

TEST(StageSky, MatchesTheReferenceGenerator) {
    const auto sky = stage::make_stage_sky();
    ASSERT_EQ(sky.motes.size(), 34u);
    ASSERT_EQ(sky.stars.size(), 14u);
    const auto& m = sky.motes[0];
    EXPECT_DOUBLE_EQ(m.fx, 0.32383276483316237);
    EXPECT_DOUBLE_EQ(m.fy, 0.15084917392450192);
    EXPECT_DOUBLE_EQ(m.sp, 0.7382008547798903);
    EXPECT_DOUBLE_EQ(m.ph, 0.45489988027216854);
    EXPECT_EQ(m.s, 2);
    EXPECT_FALSE(m.gold);
    const auto& s = sky.stars[0];
    EXPECT_DOUBLE_EQ(s.sx, 0.7501404598304584);
    EXPECT_DOUBLE_EQ(s.sy, 0.2007737527294801);
    EXPECT_DOUBLE_EQ(s.ss, 0.8856347493401178);
    EXPECT_DOUBLE_EQ(s.sph, 4.955770506807336);
    EXPECT_DOUBLE_EQ(s.spd, 1.7320275197833759);
    // The first mote and the first star fix the seed and the order of the draws. The counts below
    // cover the whole list, so a change that spares the first mote can still show.
    int side3 = 0, gold = 0;
    for (const auto& mote : sky.motes) {
        side3 += mote.s == 3;
        gold += mote.gold;
    }
    EXPECT_EQ(side3, 12);
    EXPECT_EQ(gold, 12);
}

// The expected numbers are given to two decimals, so half of the last digit is the allowed error.
void expect_rect_near(const QRectF& r, double x, double y, double w, double h) {
    EXPECT_NEAR(r.x(), x, 0.005);
    EXPECT_NEAR(r.y(), y, 0.005);
    EXPECT_NEAR(r.width(), w, 0.005);
    EXPECT_NEAR(r.height(), h, 0.005);
}

class GameStageTest : public StageTest {};

TEST_F(GameStageTest, ScreenRect) {
    GameStage s;
    s.resize(900, 268);
    // The screen keeps 28 px clear above and below and 40 px on the right, and is 16:9. For a
    // height of 268: 268 - 56 = 212 high, 212 * 16 / 9 = 376.89 wide, and x = 900 - 40 - 376.89 =
    // 483.11.
    expect_rect_near(s.screen_rect(), 483.11, 28, 376.89, 212);
    s.resize(900, 212);
    expect_rect_near(s.screen_rect(), 582.67, 28, 277.33, 156);
}

TEST_F(GameStageTest, SetModeTable) {
    struct Case {
        const char* mode;
        bool tall;
        const char* tint;
        int min_h;
        int right;
    };
    // The right margin keeps the text off the screen and fits the screen's width plus 88, cut to a
    // whole number: 376.89 + 88 gives 464 and 277.33 + 88 gives 365. An unknown mode is kept as
    // the mode but gets the fallback tint.
    const Case cases[] = {
        {"parkour", true, "#ffc531", 268, 464},
        {"replace", false, "#7fe7ff", 212, 365},
        {"nether", false, "#7fe7ff", 212, 365},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        const int clients = Ambient::get().client_count();
        auto* s = new GameStage;
        // The layout is installed before set_mode, because that call is what sets its margins.
        auto* row = new QHBoxLayout(s);
        row->addWidget(new QLabel("Title"));
        EXPECT_EQ(s->tint().name(), "#7fe7ff");
        EXPECT_EQ(Ambient::get().client_count(), clients);  // before set_mode: never ticked
        s->set_mode(c.mode, c.tall);
        EXPECT_EQ(s->mode(), c.mode);
        EXPECT_EQ(s->tint().name(), c.tint);
        EXPECT_EQ(s->minimumHeight(), c.min_h);
        EXPECT_EQ(row->contentsMargins(), QMargins(40, 34, c.right, 30));
        EXPECT_EQ(Ambient::get().client_count(), clients + 1);
        s->set_mode(c.mode, c.tall);  // a repeated call adds nothing
        EXPECT_EQ(Ambient::get().client_count(), clients + 1);
        delete s;
    }
    EXPECT_TRUE(GameStage().hasMouseTracking());
}

TEST_F(GameStageTest, AmbientTickSteps) {
    auto* s = build(RootKind::Plain, {900, 212});
    s->set_mode("replace");
    QPoint local(900, 212);  // bottom-right corner: target (1, 1)
    // The lambda holds local by reference, so assigning to local further down moves the cursor for
    // the next tick.
    s->set_cursor_for_tests([&] { return s->mapToGlobal(local); });

    s->ambient_tick(1000.0);  // first tick: step 1, a = 0.06
    EXPECT_NEAR(s->par().x(), 0.06, 1e-12);
    EXPECT_NEAR(s->par().y(), 0.06, 1e-12);
    EXPECT_DOUBLE_EQ(s->now(), 1000.0);

    s->ambient_tick(1000.0);  // same time: step 0
    EXPECT_NEAR(s->par().x(), 0.06, 1e-12);

    // Each frame closes 6 % of the gap to the target, so n frames close 1 - 0.94^n. Half a second
    // counts as 3 frames, not 30, which closes 0.169416 of the remaining 0.94: 0.06 + 0.1593 =
    // 0.2193. The cap prevents a jump after a stall.
    s->ambient_tick(1000.5);  // capped at 3 frames
    const double a3 = 1.0 - std::pow(0.94, 3.0);
    EXPECT_NEAR(a3, 0.169416, 1e-6);
    const double p = 0.06 + 0.94 * a3;
    EXPECT_NEAR(s->par().x(), p, 1e-12);
    EXPECT_NEAR(s->par().y(), p, 1e-12);

    local = QPoint(450, -250);  // 250 px above: target (0, 0)
    s->ambient_tick(1000.6);
    EXPECT_NEAR(s->par().x(), p - p * a3, 1e-12);
    EXPECT_NEAR(s->par().y(), p - p * a3, 1e-12);

    // Near enough above the stage the cursor still counts, but its far distance to the left is
    // clamped to -1. At 250 px above, the target went back to the centre instead.
    local = QPoint(-5000, -150);  // 150 px above, far left: (-1, -1)
    const QPointF before = s->par();
    s->ambient_tick(1000.7);
    EXPECT_NEAR(s->par().x(), before.x() + (-1.0 - before.x()) * a3, 1e-12);
    EXPECT_NEAR(s->par().y(), before.y() + (-1.0 - before.y()) * a3, 1e-12);
    // t0 is the time of the first tick and later ticks leave it alone.
    EXPECT_DOUBLE_EQ(s->t0(), 1000.0);
}

TEST_F(GameStageTest, CoverIsKeptPerModeAndNothingStoredForUnknown) {
    auto a = stage::cover("parkour");
    auto b = stage::cover("parkour");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->cacheKey(), b->cacheKey());
    EXPECT_EQ(a->size(), QSize(64, 36));  // one pixel per art pixel
    EXPECT_EQ(stage::full_size(*a).size(), QSize(1280, 720));
    EXPECT_FALSE(stage::cover("nether"));
    // Asked for twice on purpose: a failed lookup must neither succeed the second time nor leave
    // an entry in the store.
    EXPECT_FALSE(stage::cover("nether"));
    EXPECT_FALSE(stage::cover_stored("nether"));
    EXPECT_TRUE(stage::cover_stored("parkour"));
}

TEST_F(GameStageTest, ShotPictureKeysAndSizes) {
    RatioStage s;
    s.set_mode("parkour", true);
    const QRectF r(483.11, 28, 376.89, 212);
    auto shot = s.shot_pm(r);
    ASSERT_TRUE(shot);
    // The picture is the screen grown by 12 % and cut to whole pixels: 376.89 * 1.12 = 422.1 and
    // 212 * 1.12 = 237.4. The spare edge is what the pan moves across. At ratio 1.5 the same sum
    // gives 633 x 356, and the ratio is part of the key, so the smaller picture is not reused.
    EXPECT_EQ(shot->size(), QSize(422, 237));
    EXPECT_EQ(s.shot_key(), (GameStage::ShotKey{376, 212, 1.0}));
    EXPECT_EQ(s.shot_pm(r)->cacheKey(), shot->cacheKey());  // same key: the stored picture

    s.ratio = 1.5;
    auto big = s.shot_pm(r);
    ASSERT_TRUE(big);
    EXPECT_EQ(s.shot_key(), (GameStage::ShotKey{376, 212, 1.5}));
    EXPECT_EQ(big->size(), QSize(633, 356));
    EXPECT_DOUBLE_EQ(big->devicePixelRatio(), 1.5);

    RatioStage none;
    none.set_mode("nether");
    EXPECT_FALSE(none.shot_pm(r));
    // Without a cover no picture is made and the key stays empty too.
    EXPECT_FALSE(none.shot_key());
}

TEST_F(GameStageTest, FieldPictureCacheAndLook) {
    RatioStage s;
    s.resize(900, 268);
    s.set_mode("nether");  // no cover
    const QPixmap f1 = s.field_pm(900, 268);
    EXPECT_EQ(s.field_pm(900, 268).cacheKey(), f1.cacheKey());
    EXPECT_EQ(f1.size(), QSize(900, 268));

    const auto glow = stage::field_glow(s.screen_rect());
    // The glow is centred on the screen, 483.11 + 376.89 / 2 = 671.56, and its radius fits 0.95 of
    // the screen's width, 358.04.
    EXPECT_NEAR(glow.centre.x(), 671.56, 0.005);
    EXPECT_NEAR(glow.centre.y(), 134, 0.005);
    EXPECT_NEAR(glow.radius, 358.04, 0.005);
    const QImage img = f1.toImage();
    const QColor centre = img.pixelColor(671, 134), edge = img.pixelColor(5, 134);
    EXPECT_GT(centre.red() + centre.green() + centre.blue(), edge.red() + edge.green() + edge.blue() + 60);
    EXPECT_TRUE(ostrel::testing::pixel_near(img, {0, 134}, QColor("#0B0720"), 2));

    s.set_mode("parkour");  // only the tint changes the key here... and the cover
    const QPixmap f2 = s.field_pm(900, 268);
    EXPECT_NE(f2.cacheKey(), f1.cacheKey());
    EXPECT_EQ(std::get<3>(*s.field_key()), "#ffc531");

    s.ratio = 2.0;
    const QPixmap f3 = s.field_pm(900, 268);
    EXPECT_NE(f3.cacheKey(), f2.cacheKey());
    EXPECT_EQ(f3.size(), QSize(1800, 536));
}

TEST_F(GameStageTest, FieldRebuildsOnTintAlone) {
    RatioStage s;
    s.resize(900, 268);
    // The pinned cover stays the same across both modes, which leaves the tint as the one thing
    // that can force a new field.
    s.set_cover_for_tests(halves_cover());
    s.set_mode("dropper");
    const qint64 k1 = s.field_pm(900, 268).cacheKey();
    s.set_mode("blocks");  // same cover (the test's), another tint
    EXPECT_NE(s.field_pm(900, 268).cacheKey(), k1);
}

TEST_F(GameStageTest, HandOffRefusals) {
    struct Case {
        const char* name;
        RootKind kind;
        bool failed;
        ArtProgram program;
        const char* mode;
        bool accepted;
    };
    // A root that has not decided yet is offered the art just like one that is ready. The refusals
    // come from a missing or unsuitable root, a failed one, one without an art program, or a mode
    // that has no cover.
    const Case cases[] = {
        {"no central widget", RootKind::None, false, ArtProgram::Undecided, "parkour", false},
        {"night root", RootKind::Plain, false, ArtProgram::Undecided, "parkour", false},
        {"failed root", RootKind::Crown, true, ArtProgram::Available, "parkour", false},
        {"art program none", RootKind::Crown, false, ArtProgram::None, "parkour", false},
        {"no cover", RootKind::Crown, false, ArtProgram::Available, "nether", false},
        {"not yet decided", RootKind::Crown, false, ArtProgram::Undecided, "parkour", true},
        {"available", RootKind::Crown, false, ArtProgram::Available, "parkour", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* s = build(c.kind);
        if (root) {
            root->failed_ = c.failed;
            root->program = c.program;
        }
        s->set_mode(c.mode);
        // Read after set_mode, so that repaints requested while setting up don't count.
        const int before = s->repaint_requests();
        s->ambient_tick(1000.0);
        s->ambient_tick(1000.016);
        // An accepted picture is offered again on every tick, hence two records, but the stage
        // itself repaints once, to take its own art away. A refused stage must animate by itself
        // and so repaints on both ticks.
        EXPECT_EQ(s->gpu_drawn(), c.accepted);
        if (root) {
            EXPECT_EQ(root->arts.size(), c.accepted ? 2u : 0u);
        }
        // accepted: one repaint at the first hand-off; refused: one per tick
        EXPECT_EQ(s->repaint_requests() - before, c.accepted ? 1 : 2);
        delete win;
        win = nullptr;
        root = nullptr;
    }
}

TEST_F(GameStageTest, HandOffGeometryAndImageIdentity) {
    auto* s = build(RootKind::Crown, {900, 212}, {20, 96}, {900, 400});
    s->set_mode("replace");
    s->ambient_tick(1000.0);
    ASSERT_EQ(root->arts.size(), 1u);
    // The rectangle is in the root's coordinates: the page sits at (20, 96), so 582.67 + 20 =
    // 602.67 and 28 + 96 = 124. The clip is the scroll viewport in the same coordinates, which
    // keeps the art from being drawn outside the page.
    expect_rect_near(root->arts[0].rect, 602.67, 124, 277.33, 156);
    const QWidget* vp = page->viewport();
    const QPoint vp_at = root->mapFromGlobal(vp->mapToGlobal(QPoint(0, 0)));
    EXPECT_EQ(root->arts[0].clip, QRectF(QPointF(vp_at), QSizeF(vp->size())));
    EXPECT_EQ(root->arts[0].clip, QRectF(20, 96, 900, 400));
    EXPECT_EQ(root->arts[0].img.size(), QSize(310, 174));  // 277.33 x 156 grown by 12 %

    s->ambient_tick(1000.016);
    ASSERT_EQ(root->arts.size(), 2u);
    EXPECT_EQ(root->arts[1].img.cacheKey(), root->arts[0].img.cacheKey());

    // A new height changes the screen's size, so a new picture has to be made and sent. The top
    // edge stays at 124 because the 28 px margin does not depend on the height.
    s->setFixedSize(900, 268);
    s->ambient_tick(1000.032);
    ASSERT_EQ(root->arts.size(), 3u);
    EXPECT_NE(root->arts[2].img.cacheKey(), root->arts[0].img.cacheKey());
    expect_rect_near(root->arts[2].rect, 503.11, 124, 376.89, 212);
    EXPECT_EQ(root->arts[2].img.size(), QSize(422, 237));
}

TEST_F(GameStageTest, HidingWithdrawsHandedArtOnce) {
    auto* s = build(RootKind::Crown);
    s->set_mode("parkour");
    s->hide();
    EXPECT_EQ(root->hides, 0);  // never handed over
    s->show();
    s->ambient_tick(1000.0);
    ASSERT_TRUE(s->gpu_drawn());
    // Hiding has to tell the root, or the art would stay on a window whose stage is gone.
    // gpu_drawn keeps its value, so it records that a hand-over took place, not that the art is
    // visible now.
    s->hide();
    EXPECT_EQ(root->hides, 1);
    EXPECT_TRUE(s->gpu_drawn());
}

}  // namespace
}  // namespace ostrel::qtui::testing
