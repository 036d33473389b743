// The Playrooms controller with the mod played by FakeMod on real loopback: start, the link's
// callbacks, readiness, the delivery pass and the gift operations with their notes, the
// in-game notification look and its preview, and the SAVE gift's look-up.

#include "ostrel/playrooms/app.hpp"

#include <gmock/gmock.h>

#include <atomic>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "app_fixture.hpp"

namespace ostrel::testing {
namespace {

namespace fs = std::filesystem;
using log::Level;
using playrooms::PlayroomsApp;

// What the fake mod sends back for an applied ADD. The 12345 comes out in the delivery line as
// "12,345 balls left to collect", so changing it here means changing that expected text too.
const Json OK_ADD = Json{{"remaining", 12345}};

// A listener on 127.0.0.1:port for as long as it lives.
class PortHolder {
public:
    // Binds the same loopback address the link uses, so the link's own bind on this port meets a
    // real conflict. A holder that got no port throws, since the test would otherwise go on with
    // nothing in the link's way.
    explicit PortHolder(int port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 1) != 0)
            throw std::runtime_error("could not hold the port");
    }
    // Closing the descriptor ends the listener and gives the port back, so the holder has to stay
    // in scope while the link is being opened.
    ~PortHolder() { ::close(fd_); }

private:
    int fd_;
};

// A game object whose poll fails.
class FailingPoll : public playrooms::PlayroomsGame {
public:
    using PlayroomsGame::PlayroomsGame;
    // Atomic because a look at the game is a blocking job that can run off the test's thread while
    // the test reads the count.
    std::atomic<int> polls{0};

protected:
    // Counts before it throws, so a poll that fails is still seen by the test.
    Json read_mod_status(const std::optional<fs::path>&) override {
        ++polls;
        throw std::runtime_error("disk gone");
    }
};

// Covers the port choice from start to error: the configured port, the next one when that is held,
// the default without a setting, and a setting that is no number. The fixture asks free_ports for
// two ports, which is what lets the second start expect port + 1.
TEST_F(PlayroomsAppTest, StartOpensTheLinkOnTheSettingThenRunsFourLoops) {
    const int port = cfg["playrooms"]["bridge_port"].get<int>();
    {
        // The reference lives in a block of its own because the app behind it is destroyed at the
        // block's end and a second one is started below.
        PlayroomsApp& a = started_app();
        EXPECT_EQ(a.bridge().want_port(), port);
        EXPECT_EQ(a.bridge().port(), port);
        EXPECT_TRUE(
            logged(Level::INFO, "Game link ready on 127.0.0.1:" + std::to_string(port) + " (local only)"));
        EXPECT_TRUE(fs::exists(game_dir() / "BepInEx/config/velmora_playrooms_bridge.json"));
        // The tasks are the controller's loops. None may be done just after the start, since a
        // loop that ended at once would leave its work undone without a word.
        EXPECT_EQ(a.tasks().size(), 4u);
        for (const auto& t : a.tasks()) EXPECT_FALSE(t.done());
        // The shutdown gives the port up before PortHolder takes it below.
        run(a.shutdown());
        // Cleared by hand, because TearDown shuts down an app that is still marked as started and
        // this one has already been shut down.
        started = false;
        // The app goes before the game, since it was handed a bare pointer to it. With game empty
        // again, the next make_app builds a fresh one.
        app.reset();
        game.reset();
    }
    // The wanted port held by someone else: the next one.
    PortHolder held(port);
    PlayroomsApp& a = started_app();
    EXPECT_EQ(a.bridge().port(), port + 1);

    // Without the setting the link wants 8795 (not opened here).
    Json bare = cfg;
    bare["playrooms"].erase("bridge_port");
    // Built but not started, which is enough to read the wanted port; opening a link happens in
    // start().
    PlayroomsApp other(ctx.get_executor(), bare, state_dir(), true, game.get(), nullptr, clock);
    EXPECT_EQ(other.bridge().want_port(), 8795);
    // A string is refused by the constructor itself, so a bad setting shows up before any port is
    // opened.
    bare["playrooms"]["bridge_port"] = "87x";
    try {
        PlayroomsApp bad(ctx.get_executor(), bare, state_dir(), true, game.get(), nullptr, clock);
        ADD_FAILURE() << "no error";
    } catch (const ConfigError& e) {
        EXPECT_STREQ(e.what(), "'playrooms.bridge_port' must be a whole number");
    }
}

// The failed poll must neither end the polling loop nor shorten its pause. The second poll is
// looked for just before and just at three seconds of the manual clock: 2.9 + 0.1.
TEST_F(PlayroomsAppTest, AGamePollThatFailsIsToldAtDebugAndTheNextComesThreeSecondsLater) {
    auto failing = std::make_unique<FailingPoll>(cfg, places(), clock);
    // Taken before the move. Moving the unique_ptr hands over ownership and leaves the object
    // where it is, so the reference stays good while the fixture owns the game.
    FailingPoll& g = *failing;
    // Has to be set before started_app(), because make_app() builds a normal game only when none
    // is there.
    game = std::move(failing);
    started_app();
    until([&] { return cap.contains(Level::DEBUG, "game poll: disk gone"); });
    EXPECT_EQ(g.polls.load(), 1);
    advance(2.9);
    // A moment of real time lets a poll that came too early show itself; checking straight after
    // advance() could miss one still on its way.
    settle(0.05);
    EXPECT_EQ(g.polls.load(), 1);
    advance(0.1);
    until([&] { return g.polls.load() == 2; });
}

