// Gift rows: the switch's place and click area, the looks by row state sampled on single rows
// painted into images, the chip's elision bounds, and clicks on a real list view.

#include "ostrel/qtui/gifts/gift_row.hpp"

#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include "gifts_fixture.hpp"
#include "ostrel/qtui/gifts/gift_delegate.hpp"
#include "ostrel/qtui/gifts/suggest_delegate.hpp"
#include "ostrel/qtui/kit/look/theme_manager.hpp"

namespace ostrel::qtui::gifts::test {
namespace {

using testing::over_black;
using testing::pixel_near;

// The on flag goes into both the row and enabled, so the record does not contradict itself. The
// key "Rose" differs from the gift id "1", which lets a test tell whether pictures are found by
// the one or the other.
GiftItem assigned(bool on, const QString& action = "God Kit") {
    GiftItem it;
    it.key = "Rose";
    it.gid = "1";
    it.name = "Rose";
    it.sub = QStringLiteral("\U0001FA99 1 · ID 1");
    it.action = action;
    it.timing = QStringLiteral("×3");
    it.row = gift_settings::GiftRow{"Rose", {"god_kit"}, 3, "", on};
    it.enabled = on;
    return it;
}

// Has neither a row nor an action, which is what makes it unassigned.
GiftItem unassigned() {
    GiftItem it;
    it.key = "5655";
    it.gid = "5655";
    it.name = "Galaxy";
    it.sub = QStringLiteral("\U0001FA99 1000 · ID 5655");
    return it;
}

// One row at (L, T) = (10, 5) in an image with room around it.
constexpr int L = 10, T = 5;

// Keeps the row's rectangle next to the image, so that probes can be placed relative to the row.
struct Painted {
    QImage img;
    QRect rect;
};

// Leaves 15 px below the row, more than the 6 px by which a picture's glow reaches past it.
// Without a picture the placeholder is painted.
Painted paint(const GiftItem& item, GiftRowState state = {}, std::optional<QPixmap> picture = std::nullopt,
              int w = 400) {
    const GiftRowFonts fonts;
    Painted out{QImage(w + 2 * L, ROW_H + 2 * T + 10, QImage::Format_ARGB32_Premultiplied),
                QRect(L, T, w, ROW_H)};
    // A new QImage has undefined pixels, so it is cleared before anything is painted or sampled.
    out.img.fill(Qt::transparent);
    QPainter p(&out.img);
    paint_gift_row(p, out.rect, item, state, picture, fonts);
    return out;
}

// Plain red cannot be mistaken for the grey placeholder or for white text.
QPixmap red_picture() {
    QPixmap pm(ROW_PICTURE, ROW_PICTURE);
    pm.fill(Qt::red);
    return pm;
}

// Finds the strongest colour channel in a box, as seen over black. White at alpha 120 comes out at
// about 120, so a text's strength can be checked without knowing where its strokes fall. The box
// is rounded outwards and cut to the image, so no pixel outside is read.
int brightest(const QImage& img, const QRectF& box) {
    int best = 0;
    const QRect r = box.toAlignedRect().intersected(img.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = over_black(img, x, y);
            best = std::max({best, c.red(), c.green(), c.blue()});
        }
    return best;
}

class GiftRowTest : public testing::KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        install_theme_once();
        // The theme is set for each test because one of them switches to the light theme and
        // leaves it on.
        theme::manager()->set("dark");
    }
};

