/*
 * Checks the page entrance, in which a curtain over the page area brings in a snapshot of the page
 * piece by piece. curtain_pieces picks the head and up to ten cards and leaves what remains as the
 * rest; play() takes the pictures and the start time, painting follows the clock, and tick() hides
 * the curtain once the last piece has landed. Time comes from a fake clock starting at 1000 s, so
 * each moment is set by hand. The fixture holds the root, area, page and curtain that the cases
 * share.
 */
#include "ostrel/qtui/kit/motion/curtain.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "kit_test.hpp"
#include "ostrel/qtui/kit/look/theme_manager.hpp"
#include "ostrel/qtui/kit/motion/clock.hpp"
#include "ostrel/qtui/kit/motion/night_root.hpp"
#include "ostrel/qtui/kit/motion/page_head.hpp"

namespace ostrel::qtui {
namespace {

// A page whose head labels may be missing: a slot stays null until label() fills it, and the head
// getters return the slots as they are.
class TestPage : public QWidget, public PageHead {
public:
    using QWidget::QWidget;
    QLabel* kicker() const override { return kicker_; }
    QLabel* h1() const override { return h1_; }
    QLabel* sub() const override { return sub_; }
    // Takes the slot by reference, so the new label becomes that part of the page head at once.
    QLabel* label(QLabel*& slot, QRect r) {
        slot = new QLabel("text", this);
        slot->setGeometry(r);
        return slot;
    }
    // The object name decides whether the frame counts as a card. A frame made after the page is
    // visible stays hidden until it is shown explicitly.
    QFrame* card(QRect r, const char* name = "Card", QWidget* parent = nullptr) {
        auto* f = new QFrame(parent ? parent : this);
        f->setObjectName(name);
        f->setGeometry(r);
        f->setStyleSheet("background: #3050C0;");
        return f;
    }
    QLabel* kicker_ = nullptr;
    QLabel* h1_ = nullptr;
    QLabel* sub_ = nullptr;
};

class RatioRoot : public NightRoot {
public:
    // Lets a case choose the pixel ratio whatever the real screen has.
    double dpr() const override { return ratio; }
    double ratio = 1.0;
};

// A night root of 600 x 400 with the page area below a 60 px header.
class CurtainTest : public testing::KitTest {
protected:
    void SetUp() override {
        testing::KitTest::SetUp();
        install_theme_once();
        theme::manager()->set("dark");
        root = new RatioRoot;
        root->resize(600, 400);
        area = new QWidget(root);
        area->setGeometry(0, 60, 600, 340);
        page = new TestPage(area);
        page->setGeometry(0, 0, 600, 340);
        curtain = new Curtain(root);
    }
    void show() {
        root->show();
        // Pending show and layout events are handled here, so that play() meets a visible area.
        QApplication::processEvents();
    }
    QImage frame() {
        QImage img(curtain->size(), QImage::Format_RGB32);
        // Green appears in none of the expected colours, so a spot the curtain leaves unpainted
        // stands out.
        img.fill(Qt::green);
        curtain->render(&img);
        return img;
    }

