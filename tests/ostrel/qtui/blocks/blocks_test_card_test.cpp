// The "Test without TikTok" card over FakeWindowServices: its widgets, the keyed test calls and the
// test deletion with its question and time-out.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QValidator>
#include <algorithm>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "fake_window_services.hpp"
#include "kit_test.hpp"
#include "ostrel/ops/blocks.hpp"
#include "ostrel/qtui/blocks/blocks_page.hpp"
#include "ostrel/qtui/kit/widgets/pill.hpp"

namespace ostrel::qtui::blocks {
namespace {

using testing::FakeWindowServices;
using Votes = ops::blocks::SimulatedVotes;

// Uses a plain BlocksPage so that the real card and its messages are tested. A test first tells
// the fake how a named job will answer, then clicks, lets the event loop run and reads the message
// label. The starting state allows a test round: a blocks controller, the server online with a
// player, and TikTok disconnected.
class TestCardTest : public testing::KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        install_theme_once();
        // Config, controller and snapshot are in place before the page is constructed, so it never
        // sees a half-prepared state.
        s.cfg = std::make_shared<const Json>(Json{{"mode", "blocks"}});
        s.controller = ControllerInfo{"blocks", false};
        snap(true, "Steve", "DISCONNECTED");
        page = std::make_unique<BlocksPage>(s);
    }
    // The page goes first and the base fixture is taken down after it, the reverse of the set-up
    // order.
    void TearDown() override {
        page.reset();
        KitTest::TearDown();
    }
    // Finds a button by its exact visible text and returns null when there is none. The other
    // tests click the result without a check and rely on the three labels that TheCard verifies.
    QPushButton* btn(const QString& text) {
        for (QPushButton* b : page->findChildren<QPushButton*>())
            if (b->text() == text) return b;
        return nullptr;
    }
    std::string msg() const { return page->test_msg->text().toStdString(); }
    // Builds a complete new snapshot, so extra keys from an earlier one, such as "blocks" or
    // "waiting", are dropped. An empty player becomes JSON null: snap(true, "", "CONNECTED") gives
    // {"online": true, "player": null} under "mc".
    void snap(bool online, const std::string& player, const std::string& tiktok) {
        s.snap = std::make_shared<const Json>(
            Json{{"mc", {{"online", online}, {"player", player.empty() ? Json() : Json(player)}}},
                 {"tiktok", {{"state", tiktok}}}});
    }

    // Declared before the page, which refers to it; members are destroyed in reverse order, so the
    // services outlive the page.
    FakeWindowServices s;
    std::unique_ptr<BlocksPage> page;
};

TEST_F(TestCardTest, TheCard) {
    EXPECT_EQ(page->test_pill->text(), "Off");
    EXPECT_EQ(page->test_pill->property("pill").toString(), "muted");
    EXPECT_EQ(page->test_intro->text().toStdString(),
              "Simulate Chat Vote starts a test round by itself: the real countdown, without TikTok. End "
              "Test Round "
              "stops it; connecting to TikTok ends it too.");
    EXPECT_EQ(page->test_block->placeholderText(), "e.g. Stone, Grass Block, Diamond Ore");
    EXPECT_EQ(page->test_block->maximumWidth(), 220);
    EXPECT_EQ(page->test_n->text(), "1");
    EXPECT_EQ(page->test_n->maximumWidth(), 52);
    QString n = "1234";
    int pos = 0;
    // validate() takes its arguments by non-const reference, hence the two locals. The result has
    // to be Invalid and not Intermediate, because a line edit refuses a key press just for
    // Invalid; a fourth digit therefore cannot be typed.
    EXPECT_EQ(page->test_n->validator()->validate(n, pos), QValidator::Invalid);
    EXPECT_EQ(page->test_del_btn->toolTip(),
              "Really deletes that block type from the area around you (it is not undone)");
    for (const char* b : {"Simulate Chat Vote", "Pause / Resume Test", "End Test Round"})
        EXPECT_TRUE(btn(b)) << b;
    // The try-out field runs the check at every change.
    page->try_edit->setText("stone");
    // The label is read without running the event loop, so the check has to finish inside the
    // setText() call.
    EXPECT_EQ(page->try_lbl->text(), "counts as a vote for Stone");
}

