// The console's commands on a real controller against the simulated server, in this process. The
// controller's loops are not started and its clock stands still, so jobs stay queued and only the
// command under test talks to the server.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "../controller/app_fixture.hpp"
#include "ostrel/controller/app.hpp"
#include "ostrel/config/config.hpp"
#include "ostrel/cli/console.hpp"
#include "ostrel/server/minecraft.hpp"
#include "ostrel/sim/mock_server.hpp"
#include "ostrel/sim/mock_survival.hpp"
#include "ostrel/server/rcon_packet.hpp"
#include "ostrel/server/rcon.hpp"
#include "ostrel/util/log.hpp"

namespace fs = std::filesystem;

namespace ostrel::console {
namespace {

using log::Level;

// Splitting and trimming leave the case of the words alone; the command tests further down show
// that "STATUS" and "P" work all the same.
TEST(ConsoleWords, SplitTrimAndGiftCount) {
    EXPECT_EQ(split_words("  gift \t Love  Bang 3 "),
              (std::vector<std::string>{"gift", "Love", "Bang", "3"}));
    EXPECT_TRUE(split_words(" \t ").empty());
    EXPECT_EQ(trim("  STATUS \r"), "STATUS");

    struct Case {
        std::vector<std::string> rest;
        GiftCommand want;
    };
    // The last word is the count only if it is all digits and a word is left before it to be the
    // name. Otherwise all words form the name and the count is 1, so "Rose -2" is a gift of that
    // name and not a negative count.
    for (const Case& c : std::vector<Case>{
             {{"Rose", "5"}, {"Rose", 5}},
             {{"Rose"}, {"Rose", 1}},
             {{"Love", "Bang", "3"}, {"Love Bang", 3}},
             {{"5"}, {"5", 1}},  // a lone number is the gift's name
             {{"Rose", "1"}, {"Rose", 1}},
             {{"Rose", "0"}, {"Rose", 0}},  // handed on unchanged
             {{"Rose", "-2"}, {"Rose -2", 1}},
             {{"Rose", "5x"}, {"Rose 5x", 1}},
             {{"Rose", "007"}, {"Rose", 7}},
         }) {
        EXPECT_EQ(parse_gift(c.rest), c.want) << c.rest.back();
    }
    // Twenty digits do not fit a 64-bit integer. The count is refused by an exception instead of
    // being cut down, and the console loop later reports it as too large.
    EXPECT_THROW(parse_gift({"Rose", "99999999999999999999"}), std::out_of_range);
}

TEST(ConsoleHelp, TwelveLinesWithTheDescriptionsInColumnTwenty) {
    std::vector<std::string> lines;
    std::string_view rest = HELP;
    // Each round takes the text up to the next newline and drops it together with that newline.
    // What remains after the last one is added below, so a newline at the end of HELP would count
    // as a thirteenth, empty line.
    for (std::size_t nl; (nl = rest.find('\n')) != std::string_view::npos; rest.remove_prefix(nl + 1))
        lines.emplace_back(rest.substr(0, nl));
    lines.emplace_back(rest);
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines[0], "Console commands:");
    for (std::size_t i = 1; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].substr(0, 2), "  ") << lines[i];
        // Index 19 is column twenty: a description has to start exactly there, with a space before
        // it. A command text grown past its column would break one of these two checks.
        EXPECT_NE(lines[i][19], ' ') << lines[i];
        EXPECT_EQ(lines[i][18], ' ') << lines[i];
    }
    EXPECT_EQ(lines[1], "  help / ?         show these commands");
    EXPECT_EQ(lines[11], "  quit / exit / q  remove viewer mobs and exit (stop does the same)");
}

// --- the line queue ------------------------------------------------------------------------------

class LineQueueTest : public ::testing::Test {
protected:
    boost::asio::io_context ctx;
    LineQueue queue;
    // Shared by all readers in the order they are served; an empty optional marks the end of the
    // queue.
    std::vector<std::optional<std::string>> got;

    void reader(int n) {
        // The lambda itself is handed over, not the result of calling it, so co_spawn keeps its
        // captures alive while the coroutine is suspended. Nothing is read until ctx runs.
        boost::asio::co_spawn(
            ctx,
            [this, n]() -> Awaitable<void> {
                for (int i = 0; i < n; ++i) got.push_back(co_await queue.get());
            },
            boost::asio::detached);
    }
};

