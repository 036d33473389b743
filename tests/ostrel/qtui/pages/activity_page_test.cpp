/*
 * Drives the log page the way the window does: lines go in through add_lines(), the segment picks
 * which of them are laid out, and the tests read the text view and the count label back. Storing
 * and showing are separate: a line the segment filters out, or one added while set_live(false)
 * holds, is still counted and appears once the view is rebuilt. Level, logger name and text
 * together decide which segments a line passes. The fixture supplies fake services and a folder
 * callback that counts its calls.
 */
#include "ostrel/qtui/pages/activity_page.hpp"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>

#include "fake_window_services.hpp"
#include "ostrel/bridge/log_queue.hpp"
#include "kit_test.hpp"
#include "ostrel/qtui/kit/look/theme.hpp"
#include "ostrel/qtui/kit/look/theme_manager.hpp"
#include "ostrel/qtui/kit/widgets/segmented.hpp"
#include "ostrel/sound/sounds.hpp"

namespace ostrel::qtui::pages {
namespace {

using log::Level;
using testing::FakeWindowServices;

// make() returns a page without a parent and no test body deletes it. The page's folder callback
// captures the fixture, so it must not run once the fixture is gone.
class ActivityPageTest : public testing::KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        install_theme_once();
    }
    ActivityPage* make(const std::string& mode = "survival") {
        return new ActivityPage(services, {mode, [this] { ++opened; }});
    }
    static QString shown(ActivityPage* p) { return p->view->toPlainText(); }

    FakeWindowServices services;
    int opened = 0;
};

TEST_F(ActivityPageTest, StartsEmptyAndOpensTheLogFolder) {
    ActivityPage* p = make();
    EXPECT_EQ(p->count->text(), "");
    EXPECT_EQ(p->seg->index(), 0);
    EXPECT_TRUE(p->view->toPlainText().isEmpty());
    EXPECT_TRUE(p->view->isReadOnly());
    EXPECT_EQ(p->view->objectName(), "Log");
    p->folder_btn->click();
    EXPECT_EQ(opened, 1);
}

TEST_F(ActivityPageTest, MobsSegmentOnlyInTheMobModes) {
    for (const char* mode : {"survival", "blocks", "replace"}) {
        ActivityPage* p = make(mode);
        // The page is not shown here, so isVisible() would be false for every button; isHidden()
        // tells whether this one was hidden itself. The check of index 3 further down shows that
        // hiding Mobs leaves its neighbour alone.
        EXPECT_FALSE(p->seg->buttons().at(2)->isHidden()) << mode;
    }
    for (const char* mode : {"parkour", "dropper", "horror", "playrooms"}) {
        ActivityPage* p = make(mode);
        EXPECT_TRUE(p->seg->buttons().at(2)->isHidden()) << mode;
        EXPECT_FALSE(p->seg->buttons().at(3)->isHidden()) << mode;
    }
}

TEST_F(ActivityPageTest, FilterRules) {
    ActivityPage* p = make();
    struct Case {
        Level level;
        const char* name;
        const char* text;
        bool gifts, mobs, problems;
    };
    // The filters overlap and match on more than the logger's name. "Gift job 3" from "app" passes
    // Gifts by its text, the same kind of text at ERROR passes Gifts and Problems, and "winner
    // lower case" passes none of the three because the match on the round's winner respects case.
    const std::vector<Case> cases{
        {Level::INFO, "gifts.queue", "12:00:00  queued", true, false, false},
        {Level::INFO, "app", "12:00:00  Gift job 3 set aside", true, false, false},
        {Level::INFO, "app", "12:00:00  TEST Rose", true, false, false},
        {Level::INFO, "mobsy", "12:00:00  spawned", false, true, false},
        {Level::INFO, "app", "12:00:00  Round winner: zombie", false, true, false},
        {Level::INFO, "app", "12:00:00  winner lower case", false, false, false},
        {Level::WARNING, "app", "12:00:00  slow", false, false, true},
        {Level::ERROR, "app", "12:00:00  Gift job 7 (god_kit, gift Rose from anna) set aside: boom", true, false,
         true},
        {Level::CRITICAL, "app", "12:00:00  down", false, false, true},
    };
    for (const Case& c : cases) {
        // _match() answers for the segment picked at that moment, so each select() has to come
        // before its check.
        p->seg->select(1);
        EXPECT_EQ(p->_match(c.level, c.name, c.text), c.gifts) << c.text;
        p->seg->select(2);
        EXPECT_EQ(p->_match(c.level, c.name, c.text), c.mobs) << c.text;
        p->seg->select(3);
        EXPECT_EQ(p->_match(c.level, c.name, c.text), c.problems) << c.text;
        p->seg->select(0);
        EXPECT_TRUE(p->_match(c.level, c.name, c.text));
    }
}

