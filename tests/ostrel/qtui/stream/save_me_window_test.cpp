// The SAVE ME window: the look functions over configurations, the figure, the layout over
// summaries, the blocky text's font and shadows, the gift picture's loading and placing, painted
// frames, and the window opened through the parkour actions.

#include "ostrel/qtui/stream/save_me_window.hpp"

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QImage>
#include <filesystem>
#include <map>

#include "ostrel/qtui/actions/parkour_actions.hpp"
#include "ostrel/qtui/stream/overlay_look.hpp"
#include "ostrel/qtui/stream/stream_windows.hpp"
#include "ostrel/util/log.hpp"
#include "ostrel/util/read.hpp"
#include "special_files.hpp"
#include "stream_fixture.hpp"

namespace ostrel::testing {
namespace {

namespace st = qtui::stream;
using st::SaveMeElement;

// Checks the SAVE ME window from the inside out: first the functions that turn a configuration or
// summary into a section, colours, a figure and a list of elements, then the picture loader, then
// the widget with its painting, dragging and opening. save_me_layout returns its elements in a
// fixed order, and many checks pick them by index, so adding or dropping one, such as the frame on
// a chroma background, shifts those after it. Widgets from make take their time from wall and
// count picture loads in loads. The time passed to the layout is compared with the times stored in
// the notes.
class SaveMeTest : public StreamTest {
protected:
    // A window on the test's wall clock whose loader counts its loads by path.
    st::SaveMeWindow* make() {
        // Both lambdas reach wall and loads through this, so a test can change the time after
        // construction, and the window must not call them once the fixture is gone.
        return new st::SaveMeWindow(
            s, owner, [this] { return wall; },
            [this](const QString& path) {
                ++loads[path.toStdString()];
                return QImage(path);
            });
    }
    double wall = 5000.0;
    std::map<std::string, int> loads;
    TempDir dir;
};

// Horror and Playrooms use their own section when it is present, and other modes use parkour even
// if a horror section exists. A null section counts as absent and falls back to parkour, while an
// empty object counts as present and is returned empty.
TEST_F(SaveMeTest, TheSectionFollowsTheMode) {
    const Json parkour = {{"overlay_background", "green"}};
    const Json own = {{"overlay_background", "custom"}};
    struct Case {
        const char* name;
        Json cfg;
        Json want;
    } cases[] = {
        {"dropper", {{"mode", "dropper"}, {"parkour", parkour}}, parkour},
        {"horror", {{"mode", "horror"}, {"parkour", parkour}, {"horror", own}}, own},
        {"horror, null section", {{"mode", "horror"}, {"parkour", parkour}, {"horror", nullptr}}, parkour},
        {"horror, empty section",
         {{"mode", "horror"}, {"parkour", parkour}, {"horror", Json::object()}},
         Json::object()},
        {"playrooms", {{"mode", "playrooms"}, {"parkour", parkour}, {"playrooms", own}}, own},
        {"playrooms, no section", {{"mode", "playrooms"}, {"parkour", parkour}}, parkour},
        {"survival", {{"mode", "survival"}, {"parkour", parkour}, {"horror", own}}, parkour},
        {"no parkour section", {{"mode", "parkour"}}, Json::object()},
    };
    for (const auto& c : cases) EXPECT_EQ(st::overlay_settings(c.cfg), c.want) << c.name;
}

// Chroma depends only on the background's kind, so "custom" stays a chroma key even when its
// colour is missing, empty or unreadable; "#FFFFF" has five digits, which QColor rejects, and
// magenta is used. Other kinds, "transparent" among them, give the dark colour without chroma.
TEST_F(SaveMeTest, BackgroundAndChroma) {
    struct Case {
        Json section;
        QColor bg;
        bool chroma;
    } cases[] = {
        {{{"overlay_background", "green"}}, QColor("#00FF00"), true},
        {{{"overlay_background", "custom"}, {"overlay_color", "#0000FF"}}, QColor("#0000FF"), true},
        {{{"overlay_background", "custom"}, {"overlay_color", ""}}, QColor("#FF00FF"), true},
        {{{"overlay_background", "custom"}}, QColor("#FF00FF"), true},
        {{{"overlay_background", "custom"}, {"overlay_color", "#FFFFF"}}, QColor("#FF00FF"), true},
        {{{"overlay_background", "dark"}}, QColor(20, 22, 26), false},
        {Json::object(), QColor(20, 22, 26), false},
        {{{"overlay_background", "transparent"}}, QColor(20, 22, 26), false},
    };
    for (const auto& c : cases) {
        const Json cfg = {{"mode", "parkour"}, {"parkour", c.section}};
        EXPECT_EQ(st::overlay_bg(cfg), c.bg) << c.section.dump();
        EXPECT_EQ(st::chroma(cfg), c.chroma) << c.section.dump();
    }
}

// Nearly a rounding up: 12.2 + 0.999 = 13.199 gives 13, but 12.0005 + 0.999 = 12.9995 still gives
// 12. A whole 1.0 stays 1, and -3 is held at 0.
TEST_F(SaveMeTest, TheFigureDropsTheFractionOfRemainingPlus0999) {
    struct Case {
        double remaining;
        const char* want;
    } cases[] = {{12.2, "13"}, {12.0005, "12"}, {0.0005, "0"}, {-3, "0"}, {0.0, "0"}, {1.0, "1"}};
    for (const auto& c : cases) EXPECT_EQ(st::save_me_figure(c.remaining), c.want) << c.remaining;
}

Json with_notes(Json pk, double now) {
    // A list with one note whose last value is its time, here half a second old and so inside the
    // three seconds for which SAVED! is shown.
    pk["notes"] = {{7, "SAVED!", "green", now - 0.5}};
    return pk;
}

// The elements as "kind text" lines, and the rectangles by text.
std::vector<std::string> kinds(const std::vector<SaveMeElement>& els) {
    std::vector<std::string> out;
    for (const auto& e : els) {
        // Indexed by the element's kind, so the names must stay in the order of the enumeration's
        // values.
        const char* k[] = {"fill", "frame", "text", "picture"};
        out.push_back(std::string(k[e.kind]) +
                      (e.kind == SaveMeElement::TEXT ? " " + e.text.toStdString() : ""));
    }
    return out;
}

// A running countdown wins over a fresh save, and an empty reset object counts as no countdown.
// SAVED! shows for a note 2.9 s old but no longer at 3.0 s. Only the last note in the list is
// looked at: a newer "x" hides a SAVED! that is one second old. A null hold is no hold, so the
// heading stays RESET IN.
TEST_F(SaveMeTest, TheLayoutFollowsTheSummary) {
    const double now = 5000.0;
    const Json countdown = {{"reset", {{"remaining", 12.2}}},
                            {"save_gift", {{"id", 5655}, {"name", "Rose"}, {"icon", ""}}}};
    struct Case {
        const char* name;
        Json pk;
        bool chroma;
        std::vector<std::string> want;
    } cases[] = {
        {"empty", Json::object(), false, {"fill"}},
        {"no reset, no notes", {{"reset", nullptr}, {"save_gift", nullptr}}, false, {"fill"}},
        {"saved 2.9 s ago",
         {{"reset", Json::object()}, {"notes", {{1, "SAVED!", "green", now - 2.9}}}},
         false,
         {"fill", "text SAVED!"}},
        {"saved 3.0 s ago", {{"notes", {{1, "SAVED!", "green", now - 3.0}}}}, false, {"fill"}},
        {"only the newest counts",
         {{"notes",
           {{1, "SAVED!", "green", now - 1.0}, {2, "SAVED!", "green", now - 10.0}, {3, "x", "red", now}}}},
         false,
         {"fill"}},
        {"countdown with a fresh save",
         with_notes(countdown, now),
         false,
         {"fill", "frame", "text RESET IN", "text 13", "text ?", "text SAVE ME!", "text Send Rose"}},
        {"countdown, chroma",
         countdown,
         true,
         {"fill", "text RESET IN", "text 13", "text ?", "text SAVE ME!", "text Send Rose"}},
        {"on hold: the figure stands still and says why",
         {{"reset", {{"remaining", 44.2}, {"hold", "game not in a run"}}},
          {"save_gift", {{"id", 5655}, {"name", "Rose"}, {"icon", ""}}}},
         false,
         {"fill", "frame", "text ON HOLD", "text 45", "text game not in a run", "text ?", "text SAVE ME!",
          "text Send Rose"}},
        {"a hold of null counts",
         {{"reset", {{"remaining", 3}, {"hold", nullptr}}}},
         true,
         {"fill", "text RESET IN", "text 3", "text ?", "text SAVE ME!", "text No SAVE RESET gift assigned"}},
        {"no gift",
         {{"reset", {{"remaining", 3}}}},
         true,
         {"fill", "text RESET IN", "text 3", "text ?", "text SAVE ME!", "text No SAVE RESET gift assigned"}},
    };
    // No picture size is passed, so each countdown in the table shows "?" where the gift's picture
    // would be.
    for (const auto& c : cases)
        EXPECT_EQ(kinds(st::save_me_layout(c.pk, c.chroma, now, std::nullopt)), c.want) << c.name;

    // Laid out for chroma, so no frame is among the elements and only the fill is skipped below.
    const auto els = st::save_me_layout(countdown, true, now, std::nullopt);
    struct Want {
        QRectF rect;
        int px;
        QColor color;
    };
    const std::map<std::string, Want> want = {
        {"RESET IN", {{0, 18, 380, 40}, 32, QColor("#FCA5A5")}},
        {"13", {{0, 52, 380, 140}, 128, QColor("#FFFFFF")}},
        {"?", {{85, 200, 210, 210}, 120, QColor("#9CA3AF")}},
        {"SAVE ME!", {{0, 420, 380, 70}, 60, QColor("#FACC15")}},
        {"Send Rose", {{0, 492, 380, 40}, 22, QColor("#E5E7EB")}},
    };
    for (const auto& e : els) {
        if (e.kind != SaveMeElement::TEXT) continue;
        // at throws for a text that is not in the table, so an unexpected line fails the test
        // instead of passing unnoticed.
        const Want& w = want.at(e.text.toStdString());
        EXPECT_EQ(e.rect, w.rect) << e.text.toStdString();
        EXPECT_EQ(e.px, w.px) << e.text.toStdString();
        EXPECT_EQ(e.color, w.color) << e.text.toStdString();
    }
    // The hold's words sit between the figure and the gift, in the frame's amber.
    const auto held =
        st::save_me_layout({{"reset", {{"remaining", 44.2}, {"hold", "paused"}}}}, false, now, std::nullopt);
    // Without chroma the frame is element 1, which puts the heading at 2, the figure at 3 and the
    // hold's words at 4. The figure is grey while on hold, not white.
    EXPECT_EQ(held[1].color, QColor("#FCD34D"));
    EXPECT_EQ(held[3].color, QColor("#9CA3AF"));
    EXPECT_EQ(held[4].rect, QRectF(0, 172, 380, 26));
    EXPECT_EQ(held[4].color, QColor("#FCD34D"));
    const auto saved =
        st::save_me_layout({{"notes", {{1, "SAVED!", "green", now - 1}}}}, false, now, std::nullopt);
    EXPECT_EQ(saved[1].rect, QRectF(0, 220, 380, 100));
    EXPECT_EQ(saved[1].px, 72);
    EXPECT_EQ(saved[1].color, QColor("#4ADE80"));

    // A picture without a name: the picture and the line without a gift.
    const Json unnamed = {{"reset", {{"remaining", 3}}}, {"save_gift", {{"icon", "/x.png"}}}};
    const auto pic = st::save_me_layout(unnamed, true, now, QSizeF(400, 200));
    EXPECT_EQ(kinds(pic), (std::vector<std::string>{"fill", "text RESET IN", "text 3", "picture",
                                                    "text SAVE ME!", "text No SAVE RESET gift assigned"}));
    // The picture is fitted into the 210 px square at (85, 200) with its proportions kept: 400 by
    // 200 scales by 0.525 to 210 by 105, and half of the 105 px left over moves it down to 252.5.
    EXPECT_EQ(pic[3].rect, QRectF(85, 252.5, 210, 105));
}

TEST_F(SaveMeTest, TheBlockyTextsShadowAndFont) {
    // The pairs fit a twelfth of the size with the fraction dropped, but at least 2: 128 gives 10,
    // 32 gives 2, and 22 would give 1 but is held at 2.
    for (auto [size, sh] :
         std::vector<std::pair<int, int>>{{72, 6}, {32, 2}, {128, 10}, {60, 5}, {22, 2}, {120, 10}})
        EXPECT_EQ(st::mc_shadow(size), sh) << size;
    install_theme_once();  // registers the stand-in for "Arial Black"
    const QFont f = st::mc_font(60);
    EXPECT_NEAR(f.letterSpacing(), 2.4, 1.0 / 64);  // Qt keeps it in 1/64 px
    EXPECT_EQ(f.letterSpacingType(), QFont::AbsoluteSpacing);
    // QFontInfo reports the font that Qt really picked, where QFont would only repeat what was
    // asked for.
    const QFontInfo info(f);
    EXPECT_EQ(info.family(), "Inter Tight");
    EXPECT_EQ(info.weight(), QFont::Black);
}

TEST_F(SaveMeTest, GiftPicturesAreLoadedOncePerPath) {
    // Green is a chroma key, so there is no frame and the picture or its "?" is element 3; on the
    // dark background it would be element 4.
    set_cfg("parkour", "parkour", {{"overlay_background", "green"}});
    const std::string wide = (dir.path() / "wide.png").string();
    QImage img(400, 200, QImage::Format_RGB32);
    img.fill(Qt::red);
    ASSERT_TRUE(img.save(QString::fromStdString(wide)));
    const std::string missing = (dir.path() / "missing.png").string();

    st::SaveMeWindow* w = make();
    const auto with_icon = [](const std::string& icon) {
        return Json{{"reset", {{"remaining", 9}}}, {"save_gift", {{"name", "Rose"}, {"icon", icon}}}};
    };
    w->update_state(with_icon(wide));
    auto els = w->layout();
    EXPECT_EQ(els[3].kind, SaveMeElement::PICTURE);
    EXPECT_EQ(els[3].rect, QRectF(85, 252.5, 210, 105));
    w->layout();
    // The second layout uses the picture already loaded; without that, each repaint would read the
    // file again.
    EXPECT_EQ(loads[wide], 1);

    w->update_state(with_icon(missing));
    els = w->layout();
    EXPECT_EQ(els[3].text, "?");
    w->layout();
    // A new summary with the same path is no reason to try again, so a missing picture costs one
    // read however often summaries arrive.
    w->update_state(with_icon(missing));
    w->layout();
    EXPECT_EQ(loads[missing], 1);  // a failed path is not read again
    w->update_state(with_icon(wide));
    EXPECT_EQ(w->layout()[3].kind, SaveMeElement::PICTURE);
    // Only the latest path is remembered, so coming back to the first picture loads it a second
    // time.
    EXPECT_EQ(loads[wide], 2);
}

// The window's own loader runs on the window's thread: it takes only a regular file of a picture's
// size, so a folder, a FIFO or a larger file at the gift's path is refused at once, said once with
// the reader's text, and the window shows "?".
TEST_F(SaveMeTest, AGiftPictureThatIsNoFileIsRefusedAtOnce) {
    namespace fs = std::filesystem;
    const fs::path p = dir.path() / "5655.png";
    const QString path = QString::fromStdString(p.string());
    for (const auto& row : testing::refused_file_rows(p, PICTURE_FILE_MB, "\x89PNG")) {
        SCOPED_TRACE(row.what);
        // What the previous row put at this path has to go before the next row makes its own;
        // remove_all also copes with a folder.
        fs::remove_all(p);
        row.make();
        // A new capture for each row, so the comparison below sees just this row's warning and
        // also fails if it is logged twice.
        log::Capture cap;
        // Opening a FIFO that has no writer blocks a plain read, so the load runs under a time
        // limit instead of hanging the test.
        EXPECT_TRUE(testing::returns_in_time([&] { EXPECT_TRUE(st::load_gift_picture(path).isNull()); }, p));
        EXPECT_EQ(cap.messages(log::Level::WARNING),
                  std::vector<std::string>{"Gift picture not shown: " + row.error});
    }
    fs::remove_all(p);
    QImage img(40, 20, QImage::Format_RGB32);
    img.fill(Qt::red);
    ASSERT_TRUE(img.save(path, "PNG"));
    // The same path was refused a moment ago and now loads: the loader itself keeps no memory of
    // failures, unlike the window.
    EXPECT_EQ(st::load_gift_picture(path).size(), QSize(40, 20));
    EXPECT_TRUE(
        st::load_gift_picture(QString::fromStdString((dir.path() / "missing.png").string())).isNull());
}

TEST_F(SaveMeTest, PaintedFrames) {
    st::SaveMeWindow* w = make();
    const Json countdown = {{"reset", {{"remaining", 9}}}};
    set_cfg("parkour", "parkour", {{"overlay_background", "green"}});
    w->update_state(Json::object());
    // grab renders the widget without showing it, so the test needs no visible window.
    QImage img = w->grab().toImage();
    // The window is 380 by 560, so 378 and 558 lie one pixel in from the right and bottom edges.
    // With an empty summary the corners and the middle must all be plain background.
    for (QPoint at : {QPoint(1, 1), QPoint(378, 1), QPoint(1, 558), QPoint(378, 558), QPoint(190, 280)})
        EXPECT_TRUE(pixel_near(img, at, QColor("#00FF00"))) << at.x() << "," << at.y();
    w->update_state(countdown);
    img = w->grab().toImage();
    EXPECT_TRUE(pixel_near(img, QPoint(4, 280), QColor("#00FF00")));  // no frame on a chroma key

    set_cfg("parkour", "parkour", {{"overlay_background", "dark"}});
    // No new summary or restyle comes between the change and this grab, so the look has to be read
    // from the configuration when painting.
    img = w->grab().toImage();
    EXPECT_TRUE(pixel_near(img, QPoint(1, 1), QColor(20, 22, 26)));
    EXPECT_TRUE(pixel_near(img, QPoint(4, 280), QColor("#EF4444")));  // the frame's left edge
    EXPECT_EQ(w->windowTitle(), "Velmora SAVE ME");
    EXPECT_EQ(w->size(), QSize(380, 560));
    EXPECT_FALSE(w->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(w->windowFlags().testFlag(Qt::FramelessWindowHint));
}

// The middle button is used to show that dragging is not tied to the left one. The pointer travels
// (100, 50), which takes the window from (10, 10) to (110, 60), and no operation is called, so the
// place is not saved.
TEST_F(SaveMeTest, DragMovesAndStoresNothing) {
    st::SaveMeWindow* w = make();
    w->move(10, 10);
    w->show();
    send_mouse(w, QEvent::MouseButtonPress, {20, 30}, Qt::MiddleButton);
    send_mouse(w, QEvent::MouseMove, {120, 80}, Qt::MiddleButton);
    send_mouse(w, QEvent::MouseButtonRelease, {120, 80}, Qt::MiddleButton);
    EXPECT_EQ(w->pos(), QPoint(110, 60));
    EXPECT_TRUE(s.called.empty());
}

TEST_F(SaveMeTest, TheParkourActionsOpenOneWindowWithTheFirstSummary) {
    set_cfg("horror", "horror", {{"overlay_background", "dark"}});
    auto factory = st::stream_windows();
    qtui::shell::Overlays overlays;
    qtui::actions::ParkourActions pk(s, {overlays, *factory, owner});
    // The mode is Horror, and its summary is the one that must arrive: the empty parkour summary
    // and the filled playrooms one are both passed over.
    set_snap({{"parkour", Json::object()},
              {"horror", {{"reset", {{"remaining", 4}}}}},
              {"playrooms", {{"x", 1}}}});
    pk.pk_overlay();
    pk.pk_overlay();  // the button that opened it closes it
    ASSERT_EQ(overlays.size(), 1u);
    auto* w = dynamic_cast<st::SaveMeWindow*>(qtui::shell::find_stream_window(overlays, qtui::shell::SAVEME));
    ASSERT_NE(w, nullptr);
    // Closing only hides the window; it stays registered, and the third call shows it again
    // instead of adding a second.
    EXPECT_FALSE(w->isVisible());
    pk.pk_overlay();
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(overlays.size(), 1u);
    EXPECT_EQ(w->pk(), Json({{"reset", {{"remaining", 4}}}}));
    // A Block Destruction summary from the poll paints only the background.
    w->update_state({{"remaining", 30}, {"phase", "voting"}});
    // That summary has remaining at its top level but no reset, so it does not count as a
    // countdown.
    EXPECT_EQ(kinds(w->layout()), std::vector<std::string>{"fill"});
}

}  // namespace
}  // namespace ostrel::testing
