/*
 * Checks the action table as data, then the lookups and the ordering built on it, and last the
 * icons drawn from its emoji. The data tests use no fixture, while the icon test needs the
 * fixture's GUI set-up and theme font. Exact counts, texts and end rows are pinned, so an edit of
 * the table has to be matched here.
 */
#include "ostrel/qtui/kit/look/action_meta.hpp"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <set>
#include <string>
#include <vector>

#include "kit_test.hpp"

namespace ostrel::qtui {
namespace {

using namespace action_meta;

class ActionMetaTest : public testing::KitTest {
protected:
    // The base set-up runs first, and the theme is installed on top of it.
    void SetUp() override {
        KitTest::SetUp();
        install_theme_once();  // the emoji family stands in for "Segoe UI Emoji"
    }
};

TEST(ActionMeta, TableShape) {
    ASSERT_EQ(META.size(), 43u);
    EXPECT_EQ(META.front().key, "god_kit");
    EXPECT_EQ(META.back().key, "sound_only");
    std::set<std::string_view> keys;
    for (const auto& m : META) {
        EXPECT_NE(std::find(SECTIONS.begin(), SECTIONS.end(), m.section), SECTIONS.end()) << m.key;
        // "Other" is listed in SECTIONS, but section() answers it for unknown keys, so no row may
        // claim it.
        EXPECT_NE(m.section, "Other") << m.key;
        // insert() reports false in second when the key is already in the set, which catches
        // duplicate rows.
        EXPECT_TRUE(keys.insert(m.key).second) << "twice: " << m.key;
    }
    EXPECT_EQ(SECTIONS.front(), "Rewards");
    EXPECT_EQ(SECTIONS.back(), "Other");
}

TEST(ActionMeta, Lookups) {
    EXPECT_EQ(section("god_kit"), "Rewards");
    EXPECT_EQ(description("god_kit"), "Full netherite gear and weapons, straight into your hands");
    EXPECT_EQ(description("vorn_punch"), "The crow knocks you off your jump");
    auto emoji = [](std::string_view key) {
        for (const auto& m : META) {
            if (m.key == key) return m.emoji;
        }
        // A missing key gives an empty view, so the comparison below fails with a readable
        // message.
        return std::string_view();
    };
    EXPECT_EQ(emoji("vorn_punch"), "\xF0\x9F\x90\xA6");                 // U+1F426
    // U+FE0F asks for the emoji form of a character that also has a plain text form, so it must
    // stay in the table's string.
    EXPECT_EQ(emoji("warden_1"), "\xF0\x9F\x91\x81\xEF\xB8\x8F");       // U+1F441 U+FE0F
    EXPECT_EQ(emoji("wither_skeleton_1"), "\xE2\x98\xA0\xEF\xB8\x8F");  // U+2620 U+FE0F
    for (std::string_view unknown : {"my_custom_action", ""}) {
        EXPECT_EQ(section(unknown), "Other");
        EXPECT_EQ(description(unknown), "");
    }
}

TEST(ActionMeta, Ordered) {
    const std::vector<std::string> given = {"nuke", "god_kit", "mystery", "wither_1", "totem"};
    // Known keys come out in table order and unknown ones after them: "mystery" moves from third
    // place to last.
    EXPECT_EQ(ordered(given), (std::vector<std::string>{"god_kit", "totem", "wither_1", "nuke", "mystery"}));
    // The caller's list is left as it was.
    EXPECT_EQ(given, (std::vector<std::string>{"nuke", "god_kit", "mystery", "wither_1", "totem"}));
    EXPECT_TRUE(ordered({}).empty());
    EXPECT_EQ(ordered({"pk_reset", "pk_down_1", "tp_to_end"}),
              (std::vector<std::string>{"pk_reset", "pk_down_1", "tp_to_end"}));
    // Duplicates are kept, not merged: both "nuke" entries stand together, and both unknown "x"
    // entries follow at the end.
    EXPECT_EQ(ordered({"x", "nuke", "god_kit", "nuke", "x"}),
              (std::vector<std::string>{"god_kit", "nuke", "nuke", "x", "x"}));
}

TEST_F(ActionMetaTest, IconsAreColourGlyphsMadeOnce) {
    QIcon lava = icon("lava_chunk");
    // Equal cache keys mean that the second call returned the stored icon and drew nothing new.
    EXPECT_EQ(icon("lava_chunk").cacheKey(), lava.cacheKey());
    QPixmap pm = lava.pixmap(48, 48);
    ASSERT_EQ(pm.size(), QSize(48, 48));
    QImage img = pm.toImage().convertToFormat(QImage::Format_ARGB32);
    // Transparent corners show that the glyph is painted on an empty ground, with no filled square
    // behind it.
    for (QPoint corner : {QPoint(0, 0), QPoint(47, 0), QPoint(0, 47), QPoint(47, 47)}) {
        EXPECT_EQ(qAlpha(img.pixel(corner)), 0);
    }
    int opaque = 0, max_saturation = 0;
    // Only the middle 24 by 24 pixels are looked at, 576 in all. More than 50 must be fully
    // opaque, and one of those must reach a saturation of 80 out of 255, which a grey or black
    // glyph never does.
    for (int y = 12; y < 36; ++y) {
        for (int x = 12; x < 36; ++x) {
            QColor c = QColor::fromRgba(img.pixel(x, y));
            if (c.alpha() == 255) {
                ++opaque;
                max_saturation = std::max(max_saturation, c.hsvSaturation());
            }
        }
    }
    EXPECT_GT(opaque, 50);
    EXPECT_GE(max_saturation, 80);

    // Unknown keys get the sparkles, each in its own cache entry.
    QIcon a = icon("my_custom_action"), b = icon("");
    EXPECT_NE(a.cacheKey(), b.cacheKey());
    EXPECT_EQ(icon("").cacheKey(), b.cacheKey());
    QImage sparkles = a.pixmap(48, 48).toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(sparkles, b.pixmap(48, 48).toImage().convertToFormat(QImage::Format_ARGB32));
    // Rules out that "lava_chunk" itself was drawn with the fallback picture.
    EXPECT_NE(sparkles, img);
}

}  // namespace
}  // namespace ostrel::qtui