// Connects once per kind of build value and checks both the log and the first command the mod
// receives. Only the string "26547504" counts as the tested build: the same digits sent as a JSON
// number get the warning tail, and a missing value is shown as "None".
TEST_F(PlayroomsAppTest, ConnectLogsTheModAndSendsTheNotificationLookFirst) {
    const std::string tail = " - NOT the tested build 26547504: the mod checks itself and reports problems";
    const struct Row {
        const char* what;
        Json build;  // null: left out of the hello
        std::string line;
    } rows[] = {
        {"tested", "26547504", "Playrooms mod connected (mod 1.2, Steam build 26547504)"},
        {"other", "1", "Playrooms mod connected (mod 1.2, Steam build 1" + tail + ")"},
        {"a number", 26547504, "Playrooms mod connected (mod 1.2, Steam build 26547504" + tail + ")"},
        {"missing", nullptr, "Playrooms mod connected (mod 1.2, Steam build None" + tail + ")"},
    };
    // Two foreign plugins beside the fixture's own, which must stay out of the "Other BepInEx
    // plugins" line.
    write_file(game_dir() / "BepInEx/plugins/A/a.dll", "a");
    write_file(game_dir() / "BepInEx/plugins/B/b.dll", "b");
    started_app();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Drops the start's lines and those of the row before, since ElementsAre below accepts
        // exactly the two lines of this connection.
        cap.clear();
        Json hello = Json{{"version", "1.2"}, {"pid", 4242}};
        if (!row.build.is_null()) hello["build"] = row.build;
        connect(hello);
        // The folder's order: A and B in either.
        EXPECT_THAT(
            lines(Level::INFO),
            ::testing::AnyOf(::testing::ElementsAre(row.line, "Other BepInEx plugins in Playrooms: A, B"),
                             ::testing::ElementsAre(row.line, "Other BepInEx plugins in Playrooms: B, A")));
        // The fixture's process list is empty, so this answer cannot come from finding the game's
        // process.
        EXPECT_EQ(game->status(), "running");
        // disconnect() discards the FakeMod, so each row counts from zero and one command here
        // means one per connection.
        until([&] { return mod->count("notify_style") == 1; });
        // Takes the first of all commands, not the first notify_style, which is what proves that
        // the look is sent ahead of anything else.
        const Json style = mod->commands().front();
        EXPECT_EQ(style["op"], "notify_style");
        EXPECT_EQ(style["y"], 0.66);
        EXPECT_EQ(style["counter_scale"], 1.0);
        EXPECT_EQ(style["lines"], 4);
        // Checked apart from the value, because a JSON 4.0 compares equal to 4 and would pass the
        // line above.
        EXPECT_TRUE(style["lines"].is_number_integer());
        EXPECT_EQ(style["size"], 68.0);
        disconnect();
    }
}

// A disconnect is told as a cancellation only when a countdown was running. The second half checks
// that a compatibility problem is logged for each state that reports one, without merging repeats.
TEST_F(PlayroomsAppTest, DisconnectCancelsACountdownAndStatesReportCompatibility) {
    PlayroomsApp& a = started_app();
    connect();
    disconnect();
    EXPECT_THAT(lines(Level::WARNING),
                ::testing::Not(::testing::Contains(::testing::HasSubstr("cancelled"))));
    EXPECT_TRUE(a.notes.empty());

    connect();
    // Put in place directly instead of through a RESET gift, so the test needs neither a run nor
    // the timing of a real countdown.
    a.reset = playrooms::Reset{"bob", "Heart", false, 60.0, 42.0};
    disconnect();
    EXPECT_EQ(count_line("SAVE ME countdown (RESET by bob) cancelled: the game disconnected"), 1u);
    EXPECT_FALSE(a.reset);
    ASSERT_EQ(a.notes.size(), 1u);
    EXPECT_EQ(a.notes.back().text, "RESET CANCELLED");
    EXPECT_EQ(a.notes.back().color, "white");

    FakeMod& m = connect();
    // Three equal states give three error lines: the count below would stay at 1 if repeats were
    // held back.
    for (int i = 0; i < 3; ++i) m.state({{"phase", "menu"}, {"compatible", false}, {"problem", "x"}});
    until([&] { return count_line("The Playrooms mod reports a compatibility problem: x") == 3; });
    m.state({{"phase", "loading"}});
    // Waits until this state has been read. Counting earlier would find three lines whatever the
    // new state did.
    until([&] { return a.bridge().state().value("phase", "") == "loading"; });
    EXPECT_EQ(count_line("The Playrooms mod reports a compatibility problem: x"), 3u);
    EXPECT_EQ(lines(Level::ERROR).size(), 3u);
}