TEST_F(TestCardTest, VotesAndTheirAnswers) {
    // The message depends on the typed text as well as on the answer. Without a block name in the
    // answer, an empty field asks for a name while "frog" is rejected as unknown. A name with a
    // count of 0 means the block was recognised but the vote did not count.
    struct Case {
        const char* block;
        const char* n;
        Votes answer;
        const char* want;
    };
    const std::vector<Case> cases{
        {"stone", "3", {std::string("Stone"), 3}, "3 vote(s) for Stone counted."},
        {"", "1", {std::nullopt, 0}, "Type a block name to vote for first."},
        {"frog", "1", {std::nullopt, 0}, "'frog' is not a block name viewers could vote for."},
        {"stone", "1", {std::string("Stone"), 0}, "Stone: not counted, the countdown is paused."},
    };
    for (const Case& c : cases) {
        // The answer is set before the click that asks for it, and events are processed afterwards
        // so that it has reached the label when the label is read.
        s.answer<Votes>("blocks.simulate_votes", c.answer);
        page->test_block->setText(c.block);
        page->test_n->setText(c.n);
        btn("Simulate Chat Vote")->click();
        QCoreApplication::processEvents();
        EXPECT_EQ(msg(), c.want);
    }
    s.answer<void>("blocks.end_test");
    btn("End Test Round")->click();
    QCoreApplication::processEvents();
    // The part in brackets comes from the snapshot of SetUp, where TikTok is disconnected; with
    // TikTok connected the message ends before it.
    EXPECT_EQ(msg(), "Test ended: votes cleared, countdown back to normal (it waits for TikTok).");
    // The pause says which way it went.
    for (const bool paused : {true, false}) {
        // The job answers with the new state, not with success or failure: true means the
        // countdown is now paused, false that the pause was lifted.
        s.answer<bool>("blocks.toggle_test_timer", paused);
        btn("Pause / Resume Test")->click();
        QCoreApplication::processEvents();
        EXPECT_EQ(msg(), paused ? "Countdown paused: votes don't count and nothing is deleted until you resume it."
                                : "Your pause is lifted: the countdown goes on unless something else holds it.");
    }
    s.answer<void>("blocks.start_test");
    page->_test_start();
    QCoreApplication::processEvents();
    EXPECT_EQ(msg(), "Test round running. Add simulated votes; the winner is deleted at 0.");
}

TEST_F(TestCardTest, BusyFailedLateAndNotStarted) {
    // A held job stays unanswered, so the next click meets one that is still running.
    s.hold("blocks.simulate_votes");
    page->test_block->setText("stone");
    btn("Simulate Chat Vote")->click();
    QCoreApplication::processEvents();
    // A different button is refused too, which shows that these jobs share one busy key. The list
    // of calls below holds just the vote, so the second job was never handed over.
    btn("End Test Round")->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(msg(), "Still busy with the last test click\u2026");
    EXPECT_EQ(s.called, (std::vector<std::string>{"blocks.simulate_votes"}));
    // The timers are fired by hand, so the test does not wait. Running out also has to free the
    // busy key, otherwise the next click on End Test Round would be refused again.
    s.scheduler_fake().fire_all();  // the 10 s run out
    QCoreApplication::processEvents();
    EXPECT_EQ(msg(), "No answer (no answer within 10 s).");
    // A failed job uses the same wording as a time-out, with the exception's text in the brackets.
    s.fail<void>("blocks.end_test", std::make_exception_ptr(std::runtime_error("no block controller")));
    btn("End Test Round")->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(msg(), "No answer (no block controller).");

    // Removes the controller and empties the list of calls, so the final check proves that none of
    // the three buttons handed over a job.
    s.controller.reset();
    s.called.clear();
    for (const char* b : {"Simulate Chat Vote", "Pause / Resume Test", "End Test Round"}) {
        // The label is emptied before each click because the expected text is the same for all
        // three buttons; a leftover message would hide a button that says nothing.
        page->test_msg->clear();
        btn(b)->click();
        QCoreApplication::processEvents();
        EXPECT_EQ(msg(), "The app is still starting.") << b;
    }
    EXPECT_TRUE(s.called.empty());
}

