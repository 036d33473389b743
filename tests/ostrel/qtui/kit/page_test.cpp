/*
 * Builds real Page widgets and checks their object tree, the geometry after layout and the state
 * that set_kicker, set_stage, save_bar, add and finish leave behind. Position checks come after
 * resize, show and processEvents, because Qt applies layouts and resizes through the event loop
 * and earlier reads would give stale numbers. Pages live on the stack, while the widgets handed to
 * them come from new and pass to the page's object tree, which deletes them.
 */
#include "ostrel/qtui/kit/widgets/page.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include "kit_test.hpp"
#include "ostrel/qtui/kit/look/theme_manager.hpp"
#include "ostrel/qtui/kit/stage/game_stage.hpp"
#include "ostrel/qtui/kit/stage/game_tint.hpp"
#include "ostrel/qtui/kit/stage/save_bar.hpp"
#include "ostrel/qtui/kit/widgets/helpers.hpp"

namespace ostrel::qtui::widgets {
namespace {

class PageTest : public testing::KitTest {
protected:
    // The base set-up runs first, then the theme goes in, so the pages below are built with the
    // style sheet already there.
    void SetUp() override {
        KitTest::SetUp();
        install_theme_once();
    }
    // The body is a layout, not a widget, so the scrolled column is reached as the widget that the
    // layout belongs to.
    static QWidget* column(Page& p) { return p.body->parentWidget(); }
};

TEST_F(PageTest, Tree) {
    Page page("Gifts", "Which gift does what.");
    EXPECT_EQ(page.objectName(), "Page");
    EXPECT_TRUE(page.widgetResizable());
    EXPECT_EQ(page.frameShape(), QFrame::NoFrame);
    EXPECT_EQ(page.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(page.widget()->objectName(), "PageBody");
    EXPECT_EQ(column(page)->objectName(), "PageBody");
    EXPECT_EQ(column(page)->maximumWidth(), 1344);
    EXPECT_EQ(page.body->contentsMargins(), QMargins(24, 24, 24, 28));
    EXPECT_EQ(page.body->spacing(), 20);
    EXPECT_EQ(page.body->itemAt(0)->widget(), page.stage);
    EXPECT_EQ(page.stage->layout()->spacing(), 10);
    EXPECT_EQ(page.actions->spacing(), 10);
    EXPECT_EQ(page.chips->spacing(), 8);
    EXPECT_EQ(page.h1()->property("role"), QVariant("h1"));
    EXPECT_EQ(page.sub()->property("role"), QVariant("subtitle"));
    EXPECT_TRUE(page.sub()->wordWrap());
    EXPECT_TRUE(page.kicker()->isHidden()) << "a new page shows no kicker";
    EXPECT_EQ(page.stage->mode(), "") << "a plain title row until set_stage";
    EXPECT_EQ(page.stage->paint_case(), stage::StageCase::A);

    // Above the 1344 px cap the column stays at 1344 and sits at x = (2000 - 1344) / 2 = 328;
    // below it the column fills the viewport, so 900 gives x = 0.
    for (auto [viewport, width] : {std::pair{2000, 1344}, {900, 900}}) {
        page.resize(viewport, 600);
        page.show();
        QApplication::processEvents();
        EXPECT_EQ(column(page)->width(), width) << viewport;
        EXPECT_EQ(column(page)->x(), (viewport - width) / 2) << "centred";
    }
}

TEST_F(PageTest, Kicker) {
    const QString square = "<span style='color:#6D5BFF'>&#9632;</span>&nbsp;&nbsp;";
    struct Case {
        QString text, html;
    };
    // Capitals have to come before the HTML escape: the other way round, &lt; would turn into &LT;
    // and &#x27; into &#X27;. Empty text gives an empty string, without the coloured square.
    for (const auto& c : {Case{QString::fromUtf8("survival velmora  \u00b7  dashboard"),
                               square + QString::fromUtf8("SURVIVAL VELMORA  \u00b7  DASHBOARD")},
                          Case{"a<b & 'c'", square + "A&lt;B &amp; &#x27;C&#x27;"},
                          Case{"say \"hi\" >", square + "SAY &quot;HI&quot; &gt;"}, Case{"", ""}}) {
        EXPECT_EQ(Page::kicker_html(c.text), c.html) << c.text.toStdString();
    }
    Page page("T");
    page.set_kicker("dashboard");
    EXPECT_FALSE(page.kicker()->isHidden());
    EXPECT_EQ(page.kicker()->text(), square + "DASHBOARD");
    // Empty text hides the label again and a later text brings it back, so hiding is not a one-way
    // step.
    page.set_kicker("");
    EXPECT_TRUE(page.kicker()->isHidden());
    page.set_kicker("gifts");
    EXPECT_FALSE(page.kicker()->isHidden());
    EXPECT_EQ(page.kicker()->font().letterSpacingType(), QFont::AbsoluteSpacing);
}

TEST_F(PageTest, StageMovesTheActionsUnderTheTitles) {
    Page page("Dashboard", "Your LIVE at a glance.");
    auto* b = button("Start");
    page.actions->addWidget(b);
    page.finish();
    page.resize(1000, 600);
    page.show();
    QApplication::processEvents();
    // Without a stage the button shares the row with the titles; 300 px is a loose bound that
    // tells "at the right" from "under the subtitle" without fixing font widths.
    EXPECT_GT(b->mapTo(&page, QPoint()).x(), page.sub()->mapTo(&page, QPoint()).x() + 300) << "on the right";

    // The stage is switched on after finish and show, so this covers moving an already placed
    // actions row, not just building it in its final place.
    page.set_stage("survival", true);
    QApplication::processEvents();
    EXPECT_EQ(page.stage->mode(), "survival");
    EXPECT_EQ(page.stage->tint(), QColor(QString::fromLatin1(stage::game_tint("survival")->data())));
    EXPECT_EQ(page.stage->minimumHeight(), 268);
    EXPECT_EQ(page.stage->height(), 268);
    EXPECT_EQ(page.stage->layout()->contentsMargins(), QMargins(40, 34, 464, 30))
        << "the title row's own layout takes the stage's margins";
    EXPECT_EQ(page.h1()->property("role"), QVariant("stageH1"));
    EXPECT_EQ(page.sub()->property("role"), QVariant("stageSub"));
    EXPECT_EQ(page.kicker()->property("role"), QVariant("stageKicker"))
        << "the eyebrow over the dark stage takes the stage's colour too";
    const QPoint bp = b->mapTo(&page, QPoint());
    const QPoint sp = page.sub()->mapTo(&page, QPoint());
    // The column's left margin of 24 and the stage's of 40 put the text at x = 64, and the button
    // has to land on the same edge.
    EXPECT_EQ(sp.x(), 40 + 24) << "column margin and stage margin";
    EXPECT_EQ(bp.x(), sp.x()) << "left-aligned with the subtitle";
    // The subtitle's last pixel row is y + height - 1, so the button may start on the very next
    // row at the earliest.
    EXPECT_GT(bp.y(), sp.y() + page.sub()->height() - 1) << "below the subtitle";
    EXPECT_LT(bp.y() + b->height(), page.stage->mapTo(&page, QPoint()).y() + 268) << "inside the stage";
    // Qt logs this warning when a layout that still has a parent is added to another one, so the
    // actions row must leave its old layout before it joins the new one.
    for (const auto& line : qt_messages())
        EXPECT_EQ(line.find("already has a parent"), std::string::npos) << line;

    Page settings("Settings");
    // An unknown game name is accepted and gets the fallback tint. Without the second argument the
    // minimum height is 212 instead of 268, and the right margin is 365 instead of 464.
    settings.set_stage("no-such-game");
    EXPECT_EQ(settings.stage->minimumHeight(), 212);
    EXPECT_EQ(settings.stage->layout()->contentsMargins(), QMargins(40, 34, 365, 30));
    EXPECT_EQ(settings.stage->tint(), QColor(QString::fromLatin1(stage::STAGE_FALLBACK_TINT.data())));
}

TEST_F(PageTest, OneSaveBarFloatingOverThePage) {
    Page page("Gifts");
    auto* card = new QLabel("content");
    // Content taller than the 600 px page gives the scroll bar a range, without which
    // setValue(500) below would not move anything.
    card->setMinimumHeight(2000);
    page.add(card);
    page.finish();
    int first = 0, second = 0;
    stage::SaveBar* bar = page.save_bar([&first] { ++first; });
    // A repeated call returns the existing bar and drops its callback: the click below raises
    // first to 1 and leaves second at 0.
    EXPECT_EQ(page.save_bar([&second] { ++second; }), bar);
    EXPECT_EQ(page.findChildren<stage::SaveBar*>().size(), 1);
    EXPECT_EQ(bar->parentWidget(), &page) << "a child of the scroll area, not of the scrolled column";
    EXPECT_TRUE(bar->isHidden());
    QTest::mouseClick(bar->btn(), Qt::LeftButton);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);

    page.resize(1000, 600);
    page.show();
    QApplication::processEvents();
    bar->set_dirty(true);  // motion off: up at once
    EXPECT_TRUE(bar->isVisible());
    // The x values 265 and 165 are what centring a 470 px bar gives: (1000 - 470) / 2 and (800 -
    // 470) / 2. The top stays 88 px above the page's lower edge.
    EXPECT_EQ(bar->pos(), QPoint(265, 600 - 88));
    page.verticalScrollBar()->setValue(500);
    QApplication::processEvents();
    EXPECT_EQ(bar->pos(), QPoint(265, 600 - 88)) << "does not scroll with the content";
    page.resize(800, 500);
    QApplication::processEvents();
    EXPECT_EQ(bar->pos(), QPoint(165, 500 - 88)) << "follows the page's resize";

    // The page's background rule is for its scrolled widget: the bar's dot, message and button,
    // grandchildren of the page too, keep their own look (the same pixels as on a plain parent).
    ASSERT_EQ(page.viewport()->objectName(), "qt_scrollarea_viewport") << "the sheet's selector names it";
    QWidget plain;
    plain.resize(1000, 600);
    auto* ref = new stage::SaveBar(&plain, [] {});
    plain.show();
    ref->set_dirty(true);
    QApplication::processEvents();
    for (const char* theme : {"light", "dark"}) {
        theme::manager()->set(theme);
        QApplication::processEvents();
        // grab() renders the bar itself, so the different positions and window sizes of the two
        // bars do not matter. Both themes are compared because a sheet rule could leak in one of
        // them alone.
        EXPECT_TRUE(bar->grab().toImage() == ref->grab().toImage()) << theme;
        EXPECT_TRUE(bar->btn()->grab().toImage() == ref->btn()->grab().toImage()) << theme;
    }
}

TEST_F(PageTest, AddAndFinish) {
    Page page("T");
    auto* row = new QHBoxLayout;
    page.add(row);
    auto* grow = new QLabel("grow");
    page.add(grow, 1);
    EXPECT_EQ(page.body->itemAt(1)->layout(), row);
    EXPECT_EQ(page.body->stretch(2), 1);
    page.finish();
    // The four items are the stage at 0, the row at 1, the label at 2 and the stretch that
    // finish() appends to keep the content at the top.
    ASSERT_EQ(page.body->count(), 4);
    EXPECT_NE(page.body->itemAt(3)->spacerItem(), nullptr);

    // With the third argument true, finish() appends nothing and the stage stays the single item,
    // which leaves the free height to the content.
    Page filled("T", "", true);
    filled.finish();
    EXPECT_EQ(filled.body->count(), 1) << "no stretch with fill";
}

}  // namespace
}  // namespace ostrel::qtui::widgets