// Follows one ADD through its whole life: held in the menu, sent once a run is on, refused, resent
// half a second later, then delivered with its log lines, total and note.
TEST_F(PlayroomsAppTest, AddBallsWaitsForTheRunAndIsAppliedOnce) {
    PlayroomsApp& a = started_app();
    FakeMod& m = playing("menu");
    // The first send is refused and the next is applied. The rule works on this variable by
    // reference, so it has to outlive the sends.
    int refusals = 1;
    m.rule("add_balls", [&](const Json&) {
        if (refusals-- > 0) return FakeMod::Answer{.ok = false, .msg = "pits full"};
        return FakeMod::Answer{.data = OK_ADD};
    });
    a.on_gift(gift("Rose", 5655));
    settle();
    EXPECT_EQ(m.count("add_balls"), 0u);
    ASSERT_EQ(a.gifts().give_jobs.size(), 1u);
    // Waiting for a run is not a try. If it were counted, a long stay in the menu would use up the
    // tries a job has before it is set aside.
    EXPECT_EQ(a.gifts().give_jobs.front().attempts, 0);

    // The mod is already connected, so this only reports the new phase, and that alone releases
    // the job.
    playing();
    until([&] { return m.count("add_balls") == 1; });
    // The mod counts a command when it arrives, before the controller has read the answer. Waiting
    // for the attempt makes sure the refusal was handled before the clock moves.
    until([&] { return a.gifts().give_jobs.front().attempts == 1; });
    EXPECT_EQ(count_line("ADD BALLS 500 (Rose from viewer42) not applied yet: pits full"), 1u)
        << ::testing::PrintToString(lines());
    const Json first = m.commands("add_balls").front();
    EXPECT_EQ(first["n"], 500);
    EXPECT_EQ(first["show"], true);
    // Half a second on the manual clock is the pause before the next try.
    advance(0.5);
    until([&] { return a.gifts().give_jobs.empty(); });
    const auto sent = m.commands("add_balls");
    ASSERT_EQ(sent.size(), 2u);
    // The refused ADD keeps its id when it is sent again, which lets the mod tell a repeat from a
    // second order.
    EXPECT_EQ(sent[0]["id"], sent[1]["id"]);
    EXPECT_EQ(m.applied("add_balls"), 1);
    EXPECT_EQ(count_line("ADD BALLS 500 (Rose from viewer42): 12,345 balls left to collect"), 1u);
    EXPECT_EQ(count_line("DELIVERED pr_add_balls (Rose from viewer42)"), 1u);
    EXPECT_EQ(a.totals.added, 500);
    ASSERT_EQ(a.ball_notes.size(), 1u);
    EXPECT_EQ(a.ball_notes[0].text, "+500 BALLS");
    EXPECT_EQ(a.ball_notes[0].color, "#FF3B3B");
    EXPECT_EQ(a.gifts().stats.get("jobs_done"), 1);
    // Nothing may be left behind here by a delivered job, or the entries would pile up over a long
    // stream.
    EXPECT_TRUE(a._bridge_ids.empty());
}

// The queue keeps its order: what blocks the head blocks the jobs behind it. A RESET goes out at
// once when it is the head and no game is connected, yet waits behind an ADD that needs a run.
TEST_F(PlayroomsAppTest, AWaitingAddHoldsBackAResetButClosedOrInTheMenuResetAndSaveGoAtOnce) {
    PlayroomsApp& a = started_app();
    // No game: RESET and SAVE at the head are delivered at once.
    a.on_gift(gift("Heart", 1));
    a.on_gift(gift("Galaxy", 2));
    until([&] { return a.gifts().give_jobs.empty(); });
    EXPECT_EQ(count_line("DELIVERED pr_reset (Heart from viewer42)"), 1u);
    EXPECT_EQ(count_line("DELIVERED pr_save (Galaxy from viewer42)"), 1u);
    // In the menu an ADD waits, and the RESET behind it too.
    playing("menu");
    a.on_gift(gift("Rose", 3));
    a.on_gift(gift("Heart", 1));
    // Nothing is expected to happen, so there is no condition to wait for; the loop just gets time
    // in which a wrong delivery would show.
    settle();
    EXPECT_EQ(a.gifts().give_jobs.size(), 2u);
    EXPECT_EQ(mod->count("add_balls"), 0u);
}