TEST_F(ActivityPageTest, LineColoursWeightsAndEscaping) {
    ActivityPage* p = make();
    // The theme table's own text (upper-case hex), not QColor::name()'s lower case.
    auto tok = [](const char* k) { return QString::fromUtf8(std::string(theme::manager()->t().at(k)).c_str()); };
    struct Case {
        Level level;
        const char* text;
        const char* color;
        const char* weight;
    };
    // Level outranks wording: DELIVERED at WARNING takes warn_fg, and so does gift text at ERROR.
    // At INFO, GIFT before a space gives ok_fg while GIFTS stays plain. ERROR and CRITICAL are
    // bold, WARNING is not.
    const std::vector<Case> cases{
        {Level::WARNING, "DELIVERED", "warn_fg", "400"}, {Level::ERROR, "x", "warn_fg", "700"},
        {Level::CRITICAL, "x", "warn_fg", "700"},        {Level::INFO, "GIFT Rose", "ok_fg", "400"},
        {Level::INFO, "GIFTS", "text", "400"},           {Level::INFO, "DISCONNECTED", "ok_fg", "400"},
        {Level::INFO, "plain", "text", "400"},
        {Level::ERROR, "Gift job 7 (god_kit, gift Rose from anna) set aside: boom", "warn_fg", "700"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(p->_html(c.level, c.text), "<span style=\"color:" + tok(c.color) +
                                                 ";font-weight:" + c.weight + "\">" + c.text + "</span>")
            << c.text;
    // The ampersand has to be escaped before the other characters: done after them, it would turn
    // a finished &lt; into &amp;lt;. Both kinds of quote are escaped too.
    EXPECT_EQ(p->_html(Level::INFO, "<b>a & 'b' \"c\"</b>"),
              "<span style=\"color:" + tok("text") +
                  ";font-weight:400\">&lt;b&gt;a &amp; &#x27;b&#x27; &quot;c&quot;&lt;/b&gt;</span>");
    p->add_lines({{Level::INFO, "app", "12:00:00  <i>kept</i>"}});
    EXPECT_TRUE(shown(p).endsWith("<i>kept</i>")) << shown(p).toStdString();
    // A record with its exception's text below: two lines, as the log file has them.
    p->add_lines({{Level::ERROR, "gui", "12:00:01  Controller failed to start\nNo rcon_password in config"}});
    EXPECT_TRUE(shown(p).endsWith("Controller failed to start\nNo rcon_password in config"))
        << shown(p).toStdString();
}

TEST_F(ActivityPageTest, FilteredLinesAreStoredCountedAndShownOnAll) {
    ActivityPage* p = make();
    p->seg->select(3);
    p->add_lines({{Level::INFO, "app", "a"}, {Level::WARNING, "app", "b"}, {Level::INFO, "gifts", "c"}});
    EXPECT_EQ(shown(p), "b");
    EXPECT_EQ(p->count->text(), "3 line(s) since the app started");
    p->add_lines({{Level::ERROR, "app", "d"}});
    EXPECT_EQ(shown(p), "b\nd");
    p->seg->select(0);
    // Picking another segment lays the stored lines out again in order of arrival, so "a" and "c",
    // filtered out when they came, now stand around "b".
    EXPECT_EQ(shown(p), "a\nb\nc\nd");
    EXPECT_EQ(p->view->verticalScrollBar()->value(), p->view->verticalScrollBar()->maximum());
    EXPECT_EQ(p->add_calls(), 2);
}

// A sound output that cannot be opened is the streamer's problem to know: the sound board's one
// warning crosses the window's log feed and shows once, in plain words, in the Problems view.
TEST_F(ActivityPageTest, ASoundOutputThatFailedShowsOnceInTheProblemsView) {
    auto feed = std::make_shared<QueueLogHandler>();
    // The sink has to be in place before the first play(), or the warning would go by unrecorded.
    // It is taken out again before the drain, so that later logging does not reach this queue.
    log::add_sink(feed);
    auto audio = std::make_shared<sounds::ManualAudioBackend>();
    audio->fail_open("ALSA: Couldn't open audio device");
    sounds::Engine engine("", 10, audio);
    const sounds::Clip clip{std::make_shared<const std::vector<std::int16_t>>(96, 0), 0.001};
    EXPECT_EQ(engine.play("rose", clip, 1.0), 0);
    EXPECT_EQ(engine.play("rose", clip, 1.0), 0);  // a failed output is not tried, nor reported, again
    log::remove_sink(feed);
    std::vector<ActivityLine> lines;
    // The fixed lines in the other tests open with an eight-character time and two spaces;
    // substr(10) takes that many characters off, so the expected text needs no clock. It throws if
    // a line is shorter than ten characters.
    for (const LogRow& row : feed->drain()) lines.push_back({row.level, row.name, row.line.substr(10)});
    ActivityPage* p = make();
    p->seg->select(3);
    p->add_lines(lines);
    EXPECT_EQ(shown(p),
              "Gift sounds are off until the app restarts: no sound output could be opened (ALSA: Couldn't "
              "open audio device). Check that speakers or a headset are connected.");
}

TEST_F(ActivityPageTest, KeepsTheNewest2000) {
    ActivityPage* p = make();
    std::vector<ActivityLine> batch;
    for (int i = 0; i < 2000; ++i) batch.push_back({Level::INFO, "app", "line " + std::to_string(i)});
    p->add_lines(batch);
    p->add_lines({{Level::INFO, "app", "line 2000"}, {Level::INFO, "app", "line 2001"}});
    EXPECT_EQ(p->lines().size(), 2000u);
    EXPECT_EQ(p->lines().front().text, "line 2");
    // The count is of the lines there were, not the keep limit.
    EXPECT_EQ(p->count->text(), "The newest 2000 of 2002 line(s) since the app started");
    EXPECT_LE(p->view->document()->blockCount(), 2000);
    EXPECT_EQ(p->view->document()->lastBlock().text(), "line 2001");
}

TEST_F(ActivityPageTest, BurstOfLinesIsOneParagraphEachAndKeepsTheReadersPlace) {
    ActivityPage* p = make();
    p->resize(900, 700);
    p->show();
    QScrollBar* sb = p->view->verticalScrollBar();
    auto burst = [](int from) {
        std::vector<ActivityLine> lines;
        for (int i = from; i < from + 400; ++i) lines.push_back({Level::INFO, "app", "line " + std::to_string(i)});
        return lines;
    };
    p->add_lines(burst(0));
    EXPECT_EQ(p->view->document()->blockCount(), 400);
    // Without a scroll range the checks on the bottom position would compare 0 with 0 and prove
    // nothing.
    ASSERT_GT(sb->maximum(), 0);
    EXPECT_EQ(sb->value(), sb->maximum());  // at the bottom: follows
    p->add_lines(burst(400));
    EXPECT_EQ(p->view->document()->blockCount(), 800);
    EXPECT_EQ(sb->value(), sb->maximum());
    // A reader a third of the way down keeps the same scroll value because new lines go in below.
    // The total of 1200 stays under the 2000 that are kept, so no trimming at the top takes part
    // in this check.
    const int place = sb->maximum() / 3;  // scrolled up: stays
    sb->setValue(place);
    p->add_lines(burst(800));
    EXPECT_EQ(p->view->document()->blockCount(), 1200);
    EXPECT_EQ(sb->value(), place);
    EXPECT_LT(sb->value(), sb->maximum());
    EXPECT_EQ(p->view->document()->lastBlock().text(), "line 1199");
}

TEST_F(ActivityPageTest, RenderIsOneAppendJoinedByLineBreaks) {
    ActivityPage* p = make();
    p->add_lines({{Level::INFO, "app", "a"}, {Level::WARNING, "app", "b"}, {Level::INFO, "app", "c"}});
    EXPECT_EQ(p->view->document()->blockCount(), 3);
    p->render();
    EXPECT_EQ(p->view->document()->blockCount(), 1);  // one paragraph with line breaks
    EXPECT_EQ(p->view->toPlainText(), "a\nb\nc");
    p->seg->select(2);  // nothing passes: still one (empty) append
    EXPECT_TRUE(p->view->toPlainText().isEmpty());
    EXPECT_EQ(p->count->text(), "3 line(s) since the app started");
}

TEST_F(ActivityPageTest, ThemeChangeRecolours) {
    ActivityPage* p = make();
    p->add_lines({{Level::INFO, "app", "plain"}});
    const QString before = theme::tok("text").name();
    theme::manager()->toggle();
    const QString after = theme::tok("text").name();
    // If both themes had the same text colour, the search for the new one would prove nothing. The
    // manager is shared between tests, hence the second toggle at the end.
    ASSERT_NE(before, after);
    EXPECT_TRUE(p->view->document()->toHtml().contains(after, Qt::CaseInsensitive));
    theme::manager()->toggle();
}

TEST_F(ActivityPageTest, OffShowOnlyStoresThenShowsEverythingWhenBackOnShow) {
    ActivityPage* p = make();
    p->add_lines({{Level::INFO, "app", "first"}});
    p->set_live(false);
    // Off show, the count still moves on but the view stays at "first". Coming back on show has to
    // add both stored lines once, and the line after that must append without repeating them.
    p->add_lines({{Level::INFO, "app", "second"}, {Level::WARNING, "app", "third"}});
    EXPECT_EQ(shown(p), "first") << "nothing laid out while off show";
    EXPECT_EQ(p->count->text(), "3 line(s) since the app started");
    p->set_live(true);
    EXPECT_EQ(shown(p), "first\nsecond\nthird");
    p->add_lines({{Level::INFO, "app", "fourth"}});
    EXPECT_EQ(shown(p), "first\nsecond\nthird\nfourth");
}

}  // namespace
}  // namespace ostrel::qtui::pages