    // Unsets the variable for the length of a case, which leaves motion on; single cases override
    // it in an inner scope.
    testing::ScopedEnv motion_on{"VELMORA_REDUCE_MOTION", std::nullopt};
    motion::ScopedFakeClock fake;
    RatioRoot* root = nullptr;
    QWidget* area = nullptr;
    TestPage* page = nullptr;
    Curtain* curtain = nullptr;
};

TEST_F(CurtainTest, Pieces) {
    page->label(page->kicker_, QRect(20, 10, 100, 16));
    page->label(page->h1_, QRect(20, 30, 300, 40));
    page->label(page->sub_, QRect(20, 74, 500, 18))->hide();
    show();
    auto pieces = curtain_pieces(page, area);
    ASSERT_EQ(pieces.items.size(), 1u);
    // The labels unite to (20, 10, 300, 60), and 4 px on each side give (16, 6, 308, 68). The
    // hidden sub, reaching down to 92, adds nothing.
    EXPECT_EQ(pieces.items[0], QRect(16, 6, 308, 68));  // kicker and h1 united, grown by 4

    // Fourteen cards: the first ten by (floor(y / 40), x), a negative y floored down.
    const QRect places[] = {{300, 100, 50, 20}, {100, 100, 50, 20}, {10, 139, 50, 20}, {400, 120, 50, 20},
                            {200, -10, 50, 20}, {500, 200, 50, 20}, {20, 200, 50, 20},  {120, 200, 50, 20},
                            {220, 240, 50, 20}, {320, 240, 50, 20}, {420, 240, 50, 20}, {20, 300, 50, 20},
                            {120, 300, 50, 20}, {220, 300, 50, 20}};
    for (const QRect& r : places) page->card(r)->show();
    // A Tile counts as a card too. Its row is floor(10 / 40) = 0, so it comes second, after the
    // card at y = -10.
    auto* outer = page->card(QRect(500, 10, 80, 60), "Tile");
    page->card(QRect(5, 5, 20, 20), "Card", outer);      // moves with its outer card
    page->card(QRect(300, -200, 50, 100), "WarnCard");   // wholly out of view
    auto* plain = page->card(QRect(0, 0, 10, 10), "Panel");  // not a card
    (void)plain;
    for (QFrame* f : page->findChildren<QFrame*>()) {
        if (!qobject_cast<QLabel*>(f)) f->show();  // labels are frames too; the sub stays hidden
    }
    pieces = curtain_pieces(page, area);
    // One head and ten cards. The cards at y 139 and 120 share row 3, so x decides and the lower
    // one, at x = 10, goes first.
    ASSERT_EQ(pieces.items.size(), 11u);
    const QRect expected[] = {{200, -10, 50, 20}, {500, 10, 80, 60}, {100, 100, 50, 20}, {300, 100, 50, 20},
                              {10, 139, 50, 20},  {400, 120, 50, 20}, {20, 200, 50, 20}, {120, 200, 50, 20},
                              {500, 200, 50, 20}, {220, 240, 50, 20}};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(pieces.items[i + 1], expected[i]) << i;
    EXPECT_TRUE(pieces.rest.contains(QPoint(330, 250)));   // the eleventh card is part of the rest
    EXPECT_FALSE(pieces.rest.contains(QPoint(25, 20)));    // inside the head
    // A card cut by the view's edge is a piece.
    EXPECT_EQ(pieces.items[1].top(), -10);

    // Without visible head labels there is no head piece.
    page->kicker_->hide();
    // The label itself is still visible, but the page no longer names it as its h1. With the
    // kicker and sub hidden, no head is left and the first card moves to the front.
    page->h1_ = nullptr;
    pieces = curtain_pieces(page, area);
    EXPECT_EQ(pieces.items.front(), QRect(200, -10, 50, 20));
}

TEST_F(CurtainTest, PlayOnlyWithMotionAndAVisibleArea) {
    show();
    {
        testing::ScopedEnv off("VELMORA_REDUCE_MOTION", "1");
        curtain->play(root, page, area);
        EXPECT_TRUE(curtain->shot().isNull());
        EXPECT_FALSE(curtain->isVisible());
    }
    area->hide();
    curtain->play(root, page, area);
    // A hidden area takes no snapshot, the same outcome as with motion off.
    EXPECT_TRUE(curtain->shot().isNull());
    area->show();

    curtain->play(root, page, area);
    ASSERT_FALSE(curtain->shot().isNull());
    EXPECT_TRUE(curtain->isVisible());
    // The curtain covers just the page area, in the root's coordinates, so the header above stays
    // uncovered.
    EXPECT_EQ(curtain->geometry(), QRect(0, 60, 600, 340));
    EXPECT_EQ(curtain->t0(), 1000.0);
    // The cache key identifies the snapshot, which tells a picture taken anew from one left alone.
    const qint64 first = curtain->shot().cacheKey();
    // While it plays: a play without motion leaves it running; a second play restarts it.
    fake.advance(0.2);
    {
        testing::ScopedEnv off("VELMORA_REDUCE_MOTION", "1");
        curtain->play(root, page, area);
        EXPECT_EQ(curtain->t0(), 1000.0);
        EXPECT_EQ(curtain->shot().cacheKey(), first);
    }
    curtain->play(root, page, area);
    EXPECT_EQ(curtain->t0(), 1000.2);
    EXPECT_NE(curtain->shot().cacheKey(), first);
}

TEST_F(CurtainTest, HidesAfterItsLastPieceAndReleasesThePictures) {
    struct Case {
        int cards;
        bool head;
        double ends;
    };
    // Each piece adds 0.045 s to the 0.57 s of an empty page: the head alone gives 0.615, and the
    // head with ten cards 0.57 + 11 x 0.045 = 1.065.
    const Case cases[] = {{0, false, 0.57}, {0, true, 0.615}, {10, true, 1.065}};
    show();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ends);
        for (QObject* o : page->children()) delete o;
        page->kicker_ = page->h1_ = page->sub_ = nullptr;
        if (c.head) page->label(page->h1_, QRect(20, 10, 200, 30))->show();
        for (int i = 0; i < c.cards; ++i) page->card(QRect(20 + 55 * i, 100, 50, 40))->show();
        fake.set(2000.0);
        curtain->play(root, page, area);
        // The curtain is tested 1 ms either side of the end, with tick() called by hand after each
        // change of the clock.
        fake.set(2000.0 + c.ends - 0.001);
        curtain->tick();
        EXPECT_TRUE(curtain->isVisible());
        EXPECT_FALSE(curtain->shot().isNull());
        fake.set(2000.0 + c.ends + 0.001);
        curtain->tick();
        EXPECT_FALSE(curtain->isVisible());
        EXPECT_TRUE(curtain->shot().isNull());
        EXPECT_TRUE(curtain->under().isNull());
    }
}

