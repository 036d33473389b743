// The gift page's Test buttons over the real engine: the pre-check and the send on the loop, the
// countdown's action-bar lines and the kit's commands as the simulated game server receives them.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <algorithm>

#include "e2e_harness.hpp"
#include "fake_window_services.hpp"
#include "ostrel/gifts/settings.hpp"
#include "ostrel/qtui/gifts/gifts_page.hpp"
#include "ostrel/qtui/kit/dialogs/ask.hpp"
#include "ostrel/util/files.hpp"
#include "ostrel/util/json.hpp"

using namespace ostrel;
using namespace ostrel::qtui;

namespace {

// The tests click the gift page's two test buttons for the selected gift "Rose" and compare the
// page's status text with the commands the simulated server received. The window's delays go to a
// fake scheduler, so a countdown moves only when a test calls step(). The check, the send and the
// server's commands still arrive through the event loop, which is why most results are awaited
// with pump_until.
class GiftTestButtonE2e : public ostrel::testing::E2eTest {
protected:
    // Assigns the action and installs the scheduler before start(), then selects the Rose row, the
    // one the buttons act on. The checks are EXPECT because gtest's ASSERT macros cannot be used
    // in a function that returns a value.
    gifts::GiftsPage& page(const std::string& action = "god_kit") {
        cfg["gifts"]["Rose"] = action;
        tune = [this](MainWindow::Options& o) { o.scheduler = &delays; };
        MainWindow& w = start();
        EXPECT_FALSE(bridge->error());
        auto* p = dynamic_cast<gifts::GiftsPage*>(w.gifts);
        EXPECT_NE(p, nullptr);
        p->view->setCurrentIndex(p->model->index(p->model->row_of("Rose")));
        return *p;
    }
    // Matches by substring and keeps order and repeats, so a result can be compared with a whole
    // expected sequence.
    std::vector<std::string> commands_with(const std::string& part) const {
        std::vector<std::string> out;
        for (const auto& c : server.commands())
            if (c.find(part) != std::string::npos) out.push_back(c);
        return out;
    }
    bool kit_given() const { return !commands_with("netherite_chestplate").empty(); }
    std::string status(gifts::GiftsPage& p) const { return p.status->text().toStdString(); }
    // Fires the newest countdown step.
    void step() {
        // Testing before decrementing keeps the unsigned index from wrapping: three calls are
        // visited as 2, 1, 0, and an empty list not at all.
        for (std::size_t i = delays.calls.size(); i-- > 0;)
            if (delays.calls[i].what == "test countdown" && !delays.calls[i].fired) {
                delays.fire(i);
                // Stops after one, so a step scheduled by this firing waits for the next step().
                return;
            }
        ADD_FAILURE() << "no countdown step waiting";
    }