// The mod applies the ADD but its answer is lost. The controller cannot tell this from a command
// that was never applied, so it resends under the same id and relies on the mod to answer a known
// id without adding the balls twice.
TEST_F(PlayroomsAppTest, ALostAnswerIsToldOnceAndResentUnderTheSameId) {
    PlayroomsApp& a = started_app();
    FakeMod& m = playing();
    // Two, not one: if the resend were put to the rule again, its answer would be lost as well.
    // The job leaves below only because the fake recognises the id.
    int lost = 2;
    m.rule("add_balls", [&](const Json&) {
        if (lost-- > 0) return FakeMod::Answer{.send = false};
        return FakeMod::Answer{.data = OK_ADD};
    });
    a.on_gift(gift("Rose", 5655));
    until([&] { return m.count("add_balls") == 1; });
    // Lets the wait for an answer to add_balls run out. reset_run is given longer, as the 6.0 in
    // InstantReset shows.
    advance(4.0);
    // The failed try has to be recorded first, so that the half second below is spent on the pause
    // before the resend.
    until([&] { return a.gifts().give_jobs.front().attempts == 1; });
    EXPECT_EQ(count_line("pr_add_balls (Rose) waits: the game did not answer add_balls"), 1u);
    advance(0.5);
    until([&] { return m.count("add_balls") == 2; });
    // The fake applied the first send: the resend is answered without a second application.
    until([&] { return a.gifts().give_jobs.empty(); });
    EXPECT_EQ(m.applied("add_balls"), 1);
    const auto sent = m.commands("add_balls");
    EXPECT_EQ(sent[0]["id"], sent[1]["id"]);
    EXPECT_EQ(count_line("pr_add_balls (Rose) waits: the game did not answer add_balls"), 1u);
    EXPECT_EQ(a.totals.added, 500);
}

// Every paid op against every kind of ack: applied is delivered; "busy" and "rate_limited" wait
// with the mod's word shown (past the unclear bound too); an older mod's "unknown op" is set aside
// with its words at once; any other refusal is tried UNCLEAR_TRIES times, then set aside with the
// mod's words. None is DELIVERED or counted unless applied, and the ADD behind goes out every time.
TEST_F(PlayroomsAppTest, EveryOpSettlesByTheModsAck) {
    // How a job ends in a round: applied, still queued after more sends than the bound allows, or
    // removed without being applied.
    enum class Ends { delivered, waits, set_aside };
    struct Op {
        const char* command;
        const char* action;
        const char* gift;
        std::int64_t id;
    } ops[] = {{"add_balls", "pr_add_balls", "Rose", 5655},
               {"remove_balls", "pr_remove_balls", "Lion", 7},
               {"reset_run", "pr_instant_reset", "Comet", 9}};
    // UNCLEAR_TRIES is 5, as the words "after 5 tries" assume, so a waiting row must be seen sent
    // 7 times. Changing the constant means changing those words too. An answer without a msg is
    // the case of a refusal that gives no reason.
    struct Ack {
        FakeMod::Answer answer;
        Ends ends;
        std::size_t sends;  // before the job leaves or waits past the bound
        std::string words;  // of the wait's reason or the set-aside line
    } acks[] = {
        {{}, Ends::delivered, 1, ""},
        {{.ok = false, .msg = "busy"}, Ends::waits, UNCLEAR_TRIES + 2, "the game asks to wait (busy)"},
        {{.ok = false, .msg = "rate_limited"}, Ends::waits, UNCLEAR_TRIES + 2, "the game asks to wait (rate_limited)"},
        {{.ok = false, .msg = "unknown op"}, Ends::set_aside, 1, "refused by the game: unknown op"},
        {{.ok = false, .msg = "pits full"}, Ends::set_aside, UNCLEAR_TRIES,
         "no confirmation after 5 tries; the server said: refused by the game: pits full"},
        {{.ok = false}, Ends::set_aside, UNCLEAR_TRIES,
         "no confirmation after 5 tries; the server said: an ack without a reason"},
    };
    // One app and one mod serve all 18 rounds (3 ops by 6 acks), so counts from earlier rounds
    // remain and the checks compare with values taken at the start of the round.
    PlayroomsApp& a = started_app();
    FakeMod& m = playing();
    for (const Op& op : ops) {
        for (const Ack& ack : acks) {
            SCOPED_TRACE(std::string(op.command) + " <- " + ack.answer.msg.dump());
            cap.clear();
            // Sends so far of this op, including those it got as the job behind another one; the
            // round's own sends are counted from here.
            const std::size_t before = m.count(op.command);
            const auto done = a.gifts().stats.get("jobs_done");
            // Refused until the test says otherwise.
            std::atomic<bool> refuse = ack.ends != Ends::delivered;
            m.rule(op.command, [&](const Json&) { return refuse ? ack.answer : FakeMod::Answer{.data = OK_ADD}; });
            // Behind it a job of another op, which the mod applies.
            const Op& behind = op.command == std::string("add_balls") ? ops[1] : ops[0];
            m.rule(behind.command, [](const Json&) { return FakeMod::Answer{.data = OK_ADD}; });
            a.on_gift(gift(op.gift, op.id));
            a.on_gift(gift(behind.gift, behind.id, "carl"));
            // Read before the loop runs again. The queue was emptied by the round before, so the
            // head is the job just added.
            const std::int64_t id = a.gifts().give_jobs.front().id;
            // The condition itself moves the clock by half a second per look, as the resends are
            // timed on the manual clock and would not come from waiting alone.
            ASSERT_TRUE(until([&] {
                advance(0.5);
                return m.count(op.command) >= before + ack.sends;
            }));
            const std::string aside = "Gift job " + std::to_string(id) + " (" + op.action + ", gift " + op.gift +
                                      " from viewer42) set aside: ";
            if (ack.ends == Ends::waits) {
                // Both jobs are still there: a head that is asked to wait is neither dropped nor
                // overtaken.
                ASSERT_EQ(a.gifts().give_jobs.size(), 2u);
                EXPECT_NE(a.item_wait().find(ack.words), std::string::npos) << a.item_wait();
                // From the next send on the mod accepts, which shows that a job past the bound can
                // still be delivered. In a set_aside round the refusal stays on to the end.
                refuse = false;
            }
            ASSERT_TRUE(until([&] {
                advance(0.5);
                return a.gifts().give_jobs.empty();
            }));
            const bool delivered = ack.ends != Ends::set_aside;
            EXPECT_EQ(count_line(std::string("DELIVERED ") + op.action + " (" + op.gift + " from viewer42)"),
                      delivered ? 1u : 0u);
            EXPECT_EQ(count_line(std::string("DELIVERED ") + behind.action + " (" + behind.gift + " from carl)"), 1u);
            // The job behind counts in every round, the one under test only when applied: 2 more
            // when delivered, 1 when set aside.
            EXPECT_EQ(a.gifts().stats.get("jobs_done"), done + (delivered ? 2 : 1));
            EXPECT_EQ(logged(Level::ERROR, aside + ack.words), ack.ends == Ends::set_aside);
            // A refusal set aside at its first try is told by the set-aside line alone, after its
            // ack is read: never first as a try that was not applied yet.
            if (ack.ends == Ends::set_aside && ack.sends == 1) {
                const std::string mine = std::string("(") + op.gift + " from viewer42)";
                for (const std::string& l : lines(Level::WARNING))
                    EXPECT_EQ(l.find(mine), std::string::npos) << l;
            }
            // An exact count here, where the wait above asked for at least as many: a job set
            // aside must not be sent again.
            if (ack.ends == Ends::set_aside) {
                EXPECT_EQ(m.count(op.command) - before, ack.sends);
            }
            a.reset.reset();
        }
        // The last round's rule refers to that round's locals, which are gone by now, so it is
        // replaced before the op can be used again.
        m.rule(op.command, [](const Json&) { return FakeMod::Answer{.data = OK_ADD}; });
    }
}

