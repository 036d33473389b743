/*
 * Checks how a label's number rolls from its old text to a new one. set() either writes the text
 * at once or starts a roll, and tick() then moves the label on according to the motion clock. The
 * fixture supplies what a roll needs, a visible label and motion switched on, and a fake clock
 * that moves only when a test moves it, so the texts on the way are the same in each run.
 */
#include "ostrel/qtui/kit/motion/number_roll.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <algorithm>
#include <string>
#include <vector>

#include "kit_test.hpp"
#include "ostrel/qtui/kit/motion/clock.hpp"

namespace ostrel::qtui {
namespace {

class NumberRollTest : public testing::KitTest {
protected:
    // The window has to be shown: a label that is not visible gets its text at once and never
    // rolls.
    void SetUp() override {
        testing::KitTest::SetUp();
        window = new QWidget;
        label = new QLabel(window);
        window->show();
        QApplication::processEvents();
    }
    // Sets `from` at once, then `to`, and ticks every 16 ms until the roll ends: the texts shown
    // on the way (the label's text after each tick).
    std::vector<std::string> roll(const QString& from, const QString& to) {
        // The start value is never passed to the roll; it comes from the label, so this text must
        // be set first.
        label->setText(from);
        NumberRoll r(label);
        r.set(to);
        std::vector<std::string> seen;
        // The cap keeps a roll that never ends from hanging the test; a normal one needs about 29
        // ticks.
        for (int i = 0; i < 100 && r.running(); ++i) {
            fake.advance(0.016);
            r.tick();
            seen.push_back(label->text().toStdString());
        }
        return seen;
    }
    static bool has(const std::vector<std::string>& v, const std::string& s) {
        return std::find(v.begin(), v.end(), s) != v.end();
    }

    // Keeps a value set outside the tests from switching the rolls off.
    testing::ScopedEnv motion_on{"VELMORA_REDUCE_MOTION", std::nullopt};
    motion::ScopedFakeClock fake;
    QWidget* window = nullptr;
    QLabel* label = nullptr;
};

TEST_F(NumberRollTest, RollsBetweenWholeNumbers) {
    struct Case {
        const char* from;
        const char* to;
        std::vector<std::string> on_the_way;   // each shown at some tick
        std::vector<std::string> never;        // none shown
    };
    // The target decides the grouping on the way: towards "1,240" commas are shown, while from
    // "1,000" to "999" the start appears as "1000". A plus sign or underscores in the target are
    // not copied to the steps.
    const Case cases[] = {
        {"12", "15", {"13", "14"}, {"16"}},
        {"1,234", "1,240", {"1,236", "1,238"}, {"1236", "1238"}},
        {"999", "1,000", {"1,000"}, {"1000"}},
        {"1,000", "999", {"1000"}, {"1,000"}},
        {"-3", "4", {"-2", "-1", "0", "1"}, {}},
        {"2", "+5", {"3", "4"}, {"+3", "+4"}},
        {"1_000", "1_005", {"1001", "1003"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        auto seen = roll(c.from, c.to);
        ASSERT_FALSE(seen.empty());
        // The last text is the target as written, such as "+5" or "1_005", not a newly formatted
        // number.
        EXPECT_EQ(seen.back(), c.to);
        for (const auto& s : c.on_the_way) EXPECT_TRUE(has(seen, s)) << s;
        for (const auto& s : c.never) EXPECT_FALSE(has(seen, s)) << s;
    }
}

TEST_F(NumberRollTest, EndsAtTheFirstTickAfterTheEaseReaches0999) {
    label->setText("12");
    NumberRoll r(label);
    r.set("15");
    EXPECT_EQ(label->text(), "12");  // unchanged until the first tick
    // The two times fit a 0.6 s roll. 0.449 / 0.6 eases to 1 - 0.25167^5 = 0.99899, just short of
    // 0.999; 0.4494 / 0.6 = 0.749 eases to 0.999004 and ends it.
    fake.set(1000.449);
    r.tick();
    EXPECT_TRUE(r.running());
    fake.set(1000.4494);
    r.tick();
    EXPECT_FALSE(r.running());
    EXPECT_EQ(label->text(), "15");
}

TEST_F(NumberRollTest, TextsThatAreNotRollableAreSetAtOnce) {
    // One side that is not a whole number is enough to prevent a roll. In the first pair both are
    // whole but equal in value, so there is nothing to roll through.
    const std::pair<const char*, const char*> cases[] = {
        {"1,000", "1000"}, {"–", "12"}, {"12", "12.5"}, {"12.5", "12"}, {"12", "12%"},
        {"12%", "12"},     {"12", "12 kg"}, {"12 kg", "13"}, {"1__0", "12"}, {"", "7"}};
    for (auto [from, to] : cases) {
        label->setText(from);
        NumberRoll r(label);
        r.set(to);
        EXPECT_FALSE(r.running()) << from << " -> " << to;
        EXPECT_EQ(label->text(), QString(to));
    }
    // Hidden label, or motion off.
    label->setText("1");
    label->hide();
    NumberRoll hidden(label);
    hidden.set("9");
    EXPECT_FALSE(hidden.running());
    EXPECT_EQ(label->text(), "9");
    // Shown again, so that the switch is the only thing left to stop the next roll.
    label->show();
    testing::ScopedEnv off("VELMORA_REDUCE_MOTION", "1");
    NumberRoll still(label);
    still.set("20");
    EXPECT_FALSE(still.running());
    EXPECT_EQ(label->text(), "20");
}

TEST_F(NumberRollTest, ASetDuringARoll) {
    label->setText("10");
    NumberRoll r(label);
    r.set("20");
    r.set("20");  // the same target: the roll goes on
    EXPECT_TRUE(r.running());
    fake.advance(0.05);
    r.tick();
    // 0.05 s into the roll the ease is about 0.35, so the label stands between 13 and 14.
    const QString shown = label->text();
    EXPECT_NE(shown, "10");
    EXPECT_NE(shown, "20");
    // A new target starts from the old one, not from what the label shows.
    r.set("30");
    EXPECT_TRUE(r.running());
    fake.advance(0.016);
    r.tick();
    // One tick from 20 towards 30 gives about 21; a start from the shown 13 would still be near
    // 15.
    EXPECT_GE(label->text().toInt(), 20);
    // A text that is not rollable ends the roll at once.
    r.set("n/a");
    EXPECT_FALSE(r.running());
    EXPECT_EQ(label->text(), "n/a");
    // Setting the shown text again changes nothing.
    r.set("n/a");
    EXPECT_FALSE(r.running());
}

TEST_F(NumberRollTest, WholeNumberRuleAndGrouping) {
    // Outer spaces, a sign and commas are accepted, and an underscore only singly between digits.
    // An inner space or a sign without digits gives no number.
    EXPECT_EQ(NumberRoll::whole_number(" +1,234 "), 1234);
    EXPECT_EQ(NumberRoll::whole_number("-1_000"), -1000);
    EXPECT_EQ(NumberRoll::whole_number("1 000"), std::nullopt);
    EXPECT_EQ(NumberRoll::whole_number("_1"), std::nullopt);
    EXPECT_EQ(NumberRoll::whole_number("1_"), std::nullopt);
    EXPECT_EQ(NumberRoll::whole_number("+"), std::nullopt);
    EXPECT_EQ(NumberRoll::grouped(-1234567), "-1,234,567");
    EXPECT_EQ(NumberRoll::grouped(999), "999");
}

}  // namespace
}  // namespace ostrel::qtui