    ostrel::testing::FakeScheduler delays;
};

TEST_F(GiftTestButtonE2e, TestNowGivesTheKit) {
    auto& p = page();
    server.clear_commands();
    p.test_btn->click();
    // Read without pumping: the click itself must set this text.
    EXPECT_EQ(status(p), "Checking…");
    ASSERT_TRUE(pump_until([&] { return status(p) == "Test sent: Rose → God Kit"; })) << status(p);
    ASSERT_TRUE(pump_until([&] { return kit_given(); })) << "the kit's commands";
    EXPECT_TRUE(commands_with("actionbar").empty());
}

TEST_F(GiftTestButtonE2e, TestInFiveSecondsCountsDownOnTheActionBar) {
    auto& p = page();
    server.clear_commands();
    p.test_later_btn->click();
    ASSERT_TRUE(pump_until([&] { return status(p) == "Testing God Kit in 5 s…"; })) << status(p);
    std::vector<std::string> expected;
    for (int left = 5; left >= 1; --left) {
        expected.push_back(std::string(R"(title @a actionbar {"text": "TEST Rose: God Kit in )")
                               .append(std::to_string(left))
                               .append(R"(", "color": "gold"})"));
        // Comparing the full list also catches a repeated, skipped or reordered line. On the
        // second pass it must be exactly the 5 line, then the 4 line.
        ASSERT_TRUE(pump_until([&] { return commands_with("actionbar") == expected; }))
            << "step " << left << ": " << ::testing::PrintToString(commands_with("actionbar"));
        EXPECT_EQ(status(p), std::string("Testing God Kit in ").append(std::to_string(left)).append(" s…"));
        // Holds even at "1 s": only the fifth step(), at the end of that pass, lets the kit go
        // out.
        EXPECT_FALSE(kit_given());
        step();
    }
    ASSERT_TRUE(pump_until([&] { return status(p) == "Test sent: Rose → God Kit"; })) << status(p);
    ASSERT_TRUE(pump_until([&] { return kit_given(); }));
    const Json prefs = parse_json(read_text(bridge->gift_state_dir() / "gui_prefs.json"));
    EXPECT_EQ(prefs["test_delay_s"], 5);
}

TEST_F(GiftTestButtonE2e, CancelSendsTheCancelLineAndNoAction) {
    auto& p = page();
    server.clear_commands();
    p.test_later_btn->click();
    ASSERT_TRUE(pump_until([&] { return status(p) == "Testing God Kit in 5 s…"; })) << status(p);
    // During a countdown the Test now button cancels instead of starting a test.
    p.test_btn->click();
    EXPECT_EQ(status(p), "Test cancelled");
    const std::string cancelled = R"(title @a actionbar {"text": "TEST cancelled", "color": "gold"})";
    ASSERT_TRUE(pump_until([&] {
        const auto bar = commands_with("actionbar");
        return std::find(bar.begin(), bar.end(), cancelled) != bar.end();
    }));
    step();  // the step the countdown had scheduled finds nothing pending
    // The condition is never true, so this simply handles events for 0.3 s, giving a wrongly sent
    // kit time to show up.
    pump_until([] { return false; }, 0.3);
    EXPECT_FALSE(kit_given());
}

TEST_F(GiftTestButtonE2e, NoPlayerOnlineGivesTheControllersReason) {
    // Removed before page() starts the engine, so the player is absent from the start.
    server.world().remove_player("Streamer");
    auto& p = page();
    // Cleared after the start, so the last dialog shown comes from the click.
    dialogs::clear_shown_for_tests();
    p.test_btn->click();
    ASSERT_TRUE(pump_until([&] { return status(p) == "Test not run"; })) << status(p);
    ASSERT_FALSE(dialogs::shown().empty());
    EXPECT_EQ(dialogs::shown().back().first, "Test");
    EXPECT_EQ(dialogs::shown().back().second, "No player is online. Join localhost in Minecraft first.");
    EXPECT_FALSE(kit_given());
}

TEST_F(GiftTestButtonE2e, DeleteInventoryRunsOnlyAfterTheWarning) {
    auto& p = page("delete_inventory");
    server.clear_commands();
    std::vector<QString> asked;
    // Stands in for the user: records the question's title, checks the offered keys and answers
    // "ok".
    dialogs::set_auto_answer([&](const QString& title, const QString&, const QStringList& keys) {
        asked.push_back(title);
        EXPECT_EQ(keys, (QStringList{"cancel", "ok"}));
        return dialogs::Answer{"ok"};
    });
    p.test_btn->click();
    ASSERT_TRUE(pump_until([&] { return status(p) == "Test sent: Rose → Delete Inventory"; })) << status(p);
    dialogs::clear_auto_answer();
    // Exactly one title: the warning was asked once, and nothing else was.
    EXPECT_EQ(asked, (std::vector<QString>{"Delete Inventory - test"}));
    ASSERT_TRUE(pump_until([&] { return !commands_with("clear").empty(); }))
        << ::testing::PrintToString(server.commands());
}

}  // namespace
