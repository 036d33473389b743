// The ball notifications window: its background, the notes it takes (first look, ids, the bound),
// the fades, how many lines fit and where they stand, the tick, restyle, painted frames and the
// window opened through the Playrooms actions.

#include "ostrel/qtui/stream/ball_notes_window.hpp"

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QImage>
#include <QPainterPath>
#include <QPainter>

#include "ostrel/qtui/actions/playrooms_actions.hpp"
#include "ostrel/qtui/stream/stream_windows.hpp"
#include "stream_fixture.hpp"

namespace ostrel::testing {
namespace {

namespace st = qtui::stream;
using Window = st::BallNotesWindow;

Json note(int id, const char* text, double made) { return Json::array({id, text, "#FF3B3B", made}); }

std::vector<std::string> texts(const std::deque<Window::Line>& lines) {
    std::vector<std::string> out;
    for (const auto& l : lines) out.push_back(l.text);
    return out;
}
std::vector<std::string> texts(const std::vector<Window::Line>& lines) {
    std::vector<std::string> out;
    for (const auto& l : lines) out.push_back(l.text);
    return out;
}

class BallNotesTest : public StreamTest {
protected:
    Window* make(Json pr = Json::object()) {
        set_cfg("playrooms", "playrooms", std::move(pr));
        return new Window(s, owner, [this] { return wall; });
    }
    // The frame the window paints now, over a transparent image.
    static QImage frame(Window* w) {
        QImage img(w->size(), QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        w->render(&img, QPoint(), QRegion(), QWidget::RenderFlags());
        return img;
    }
    double wall = 100000.0;
};

TEST_F(BallNotesTest, TheBackground) {
    struct Case {
        Json pr;
        QColor want;
    } cases[] = {
        {{{"notify_background", "green"}}, QColor("#00FF00")},
        {{{"notify_background", "dark"}}, QColor(20, 22, 26)},
        {{{"notify_background", "transparent"}}, QColor(0, 0, 0, 0)},
        {{{"notify_background", "custom"}, {"notify_color", "#0000FF"}}, QColor("#0000FF")},
        {{{"notify_background", "purple"}, {"notify_color", "#0000FF"}}, QColor("#0000FF")},
        {{{"notify_color", "#0000FF"}}, QColor("#0000FF")},
        {{{"notify_background", "custom"}}, QColor("#FF00FF")},
        {{{"notify_background", "custom"}, {"notify_color", ""}}, QColor("#FF00FF")},
        {{{"notify_background", "custom"}, {"notify_color", "#12"}}, QColor("#FF00FF")},
    };
    for (const auto& c : cases) {
        const QColor got = st::notify_bg({{"mode", "playrooms"}, {"playrooms", c.pr}});
        EXPECT_EQ(got.rgba(), c.want.rgba()) << c.pr.dump();
    }
}

TEST_F(BallNotesTest, TakingNotes) {
    // Opened 10 s after one note and 2 s after another: only the second, and never the first later.
    Window* w = make();
    const Json summary = {{"ball_notes", {note(3, "+1 BALLS", wall - 10), note(7, "+2 BALLS", wall - 2)}}};
    w->update_state(summary);
    EXPECT_EQ(texts(w->waiting), std::vector<std::string>{"+2 BALLS"});
    EXPECT_EQ(w->seen(), 7);
    EXPECT_FALSE(w->first());
    w->update_state(summary);  // the poll hands it again
    EXPECT_EQ(w->waiting.size(), 1u);

    // Opened before any Playrooms summary: the first look ends with nothing; the next summary is
    // taken whole, however old.
    Window* early = make();
    early->update_state(Json::object());
    EXPECT_FALSE(early->first());
    early->update_state({{"ball_notes", {note(1, "+1 BALLS", wall - 100), note(2, "+2 BALLS", wall - 50)}}});
    EXPECT_EQ(texts(early->waiting), (std::vector<std::string>{"+1 BALLS", "+2 BALLS"}));

    // A preview line goes through the queue without touching the ids.
    early->push("+500 BALLS", "#FF3B3B");
    EXPECT_EQ(early->seen(), 2);
    EXPECT_EQ(early->waiting.size(), 3u);
    EXPECT_TRUE(early->animating());

    // 70 new notes with nothing waiting: the 10 oldest dropped, the other 60 in order.
    Window* many = make();
    Json notes = Json::array();
    for (int i = 1; i <= 70; ++i) notes.push_back(note(i, ("+" + std::to_string(i)).c_str(), wall));
    many->update_state({{"ball_notes", notes}});
    ASSERT_EQ(many->waiting.size(), 60u);
    EXPECT_EQ(many->waiting.front().text, "+11");
    EXPECT_EQ(many->waiting.back().text, "+70");
    many->_tick();
    EXPECT_EQ(int(many->active.size()), many->_capacity());
    EXPECT_EQ(many->active.front().text, "+11");

    // A bound of 0 drops every line, the new one included.
    Window* none = make({{"notify_max_queue", 0}});
    none->push("+1", "#FF3B3B");
    EXPECT_TRUE(none->waiting.empty());
}

TEST_F(BallNotesTest, Fades) {
    struct Case {
        double age;
        double want;
    } cases[] = {{0, 0}, {0.11, 0.5}, {0.22, 1}, {3.21, 1}, {3.445, 0.5}, {3.67, 0}, {10, 0}};
    for (const auto& c : cases) EXPECT_NEAR(st::notes_alpha(c.age, 3.0), c.want, 1e-9) << c.age;
}

TEST_F(BallNotesTest, CapacityAndTargets) {
    // n lines fit exactly when n × lh + (n − 1) × sp ≤ h − 2m.
    const double lh = 77.5;
    for (int n : {1, 2, 5, 11}) {
        const double h = n * lh + (n - 1) * 14 + 2 * 24;
        EXPECT_EQ(st::notes_capacity(h, 24, lh, 14), n) << n;
        if (n > 1) {
            EXPECT_EQ(st::notes_capacity(h - 0.5, 24, lh, 14), n - 1) << n;
        }
    }
    EXPECT_EQ(st::notes_capacity(10, 24, lh, 14), 1);    // one line always fits
    EXPECT_EQ(st::notes_capacity(100, 0, 0.0, 0), 100);  // a step below 1 px counts as 1

    const auto top2 = st::notes_targets(2, 900, lh, 14, 24, "top");
    const auto top3 = st::notes_targets(3, 900, lh, 14, 24, "top");
    EXPECT_EQ(top2[0], 24.0);
    EXPECT_EQ(top3[0], top2[0]);  // a new line moves nothing
    EXPECT_EQ(top3[1], top2[1]);
    const auto bottom2 = st::notes_targets(2, 900, lh, 14, 24, "bottom");
    const auto bottom3 = st::notes_targets(3, 900, lh, 14, 24, "bottom");
    EXPECT_DOUBLE_EQ(bottom3.back() + lh, 900 - 24);
    EXPECT_DOUBLE_EQ(bottom2[0] - bottom3[0], lh + 14);  // pushed up one step
    EXPECT_DOUBLE_EQ(bottom2[0], bottom3[1]);
    const auto middle = st::notes_targets(3, 900, lh, 14, 24, "middle");
    EXPECT_DOUBLE_EQ(middle[0] - 0, 900 - (middle[2] + lh));              // centred
    for (const auto& t : {top3, bottom3, middle}) EXPECT_LT(t[0], t[1]);  // the oldest is the topmost

    // A 200 × 120 window with 64 px lines still shows one line at a time.
    Window* w = make({{"notify_width", 200}, {"notify_height", 120}});
    EXPECT_EQ(w->size(), QSize(200, 120));
    EXPECT_GT(w->_line_h(), 60.0);
    EXPECT_EQ(w->_capacity(), 1);
}

TEST_F(BallNotesTest, TheTick) {
    Window* w = make({{"notify_height", 120}, {"notify_anchor", "bottom"}});  // one line at a time
    w->push("+1", "#FF3B3B");
    w->push("+2", "#FF3B3B");
    w->_tick();
    ASSERT_EQ(texts(w->active), std::vector<std::string>{"+1"});
    EXPECT_EQ(w->active[0].born, 1000.0);
    ASSERT_TRUE(w->active[0].y.has_value());
    EXPECT_DOUBLE_EQ(*w->active[0].y, w->_targets()[0]);   // at its place at once
    EXPECT_EQ(w->_alpha(w->active[0], clock.now()), 0.0);  // fading in from 0
    clock.advance(3.669);
    w->_tick();
    EXPECT_EQ(texts(w->active), std::vector<std::string>{"+1"});
    clock.set(1000.0 + 3.67);
    w->_tick();
    ASSERT_EQ(texts(w->active), std::vector<std::string>{"+2"});  // the next enters on that tick
    EXPECT_EQ(w->active[0].born, 1000.0 + 3.67);
    EXPECT_TRUE(w->animating());
    clock.advance(3.67);
    w->_tick();
    EXPECT_TRUE(w->active.empty());
    EXPECT_FALSE(w->animating());

    // A line that is not new moves a quarter of the way to its target.
    Window* stack = make({{"notify_anchor", "bottom"}});
    stack->push("+1", "#FF3B3B");
    stack->_tick();
    const double was = *stack->active[0].y;
    stack->push("+2", "#FF3B3B");
    stack->_tick();
    const double target = stack->_targets()[0];
    EXPECT_DOUBLE_EQ(*stack->active[0].y, was + (target - was) * 0.25);
}

TEST_F(BallNotesTest, Restyle) {
    Window* w = make({{"notify_background", "transparent"}});
    EXPECT_TRUE(w->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_TRUE(w->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(w->size(), QSize(600, 900));
    EXPECT_EQ(w->windowTitle(), "Velmora Ball Notifications");
    w->show();
    set_cfg("playrooms", "playrooms",
            {{"notify_background", "green"},
             {"notify_on_top", false},
             {"notify_width", 500},
             {"notify_height", 300}});
    w->restyle();
    EXPECT_FALSE(w->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_FALSE(w->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->size(), QSize(500, 300));
}

// The empty window: the key colour and nothing else on the captured picture, at the size the
// settings give; what it is for is told only where no capture takes it in (the tooltip).
TEST_F(BallNotesTest, TheEmptyWindowDrawsNothingAndSaysWhatItIsForInItsTooltip) {
    struct Case {
        Json pr;
        QSize size;
        QRgb key;
    } cases[] = {
        {Json::object(), QSize(600, 900), QColor("#FF00FF").rgba()},
        {{{"notify_background", "green"}, {"notify_width", 400}, {"notify_height", 200}}, QSize(400, 200),
         QColor("#00FF00").rgba()},
        {{{"notify_background", "transparent"}}, QSize(600, 900), qRgba(0, 0, 0, 0)},
    };
    for (const auto& c : cases) {
        Window* w = make(c.pr);
        EXPECT_EQ(w->size(), c.size) << c.pr.dump();
        const QImage img = frame(w).convertToFormat(QImage::Format_ARGB32);
        int other = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) other += img.pixel(x, y) != c.key;
        EXPECT_EQ(other, 0) << c.pr.dump();
        EXPECT_EQ(w->windowTitle(), "Velmora Ball Notifications");
        for (const char* word : {"Window Capture", "key out", "Drag"})
            EXPECT_TRUE(w->toolTip().contains(word)) << word;
        delete w;
    }
}

TEST_F(BallNotesTest, PaintedFrames) {
    Window* w = make({{"notify_background", "transparent"}, {"notify_height", 300}});
    w->push("+500 BALLS", "#FF3B3B");
    w->_tick();
    clock.advance(1.0);
    const QImage full = frame(w);
    EXPECT_EQ(qAlpha(full.pixel(5, 5)), 0);
    EXPECT_EQ(qAlpha(full.pixel(300, 290)), 0);
    // Along the line's middle: the fill colour inside the letters and the dark rim around them.
    const int mid = int(*w->active[0].y + w->_line_h() / 2);
    int fill = 0, rim = 0, best_red = 0;
    for (int x = 0; x < full.width(); ++x) {
        const QColor c = over_black(full, x, mid);
        if (std::abs(c.red() - 0xFF) <= 3 && std::abs(c.green() - 0x3B) <= 3 &&
            std::abs(c.blue() - 0x3B) <= 3)
            ++fill;
        if (qAlpha(full.pixel(x, mid)) > 200 && c.red() < 20) ++rim;
        best_red = std::max(best_red, c.red());
    }
    EXPECT_GT(fill, 10);
    EXPECT_GT(rim, 4);

    // At age 0.11 the fill is at about half strength.
    clock.set(1000.11);
    const QImage half = frame(w);
    int half_red = 0;
    for (int x = 0; x < half.width(); ++x) half_red = std::max(half_red, over_black(half, x, mid).red());
    EXPECT_NEAR(half_red, best_red / 2, 20);
}

TEST_F(BallNotesTest, OverlappingGlyphContoursAreFilledWhole) {
    // The shipped font draws "+" as two crossing bars: its centre is filled, not punched out.
    Window* w = make({{"notify_background", "dark"}, {"notify_height", 300}});
    w->push("+", "#FF3B3B");
    w->_tick();
    clock.advance(1.0);
    const QImage img = frame(w);
    const QFont font = w->_font();
    QPainterPath glyph;
    glyph.addText(QPointF(0, 0), font, "+");
    const QFontMetricsF fm(font);
    const double x = (w->width() - fm.horizontalAdvance("+")) / 2.0;
    const QPointF centre = glyph.boundingRect().center() + QPointF(x, *w->active[0].y + fm.ascent());
    EXPECT_TRUE(pixel_near(img, centre.toPoint(), QColor("#FF3B3B")));
}

TEST_F(BallNotesTest, ThePlayroomsActionsOpenOneWindowAndPreview) {
    set_cfg("playrooms", "playrooms", Json::object());
    auto factory = st::stream_windows();
    qtui::shell::Overlays overlays;
    qtui::actions::PlayroomsActions pr(s, {overlays, *factory, owner});
    pr.pr_notes_window();
    pr.pr_notes_window();  // the button that opened it closes it
    ASSERT_EQ(overlays.size(), 1u);
    auto* w = dynamic_cast<Window*>(qtui::shell::find_stream_window(overlays, qtui::shell::BALL_NOTES));
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(w->isVisible());
    pr.pr_notes_window();
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(overlays.size(), 1u);
    pr.pr_notes_preview("+500 BALLS", "#FF3B3B");
    w->_tick();
    ASSERT_EQ(w->active.size(), 1u);
    EXPECT_EQ(w->active[0].text, "+500 BALLS");
    EXPECT_EQ(w->active[0].color, "#FF3B3B");
    clock.advance(3.67);
    w->_tick();
    EXPECT_TRUE(w->active.empty());
    EXPECT_FALSE(w->animating());
}

}  // namespace
}  // namespace ostrel::testing
