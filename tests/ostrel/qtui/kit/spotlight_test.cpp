/*
 * Checks a light that follows the mouse over a card: who gets it, how it fades, when it moves and
 * what it paints. The pointer is faked: the light asks a cursor hook, which returns the fixture's
 * `cursor` in global coordinates, so a test sets that before it sends an enter event or a tick.
 * Enter and leave start fades, which are paused and stepped by hand, while `val` sets the level
 * directly where no fade is wanted. `Card` serves for the behaviour in a real widget, and a bare
 * host for ticks and pixels.
 */
#include "ostrel/qtui/kit/stage/spotlight.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QFrame>
#include <QImage>
#include <QVariantAnimation>

#include "kit_test.hpp"
#include "ostrel/qtui/kit/look/theme_manager.hpp"
#include "ostrel/qtui/kit/motion/ambient.hpp"
#include "ostrel/qtui/kit/widgets/card.hpp"

namespace ostrel::qtui::stage {
namespace {

using testing::ScopedEnv;
using widgets::Card;

// A bare host that paints nothing but the light.
class Bare : public QWidget, public AmbientClient {
public:
    Bare() : spot(this) { resize(300, 200); }
    void ambient_tick(double now) override { spot.ambient_tick(now); }
    Spotlight spot;
    // What `paint` returned at the last paint event.
    bool painted = false;

protected:
    void paintEvent(QPaintEvent*) override { painted = spot.paint(); }
};

class SpotlightTest : public testing::KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        install_theme_once();
        theme::manager()->set("dark");
        // The hook is static and the lambda holds `this`, so the tear-down has to clear it before
        // the fixture goes. It reads `cursor` at each call, so a test only has to assign a new
        // point.
        Spotlight::set_cursor_for_tests([this] { return cursor; });
    }
    void TearDown() override {
        Spotlight::set_cursor_for_tests(nullptr);
        KitTest::TearDown();
    }
    // The position in the event is a filler: the light takes its centre from the cursor hook.
    static void enter(QWidget* w) {
        QEnterEvent e(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
        QApplication::sendEvent(w, &e);
    }
    static void leave(QWidget* w) {
        QEvent e(QEvent::Leave);
        QApplication::sendEvent(w, &e);
    }
    std::unique_ptr<Card> shown_card(const QString& name = "Card") {
        auto c = std::make_unique<Card>(24, 14, name);
        c->setGeometry(50, 40, 300, 200);
        c->show();
        // Lets the show and the first layout finish, so that nothing pending mixes with what the
        // test counts next.
        QApplication::processEvents();
        return c;
    }
    QPointF cursor{0, 0};
};

TEST_F(SpotlightTest, WhoLightsAndWhoJoinsTheClock) {
    struct Case {
        QString name;
        const char* theme;
        const char* reduce;
        bool fades;
        bool joins;
    };
    // The name must be exactly "Card", case included, and the theme dark. Reduced motion takes
    // away the fade but not the place on the ambient clock.
    for (const auto& c : {Case{"Card", "dark", "0", true, true}, Case{"Tile", "dark", "0", false, false},
                          Case{"card", "dark", "0", false, false}, Case{"Card", "light", "0", false, false},
                          Case{"Card", "dark", "1", false, true}}) {
        ScopedEnv motion("VELMORA_REDUCE_MOTION", c.reduce);
        theme::manager()->set(c.theme);
        auto card = shown_card(c.name);
        // Counted after the card is shown and before the enter, so the difference is what entering
        // added.
        const int clients = Ambient::get().client_count();
        cursor = card->mapToGlobal(QPointF(120, 80));
        enter(card.get());
        auto* anim = card->spotlight().anim();
        const std::string what = c.name.toStdString() + " " + c.theme + " reduce " + c.reduce;
        EXPECT_EQ(anim->state() == QAbstractAnimation::Running, c.fades) << what;
        EXPECT_EQ(Ambient::get().client_count(), clients + (c.joins ? 1 : 0)) << what;
        // No event loop has turned since the enter, so even a started fade is still at its first
        // value.
        EXPECT_DOUBLE_EQ(card->spotlight().level(), 0.0) << what;
        if (c.fades) {
            EXPECT_EQ(card->spotlight().centre(), QPointF(120, 80));
            EXPECT_EQ(anim->duration(), 180);
            EXPECT_EQ(anim->easingCurve().type(), QEasingCurve::OutCubic);
            EXPECT_EQ(anim->endValue().toDouble(), 1.0);
        }
        anim->stop();
        // The level is still 0 here, so there is nothing to fade out.
        leave(card.get());
        EXPECT_NE(anim->state(), QAbstractAnimation::Running) << "a dark card starts no fade: " << what;
        enter(card.get());  // joining again adds nothing
        EXPECT_EQ(Ambient::get().client_count(), clients + (c.joins ? 1 : 0)) << what;
    }
}

TEST_F(SpotlightTest, FadesAndReentry) {
    ScopedEnv motion("VELMORA_REDUCE_MOTION", "0");
    auto card = shown_card();
    auto& spot = card->spotlight();
    auto* anim = spot.anim();
    cursor = card->mapToGlobal(QPointF(30, 30));
    enter(card.get());
    anim->pause();
    anim->setCurrentTime(180);
    EXPECT_DOUBLE_EQ(spot.level(), 1.0);

    leave(card.get());
    EXPECT_EQ(anim->duration(), 260);
    EXPECT_EQ(anim->endValue().toDouble(), 0.0);
    EXPECT_EQ(anim->easingCurve().type(), QEasingCurve::OutCubic);
    anim->pause();
    // 60 of 260 ms with OutCubic leaves (200 / 260)^3 of the light, about 0.46: a level well
    // between the ends for the re-entry to start from.
    anim->setCurrentTime(60);
    const double reached = spot.level();
    EXPECT_GT(reached, 0.0);
    EXPECT_LT(reached, 1.0);
    EXPECT_EQ(spot.centre(), QPointF(30, 30)) << "leaving keeps the centre";

    cursor = card->mapToGlobal(QPointF(200, 150));
    enter(card.get());
    EXPECT_EQ(anim->startValue().toDouble(), reached);
    EXPECT_EQ(anim->endValue().toDouble(), 1.0);
    EXPECT_EQ(anim->duration(), 180) << "a full fade-in from the level reached";
    EXPECT_EQ(spot.centre(), QPointF(200, 150));
}

TEST_F(SpotlightTest, FollowsTheMouseOnlyPastOneAndAHalfPixels) {
    Bare host;
    host.setObjectName("Card");
    host.show();
    QApplication::processEvents();
    // Set by hand, as no real pointer is over the host; without it a tick leaves the centre alone,
    // as the end of this test shows.
    host.setAttribute(Qt::WA_UnderMouse);
    host.spot.val(1.0);
    int paints = 0;
    struct Counter : QObject {
        int* n;
        explicit Counter(int* n) : n(n) {}
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::UpdateRequest || e->type() == QEvent::Paint) ++*n;
            // Only counts: the event still goes on to the host.
            return false;
        }
    } counter(&paints);
    cursor = host.mapToGlobal(QPointF(100, 100));
    host.spot.ambient_tick(1000.0);
    ASSERT_EQ(host.spot.centre(), QPointF(100, 100));
    QApplication::processEvents();
    // Installed after the first move has been painted, so `paints` starts from a host at rest.
    host.installEventFilter(&counter);

    // The distance is |dx| + |dy|: 1.0 + 0.5 is exactly the limit and does not count as past it.
    // In a straight line both this step and the next would be under 1.2 px.
    cursor = host.mapToGlobal(QPointF(101.0, 100.5));  // 1.5 px
    host.spot.ambient_tick(1000.016);
    QApplication::processEvents();
    EXPECT_EQ(host.spot.centre(), QPointF(100, 100));
    EXPECT_EQ(paints, 0);

    cursor = host.mapToGlobal(QPointF(101.0, 100.6));  // 1.6 px
    host.spot.ambient_tick(1000.032);
    QApplication::processEvents();
    EXPECT_EQ(host.spot.centre(), QPointF(101.0, 100.6));
    EXPECT_GT(paints, 0);

    // Not under the mouse, or dark: nothing moves.
    host.setAttribute(Qt::WA_UnderMouse, false);
    // Far beyond the limit, so only the missing `WA_UnderMouse` can hold the centre still.
    cursor = host.mapToGlobal(QPointF(10, 10));
    host.spot.ambient_tick(1000.048);
    EXPECT_EQ(host.spot.centre(), QPointF(101.0, 100.6));
}