TEST_F(CurtainTest, PaintingOverTime) {
    page->label(page->h1_, QRect(20, 10, 200, 30));
    page->card(QRect(40, 100, 200, 120));
    show();
    curtain->play(root, page, area);
    const QImage sky = root->sky().toImage().convertToFormat(QImage::Format_RGB32);
    // At the start only the background shows, also at the pieces' final places.
    QImage start = frame();
    for (QPoint at : {QPoint(100, 25), QPoint(100, 150), QPoint(450, 300)}) {
        // The sky picture covers the whole root while the frame starts at the area, 60 px lower,
        // hence the shift.
        EXPECT_EQ(start.pixel(at), sky.pixel(at + QPoint(0, 60))) << at.x() << "," << at.y();
    }
    // The card (piece 1) waits STEP; at el = STEP it is still undrawn, the head has begun.
    fake.set(1000.0 + Curtain::STEP);
    QImage early = frame();
    EXPECT_EQ(early.pixel(100, 150), sky.pixel(100, 210));
    // Settled: the frame is the snapshot itself.
    fake.set(1000.0 + Curtain::DUR + Curtain::STEP + 0.001);
    EXPECT_EQ(frame(), curtain->shot().toImage().convertToFormat(QImage::Format_RGB32));

    // The offset is 14 x (1 - k), with halves rounded to the even number: 3.5 gives 4 at k = 0.75,
    // and 10.5 gives 10 at k = 0.25.
    const std::pair<double, int> offsets[] = {{0.0, 14}, {1.0, 0}, {0.5, 7}, {0.75, 4}, {0.25, 10}};
    for (auto [k, px] : offsets) EXPECT_EQ(Curtain::offset(k), px) << k;

    // Light theme: the page colour behind the pieces.
    theme::manager()->set("light");
    curtain->play(root, page, area);
    EXPECT_TRUE(curtain->under().isNull());
    // The clock has not moved since play(), so the card is still undrawn and the plain page colour
    // shows in its place.
    EXPECT_EQ(frame().pixelColor(100, 150), QColor("#F4F5F7"));
}

TEST_F(CurtainTest, SkyPieceAtAFractionalRatio) {
    root->ratio = 1.25;
    show();
    curtain->play(root, page, area);
    ASSERT_FALSE(curtain->under().isNull());
    EXPECT_EQ(curtain->under().size(), QSize(750, 425));  // (0, 75, 750, 425) of the picture
    // With the ratio set on it, the 750 x 425 picture measures 600 x 340 in logical pixels, the
    // size of the area.
    EXPECT_EQ(curtain->under().devicePixelRatio(), 1.25);
}

TEST_F(CurtainTest, ClicksReachThePageDuringAnEntrance) {
    auto* button = new QPushButton("Go", page);
    button->setGeometry(100, 100, 120, 40);
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    show();
    curtain->play(root, page, area);
    ASSERT_TRUE(curtain->isVisible());
    // The click goes to the window, so Qt itself looks for the widget under the point; sent to the
    // button, it would bypass the curtain. (160, 180) in the window is (160, 120) on the page,
    // inside the button.
    QTest::mouseClick(root->windowHandle(), Qt::LeftButton, {}, QPoint(160, 180));
    EXPECT_EQ(clicks, 1);
}

}  // namespace
}  // namespace ostrel::qtui
