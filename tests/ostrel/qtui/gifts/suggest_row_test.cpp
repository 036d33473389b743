// The coin line and the Assign panel's suggestion rows.

#include "ostrel/qtui/gifts/suggest_row.hpp"

#include <QPainter>

#include "gifts_fixture.hpp"
#include "ostrel/qtui/gifts/suggest_delegate.hpp"
#include "ostrel/qtui/kit/look/theme_manager.hpp"

namespace ostrel::qtui::gifts::test {
namespace {

using testing::pixel_near;

TEST(CoinsTextTest, Table) {
    // A price of 0 is still a price and is shown; only a missing or null one drops the coin part.
    const Json priced{{"id", 5655}, {"name", "Rose"}, {"coins", 0}};
    const Json unpriced{{"id", 5655}, {"name", "Rose"}};
    const Json null_price{{"id", 5655}, {"name", "Rose"}, {"coins", nullptr}};
    const Json dear{{"id", 7934}, {"name", "Lion"}, {"coins", 29999}};
    struct Case {
        const Json* g;
        QString key;
        QString expected;
    };
    // With an entry, the number comes from its id and the key is ignored: "Rose" still gives "ID
    // 5655". Without one, a key made only of digits is taken as the id, while "12a" and the empty
    // key fall back to "Matched by name".
    for (const Case& c : {Case{&priced, "Rose", QStringLiteral("\U0001FA99 0 · ID 5655")},
                          Case{&unpriced, "5655", "ID 5655"}, Case{&null_price, "Rose", "ID 5655"},
                          Case{&dear, "Lion", QStringLiteral("\U0001FA99 29999 · ID 7934")},
                          Case{nullptr, "123", "ID 123"}, Case{nullptr, "Rose", "Matched by name"},
                          Case{nullptr, "", "Matched by name"}, Case{nullptr, "12a", "Matched by name"}}) {
        EXPECT_EQ(coins_text(c.g, c.key), c.expected) << c.key.toStdString();
    }
    // An empty EntryRef falls back to the key just as a null pointer does.
    EXPECT_EQ(coins_text(gift_catalog::EntryRef(), "42"), "ID 42");
}

// Only an assigned suggestion carries a row, an action and a timing; the layout test expects the
// tag for that kind alone.
GiftItem suggestion(bool is_assigned, const QString& name = "Rose") {
    GiftItem it;
    it.key = "5655";
    it.gid = "5655";
    it.name = name;
    it.sub = QStringLiteral("\U0001FA99 1 · ID 5655");
    if (is_assigned) {
        it.row = gift_settings::GiftRow{"5655", {"god_kit"}, {}, "Rose", true};
        it.action = "God Kit";
        it.timing = QStringLiteral("—");
    }
    return it;
}

class SuggestRowTest : public testing::KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        install_theme_once();
    }
    // The image leaves 10 px at the left and right of the row and 5 px above and below. It starts
    // transparent, so a pixel the row doesn't paint reads back as 0, 0, 0, which the colour test
    // relies on. No picture is passed, so the placeholder is drawn.
    QImage paint(const GiftItem& item, GiftRowState state, int w = 320) {
        QImage img(w + 20, SUGGEST_H + 10, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        paint_suggest_row(p, rect(w), item, state, std::nullopt, fonts);
        return img;
    }
    static QRect rect(int w = 320) { return QRect(10, 5, w, SUGGEST_H); }
    SuggestFonts fonts;
};

TEST_F(SuggestRowTest, LayoutWithAndWithoutTheTag) {
    const QRect r = rect();
    // QRect::right() is left + width - 1, so R is 329 for the 320 px row that starts at x = 10.
    const int R = r.right();
    const auto with = layout_suggest_row(r, suggestion(true), fonts);
    ASSERT_TRUE(with.tag);
    // The tag starts at x = 255 and the text boxes end at 249, which leaves a 6 px gap.
    EXPECT_EQ(*with.tag, QRect(R - 74, r.top() + 16, 64, 20));
    EXPECT_EQ(with.name_box.left() + with.name_box.width(), R - 80);
    EXPECT_EQ(with.sub_box.left() + with.sub_box.width(), R - 80);
    EXPECT_EQ(with.picture, QRect(r.left() + 10, r.top() + 8, 36, 36));
    const auto without = layout_suggest_row(r, suggestion(false), fonts);
    EXPECT_FALSE(without.tag);
    EXPECT_EQ(without.name_box.left() + without.name_box.width(), R - 10);
    // Without the tag the name runs from x = 66 to 319: 253 px wide instead of 183.
    EXPECT_EQ(without.name_box, QRect(r.left() + 56, r.top() + 7, R - r.left() - 66, 20));

    const QString long_name = "The Most Magnificent Galaxy Castle Universe Gift Of All Times";
    const auto elided = layout_suggest_row(r, suggestion(true, long_name), fonts);
    EXPECT_TRUE(elided.name.endsWith(QChar(0x2026)));
    // Measured with the same font the layout was given; another font would make the comparison
    // meaningless.
    EXPECT_LE(QFontMetrics(fonts.name).horizontalAdvance(elided.name), elided.name_box.width());
    EXPECT_EQ(layout_suggest_row(r, suggestion(false, "Rose"), fonts).name, "Rose");
}

TEST_F(SuggestRowTest, ColoursComeFromTheTheme) {
    for (const char* name : {"dark", "light"}) {
        // The theme is switched before anything is painted, and the expected tokens are read under
        // that same theme.
        theme::manager()->set(name);
        const QRect r = rect();
        const QPoint fill(r.left() + 5, r.top() + 26);  // inside the highlight, left of the picture
        const QPoint placeholder(r.left() + 28, r.top() + 26);
        const auto plain = paint(suggestion(true), {});
        EXPECT_TRUE(pixel_near(plain, fill, QColor(0, 0, 0))) << name;
        EXPECT_TRUE(pixel_near(plain, placeholder, theme::tok("track"))) << name;
        // The first state flag gives the "selected" fill and the second the "subtle" one; with
        // both set, "selected" wins.
        EXPECT_TRUE(pixel_near(paint(suggestion(true), {false, true}), fill, theme::tok("subtle"))) << name;
        EXPECT_TRUE(pixel_near(paint(suggestion(true), {true, false}), fill, theme::tok("selected"))) << name;
        EXPECT_TRUE(pixel_near(paint(suggestion(true), {true, true}), fill, theme::tok("selected"))) << name;
        // The untagged row has no tag box of its own, so the place to probe in it is taken from
        // the assigned row's layout.
        const auto tag = *layout_suggest_row(r, suggestion(true), fonts).tag;
        EXPECT_TRUE(pixel_near(plain, QPoint(tag.left() + 3, tag.center().y()), theme::tok("track"))) << name;
        const auto free = paint(suggestion(false), {});
        EXPECT_TRUE(pixel_near(free, QPoint(tag.left() + 3, tag.center().y()), QColor(0, 0, 0))) << name;
    }
}

}  // namespace
}  // namespace ostrel::qtui::gifts::test