TEST_F(SpotlightTest, Painting) {
    auto render = [](Bare& host) {
        QImage img(host.size(), QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        // Empty flags leave out the window background and the children, so each alpha in the image
        // comes from the light alone.
        host.render(&img, QPoint(), QRegion(), QWidget::RenderFlags());
        return img;
    };
    Bare host;
    EXPECT_EQ(host.spot.centre(), QPointF(-999, -999));
    QImage never = render(host);
    EXPECT_FALSE(host.painted) << "a card never entered paints nothing";

    // The light 4 px under the top edge, at full level.
    cursor = host.mapToGlobal(QPointF(150, 4));
    host.setObjectName("Card");
    {
        // With reduced motion `enter` places the light but starts no fade, which would otherwise
        // compete with the level set next.
        ScopedEnv motion("VELMORA_REDUCE_MOTION", "1");
        host.spot.enter();
    }
    host.spot.val(1.0);
    QImage lit = render(host);
    EXPECT_TRUE(host.painted);
    EXPECT_NEAR(qAlpha(lit.pixel(150, 4)), 30, 2);
    QImage over_black(host.size(), QImage::Format_ARGB32_Premultiplied);
    over_black.fill(Qt::black);
    host.render(&over_black, QPoint(), QRegion(), QWidget::RenderFlags());
    // Over black a colour shows as its channel times alpha / 255: a blue of 30 at alpha 30 is full
    // blue, 255 * 30 / 255.
    EXPECT_TRUE(testing::pixel_near(over_black, {150, 4}, QColor(16, 14, 30), 2));
    EXPECT_GT(qAlpha(lit.pixel(150, 0)), 90) << "the rim straight above";
    QColor rim = testing::over_black(lit, 150, 0);
    EXPECT_GT(rim.blue(), rim.red());
    EXPECT_GT(rim.blue(), rim.green());

    host.spot.val(0.001);
    render(host);
    EXPECT_FALSE(host.painted) << "no painter at 0.001";

    host.spot.val(0.005);
    QImage faint = render(host);
    // `painted` tells that the level passed the cut-off, not that a pixel changed. The alpha of 30
    // at the centre, times 0.005, is 0.15 and becomes 0.
    EXPECT_TRUE(host.painted);
    bool any = false;
    for (int y = 0; y < faint.height() && !any; ++y) {
        for (int x = 0; x < faint.width(); ++x) {
            if (qAlpha(faint.pixel(x, y)) != 0) {
                any = true;
                break;
            }
        }
    }
    EXPECT_FALSE(any) << "every alpha truncates to 0";
}

}  // namespace
}  // namespace ostrel::qtui::stage
