// The activity pane's drain: at most 300 lines a tick, the tags by level and key word, the newest
// 2000 lines kept, the end shown after each batch.

#include "ostrel/util/log.hpp"
#include "tk_fixture.hpp"

namespace ostrel::testing {
namespace {

// Lines logged through "gui" wait in a queue until a test calls _drain_log itself, so what one
// drain takes can be counted exactly.
class TkLog : public TkWindowTest {
protected:
    // Cancelling the pending poll has to come before the first log line; otherwise a tick run by
    // tk->update() could drain lines ahead of the test.
    tk::MainWindow& quiet() {
        tk::MainWindow& w = open(false);
        tk->after_cancel(w._poll_id);  // the test drains by hand
        return w;
    }
    // Tk keeps a final newline of its own, so "end-1c" is the start of the row after the last
    // entry: 300 lines give "301.0", hence the minus one, and an empty pane gives 0.
    int lines(tk::MainWindow& w) {
        const std::string end = tk->call({w.log, "index", "end-1c"});
        return std::stoi(end.substr(0, end.find('.'))) - 1;
    }
    std::string line(tk::MainWindow& w, int n) {
        return tk->call({w.log, "get", std::to_string(n) + ".0", std::to_string(n) + ".end"});
    }
    log::Logger gui{"gui"};
};

TEST_F(TkLog, TagsByLevelThenKeyWords) {
    tk::MainWindow& w = quiet();
    struct Case {
        log::Level level;
        std::string message;
        std::string tag;
    };
    // The level wins over the words ("WINNER" at WARNING stays "warn"), case counts ("Connected"
    // gets no tag) and "GIFTX" does not pass for "GIFT".
    const std::vector<Case> cases{
        {log::Level::WARNING, "WINNER zombie", "warn"},
        {log::Level::ERROR, "plain", "err"},
        {log::Level::CRITICAL, "DELIVERED", "err"},
        {log::Level::INFO, "TikTok DISCONNECTED", "good"},
        {log::Level::INFO, "Connected", ""},
        {log::Level::INFO, "GIFTX from anna", ""},
        {log::Level::INFO, "GIFT Rose from anna", "good"},
        {log::Level::INFO, "Job 3 DELIVERED", "good"},
        {log::Level::INFO, "Round 2 WINNER: cow", "good"},
        {log::Level::INFO, "nothing special", ""},
    };
    for (const Case& c : cases) gui.log(c.level, c.message);
    log::Logger("other").info("GIFT not ours");  // another logger never reaches the pane
    w._drain_log();
    // Must hold before the loop, which matches cases to pane lines by position; a line from the
    // other logger would make it 11.
    ASSERT_EQ(lines(w), static_cast<int>(cases.size()));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].message);
        const std::string at = std::to_string(i + 1) + ".0";
        EXPECT_NE(line(w, int(i + 1)).find("  " + cases[i].message), std::string::npos);
        const auto tags = tk->call_list({w.log, "tag", "names", at});
        EXPECT_EQ(tags.empty() ? std::string() : tags[0], cases[i].tag);
    }
    EXPECT_EQ(cget(w.log, "-state"), "disabled");
}

TEST_F(TkLog, ThreeHundredATickAndTheNewest2000Kept) {
    tk::MainWindow& w = quiet();
    for (int i = 1; i <= 301; ++i) gui.info("line %d", i);
    w._drain_log();
    EXPECT_EQ(lines(w), 300);
    w._drain_log();
    EXPECT_EQ(lines(w), 301);
    EXPECT_NE(line(w, 301).find("  line 301"), std::string::npos);

    for (int i = 302; i <= 2500; ++i) gui.info("line %d", i);
    while (lines(w) < 2000 || line(w, 2000).find("line 2500") == std::string::npos) w._drain_log();
    EXPECT_EQ(lines(w), 2000);
    EXPECT_NE(line(w, 1).find("  line 501"), std::string::npos) << line(w, 1);

    // An entry of three lines counts as three: the cut may fall inside it.
    gui.info("first\nsecond\nthird");
    w._drain_log();
    EXPECT_EQ(lines(w), 2000);
    // Three new lines push out 501 to 503.
    EXPECT_NE(line(w, 1).find("  line 504"), std::string::npos) << line(w, 1);
    EXPECT_EQ(line(w, 2000), "third");
}

TEST_F(TkLog, AnEmptyQueueLeavesThePaneAloneAndABatchShowsTheEnd) {
    tk::MainWindow& w = quiet();
    for (int i = 0; i < 100; ++i) gui.info("line %d", i);
    w._drain_log();
    tk->update();
    // Away from the end, a drain that scrolled without need would change yview.
    tk->call({w.log, "yview", "moveto", 0});
    tk->update();
    const std::string top = tk->call({w.log, "yview"});
    w._drain_log();  // nothing waiting
    tk->update();
    EXPECT_EQ(tk->call({w.log, "yview"}), top);
    EXPECT_EQ(cget(w.log, "-state"), "disabled");

    gui.info("one more");
    w._drain_log();
    tk->update();
    // The second yview fraction is the bottom of the visible part; 1.0 means the end shows.
    EXPECT_EQ(tk->call_list({w.log, "yview"}).at(1), "1.0");
}

}  // namespace
}  // namespace ostrel::testing