TEST_F(TestCardTest, TestDeletion) {
    // Text made up of spaces counts as empty, and the refusal comes before any question is shown.
    for (const char* blank : {"", "   "}) {
        page->test_block->setText(blank);
        page->test_del_btn->click();
        QCoreApplication::processEvents();
        EXPECT_EQ(msg(), "Type a block name first.");
    }
    EXPECT_TRUE(s.shown.empty());
    // The spaces around the name are trimmed, so the question below has to say 'stone'.
    page->test_block->setText(" stone ");
    // A declined question must change nothing: the label keeps the marker text set next and no job
    // is started.
    s.confirm_answers = {false};
    page->test_msg->setText("before");
    page->test_del_btn->click();
    QCoreApplication::processEvents();
    // An entry in shown joins the kind, the title, the text and the label of the confirming button
    // with bars.
    EXPECT_EQ(s.shown.back(),
              "warn|Test Delete Block Now|Really delete every 'stone' block in the area around you "
              "now? This changes your Minecraft world and is not undone.|Delete");
    EXPECT_EQ(msg(), "before");
    EXPECT_TRUE(s.called.empty());

    // A bd-test job does not stand in the way.
    s.hold("blocks.simulate_votes");
    btn("Simulate Chat Vote")->click();
    QCoreApplication::processEvents();
    s.hold("blocks.delete_now");
    s.confirm_answers = {true};
    page->test_del_btn->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(msg(), "Deleting stone\u2026");
    EXPECT_FALSE(page->test_del_btn->isEnabled());
    page->_test_delete();  // the button is disabled meanwhile; the key check stands behind it
    // Read without processing events, since the refusal is written during the call itself.
    EXPECT_EQ(msg(), "A test deletion is still running\u2026");
    // The answer is shown word for word, and its arrival enables the button again.
    s.complete<std::string>("blocks.delete_now",
                            std::string("Stone: 37 block(s) deleted in the 16x16 area around you (a, w)."));
    QCoreApplication::processEvents();
    EXPECT_EQ(msg(), "Stone: 37 block(s) deleted in the 16x16 area around you (a, w).");
    EXPECT_TRUE(page->test_del_btn->isEnabled());

    s.confirm_answers = {true};
    page->test_del_btn->click();
    QCoreApplication::processEvents();
    // Looks for a pending timer of 150000 ms, the 150 s named in the message, before firing. The
    // loop is left right after fire_all(), so it does not step on through a list that the firing
    // may have changed.
    for (const auto& call : s.scheduler_fake().calls)
        if (!call.fired && call.ms == 150000) {
            s.scheduler_fake().fire_all();
            QCoreApplication::processEvents();
            break;
        }
    EXPECT_EQ(msg(), "No answer from the server (no answer within 150 s).");
    // A time-out must enable the button just as an answer does, or no further deletion could be
    // started from the page.
    EXPECT_TRUE(page->test_del_btn->isEnabled());

}