TEST_F(GiftRowTest, SwitchPlaceAndClickArea) {
    struct Case {
        QRect row;
        QRect expected;
    };
    // The switch is 40 by 22, with 21 px free at the right and centred in height: in a row 300
    // wide it starts at 300 − 21 − 40 = 239 and at (68 − 22) / 2 = 23. A row 69 high gives 23.5,
    // which is rounded down.
    for (const Case& c :
         {Case{{0, 0, 300, 68}, {239, 23, 40, 22}}, Case{{10, 5, 400, 68}, {349, 28, 40, 22}},
          Case{{0, 68, 362, 68}, {301, 91, 40, 22}}, Case{{0, 0, 300, 69}, {239, 23, 40, 22}}}) {
        EXPECT_EQ(switch_rect(c.row), c.expected) << c.row.x() << "," << c.row.y() << " " << c.row.width();
    }
    const QRect row(10, 5, 400, 68);
    const QRect sw = switch_rect(row);
    // QRect::right() is the last pixel inside, one less than x plus width. Here the row ends at
    // 409 and the switch at 388.
    EXPECT_EQ(sw.right(), row.right() - 21);
    const QRect hit = switch_hit_rect(row);
    struct Probe {
        QPoint at;
        bool on;
    };
    const int cy = sw.center().y(), cx = sw.center().x();
    // The click area reaches 6 px past the switch at the sides and 8 px above and below, edges
    // included. For this row x runs from 343 to 394 and y from 20 to 57, and each pair of probes
    // tests the last pixel inside and the first one outside.
    for (const Probe& p : {Probe{{sw.left() - 6, cy}, true}, Probe{{sw.left() - 7, cy}, false},
                           Probe{{sw.right() + 6, cy}, true}, Probe{{sw.right() + 7, cy}, false},
                           Probe{{cx, sw.top() - 8}, true}, Probe{{cx, sw.top() - 9}, false},
                           Probe{{cx, sw.bottom() + 8}, true}, Probe{{cx, sw.bottom() + 9}, false}}) {
        EXPECT_EQ(hit.contains(p.at), p.on) << p.at.x() << "," << p.at.y();
    }
}

TEST_F(GiftRowTest, CardBySelectionAndHover) {
    const auto item = assigned(true);
    const QPoint left(L + 14, T + 34);  // on the card, clear of picture, glow and text
    const auto plain = paint(item);
    // A plain row paints no card, so this pixel stays transparent and reads as black.
    EXPECT_TRUE(pixel_near(plain.img, left, QColor(0, 0, 0)));
    const auto hovered = paint(item, {false, true});
    EXPECT_TRUE(pixel_near(hovered.img, left, QColor(12, 12, 12), 2));
    const auto selected = paint(item, {true, false});
    EXPECT_TRUE(pixel_near(selected.img, left, QColor(42, 34, 70), 5)) << "the sweep starts violet";
    const int mid = L + 200;
    // The outline lies near the card's edge, so 3 px below the row's top must be brighter than 6
    // px below it. At 1 px nothing is drawn, because the card keeps clear of the row's edge.
    EXPECT_GT(over_black(selected.img, mid, T + 3).red(), over_black(selected.img, mid, T + 6).red())
        << "the outline";
    EXPECT_TRUE(pixel_near(selected.img, QPoint(mid, T + 1), QColor(0, 0, 0)));
    const auto both = paint(item, {true, true});
    // Comparing whole images means that hover may not change a single pixel of a selected row.
    EXPECT_EQ(both.img, selected.img) << "selected wins over hover";
}

