/*
 * Builds real kit widgets and checks them through Qt's own read-back: dynamic properties, layouts,
 * graphics effects and grabbed pixels. The fixture installs the theme and then picks "dark" before
 * each test, so every pixel check starts from the same look. Watcher is an event filter that turns
 * property writes into a count, which shows whether a setter skipped an unchanged value. The card
 * test moves the shared theme to "light" at its end and leaves it there, relying on the next SetUp
 * to set it back.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include "kit_test.hpp"
#include "ostrel/qtui/kit/look/theme_manager.hpp"
#include "ostrel/qtui/kit/widgets/avatar.hpp"
#include "ostrel/qtui/kit/widgets/card.hpp"
#include "ostrel/qtui/kit/widgets/helpers.hpp"
#include "ostrel/qtui/kit/widgets/pill.hpp"

namespace ostrel::qtui::widgets {
namespace {

class WidgetsTest : public testing::KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        install_theme_once();
        // Set again for each test because the theme manager outlives them: a test that ends in
        // "light" would otherwise change the colours the next one samples.
        theme::manager()->set("dark");
    }
};

// Counts property changes and polishes of one widget.
struct Watcher : QObject {
    int property_changes = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        // setProperty() sends this event synchronously for dynamic properties, so the counter can
        // be read right after the call, without running the event loop.
        if (e->type() == QEvent::DynamicPropertyChange) ++property_changes;
        // Returning false passes the event on to the widget; true would swallow it and hide the
        // change from the widget itself.
        return false;
    }
};

TEST_F(WidgetsTest, Helpers) {
    auto* plain = label("Hello");
    // property() gives an invalid QVariant for a name that was not set, so isValid() tells "no
    // role" apart from a role holding an empty text. An empty role argument must count as no role
    // too.
    EXPECT_FALSE(plain->property("role").isValid());
    EXPECT_FALSE(plain->wordWrap());
    EXPECT_EQ(plain->textFormat(), Qt::AutoText);
    auto* empty_role = label("Hello", "");
    EXPECT_FALSE(empty_role->property("role").isValid());

    auto* note = label("n", "note", true, {{"tone", "muted"}});
    EXPECT_EQ(note->property("role"), QVariant("note"));
    EXPECT_EQ(note->property("tone"), QVariant("muted"));
    EXPECT_TRUE(note->wordWrap());
    // dynamicPropertyNames() keeps the order in which names were added, so the front entry shows
    // that the role went in before the extra pairs such as "tone".
    EXPECT_EQ(note->dynamicPropertyNames().front(), "role") << "role is set first";

    auto* h1 = label("Title", "h1");
    EXPECT_EQ(h1->font().letterSpacingType(), QFont::PercentageSpacing);
    // With PercentageSpacing, 100 is the font's normal spacing, so 97 draws the title 3 % tighter.
    EXPECT_DOUBLE_EQ(h1->font().letterSpacing(), 97.0);
    auto* later = label("Title");
    set_prop(later, "role", "h1");
    EXPECT_NE(later->font().letterSpacing(), 97.0) << "only label() tightens an h1";

    auto* b = button("Go");
    EXPECT_EQ(b->property("kind"), QVariant("secondary"));
    EXPECT_FALSE(b->property(SIZE_PROPERTY).isValid());
    EXPECT_EQ(b->cursor().shape(), Qt::PointingHandCursor);
    auto* small = button("Go", "primary", "small");
    EXPECT_EQ(small->property("kind"), QVariant("primary"));
    EXPECT_EQ(small->property(SIZE_PROPERTY), QVariant("small"));
    EXPECT_TRUE(small->dynamicPropertyNames().contains(SIZE_PROPERTY)) << "a dynamic property, unlike QWidget's size";
    EXPECT_FALSE(button("Go", "primary", "")->property(SIZE_PROPERTY).isValid());

    auto* v = vbox();
    EXPECT_EQ(v->parentWidget(), nullptr);
    EXPECT_EQ(v->contentsMargins(), QMargins(0, 0, 0, 0));
    EXPECT_EQ(v->spacing(), 0);
    QWidget host;
    // A layout made on a host becomes that host's layout and dies with it, which is why it is
    // missing from the deletes below; `v` has no parent and needs its own.
    auto* on = vbox(&host, {24, 24, 24, 28}, 20);
    EXPECT_EQ(host.layout(), on);
    EXPECT_EQ(on->contentsMargins(), QMargins(24, 24, 24, 28));
    EXPECT_EQ(on->spacing(), 20);
    EXPECT_EQ(hbox(nullptr, {}, 10)->spacing(), 10);

    // A braced list needs one element type, hence the casts to QWidget*. Deleting through the base
    // pointer is fine because QObject's destructor is virtual.
    for (auto* w : {static_cast<QWidget*>(plain), static_cast<QWidget*>(empty_role), static_cast<QWidget*>(note),
                    static_cast<QWidget*>(h1), static_cast<QWidget*>(later), static_cast<QWidget*>(b),
                    static_cast<QWidget*>(small)}) {
        delete w;
    }
    delete v;
}

TEST_F(WidgetsTest, SettersWriteOnlyOnChange) {
    QLabel l("same text");
    l.setProperty("pill", "ok");
    l.resize(120, 26);
    l.show();
    QApplication::processEvents();
    // grab() paints the label anew on each call, so the pixel follows the current style. The point
    // (12, 13) lies at half the 26 px height, near the left end.
    auto sample = [&] { return l.grab().toImage().pixel(12, 13); };
    const QRgb ok_look = sample();
    Watcher watch;
    // Installed after the first setProperty(), so the initial "ok" is not counted and the counter
    // starts at 0.
    l.installEventFilter(&watch);
    set_prop(&l, "pill", "ok");
    EXPECT_EQ(watch.property_changes, 0);
    set_prop(&l, "pill", "warn");
    EXPECT_EQ(watch.property_changes, 1);
    EXPECT_NE(sample(), ok_look) << "repolished: the sheet's warn look applies";
    set_prop(&l, "pill", 1);
    EXPECT_EQ(watch.property_changes, 2) << "the number 1 differs from a text";

    set_text(&l, "same text");
    EXPECT_EQ(l.text(), "same text");
    set_text(&l, "other");
    EXPECT_EQ(l.text(), "other");
}

TEST_F(WidgetsTest, ShadowAndRoundedPixmap) {
    QWidget w;
    shadow(&w, true);
    auto* first = qobject_cast<QGraphicsDropShadowEffect*>(w.graphicsEffect());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->blurRadius(), 32);
    EXPECT_EQ(first->offset(), QPointF(0, 12));
    EXPECT_EQ(first->color(), QColor(0, 0, 0, 90));
    shadow(&w, false);
    // Fetched again instead of reusing `first`: setGraphicsEffect() deletes the effect it
    // replaces, so the old pointer may dangle after the second shadow() call.
    auto* second = qobject_cast<QGraphicsDropShadowEffect*>(w.graphicsEffect());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->color(), QColor(20, 22, 26, 16));

    struct Case {
        QSize source;
        QRect drawn;
    };
    // The picture is fitted whole into a 40 px square and centred. 200x100 scales by 0.2 to 40x20
    // with (40 - 20) / 2 = 10 px above; 200x75 gives 40x15, where 12.5 becomes a top of 12.
    for (const auto& c : {Case{{200, 100}, {0, 10, 40, 20}}, Case{{200, 75}, {0, 12, 40, 15}}}) {
        QImage img(c.source, QImage::Format_ARGB32);
        img.fill(Qt::red);
        QImage out = rounded_pixmap(img, 40, 8).toImage();
        ASSERT_EQ(out.size(), QSize(40, 40));
        EXPECT_EQ(qAlpha(out.pixel(20, c.drawn.top() - 1)), 0) << "transparent strip above";
        // QRect::bottom() is top + height - 1, the last row inside. For the first case that is 29,
        // so row 30 is the first one below the picture.
        EXPECT_EQ(qAlpha(out.pixel(20, c.drawn.bottom() + 1)), 0) << "transparent strip below";
        EXPECT_EQ(out.pixel(20, c.drawn.center().y()), qRgb(255, 0, 0));
    }
    QImage square(100, 100, QImage::Format_ARGB32);
    square.fill(Qt::red);
    QImage round = rounded_pixmap(square, 40, 12).toImage();
    EXPECT_EQ(qAlpha(round.pixel(0, 0)), 0) << "the corner is cut round";
    // The middle of the top edge stays opaque, so the rounding removes the corner and not a whole
    // strip.
    EXPECT_EQ(qAlpha(round.pixel(20, 0)), 255);
}

TEST_F(WidgetsTest, PillAndAvatar) {
    Pill empty;
    // isHidden() reads the widget's own hidden flag, not whether it is on screen, so the checks
    // hold without a visible parent.
    EXPECT_TRUE(empty.isHidden());
    EXPECT_EQ(empty.property("pill"), QVariant("muted"));
    empty.set("Live", "ok");
    EXPECT_FALSE(empty.isHidden());
    EXPECT_EQ(empty.property("pill"), QVariant("ok"));
    empty.set("", "ok");
    EXPECT_TRUE(empty.isHidden());
    Pill owned("Ready", "ok", true);
    EXPECT_EQ(owned.property("big"), QVariant("1"));
    owned.hide();
    // New text shows a pill that was hidden for being empty, but must not undo a hide() called
    // from outside; the two cases have to be told apart.
    owned.set("Still", "ok");
    EXPECT_TRUE(owned.isHidden()) << "a pill its owner hid stays hidden";

    // The initials are the first two characters in upper case, not one per word: "lumen.plays"
    // gives "LU", not "LP". Digits count, accented letters are raised too, and a name without a
    // usable character falls back to "V".
    for (auto [name, initials] : {std::pair{"lumen.plays", "LU"}, {"", "V"}, {"__", "V"}, {"7x", "7X"},
                                  {"élise", "ÉL"}}) {
        EXPECT_EQ(Avatar::initials(QString::fromUtf8(name)), QString::fromUtf8(initials)) << name;
    }
    Avatar a;
    EXPECT_EQ(a.text(), "");
    EXPECT_EQ(a.toolTip(), "Account");
    EXPECT_EQ(a.size(), QSize(34, 34));
}

TEST_F(WidgetsTest, Cards) {
    struct Case {
        QString name;
        bool milk;
    };
    Card plain;
    EXPECT_EQ(plain.objectName(), "Card");
    EXPECT_EQ(plain.lay->contentsMargins(), QMargins(24, 24, 24, 24));
    EXPECT_EQ(plain.lay->spacing(), 14);
    // The object name is matched exactly, including case: "Card" has glass, "card" has none.
    for (const auto& c : {Case{"Card", true}, Case{"Tile", true}, Case{"Subtle", false}, Case{"card", false},
                          Case{"WarnCard", false}}) {
        Card card(24, 14, c.name);
        EXPECT_EQ(card.milk(), c.milk) << c.name.toStdString();
    }
    // The glass is fixed when made: a "Card" renamed "WarnCard" still paints it at night.
    auto paint_centre = [](Card& card) {
        card.resize(200, 120);
        QImage img(card.size(), QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        // DrawChildren without DrawWindowBackground keeps the window's background fill out of the
        // image, so alpha at the centre (100, 60) comes from what the card paints.
        card.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
        return qAlpha(img.pixel(100, 60));
    };
    Card renamed;
    renamed.setObjectName("WarnCard");
    EXPECT_GT(paint_centre(renamed), 0) << "glass at night";
    Card subtle(24, 14, "Subtle");
    // Clears the style sheet's fill and border, which would also leave alpha at the centre and
    // hide whether glass was painted.
    subtle.setStyleSheet("background: transparent; border: none;");
    EXPECT_EQ(paint_centre(subtle), 0) << "no glass for Subtle";
    // Switched before `day` is made, so that card meets the light theme from its construction on.
    theme::manager()->set("light");
    Card day;
    day.setStyleSheet("background: transparent; border: none;");
    EXPECT_EQ(paint_centre(day), 0) << "no glass in the light theme";
}

}  // namespace
}  // namespace ostrel::qtui::widgets