// Each answer says what really holds: the server, the player and TikTok as the last snapshot has
// them. A deletion that cannot run is refused before its "Really delete?" question.
TEST_F(TestCardTest, AnswersNameWhatStandsInTheWay) {
    // arrange sets up the services, act makes the click, and want is the message that has to
    // follow. The name is more than a label, because its beginning selects the extra checks for
    // deletions.
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::function<void()> act;
        std::string want;
    };
    // The answer names the block but counts 0 votes, so the page has to take the reason from the
    // snapshot.
    const auto vote = [this] {
        s.answer<Votes>("blocks.simulate_votes", Votes{std::string("Stone"), 0});
        btn("Simulate Chat Vote")->click();
    };
    const auto end = [this] {
        s.answer<void>("blocks.end_test");
        btn("End Test Round")->click();
    };
    // The question would be answered with yes. If a refusal came too late, the question would show
    // up in s.shown and the deletion in s.called.
    const auto del = [this] {
        s.confirm_answers = {true};
        page->test_del_btn->click();
    };
    // The snapshot of a mode without its engine: no controller, the start-up's state in `state`.
    const auto absent = [this](Json state) {
        s.controller.reset();
        // This snapshot has no "mc" or "tiktok" section at all, so the message has to be found
        // without them.
        s.snap = std::make_shared<const Json>(std::move(state));
    };
    const auto paused_by = [this](const char* reasons) {
        snap(true, "", "DISCONNECTED");
        // The snapshot is const, so it is copied, extended with the "blocks" section and put back
        // as a new object.
        Json with = *s.snap;
        with["blocks"] = Json{{"paused", true}, {"reasons", Json::parse(reasons)}};
        s.snap = std::make_shared<const Json>(with);
    };
    // One message serves both cases, server offline and no player, since a deletion needs both.
    const std::string not_online = "The Minecraft server and your player must be online.";
    const std::string waiting = "Start the server once to prepare the Block Destruction world.";
    const Json waiting_snap{{"ready", false}, {"waiting", waiting}};
    const Json failed_snap{{"ready", false}, {"error", "No Java found"}};
    // Reasons are translated and filtered for the message: ["paused", "Minecraft menu open"]
    // becomes "by you, Minecraft menu open", and "TikTok not connected" is dropped from the list
    // with "no player online".
    const std::vector<Case> cases{
        {"vote, server offline", [this] { snap(false, "", "DISCONNECTED"); }, vote,
         "Stone: not counted: the Minecraft server is offline, and a test round needs the server."},
        {"vote, paused otherwise", [this] { snap(true, "Steve", "DISCONNECTED"); }, vote,
         "Stone: not counted, the countdown is paused."},
        // The countdown's reasons as the dashboard's footer names them. The vote itself started the
        // test round, so a "TikTok not connected" of the snapshot before it no longer holds.
        {"vote, no player", [&] { paused_by(R"(["TikTok not connected", "no player online"])"); }, vote,
         "Stone: not counted, the countdown is paused: no player online."},
        {"vote, menu and own pause", [&] { paused_by(R"(["paused", "Minecraft menu open"])"); }, vote,
         "Stone: not counted, the countdown is paused: by you, Minecraft menu open."},
        {"end, TikTok connected", [this] { snap(true, "Steve", "CONNECTED"); }, end,
         "Test ended: votes cleared, countdown back to normal."},
        {"end, TikTok not connected", [this] { snap(true, "Steve", "CONNECTING"); }, end,
         "Test ended: votes cleared, countdown back to normal (it waits for TikTok)."},
        {"delete, server offline", [this] { snap(false, "", "DISCONNECTED"); }, del, not_online},
        {"delete, no player", [this] { snap(true, "", "DISCONNECTED"); }, del, not_online},
        {"delete, no controller yet", [this] { s.controller.reset(); }, del, "The app is still starting."},
        // Without a running engine every button says why: what the start-up waits for, or its error.
        {"delete, waiting for the server folder", [&] { absent(waiting_snap); }, del, waiting},
        {"vote, waiting for the server folder", [&] { absent(waiting_snap); }, vote, waiting},
        {"end, after a failed start", [&] { absent(failed_snap); }, end,
         "The app could not start: No Java found"},
    };
    page->test_block->setText("stone");
    // All cases share one page and one set of services, so their order matters. Once a case resets
    // the controller nothing restores it, which is why those cases come last; a new case that
    // needs the controller belongs before them. "delete, no controller yet" also inherits the
    // snapshot without a player, so it shows that the missing controller is reported first.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        // Emptied after arranging and before acting, so the checks below see just what this case's
        // click caused.
        s.shown.clear();
        s.called.clear();
        c.act();
        QCoreApplication::processEvents();
        EXPECT_EQ(msg(), c.want);
        if (!s.controller) {
            EXPECT_TRUE(s.called.empty());
        }
        // Every deletion case here is a refusal, so none may ask or start the job, and the button
        // has to stay usable for another try.
        if (std::string(c.name).starts_with("delete")) {
            EXPECT_TRUE(s.shown.empty());  // no question asked
            EXPECT_EQ(std::count(s.called.begin(), s.called.end(), "blocks.delete_now"), 0);
            EXPECT_TRUE(page->test_del_btn->isEnabled());
        }
    }
}

}  // namespace
}  // namespace ostrel::qtui::blocks