TEST_F(GiftRowTest, OnOffAndUnassignedLooks) {
    const auto on = paint(assigned(true), {}, red_picture());
    const auto off = paint(assigned(false), {}, red_picture());
    const GiftRowFonts fonts;
    const QRect sw = switch_rect(on.rect);
    // Both points lie 11 px in from their end of the 40 px track, where the round knob has its
    // centre in either position. The same two points serve for the on, off and unassigned looks.
    const QPoint knob_left(sw.left() + 11, sw.top() + 11), knob_right(sw.right() - 10, sw.top() + 11);

    // ON: the white knob at the right on the gradient track; the picture at full strength.
    EXPECT_TRUE(pixel_near(on.img, knob_right, QColor(255, 255, 255)));
    EXPECT_GT(over_black(on.img, knob_left.x(), knob_left.y()).blue(), 200) << "violet end of the track";
    EXPECT_TRUE(pixel_near(on.img, QPoint(L + 44, T + 34), QColor(255, 0, 0)));

    // OFF: the knob at the left in #9C95C2 on a faint track, the picture at 45 %.
    EXPECT_TRUE(pixel_near(off.img, knob_left, QColor("#9C95C2")));
    EXPECT_TRUE(pixel_near(off.img, knob_right, QColor(22, 22, 22), 2));
    const QColor dim = over_black(off.img, L + 44, T + 34);
    // Full red at 45 % is about 115. The tolerance accepts 113 to 129, which leaves room for a
    // little light from what lies below the picture.
    EXPECT_NEAR(dim.red(), 121, 8);
    EXPECT_LT(dim.green(), 15);

    // OFF: the amber "Paused" tag 8 px left of the chip, the name dimmed, the chip's label at 120.
    const auto lay_off = layout_gift_row(off.rect, assigned(false), fonts);
    ASSERT_TRUE(lay_off.paused);
    EXPECT_EQ(lay_off.paused->right(), lay_off.chip.left() - 8);
    EXPECT_EQ(lay_off.paused->size(), QSizeF(62, 22));
    // Three pixels in from the left edge hits the tag's fill before its text begins.
    const QPoint tag_fill(int(lay_off.paused->left()) + 3, int(lay_off.paused->center().y()));
    EXPECT_TRUE(pixel_near(off.img, tag_fill, QColor(30, 25, 9), 2));
    EXPECT_LT(lay_off.name_box.right(), lay_off.paused->left()) << "the name stops before the tag";
    // Text is checked against bounds because smoothed strokes vary: at most 125 for a label drawn
    // at 120, and at least 200 for one at full strength.
    EXPECT_LE(brightest(off.img, lay_off.label_box), 125);
    const auto lay_on = layout_gift_row(on.rect, assigned(true), fonts);
    EXPECT_GE(brightest(on.img, lay_on.label_box), 200);
    EXPECT_FALSE(lay_on.paused);
    EXPECT_GE(brightest(on.img, lay_on.name_box), 200);
    EXPECT_LE(brightest(off.img, lay_off.name_box), 125);
    // The chip's fill is twice as strong when the gift is on: 16 against 8 when it is off.
    const QPoint chip_fill(int(lay_on.chip.left()) + 5, on.rect.center().y());
    EXPECT_TRUE(pixel_near(on.img, chip_fill, QColor(16, 16, 16), 2));
    EXPECT_TRUE(
        pixel_near(off.img, QPoint(int(lay_off.chip.left()) + 5, off.rect.center().y()), QColor(8, 8, 8), 2));
    ASSERT_TRUE(lay_on.icon);
    EXPECT_EQ(lay_on.icon->size(), QSize(18, 18));

    // Unassigned: no switch, the timing box ends at R - 22, "Not assigned" in a chip 26 px wider
    // than its text, fill 8 and label 120.
    auto free_item = unassigned();
    free_item.timing = QStringLiteral("×10");  // the painter draws whatever the record holds
    const auto un = paint(free_item);
    const auto lay_un = layout_gift_row(un.rect, free_item, fonts);
    EXPECT_FALSE(lay_un.sw);
    // The switch's place is probed on a row without timing, since the "×10" of the other row is
    // drawn in the same area and would light it up.
    const auto bare = paint(unassigned());
    EXPECT_TRUE(pixel_near(bare.img, knob_right, QColor(0, 0, 0))) << "no switch";
    EXPECT_TRUE(pixel_near(bare.img, knob_left, QColor(0, 0, 0))) << "no switch";
    // left + width is the first position past the box: the row ends at 409, so the box ends at
    // 387.
    EXPECT_EQ(lay_un.timing.left() + lay_un.timing.width(), un.rect.right() - 22);
    // Searches from the right for the first column with visible paint. The inner break leaves only
    // the column loop; the outer one stops because last_lit is no longer negative. It must land
    // between 382 and 386, which shows that the timing text is pushed to the right end of its box.
    int last_lit = -1;
    for (int x = un.img.width() - 1; x >= 0 && last_lit < 0; --x)
        for (int y = un.rect.top(); y <= un.rect.bottom(); ++y)
            if (over_black(un.img, x, y).red() > 20) {
                last_lit = x;
                break;
            }
    EXPECT_LT(last_lit, un.rect.right() - 22);
    EXPECT_GE(last_lit, un.rect.right() - 27);
    EXPECT_EQ(lay_un.label, NOT_ASSIGNED.toString());
    EXPECT_EQ(lay_un.chip.width(), QFontMetrics(fonts.act).horizontalAdvance(NOT_ASSIGNED.toString()) + 26);
    EXPECT_FALSE(lay_un.icon);
    EXPECT_LE(brightest(un.img, lay_un.label_box), 125);
    // The lower bound is there so that a label that was not drawn at all cannot pass as a dim one.
    EXPECT_GE(brightest(un.img, lay_un.label_box), 90);
    EXPECT_TRUE(
        pixel_near(un.img, QPoint(int(lay_un.chip.left()) + 5, un.rect.center().y()), QColor(8, 8, 8), 2));
}