// The line, note and total follow the number the mod says it removed, not the 500 asked for: with
// 120 removed the total grows by 120. An answer without data reads as none removed.
TEST_F(PlayroomsAppTest, RemoveBalls) {
    const struct Row {
        const char* what;
        Json data;  // null: no "data"
        std::string line;
        // Empty when no note may appear. The expected note starts with the minus sign U+2212, not
        // a hyphen; the escape takes exactly four digits, so the "120" after it is plain text.
        std::optional<std::string> note;
        std::int64_t removed;
    } rows[] = {
        {"some", Json{{"n", 120}, {"remaining", 30}},
         "REMOVE BALLS 500 (Lion from viewer42): 120 removed, 30 left", "\u2212120 BALLS", 120},
        {"none left", Json{{"n", 0}}, "REMOVE BALLS 500 (Lion from viewer42): no balls left to remove",
         std::nullopt, 0},
        {"no data", nullptr, "REMOVE BALLS 500 (Lion from viewer42): no balls left to remove", std::nullopt,
         0},
    };
    PlayroomsApp& a = started_app();
    FakeMod& m = playing();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        cap.clear();
        a.ball_notes.clear();
        // Totals and notes build up over the app's life, so both are emptied to let each row check
        // its own share.
        a.totals = {};
        m.rule("remove_balls", [&](const Json&) { return FakeMod::Answer{.data = row.data}; });
        a.on_gift(gift("Lion", 7));
        until([&] { return a.gifts().give_jobs.empty(); });
        EXPECT_EQ(count_line(row.line), 1u);
        EXPECT_EQ(a.totals.removed, row.removed);
        if (row.note) {
            ASSERT_EQ(a.ball_notes.size(), 1u);
            EXPECT_EQ(a.ball_notes[0].text, *row.note);
            EXPECT_EQ(a.ball_notes[0].color, "#33E06A");
        } else {
            EXPECT_TRUE(a.ball_notes.empty());
        }
    }
    // 1000 added shows comma groups; an ADD without "n" sends 1.
    m.rule("add_balls", [](const Json&) { return FakeMod::Answer{.data = OK_ADD}; });
    // Changed while the app runs: the setting is read when the gift is handled, with no restart in
    // between.
    cfg["actions"]["pr_add_balls"]["n"] = 1000;
    a.on_gift(gift("Rose", 5655));
    until([&] { return a.gifts().give_jobs.empty(); });
    EXPECT_EQ(a.ball_notes.back().text, "+1,000 BALLS");
    cfg["actions"]["pr_add_balls"].erase("n");
    a.on_gift(gift("Rose", 5655));
    until([&] { return a.gifts().give_jobs.empty(); });
    EXPECT_EQ(m.commands("add_balls").back()["n"], 1);
}

