#include "ostrel/qtui/kit/stage/tab_rail.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVariantAnimation>

#include "kit_test.hpp"

namespace ostrel::qtui::stage {
namespace {

using testing::ScopedEnv;

// A 60 px header with three tabs 100 px wide at x = 200, 324 and 448.
class TabRailTest : public testing::KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        header = std::make_unique<QFrame>();
        header->setObjectName("Header");
        header->setFixedHeight(60);
        header->resize(800, 60);
        auto* row = new QHBoxLayout(header.get());
        row->setContentsMargins(200, 0, 0, 0);
        row->setSpacing(24);
        for (const char* name : {"A", "B", "C"}) {
            auto* b = new QPushButton(name);
            b->setFixedSize(100, 40);
            row->addWidget(b, 0, Qt::AlignBottom);
            tabs.push_back(b);
        }
        row->addStretch(1);
        rail = new TabRail(header.get());
        for (auto* b : tabs) rail->watch(b);
        header->show();
        QApplication::processEvents();
    }
    void TearDown() override {
        header.reset();
        KitTest::TearDown();
    }
    // The deferred placement runs in the next pass of the event loop.
    static void run_posted() { QApplication::processEvents(); }
    static void send(QWidget* w, QEvent::Type type) {
        if (type == QEvent::Enter) {
            QEnterEvent e(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
            QApplication::sendEvent(w, &e);
        } else {
            QEvent e(type);
            QApplication::sendEvent(w, &e);
        }
    }
    bool gliding() const { return rail->anim()->state() == QAbstractAnimation::Running; }
    QRect glide_end() const { return rail->anim()->endValue().toRect(); }

    std::unique_ptr<QFrame> header;
    std::vector<QPushButton*> tabs;
    TabRail* rail = nullptr;
};

TEST_F(TabRailTest, Geometry) {
    ASSERT_EQ(tabs[0]->mapTo(header.get(), QPoint(0, 0)).x(), 200);
    EXPECT_EQ(rail->rect_for(tabs[0]), QRect(194, 54, 112, 6));
    auto s = TabRail::shape(QSizeF(112, 6));
    EXPECT_EQ(s.glow_centre, QPointF(56, 6));
    EXPECT_DOUBLE_EQ(s.glow_radius, 67.2);
    EXPECT_EQ(s.bar, QRectF(6, 3.5, 100, 2.5));
    EXPECT_DOUBLE_EQ(s.bar_radius, 1.25);
    EXPECT_TRUE(rail->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_FALSE(rail->isVisible());
    EXPECT_EQ(rail->anim()->duration(), 320);
    EXPECT_EQ(rail->anim()->easingCurve().type(), QEasingCurve::OutQuint);
}

TEST_F(TabRailTest, PlacingAndGliding) {
    ScopedEnv motion("VELMORA_REDUCE_MOTION", "0");
    // Before any move_to: leaving a tab does nothing, header events post nothing.
    send(tabs[1], QEvent::Leave);
    header->resize(900, 60);
    run_posted();
    EXPECT_FALSE(rail->isVisible());
    EXPECT_FALSE(gliding());

    // A hidden rail is placed at once, shown and raised, even with animate.
    rail->move_to(tabs[0]);
    EXPECT_FALSE(gliding());
    EXPECT_TRUE(rail->isVisible());
    EXPECT_EQ(rail->geometry(), rail->rect_for(tabs[0]));
    EXPECT_EQ(header->children().last(), rail);

    // Hovering B glides there; leaving B glides back to A.
    send(tabs[1], QEvent::Enter);
    EXPECT_TRUE(gliding());
    EXPECT_EQ(glide_end(), rail->rect_for(tabs[1]));
    EXPECT_EQ(rail->target(), tabs[0]);
    rail->anim()->pause();
    rail->anim()->setCurrentTime(100);
    const QRect midway = rail->geometry();
    EXPECT_NE(midway, rail->rect_for(tabs[0]));
    send(tabs[1], QEvent::Leave);
    EXPECT_EQ(glide_end(), rail->rect_for(tabs[0]));
    EXPECT_EQ(rail->anim()->startValue().toRect(), midway) << "from where the rail is";
    // Straight onto C: the glide turns toward C from where the rail has got to.
    rail->anim()->pause();
    rail->anim()->setCurrentTime(50);
    const QRect turned = rail->geometry();
    send(tabs[2], QEvent::Enter);
    EXPECT_EQ(glide_end(), rail->rect_for(tabs[2]));
    EXPECT_EQ(rail->anim()->startValue().toRect(), turned);

    // An animated move_to of a visible rail glides; a header resize during it lands at once.
    rail->move_to(tabs[1]);
    EXPECT_TRUE(gliding());
    EXPECT_EQ(rail->target(), tabs[1]);
    static_cast<QHBoxLayout*>(header->layout())->setContentsMargins(260, 0, 0, 0);
    header->resize(1000, 60);
    QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    run_posted();
    EXPECT_FALSE(gliding());
    EXPECT_EQ(rail->geometry(), rail->rect_for(tabs[1]));
    EXPECT_EQ(rail->geometry().x(), tabs[1]->mapTo(header.get(), QPoint()).x() - 6);

    // Animate false jumps.
    rail->move_to(tabs[2], false);
    EXPECT_FALSE(gliding());
    EXPECT_EQ(rail->geometry(), rail->rect_for(tabs[2]));
}

TEST_F(TabRailTest, MotionOffAlwaysJumpsAndHoverMovesNothing) {
    rail->move_to(tabs[0]);
    rail->move_to(tabs[1]);
    EXPECT_FALSE(gliding());
    EXPECT_EQ(rail->geometry(), rail->rect_for(tabs[1]));
    send(tabs[2], QEvent::Enter);
    send(tabs[2], QEvent::Leave);
    EXPECT_FALSE(gliding());
    EXPECT_EQ(rail->geometry(), rail->rect_for(tabs[1]));
}

TEST_F(TabRailTest, HiddenTargetIsPlacedByTheNextHeaderEvent) {
    tabs[2]->hide();
    rail->move_to(tabs[2]);
    EXPECT_EQ(rail->target(), tabs[2]);
    EXPECT_FALSE(rail->isVisible());
    tabs[2]->show();
    QApplication::processEvents();  // the layout request reaches the header; its placement is posted
    run_posted();
    EXPECT_TRUE(rail->isVisible());
    EXPECT_EQ(rail->geometry(), rail->rect_for(tabs[2]));
}

TEST_F(TabRailTest, EventsStillReachTheirReceivers) {
    struct Seen : QObject {
        std::vector<QEvent::Type> types;
        bool eventFilter(QObject*, QEvent* e) override {
            types.push_back(e->type());
            return false;
        }
    };
    rail->move_to(tabs[0]);
    // The filter installed last runs first: watching again puts the rail's in front of the probe.
    Seen on_tab;
    tabs[1]->installEventFilter(&on_tab);
    rail->watch(tabs[1]);
    send(tabs[1], QEvent::Enter);
    send(tabs[1], QEvent::Leave);
    EXPECT_NE(std::find(on_tab.types.begin(), on_tab.types.end(), QEvent::Enter), on_tab.types.end());
    EXPECT_NE(std::find(on_tab.types.begin(), on_tab.types.end(), QEvent::Leave), on_tab.types.end());
    header->resize(700, 60);
    EXPECT_EQ(header->width(), 700);
}

}  // namespace
}  // namespace ostrel::qtui::stage