TEST_F(GiftRowTest, TheLightThemeDrawsInItsTextColour) {
    EXPECT_EQ(theme_ink(), QColor("#FFFFFF"));
    theme::manager()->set("light");
    EXPECT_EQ(theme_ink(), QColor("#14161A"));
    const auto item = assigned(true);
    const GiftRowFonts fonts;
    QImage img(420, ROW_H + 20, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    {
        QPainter p(&img);
        // The ink colour is handed over as an argument, which the paint() helper leaves at its
        // default, so this test paints for itself.
        paint_gift_row(p, QRect(L, T, 400, ROW_H), item, {}, std::nullopt, fonts, theme_ink());
    }
    const auto lay = layout_gift_row(QRect(L, T, 400, ROW_H), item, fonts);
    // Looks for the most opaque pixel inside the name, which is full ink and not a smoothed edge.
    // Alpha is read straight from the image, as dark ink seen over black would vanish.
    int strongest = 0;
    QColor ink;
    for (int y = lay.name_box.top(); y <= lay.name_box.bottom(); ++y)
        for (int x = lay.name_box.left(); x <= lay.name_box.right(); ++x)
            if (const QColor c = img.pixelColor(x, y); c.alpha() > strongest) {
                strongest = c.alpha();
                ink = c;
            }
    EXPECT_GE(strongest, 230) << "the name at alpha 240";
    // A few steps of tolerance are needed because a premultiplied image loses some precision in
    // the colour of pixels that are not fully opaque.
    EXPECT_NEAR(ink.red(), 0x14, 6);
    EXPECT_NEAR(ink.blue(), 0x1A, 6);
    const QColor knob = img.pixelColor(switch_rect(QRect(L, T, 400, ROW_H)).right() - 10, T + 34);
    EXPECT_EQ(knob, QColor(255, 255, 255)) << "the ON knob stays white on its track";
}

// The lit pixels' bounding box.
QRect lit_box(const QImage& img) {
    // Starts as an empty rectangle, which a union ignores, so an image without lit pixels gives an
    // empty box. Pixels at alpha 40 or less are skipped so that faint smoothing does not widen it.
    QRect box;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixelColor(x, y).alpha() > 40) box |= QRect(x, y, 1, 1);
    return box;
}

// The same line is drawn once by Qt alone and once by draw_text_line(), and both must cover the
// same area to within a pixel. A coin picture of another size or height would shift or stretch the
// line.
TEST_F(GiftRowTest, CoinLinesDrawTheCoinFromItsPicture) {
    const GiftRowFonts fonts;
    const QString line = COIN.toString() + QStringLiteral(" 55 · ID 5655");
    const QRect box(4, 4, 200, 18);
    QImage direct(220, 30, QImage::Format_ARGB32_Premultiplied), drawn(direct.size(), direct.format());
    for (QImage* img : {&direct, &drawn}) {
        img->fill(Qt::transparent);
        QPainter p(img);
        p.setFont(fonts.sub);
        // Alpha 110 is that of a dim line and still well above the 40 that lit_box() asks for.
        p.setPen(QColor(255, 255, 255, 110));
        if (img == &direct)
            p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, line);
        else
            draw_text_line(p, box, line, fonts.coin);
    }
    const QRect a = lit_box(direct), b = lit_box(drawn);
    // Needed first, because two empty boxes would agree with each other.
    ASSERT_FALSE(b.isEmpty());
    EXPECT_LE(std::abs(a.left() - b.left()), 1);
    EXPECT_LE(std::abs(a.right() - b.right()), 1);
    EXPECT_LE(std::abs(a.top() - b.top()), 1);
    EXPECT_LE(std::abs(a.bottom() - b.bottom()), 1);
    // White text has no saturation, so a coloured pixel 5 px into the line can come only from the
    // coin.
    EXPECT_GT(drawn.pixelColor(b.left() + 5, b.center().y()).saturation(), 60) << "the coin keeps its colour";

    // At 90 px the line has to be shortened; the cut comes at the end, so the coin in front stays.
    // A line that fits is returned unchanged.
    const QString elided = elide_line(line + " and a very long tail of words", fonts.sub, 90, fonts.coin);
    EXPECT_TRUE(elided.startsWith(COIN));
    EXPECT_TRUE(elided.endsWith(QChar(0x2026)));
    EXPECT_EQ(elide_line("ID 5655", fonts.sub, 200, fonts.coin), "ID 5655");
}

