/*
 * Checks where FlowLayout puts fixed-size widgets, how high it says it is, and what it answers
 * when empty or asked for an index out of range. One set of items goes through heightForWidth and
 * the _do pass, which must give the same height, and then through setGeometry, which must put the
 * widgets at the listed places. The host widget owns the layout, so just an item taken out is
 * deleted by hand.
 */
#include "ostrel/qtui/kit/stage/flow_layout.hpp"

#include <gtest/gtest.h>

#include <QWidget>
#include <QWidgetItem>
#include <vector>

#include "kit_test.hpp"

namespace ostrel::qtui::stage {
namespace {

class Fixed : public QWidget {
public:
    explicit Fixed(QSize s) : s_(s) {}
    QSize sizeHint() const override { return s_; }
    QSize minimumSizeHint() const override { return s_; }

private:
    QSize s_;
};

class FlowLayoutTest : public testing::KitTest {};

TEST_F(FlowLayoutTest, WrapPassPlacesAndMeasures) {
    struct Case {
        const char* name;
        std::vector<QSize> items;
        QRect rect;
        std::vector<QPoint> places;
        int height;
    };
    const QSize b(100, 36);
    // With width 250 and gap 8 the second item starts at 100 + 8 = 108. The third would end at 216
    // + 100 = 316, so it drops to y = 36 + 8 = 44 and the height is 44 + 36 = 80. An item may end
    // exactly on the edge, as at 208. A line wraps only once it has some height: after two items
    // of height 0 the third stays at x = 8 + 400 + 8 = 416.
    const Case cases[] = {
        {"width 250", {b, b, b}, {0, 0, 250, 0}, {{0, 0}, {108, 0}, {0, 44}}, 80},
        {"ends on the edge", {b, b, b}, {0, 0, 208, 0}, {{0, 0}, {108, 0}, {0, 44}}, 80},
        {"one short", {b, b, b}, {0, 0, 207, 0}, {{0, 0}, {0, 44}, {0, 88}}, 124},
        {"too wide for any line", {b, {300, 20}, b}, {0, 0, 250, 0}, {{0, 0}, {0, 44}, {0, 72}}, 108},
        {"shifted rectangle", {b, b, b}, {30, 50, 250, 0}, {{30, 50}, {138, 50}, {30, 94}}, 80},
        {"height 0 never wraps", {{0, 0}, {400, 0}, b}, {0, 0, 250, 0}, {{0, 0}, {8, 0}, {416, 0}}, 36},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget host;
        auto* flow = new FlowLayout(&host, 8);
        std::vector<Fixed*> widgets;
        for (QSize s : c.items) {
            widgets.push_back(new Fixed(s));
            flow->addWidget(widgets.back());
        }
        EXPECT_EQ(flow->heightForWidth(c.rect.width()), c.height);
        EXPECT_EQ(flow->_do(c.rect, true), c.height);
        flow->setGeometry(c.rect);
        for (size_t i = 0; i < widgets.size(); ++i) {
            EXPECT_EQ(widgets[i]->geometry(), QRect(c.places[i], c.items[i])) << i;
        }
    }
}

TEST_F(FlowLayoutTest, EmptyLayoutAndIndexBounds) {
    QWidget host;
    auto* flow = new FlowLayout(&host);
    EXPECT_EQ(host.layout(), flow);
    EXPECT_EQ(flow->contentsMargins(), QMargins(0, 0, 0, 0));
    EXPECT_EQ(flow->heightForWidth(300), 0);
    EXPECT_EQ(flow->sizeHint(), QSize(-1, -1));
    EXPECT_EQ(flow->minimumSize(), QSize(-1, -1));
    EXPECT_TRUE(flow->hasHeightForWidth());
    EXPECT_EQ(flow->expandingDirections(), Qt::Orientations());
    auto* a = new Fixed({50, 20});
    auto* b = new Fixed({80, 10});
    flow->addWidget(a);
    flow->addWidget(b);
    // With two items, -1 and 2 are the nearest indexes outside the range; a refused takeAt must
    // leave the count alone.
    for (int i : {-1, 2}) {
        EXPECT_EQ(flow->itemAt(i), nullptr);
        EXPECT_EQ(flow->takeAt(i), nullptr);
        EXPECT_EQ(flow->count(), 2);
    }
    // Width and height are maximised apart: 80 comes from b and 20 from a.
    EXPECT_EQ(flow->minimumSize(), QSize(80, 20));
    // takeAt passes the layout item to the caller, who deletes it; the widget stays a child of the
    // host and dies with it.
    QLayoutItem* first = flow->takeAt(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->widget(), a);
    EXPECT_EQ(flow->itemAt(0)->widget(), b);
    EXPECT_EQ(a->parentWidget(), &host) << "the widget is left to the caller";
    delete first;
}

}  // namespace
}  // namespace ostrel::qtui::stage