// A refused restart and a lost answer are resent in different ways. After "not in a run" the next
// try gets a new id; after silence the old id is kept, because the mod may already have restarted
// the run.
TEST_F(PlayroomsAppTest, InstantReset) {
    PlayroomsApp& a = started_app();
    FakeMod& m = playing();
    // Tries 1 to 3 are refused and the fourth is accepted, hence four sends in the first half.
    int refusals = 3;
    m.rule("reset_run", [&](const Json&) {
        if (refusals-- > 0) return FakeMod::Answer{.ok = false, .msg = "not in a run"};
        return FakeMod::Answer{};
    });
    a.on_gift(gift("Comet", 9));
    until([&] { return m.count("reset_run") == 1; });
    for (int i = 2; i <= 4; ++i) {
        // Send i may come only after try i - 1 was recorded as failed and half a second has
        // passed, so the clock is moved after this wait and not before.
        until([&] { return a.gifts().give_jobs.front().attempts == i - 1; });
        advance(0.5);
        until([&] { return m.count("reset_run") == static_cast<std::size_t>(i); });
    }
    until([&] { return a.gifts().give_jobs.empty(); });
    // Three refusals, one line: the reason is logged once and not repeated while it stays the
    // same.
    EXPECT_EQ(count_line("INSTANT RESET (Comet from viewer42) waits: not in a run"), 1u);
    std::set<std::string> ids;
    for (const Json& c : m.commands("reset_run")) ids.insert(c["id"].dump());
    // Four sends, four ids. An ADD refused with "pits full" keeps its id instead, so the two ops
    // must not be made to share this rule.
    EXPECT_EQ(ids.size(), 4u);
    EXPECT_TRUE(logged(Level::WARNING,
                       "INSTANT RESET (Comet from viewer42): Playrooms Velmora starts over in Slot 3"));
    ASSERT_EQ(a.notes.size(), 1u);
    EXPECT_EQ(a.notes[0].text, "RESET!");
    EXPECT_EQ(a.notes[0].color, "red");

    // A lost answer: the resend carries the same id and the mod restarts once; during a countdown
    // the countdown ends without "RESET CANCELLED".
    int lost = 1;
    m.rule("reset_run", [&](const Json&) {
        if (lost-- > 0) return FakeMod::Answer{.send = false};
        return FakeMod::Answer{};
    });
    a.notes.clear();
    a.reset = playrooms::Reset{"bob", "Heart", false, 60.0, 42.0};
    a.on_gift(gift("Comet", 9));
    // Four sends from the first half plus this one.
    until([&] { return m.count("reset_run") == 5; });
    advance(6.0);
    until([&] { return a.gifts().give_jobs.front().attempts == 1; });
    advance(0.5);
    until([&] { return a.gifts().give_jobs.empty(); });
    const auto sent = m.commands("reset_run");
    ASSERT_EQ(sent.size(), 6u);
    EXPECT_EQ(sent[4]["id"], sent[5]["id"]);
    // One restart for each gift: the fourth send and the fifth. The sixth repeats the id of the
    // fifth and is not applied again.
    EXPECT_EQ(m.applied("reset_run"), 2);
    EXPECT_EQ(count_line("INSTANT RESET (Comet from viewer42) ends the SAVE ME countdown (RESET by bob)"),
              1u);
    EXPECT_FALSE(a.reset);
    // A single note, so the countdown's end added no "RESET CANCELLED" beside it.
    ASSERT_EQ(a.notes.size(), 1u);
    EXPECT_EQ(a.notes[0].text, "RESET!");
}

// A job the mod cannot carry out must not block the queue. Both an unknown op and an action of
// another type leave as delivered and are counted as done, though nothing is sent for them.
TEST_F(PlayroomsAppTest, JobsWithoutEffectLeaveWithTheirDeliveryLine) {
    cfg["actions"]["jump"] = Json{{"type", "playrooms"}, {"op", "jump"}};
    cfg["gifts"]["Cap"] = "jump";
    cfg["gifts"]["GG"] = "golden_apples";
    cfg["actions"]["golden_apples"] =
        Json{{"type", "give"}, {"items", Json::array({{{"item", "golden_apple"}, {"count", 3}}})}};
    PlayroomsApp& a = started_app();
    FakeMod& m = playing();
    a.on_gift(gift("Cap", 11));
    a.on_gift(gift("GG", 12));
    until([&] { return a.gifts().give_jobs.empty(); });
    const auto all = lines();
    const auto unknown = std::find(all.begin(), all.end(),
                                   "Unknown Playrooms action {'op': 'jump'} (Cap from viewer42); skipped");
    ASSERT_NE(unknown, all.end());
    // The skip line must come directly before the delivery line of the same job, so that a reader
    // of the log can tell the two belong together.
    EXPECT_EQ(*(unknown + 1), "DELIVERED jump (Cap from viewer42)");
    EXPECT_EQ(count_line("DELIVERED golden_apples (GG from viewer42)"), 1u);
    settle();
    // The look sent on connecting is the one command the mod may have seen; anything else would be
    // one of these two jobs reaching it.
    for (const Json& c : m.commands()) EXPECT_EQ(c["op"], "notify_style");
    EXPECT_EQ(a.gifts().stats.get("jobs_done"), 2);
}