// One reader for one line and one for three make four results: "early" was waiting before anyone
// asked, "yes" and "status" reach a reader that is already waiting, and closing gives that reader
// its last, empty result.
TEST_F(LineQueueTest, LinesInOrderToWaitersInOrder) {
    queue.put("early");
    reader(1);  // the question: takes the first line
    reader(3);  // the command loop: every later one
    run_until_idle(ctx);
    queue.put("yes");
    queue.put("status");
    run_until_idle(ctx);
    queue.close();
    queue.put("after the end");  // never handed on
    run_until_idle(ctx);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0], "early");
    EXPECT_EQ(got[1], "yes");
    EXPECT_EQ(got[2], "status");
    EXPECT_EQ(got[3], std::nullopt);
    // The line put after close() was dropped and not stored, so a later reader could not find it
    // either.
    EXPECT_EQ(queue.size(), 0u);
}

// --- commands on a controller ----------------------------------------------------------------------

class ConsoleCommands : public testing::AppTest {
protected:
    // The survival handlers are installed before the controller is connected, and the records
    // logged during the setup are cleared last, so a test sees only what its own commands log.
    void SetUp() override {
        AppTest::SetUp();
        mock_survival::install_survival_handlers(server);
        connected_app(true);
        cap.clear();
    }

    // Runs one command to its end before returning, so a test can check the result at once. The
    // same stop and n go into every call, and run_command advances n.
    void cmd(const std::string& line) { run_sync(ctx, run_command(*app, line, stop, nullptr, n), 60.0); }

    // The console's answers, as their formatted messages.
    std::vector<std::string> answers() const {
        // The controller logs to the same capture under other names; without this filter its
        // records would mix with the console's answers.
        std::vector<std::string> out;
        for (const auto& r : cap.records())
            if (r.name == "console") out.push_back(r.message());
        return out;
    }

    Event stop;
    // Counts the gifts and votes of one test, which gives each its own event id. The fixture is
    // built anew for each test, so it starts at 0.
    std::int64_t n = 0;
};

// Commands that lack their argument get the help alone, without the "Unknown command" line, since
// their first word is known.
TEST_F(ConsoleCommands, HelpForAnythingItDoesNotKnow) {
    for (const char* line : {"help", "?", "spawn", "gift", "vote", "connect", "disconnect", "connect anna"}) {
        cap.clear();
        cmd(line);
        EXPECT_EQ(answers(), std::vector<std::string>{std::string(HELP)}) << line;
    }
    // A word it does not know is named before the help.
    for (const char* line : {"frobnicate", "Hepl me"}) {
        cap.clear();
        cmd(line);
        // For "Hepl me" this gives "Hepl", with its capital kept. For a single word find returns
        // npos, and substr then takes the whole line.
        const std::string word = std::string(line).substr(0, std::string(line).find(' '));
        EXPECT_EQ(answers(), (std::vector<std::string>{"Unknown command: " + word, std::string(HELP)})) << line;
    }
    // One record, not %-formatted.
    EXPECT_TRUE(cap.records().back().args.empty());
}

TEST_F(ConsoleCommands, StatusIsTheControllersStatusLine) {
    cmd("  STATUS ");
    EXPECT_EQ(answers(),
              std::vector<std::string>{"TikTok: not started | MC: online player=Streamer | running | "
                                       "mobs 0/60 bosses 0 | queue: 0 item, 0 boss | comments 0 votes 0"});
}

TEST_F(ConsoleCommands, GiftsAndVotesCarryTheirOwnEventIds) {
    cmd("gift Rose 5");
    cmd("gift Rose 5");  // the same line again is a new gift, not a repeat
    cmd("vote creeper please");
    cmd("gift Love Bang 3");
    EXPECT_TRUE(cap.contains(Level::INFO,
                             "GIFT Rose x5 from Console -> totem (5 job(s) queued; queue: 5 item, 0 boss)"));
    EXPECT_TRUE(cap.contains(Level::INFO,
                             "GIFT Rose x5 from Console -> totem (5 job(s) queued; queue: 10 item, 0 boss)"));
    EXPECT_TRUE(
        cap.contains(Level::INFO, "Gift 'Love Bang' (id 0) x3 from Console is not mapped to an action"));
    // Two gifts of five Roses make ten jobs, one for each totem. If the second gift were taken for
    // a repeat of the first, only five would be queued.
    EXPECT_EQ(app->gifts().give_jobs.size(), 10u);
    // The vote goes in as a viewer's comment, so one command raises both counters.
    EXPECT_EQ(app->stats().comments, 1);
    EXPECT_EQ(app->stats().votes, 1);
    // Two Roses, one vote and the unmapped gift: a gift that leads to no action uses up an id as
    // well.
    EXPECT_EQ(n, 4);
}

