#include "ostrel/qtui/kit/widgets/page.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include "kit_test.hpp"
#include "ostrel/qtui/kit/look/theme_manager.hpp"
#include "ostrel/qtui/kit/widgets/helpers.hpp"

namespace ostrel::qtui::widgets {
namespace {

class PageTest : public testing::KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        install_theme_once();
    }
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
    EXPECT_GT(b->mapTo(&page, QPoint()).x(), page.sub()->mapTo(&page, QPoint()).x() + 300) << "on the right";

    page.set_stage("survival", true);
    QApplication::processEvents();
    EXPECT_EQ(page.h1()->property("role"), QVariant("stageH1"));
    EXPECT_EQ(page.sub()->property("role"), QVariant("stageSub"));
    const QPoint bp = b->mapTo(&page, QPoint());
    const QPoint sp = page.sub()->mapTo(&page, QPoint());
    EXPECT_EQ(bp.x(), sp.x()) << "left-aligned with the subtitle";
    EXPECT_GT(bp.y(), sp.y() + page.sub()->height() - 1) << "below the subtitle";
    for (const auto& line : qt_messages())
        EXPECT_EQ(line.find("already has a parent"), std::string::npos) << line;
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
    ASSERT_EQ(page.body->count(), 4);
    EXPECT_NE(page.body->itemAt(3)->spacerItem(), nullptr);

    Page filled("T", "", true);
    filled.finish();
    EXPECT_EQ(filled.body->count(), 1) << "no stretch with fill";
}

}  // namespace
}  // namespace ostrel::qtui::widgets