TEST_F(GiftRowTest, PictureGlowAndPlaceholder) {
    const auto with = paint(assigned(true), {}, red_picture());
    const auto lay = layout_gift_row(with.rect, assigned(true), GiftRowFonts());
    EXPECT_EQ(lay.glow.bottom(), with.rect.top() + ROW_H + 6)
        << "the glow's square reaches 6 px below the row";
    // This is the first pixel row below the rectangle. If the painter clipped to the row, the glow
    // would end in a hard edge and this pixel would be black.
    EXPECT_GT(over_black(with.img, L + 44, with.rect.bottom() + 1).red(), 0)
        << "drawn past the row, unclipped";
    EXPECT_GT(over_black(with.img, L + 12, T + 38).red(), 0) << "glow left of the picture";

    // Without a picture the grey placeholder is painted and there is no glow, so the same point
    // left of the picture stays black.
    const auto without = paint(assigned(true));
    EXPECT_TRUE(pixel_near(without.img, QPoint(L + 44, T + 34), QColor(14, 14, 14), 2)) << "placeholder";
    EXPECT_TRUE(pixel_near(without.img, QPoint(L + 12, T + 38), QColor(0, 0, 0))) << "no glow";
    const auto off = paint(assigned(false));
    // 14 at 45 % is 6.3, hence 6.
    EXPECT_TRUE(pixel_near(off.img, QPoint(L + 44, T + 34), QColor(6, 6, 6), 2)) << "placeholder at 45 %";
}

TEST_F(GiftRowTest, ChipLabelLimits) {
    struct Case {
        int width;
        int limit;
    };
    // The values fit a third of the row's width, rounded down, less 40 and held between 80 and
    // 190. So 600 gives 200 − 40 = 160 and 689 gives 229 − 40 = 189, while 300 would give 60 and
    // is raised to 80. The cases sit on both sides of each bound.
    for (const Case& c : {Case{300, 80}, Case{362, 80}, Case{363, 81}, Case{600, 160}, Case{689, 189},
                          Case{690, 190}, Case{1200, 190}})
        EXPECT_EQ(chip_label_limit(c.width), c.limit) << c.width;

    const GiftRowFonts fonts;
    const QFontMetrics fm(fonts.act);
    const QString long_action = "God Kit + Totem of Undying + Golden Apples + Lucky Block + Nuke";
    for (int w : {362, 690}) {
        const auto lay = layout_gift_row(QRect(0, 0, w, ROW_H), assigned(true, long_action), fonts);
        EXPECT_TRUE(lay.label.endsWith(QChar(0x2026))) << w;
        EXPECT_LE(fm.horizontalAdvance(lay.label), chip_label_limit(w)) << w;
        // The label may be no more than 20 px short of the limit, so the text is not cut further
        // than it needs to be.
        EXPECT_GT(fm.horizontalAdvance(lay.label), chip_label_limit(w) - 20) << w;
        // An assigned chip is 52 px wider than its label, against 26 for an unassigned one that
        // has no icon.
        EXPECT_EQ(lay.chip.width(), fm.horizontalAdvance(lay.label) + 52) << w;
        EXPECT_EQ(lay.chip.right(), lay.timing.left() - 10) << "10 px left of the timing box";
    }
}