// The app is not started, as notes need no loop. One more than the bound is added to each list, so
// the oldest entry drops out: of n1 to n21 the 20 from n2 on remain, of b1 to b201 the 200 from b2
// on.
TEST_F(PlayroomsAppTest, NotesAreBoundedAndShareOneCounter) {
    PlayroomsApp& a = make_app();
    for (int i = 1; i <= 21; ++i) a.note("n" + std::to_string(i));
    ASSERT_EQ(a.notes.size(), 20u);
    EXPECT_EQ(a.notes.front().text, "n2");
    EXPECT_EQ(a.notes.front().color, "white");
    for (int i = 1; i <= 201; ++i) a.ball_note("b" + std::to_string(i), "#FF3B3B");
    ASSERT_EQ(a.ball_notes.size(), 200u);
    EXPECT_EQ(a.ball_notes.front().text, "b2");
    a.note("x", "red");
    a.ball_note("y", "#33E06A");
    // Ids run on across both lists, so the order in which notes of the two kinds were made can be
    // read from them.
    EXPECT_EQ(a.ball_notes.back().id, a.notes.back().id + 1);
    EXPECT_EQ(a.notes.back().time, clock.wall());
}

// The look is sent on connecting and on request. Settings in percent become factors (66 gives
// 0.66, 150 gives 1.5), and a bad value falls back to its default instead of stopping the push.
TEST_F(PlayroomsAppTest, NotificationLookAndPreview) {
    cfg["playrooms"]["notify_game_y"] = 66;
    cfg["playrooms"]["counter_scale"] = 150;
    PlayroomsApp& a = started_app();
    // Without a game this ends with a debug line and no error. The push is not kept for later
    // either: the count after connecting is 1.
    run(a.push_notify_style());
    EXPECT_TRUE(logged(Level::DEBUG, "notify_style: the game is not connected"));
    EXPECT_EQ(run(a.notify_preview("+500 BALLS", true)), "Playrooms is not running.");

    FakeMod& m = connect();
    until([&] { return m.count("notify_style") == 1; });
    const Json style = m.commands("notify_style").front();
    EXPECT_EQ(style["y"], 0.66);
    EXPECT_EQ(style["counter_scale"], 1.5);
    EXPECT_EQ(style["lines"], 4);
    EXPECT_EQ(style["enabled"], true);
    EXPECT_EQ(style["hold"], 3.0);
    EXPECT_EQ(style["spacing"], 14.0);
    EXPECT_EQ(style["counter"], true);
    EXPECT_EQ(style["counter_room"], true);
    // A value that is no number takes the default, with one warning per value.
    cfg["playrooms"]["notify_game_size"] = "big";
    run(a.push_notify_style());
    until([&] { return m.count("notify_style") == 2; });
    EXPECT_EQ(m.commands("notify_style").back()["size"], 68.0);
    // Pushed again with the same bad value, to show that the warning is not repeated with each
    // push.
    run(a.push_notify_style());
    EXPECT_EQ(count_line("Playrooms setting notify_game_size is not a number (\"big\"); using 68.0"), 1u);

    EXPECT_EQ(run(a.notify_preview("+500 BALLS", true)), "");
    const Json p = m.commands("notify_preview").front();
    EXPECT_EQ(p["text"], "+500 BALLS");
    EXPECT_EQ(p["add"], true);
}

// The look-up result is kept until the gifts in the configuration change. Changes to the catalogue
// file or to the actions alone leave the old answer standing.
TEST_F(PlayroomsAppTest, SaveGiftInfoIsLookedUpOnlyWhenTheGiftsChange) {
    PlayroomsApp& a = make_app();
    a.catalog_dir = root() / "catalog";
    const Json first = a.save_gift_info();
    // The configuration says "Galaxy"; the name comes back in lower case.
    EXPECT_EQ(first["name"], "galaxy");
    EXPECT_EQ(first["id"], "");
    // A catalogue that names the gift's id: not seen while the gifts are unchanged.
    write_file(root() / "catalog/gift_catalog.json",
               R"({"fetched_at": 1, "gifts": [{"id": 5655, "name": "galaxy"}]})");
    EXPECT_EQ(a.save_gift_info(), first);
    // The new gift has nothing to do with SAVE. Any difference in the gifts brings a new look-up,
    // which now finds the id in the catalogue.
    cfg["gifts"]["Extra"] = "pr_add_balls";
    EXPECT_EQ(a.save_gift_info()["id"], "5655");

    // None is cached the same way; only Playrooms' own SAVE action is found.
    cfg["gifts"] = Json{{"Rose", "pr_add_balls"}, {"Heart", "pr_reset"}};
    EXPECT_TRUE(a.save_gift_info().is_null());
    // Heart would now lead to a SAVE action. The answer stays null, which shows that a fruitless
    // look-up is kept as well and not tried again at each call.
    cfg["actions"]["pr_reset"]["op"] = "save";  // the actions are not part of the key
    EXPECT_TRUE(a.save_gift_info().is_null());
}

