#include "ostrel/qtui/kit/look/cardstyle.hpp"

#include <gtest/gtest.h>

#include <QDialog>
#include <QFrame>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include "kit_test.hpp"

namespace ostrel::qtui {
namespace {

// A backdrop that hands out a known picture and counts its grabs.
class TestRoot : public QWidget, public BackdropSource {
public:
    using QWidget::QWidget;
    QImage grab_backdrop() override {
        ++grabs;
        return picture.isNull() ? QImage() : picture.scaled(size());
    }
    QImage picture;
    int grabs = 0;
};

// A main-window stand-in: a root over which the cards lie.
class TestWindow : public QWidget, public RootHolder {
public:
    TestWindow(QSize size, QImage picture) {
        resize(size);
        root_ = new TestRoot(this);
        root_->setGeometry(0, 0, size.width(), size.height());
        root_->picture = std::move(picture);
    }
    QWidget* root() const override { return root_; }
    TestRoot* test_root() const { return root_; }

private:
    TestRoot* root_;
};

class GlassCard : public QFrame {
public:
    GlassCard(QWidget* parent, QRect geometry) : QFrame(parent) {
        setObjectName("Card");
        setGeometry(geometry);
    }

protected:
    void paintEvent(QPaintEvent*) override { cardstyle::paint(this); }
};

QImage paint(QWidget* card) {
    QImage img(card->size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    card->render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    return img;
}

QImage solid(QSize size, QColor c) {
    QImage img(size, QImage::Format_RGB32);
    img.fill(c);
    return img;
}

class CardStyleTest : public testing::KitTest {};

TEST_F(CardStyleTest, GlassEdgeAndHighlightOverBlack) {
    TestWindow win(QSize(600, 400), solid(QSize(600, 400), Qt::black));
    const int W = 300, H = 200;
    auto* card = new GlassCard(win.root(), QRect(100, 100, W, H));
    cardstyle::invalidate(&win);
    QImage img = paint(card);
    // Outside the rounded outline nothing is painted; inside the snapshot makes it opaque.
    EXPECT_EQ(qAlpha(img.pixel(2, 2)), 0);
    EXPECT_EQ(qAlpha(img.pixel(W - 3, H - 3)), 0);
    EXPECT_EQ(qAlpha(img.pixel(W / 2, H / 2)), 255);
    // Glass over black: 20 % at the top, 10 % at the bottom.
    EXPECT_TRUE(testing::pixel_near(img, QPoint(W / 2, 4), QColor(49, 48, 51)));
    EXPECT_TRUE(testing::pixel_near(img, QPoint(W / 2, H - 4), QColor(25, 24, 26)));
    // The edge at 0.6 brightens the outermost column and row.
    EXPECT_GT(qRed(img.pixel(0, H / 2)), qRed(img.pixel(4, H / 2)));
    // The highlight at y = 1.8 runs from x = 20.6 to W - 20.6: lighter than two rows below in the
    // middle, not at all in the corner's span.
    EXPECT_GT(qRed(img.pixel(W / 2, 1)), qRed(img.pixel(W / 2, 3)) + 10);
    EXPECT_LE(qRed(img.pixel(W / 2 + 0, 3)), 55);
}

TEST_F(CardStyleTest, SnapshotShowsTheBackdropBehindTheCardBlurred) {
    QImage picture(800, 400, QImage::Format_RGB32);
    picture.fill(Qt::red);
    {
        QPainter p(&picture);
        p.fillRect(400, 0, 400, 400, Qt::blue);
    }
    TestWindow win(QSize(800, 400), picture);
    auto* left = new GlassCard(win.root(), QRect(40, 100, 200, 200));
    auto* right = new GlassCard(win.root(), QRect(560, 100, 200, 200));
    auto* across = new GlassCard(win.root(), QRect(300, 100, 200, 200));
    cardstyle::invalidate(&win);
    QImage l = paint(left), r = paint(right), a = paint(across);
    QColor lc = testing::over_black(l, 100, 100), rc = testing::over_black(r, 100, 100);
    EXPECT_GT(lc.red(), 200);
    EXPECT_LT(lc.blue(), 70);
    EXPECT_GT(rc.blue(), 200);
    EXPECT_LT(rc.red(), 70);
    // Across the split the colours blend over more than 20 px.
    int mixed = 0;
    for (int x = 0; x < a.width(); ++x) {
        QColor c = testing::over_black(a, x, 100);
        // Pure red shows blue about 38 through the glass, pure blue red about 38.
        if (c.red() > 50 && c.blue() > 50) ++mixed;
    }
    EXPECT_GT(mixed, 20);
    EXPECT_EQ(win.test_root()->grabs, 1);
}

TEST_F(CardStyleTest, SnapshotCache) {
    TestWindow win(QSize(600, 400), solid(QSize(600, 400), Qt::darkGreen));
    TestRoot* root = win.test_root();
    auto* a = new GlassCard(win.root(), QRect(20, 20, 200, 150));
    auto* b = new GlassCard(win.root(), QRect(300, 20, 200, 150));

    struct Step {
        const char* what;
        std::function<void()> act;
        int grabs_after;
    };
    const Step steps[] = {
        {"two cards after invalidate grab once",
         [&] {
             cardstyle::invalidate(&win);
             paint(a);
             paint(b);
         },
         1},
        {"a later repaint of one card grabs nothing", [&] { paint(a); }, 1},
        {"a resized root grabs again at the next paint",
         [&] {
             root->resize(640, 400);
             paint(a);
             paint(b);
         },
         2},
        {"a null picture grabs at every paint",
         [&] {
             root->picture = QImage();
             root->resize(500, 400);
             paint(a);
             paint(b);
         },
         4},
        {"... and keeps the old entry",
         [&] {
             root->resize(640, 400);
             paint(a);
         },
         4},
    };
    for (const auto& s : steps) {
        s.act();
        EXPECT_EQ(root->grabs, s.grabs_after) << s.what;
    }

    // A card in a dialog (no root): glass, edge and highlight, no grab.
    QDialog dialog;
    dialog.resize(300, 200);
    auto* c = new GlassCard(&dialog, QRect(10, 10, 200, 120));
    QImage img = paint(c);
    EXPECT_TRUE(testing::pixel_near(img, QPoint(100, 4), QColor(49, 48, 51)));
    EXPECT_GT(qAlpha(img.pixel(100, 60)), 25);  // translucent glass only
    EXPECT_LT(qAlpha(img.pixel(100, 60)), 50);
    cardstyle::invalidate(&dialog);  // only repaints
    EXPECT_EQ(root->grabs, 4);
}

TEST_F(CardStyleTest, DestroyedRootLeavesNoEntry) {
    auto* win = new TestWindow(QSize(300, 200), solid(QSize(300, 200), Qt::gray));
    auto* card = new GlassCard(win->root(), QRect(10, 10, 100, 100));
    paint(card);
    EXPECT_EQ(win->test_root()->grabs, 1);
    delete win;
    // A new window whose root may reuse the address takes its own snapshot.
    TestWindow again(QSize(300, 200), solid(QSize(300, 200), Qt::gray));
    auto* card2 = new GlassCard(again.root(), QRect(10, 10, 100, 100));
    paint(card2);
    EXPECT_EQ(again.test_root()->grabs, 1);
}

}  // namespace
}  // namespace ostrel::qtui