// A real list view offscreen over three rows: ON, unassigned, OFF.
class GiftListClickTest : public IconsFixture {
protected:
    void SetUp() override {
        IconsFixture::SetUp();
        install_theme_once();
        make(Json::array());
        model = std::make_unique<GiftModel>();
        // Both the key and the row's own gift name are changed, so that the copy is a consistent
        // record and not a second "Rose".
        auto off = assigned(false);
        off.key = "Lion";
        off.row->gift = "Lion";
        model->set_items({assigned(true), unassigned(), off});
        view = new QListView;
        view->setModel(model.get());
        // The view is the delegate's parent, so deleting the view deletes the delegate too.
        delegate = new GiftDelegate(*icons, view);
        view->setItemDelegate(delegate);
        view->setUniformItemSizes(true);
        view->setSelectionMode(QAbstractItemView::SingleSelection);
        view->resize(400, 300);
        // The view is shown so that its rows are laid out; the clicks are aimed at what
        // visualRect() returns.
        view->show();
        // The current row starts at 2, away from the row being clicked. A click that wrongly
        // selects row 0 then shows as a change.
        view->setCurrentIndex(model->index(2));
    }
    void TearDown() override {
        // The view goes before the base fixture is torn down, because its delegate was built on
        // the fixture's icons. The model, a member, outlives the view that displays it.
        delete view;
        IconsFixture::TearDown();
    }
    QRect row_rect(int row) const { return view->visualRect(model->index(row)); }
    int current() const { return view->currentIndex().row(); }
    // Qt keeps the selection and the current index separately, so a click could change one and not
    // the other; the tests look at both.
    QList<int> selected() const {
        QList<int> rows;
        for (const auto& i : view->selectionModel()->selectedIndexes()) rows << i.row();
        return rows;
    }

    std::unique_ptr<GiftModel> model;
    QListView* view = nullptr;
    GiftDelegate* delegate = nullptr;
};

TEST_F(GiftListClickTest, TheSwitchTogglesWithoutSelecting) {
    QSignalSpy toggled(delegate, &GiftDelegate::toggled);
    // switch_rect() works from the row's rectangle, so the view has to give rows the height they
    // are painted with, or the clicks would miss.
    ASSERT_EQ(row_rect(0).height(), ROW_H);
    const QPoint sw = switch_rect(row_rect(0)).center();

    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, sw);
    ASSERT_EQ(toggled.count(), 1);
    // The signal's first argument is the gift's key.
    EXPECT_EQ(toggled.first().first().toString(), "Rose");
    EXPECT_EQ(current(), 2);
    EXPECT_EQ(selected(), QList<int>{2});

    // A double-click arrives as press, release, double-click, release.
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, sw);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, sw);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, sw);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, sw);
    // One toggle from the single click before and two from the double-click make 3.
    EXPECT_EQ(toggled.count(), 3) << "a double-click is two clicks";
    EXPECT_EQ(current(), 2);
    QTest::mouseClick(view->viewport(), Qt::RightButton, {}, sw);
    EXPECT_EQ(toggled.count(), 3) << "a right click is consumed without a toggle";
    EXPECT_EQ(current(), 2);
    EXPECT_EQ(selected(), QList<int>{2});

    // Should a view pass on the release that ends a double-click, it is not a third click.
    QStyleOptionViewItem option;
    // editorEvent() is called directly here, so the test has to supply the row's rectangle that
    // the view would otherwise fill in.
    option.rect = row_rect(0);
    const int before = toggled.count();
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                              QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}) {
        // A release reports no button as held, since the button that caused it is already up; the
        // other events report the left one.
        QMouseEvent e(type, QPointF(sw), QPointF(view->viewport()->mapToGlobal(sw)), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        // Each event must be reported as handled, even the last release, which toggles nothing. An
        // event left unhandled over the switch could go on to select the row.
        EXPECT_TRUE(delegate->editorEvent(&e, model.get(), option, model->index(0))) << int(type);
    }
    EXPECT_EQ(toggled.count() - before, 2);

    // The OFF row's switch reports its own key.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, switch_rect(row_rect(2)).center());
    EXPECT_EQ(toggled.last().first().toString(), "Lion");
}