// The result is a changed copy: the type of the Playrooms actions is replaced, the rest is passed
// through, and the configuration given in keeps its own types.
TEST(PlayroomsAsParkour, OnlyThePlayroomsActionsReadAsParkour) {
    const Json cfg = Json{{"a", 1},
                          {"actions",
                           {{"pr_save", {{"type", "playrooms"}, {"op", "save"}}},
                            {"totem", {{"type", "give"}, {"item", "totem_of_undying"}}}}}};
    const Json seen = playrooms::_as_parkour(cfg);
    EXPECT_EQ(seen["a"], 1);
    // The outer parentheses are needed: braces do not shield commas from the preprocessor, which
    // would otherwise split this into more macro arguments.
    EXPECT_EQ(seen["actions"]["pr_save"], (Json{{"type", "parkour"}, {"op", "save"}}));
    EXPECT_EQ(seen["actions"]["totem"], cfg["actions"]["totem"]);
    EXPECT_EQ(cfg["actions"]["pr_save"]["type"], "playrooms");
    // Without any actions the result still has an empty object there, so a reader can look into it
    // without a check.
    EXPECT_EQ(playrooms::_as_parkour(Json{{"b", 2}})["actions"], Json::object());
}

// A failed queue write must neither lose the job nor flood the log. The refused first try makes
// the controller write while both files are blocked; once they are free again, the next try
// delivers.
TEST_F(PlayroomsAppTest, AQueueFileThatCannotBeWrittenIsToldOnceAndTheJobIsDeliveredLater) {
    PlayroomsApp& a = started_app();
    FakeMod& m = playing();
    int refusals = 1;
    m.rule("add_balls", [&](const Json&) {
        if (refusals-- > 0) return FakeMod::Answer{.ok = false, .msg = "busy"};
        return FakeMod::Answer{.data = OK_ADD};
    });
    a.on_gift(gift("Rose", 5655));
    // From now on no queue file can be written: neither the image nor a journal line.
    const fs::path blocker = state_dir() / "pending_jobs.tmp";
    const fs::path journal_blocker = state_dir() / "pending_jobs.journal";
    fs::create_directories(blocker);
    // The gift may already have put a journal file here, and a folder cannot be made under a name
    // that is taken.
    fs::remove(journal_blocker);
    fs::create_directories(journal_blocker);
    until([&] { return count_line("ADD BALLS 500 (Rose from viewer42) not applied yet: busy") == 1; });
    until([&] { return !lines(Level::ERROR).empty(); });
    EXPECT_THAT(lines(Level::ERROR),
                ::testing::Contains(::testing::StartsWith("Gift delivery failed (gifts stay queued): ")));
    fs::remove(blocker);
    fs::remove(journal_blocker);
    advance(0.5);
    until([&] { return a.gifts().give_jobs.empty(); });
    std::size_t failed = 0;
    // Matched by its beginning, because the rest of the line carries the system's own error text.
    for (const auto& l : lines(Level::ERROR)) failed += l.rfind("Gift delivery failed", 0) == 0;
    EXPECT_EQ(failed, 1u);
    EXPECT_EQ(m.applied("add_balls"), 1);
}

// A queue write that failed after a delivery is retried while gifts are paused, so a crash then
// cannot restore the delivered job.
TEST_F(PlayroomsAppTest, AFailedQueueWriteIsRetriedWhilePaused) {
    PlayroomsApp& a = started_app();
    FakeMod& m = playing();
    m.rule("add_balls", [&](const Json&) { return FakeMod::Answer{.data = OK_ADD}; });
    a.on_gift(gift("Rose", 5655));
    // Set up before the loop runs again: on_gift only queued the job, so its delivery falls in the
    // time when nothing can be written.
    const fs::path blocker = state_dir() / "pending_jobs.tmp";
    const fs::path journal_blocker = state_dir() / "pending_jobs.journal";
    fs::create_directories(blocker);
    fs::remove(journal_blocker);
    fs::create_directories(journal_blocker);
    ASSERT_TRUE(until([&] { return a.gifts().give_jobs.empty(); }));
    // The job has left the queue in memory while the file on disk still lacks that change, and
    // this flag is what remembers the write that is owed.
    ASSERT_TRUE(a.gifts().save_pending());
    // The manual clock is not moved from here on, so the retry has to come from the pause itself
    // and not from a timer running out.
    a.set_paused(true);
    fs::remove(blocker);
    fs::remove(journal_blocker);
    ASSERT_TRUE(until([&] { return !a.gifts().save_pending(); }));  // the pause woke the loop
    // Reads the file itself: the delivered job must be gone from what a new start would load.
    EXPECT_EQ(parse_json(read_file(state_dir() / "pending_jobs.json"))["give"], Json::array());
    EXPECT_EQ(m.applied("add_balls"), 1);
}

}  // namespace
}  // namespace ostrel::testing