TEST_F(ConsoleCommands, QueueListsItemJobsThenBossJobs) {
    cmd("queue");
    EXPECT_EQ(answers(), std::vector<std::string>{"0 item job(s), 0 boss job(s) queued"});
    cap.clear();
    // The boss gift comes first and gets job 1, yet it is listed after jobs 2 and 3. Ids run
    // across both queues, while the listing goes queue by queue.
    cmd("gift Doughnut");
    cmd("gift Rose 2");
    cmd("queue");
    EXPECT_EQ(answers(), (std::vector<std::string>{
                             "job 2: give totem (gift Rose from Console, attempts 0)",
                             "job 3: give totem (gift Rose from Console, attempts 0)",
                             "job 1: boss wither (gift Doughnut from Console, attempts 0)",
                             "2 item job(s), 1 boss job(s) queued",
                         }));
}

// A held-back boss job says why in the queue view, as the front item job does.
TEST_F(ConsoleCommands, QueueSaysWhyABossJobWaits) {
    // Changing the simulated world is not enough: the controller's loops are not running, so it
    // has to be asked to look up the player again before it notices.
    const auto player = [&](bool online) {
        if (online)
            server.world().add_player("Streamer");
        else
            server.world().remove_player("Streamer");
        run_sync(ctx, mc->resolve_player(""));
    };
    struct Row {
        const char* what;
        std::function<void(bool)> hold;  // true: hold, false: let go
        std::string said;                // the reason; empty: no "waits" line
    };
    // In the last row the flag is turned round, since holding the job means taking the player
    // offline.
    const Row rows[] = {
        {"nothing holds it", [](bool) {}, ""},
        {"paused", [&](bool on) { app->set_paused(on); }, "paused"},
        {"the player is offline", [&](bool on) { player(!on); }, "no player online"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Leaves one boss job for each row, so the closing count stays at 1. Job ids keep rising
        // from row to row, which is why the id is read from the job and not written into the
        // expected text.
        app->gifts().boss_jobs.clear();
        cmd("gift Doughnut");
        const std::string id = std::to_string(app->gifts().boss_jobs.back().id);
        // The hold starts only after the gift is queued, so the row tests a waiting job and not
        // how a gift is accepted.
        row.hold(true);
        cap.clear();
        cmd("queue");
        std::vector<std::string> want{"job " + id + ": boss wither (gift Doughnut from Console, attempts 0)"};
        if (!row.said.empty()) want.push_back("job " + id + " waits: " + row.said);
        want.emplace_back("0 item job(s), 1 boss job(s) queued");
        EXPECT_EQ(answers(), want);
        // Let go before the next row, or that row's job would be held for two reasons at once.
        row.hold(false);
    }
}

TEST_F(ConsoleCommands, PauseResumeAndQuitWords) {
    cmd("P");
    EXPECT_TRUE(app->paused());
    cmd("resume");
    EXPECT_FALSE(app->paused());
    cmd("pause");
    cmd("r");
    EXPECT_FALSE(app->paused());
    for (const char* word : {"quit", "EXIT", "q", "Stop"}) {
        // Without this the event would still be set from the word before, and the check would pass
        // for a word that does nothing.
        stop.clear();
        cmd(word);
        EXPECT_TRUE(stop.is_set()) << word;
    }
}

TEST_F(ConsoleCommands, SpawnAndClear) {
    cmd("spawn dragon of doom");
    EXPECT_EQ(answers(), std::vector<std::string>{"Unknown/disallowed mob or no player online"});
    cap.clear();
    // A spawn that works gives no console answer, so the controller's own list of mobs is what
    // proves it.
    cmd("spawn creeper");
    EXPECT_TRUE(answers().empty());
    EXPECT_EQ(app->mobs().regular().size(), 1u);
    cmd("clear");
    EXPECT_EQ(answers(), std::vector<std::string>{"Removed 1 viewer-spawned mob(s)"});
    EXPECT_EQ(app->mobs().regular().size(), 0u);
}

TEST_F(ConsoleCommands, SpawnWithoutAPlayerOnline) {
    server.world().remove_player("Streamer");
    run_sync(ctx, mc->resolve_player(""));
    // The simulated server knows this mob, but the answer is the same as for a made-up one: the
    // text covers both causes and does not tell them apart.
    cmd("spawn zombie");
    EXPECT_EQ(answers(), std::vector<std::string>{"Unknown/disallowed mob or no player online"});
}

// A command that fails is reported and the loop serves the next line; the end of the input ends
// the loop as "quit" does.
TEST_F(ConsoleCommands, TheLoopOutlivesAFailingCommandAndEndsWithTheInput) {
    server.set_online(false);
    LineQueue queue;
    // All lines are queued and the queue is closed before the loop starts, so it works through
    // them and then meets the end by itself. The empty line in the middle must not end it.
    for (const char* line : {"clear", "", "gift Rose 99999999999999999999", "status"}) queue.put(line);
    queue.close();
    run_sync(ctx, console_loop(*app, queue, stop, nullptr), 120.0);
    // None of the lines was a quit word, so it was the end of the input that set the event.
    EXPECT_TRUE(stop.is_set());
    const auto errors = cap.messages(Level::ERROR);
    ASSERT_GE(errors.size(), 2u);
    // Other errors may be logged while the server is offline, so both are searched for in any
    // position. The first is matched by its beginning only, because the rest depends on how the
    // connection failed.
    bool clear_failed = false, count_refused = false;
    for (const auto& e : errors) {
        clear_failed = clear_failed || e.rfind("Command 'clear' failed: ", 0) == 0;
        count_refused = count_refused ||
                        e ==
                            "Command 'gift Rose 99999999999999999999' failed: the count 99999999999999999999 "
                            "is too large";
    }
    EXPECT_TRUE(clear_failed);
    EXPECT_TRUE(count_refused);
    // The status line was queued last, so its answer shows that the loop got past both failures.
    const auto a = answers();
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(a.back().rfind("TikTok: not started | MC: OFFLINE", 0), 0u) << a.back();
}

// The simulated server of `run --mock` lives as long as the console: of a long run's commands it
// keeps only the latest, a bounded record.
TEST(ConsoleMockServer, ALongRunKeepsABoundedRecordOfCommands) {
    const auto server = start_mock_server();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<std::uint16_t>(server->port()));
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at), 0);
    // A packet is a four-byte length followed by that many bytes, and the body begins with the
    // request id, which the callers read. A lost connection gives "(closed)": it is long enough
    // for that read, and its first bytes make a number far above any id used here, so the check
    // fails cleanly.
    auto reply = [fd] {
        char head[4];
        if (rcon_wire::recv_exact(fd, head, 4) != 0) return std::string("(closed)");
        std::string body(static_cast<std::size_t>(rcon_wire::get_i32(head)), '\0');
        if (rcon_wire::recv_exact(fd, body.data(), body.size()) != 0) return std::string("(closed)");
        return body;
    };
    // In the RCON protocol type 3 is the login and type 2, used below, a command. An accepted
    // login is answered with the id of the request, here 1.
    ASSERT_EQ(rcon_wire::send_all(fd, rcon_wire::packet(1, 3, server->password())), 0);
    ASSERT_EQ(rcon_wire::get_i32(reply().data()), 1) << "logged in";
    // Sent in batches without waiting for each reply: a hundred thousand round trips one by one
    // would take long on a loaded machine.
    constexpr int COMMANDS = 100'000, BATCH = 200;
    // The total is a multiple of the batch size, giving 500 full rounds, so the last command is
    // number 99999 as the checks below expect.
    for (int from = 0; from < COMMANDS; from += BATCH) {
        std::string out;
        for (int i = from; i < from + BATCH; ++i)
            out += rcon_wire::packet(i, 2, "say gift " + std::to_string(i));
        ASSERT_EQ(rcon_wire::send_all(fd, out), 0);
        // Each batch is read back in full before the next is sent, so unread replies cannot pile
        // up until both ends block on writing. The ids also prove that replies come in the order
        // of the commands.
        for (int i = from; i < from + BATCH; ++i) ASSERT_EQ(rcon_wire::get_i32(reply().data()), i);
    }
    ::close(fd);

    const std::vector<std::string> kept = server->commands();
    EXPECT_EQ(kept.size(), MockPaperServer::COMMANDS_KEPT);
    ASSERT_FALSE(kept.empty());
    // The oldest commands are the ones dropped: with a bound of 1000, for example, the first one
    // kept would be "say gift 99000".
    EXPECT_EQ(kept.front(), "say gift " + std::to_string(COMMANDS - MockPaperServer::COMMANDS_KEPT));
    EXPECT_EQ(kept.back(), "say gift 99999");
    EXPECT_EQ(server->count("say gift 99999"), 1u);
}

}  // namespace
}  // namespace ostrel::console