// Repeats the edges of the click area through the real view, where a click has to do one of two
// things: toggle the gift, or select its row.
TEST_F(GiftListClickTest, ClickAreaEdgesAndOtherClicks) {
    QSignalSpy toggled(delegate, &GiftDelegate::toggled);
    const QRect sw = switch_rect(row_rect(0));
    const int cy = sw.center().y(), cx = sw.center().x();
    struct Probe {
        QPoint at;
        bool on;
    };
    for (const Probe& p : {Probe{{sw.left() - 6, cy}, true}, Probe{{sw.right() + 6, cy}, true},
                           Probe{{cx, sw.top() - 8}, true}, Probe{{cx, sw.bottom() + 8}, true},
                           Probe{{sw.left() - 7, cy}, false}, Probe{{sw.right() + 7, cy}, false},
                           Probe{{cx, sw.top() - 9}, false}, Probe{{cx, sw.bottom() + 9}, false}}) {
        // Each probe starts from row 2 again, because one that misses the switch moves the current
        // row to 0.
        view->setCurrentIndex(model->index(2));
        const int before = toggled.count();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, p.at);
        EXPECT_EQ(toggled.count() - before, p.on ? 1 : 0) << p.at.x() << "," << p.at.y();
        // A hit leaves the current row at 2 and a miss makes it 0, so no click does both or
        // neither.
        EXPECT_EQ(current(), p.on ? 2 : 0) << p.at.x() << "," << p.at.y();
    }
    // An unassigned row has no switch: a click there, or anywhere on it, selects it.
    view->setCurrentIndex(model->index(2));
    const int before = toggled.count();
    // Aims at the place where an assigned row would have its switch.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, switch_rect(row_rect(1)).center());
    EXPECT_EQ(toggled.count(), before);
    EXPECT_EQ(current(), 1);
    EXPECT_EQ(selected(), QList<int>{1});
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, row_rect(2).center());
    EXPECT_EQ(current(), 2);
}

TEST_F(GiftListClickTest, DelegateSizesAndPicturesByGiftId) {
    QStyleOptionViewItem opt;
    EXPECT_EQ(delegate->sizeHint(opt, model->index(0)), QSize(300, ROW_H));
    // The size does not depend on the item, so even an invalid index gets the full row height.
    EXPECT_EQ(delegate->sizeHint(opt, QModelIndex()), QSize(300, ROW_H));
    EXPECT_EQ(SuggestDelegate(*icons).sizeHint(opt, model->index(0)), QSize(200, 52));

    // A picture on disk for gift 1; a record of that key but without a gift id never shows it.
    put_picture(1, png_bytes(Qt::red));
    ById map;
    map["1"] = std::make_shared<const Json>(gift_entry(1));
    icons->set_by_id(std::move(map));
    auto with_gid = assigned(true);
    auto without_gid = assigned(true);
    // The key is now the very text of the gift id that has the red picture, while the record has
    // no id. A look-up by key would find the picture; one by id must not.
    without_gid.key = "1";
    without_gid.gid.reset();
    model->set_items({with_gid, without_gid});
    QImage img(400, 2 * ROW_H, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    {
        QPainter p(&img);
        // The delegate paints both rows into one image, one below the other, so the points probed
        // for the second row lie ROW_H lower.
        for (int row = 0; row < 2; ++row) {
            QStyleOptionViewItem o;
            o.rect = QRect(0, row * ROW_H, 400, ROW_H);
            delegate->paint(&p, o, model->index(row));
        }
    }
    // Row 0 has the key "Rose" and the id "1", so the red shows that its picture was found by the
    // id.
    EXPECT_TRUE(pixel_near(img, QPoint(44, 34), QColor(255, 0, 0), 4));
    // A gift without an id of its own shows the list's fallback picture, never another gift's.
    EXPECT_FALSE(pixel_near(img, QPoint(44, ROW_H + 34), QColor(255, 0, 0), 40));
    // Together with the check above, this rules out both the red picture and the grey placeholder,
    // which leaves the fallback picture.
    EXPECT_FALSE(pixel_near(img, QPoint(44, ROW_H + 34), QColor(14, 14, 14), 2));
}

}  // namespace
}  // namespace ostrel::qtui::gifts::test
