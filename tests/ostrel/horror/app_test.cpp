// The Horror controller's frame: construction, the run file, start-up, the link callbacks, the
// readiness test, the notes and the two loops.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/steady_timer.hpp>
#include <filesystem>

#include "horror_fixture.hpp"
#include "kept_file_rows.hpp"
#include "ostrel/util/leak_check.hpp"

namespace ostrel::testing {
namespace {

namespace fs = std::filesystem;

// A listener holding a loopback port for the test's life.
struct HeldPort {
    int fd = -1;
    explicit HeldPort(int port) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ~HeldPort() {
        if (fd >= 0) ::close(fd);
    }
};

// A link that cannot open any port.
class DeadLink : public link::GameBridge {
public:
    using GameBridge::GameBridge;
};

TEST_F(HorrorTest, LinkOpensOnTheConfiguredPortOrTheNextFree) {
    cfg["horror"].erase("bridge_port");
    EXPECT_EQ(make_app().bridge().want_port(), 8790);
    cfg.erase("horror");
    EXPECT_EQ(make_app().bridge().want_port(), 8790);
    cfg = horror::default_config(load_config(root() / "config.json"));
    cfg["horror"]["bridge_port"] = "x";
    EXPECT_THROW(make_app(), ConfigError);
    app.reset();

    // The configured port taken: the next one.
    int p = 0;
    std::unique_ptr<HeldPort> held;
    for (int tries = 0; tries < 50 && !held; ++tries) {
        p = free_port();
        held = std::make_unique<HeldPort>(p);
        if (held->fd < 0 || HeldPort(p + 1).fd < 0) held.reset();
    }
    ASSERT_TRUE(held);
    cfg["horror"]["bridge_port"] = p;
    horror::HorrorApp& a = started_app();
    EXPECT_TRUE(log.has("INFO Game link ready on 127.0.0.1:" + std::to_string(p + 1) + " (local only)"));
    EXPECT_EQ(a.bridge().port(), p + 1);
    ASSERT_EQ(a.tasks().size(), 3u);
    EXPECT_EQ(a.mode_id(), "horror");
    run(a.shutdown());
    started = false;
    app.reset();

    // P to P + 2 taken: a port the system chooses.
    std::vector<std::unique_ptr<HeldPort>> three;
    for (int tries = 0; tries < 50 && three.size() < 3; ++tries) {
        three.clear();
        p = free_port();
        for (int k = 0; k < 3; ++k) {
            auto h = std::make_unique<HeldPort>(p + k);
            if (h->fd < 0) break;
            three.push_back(std::move(h));
        }
    }
    ASSERT_EQ(three.size(), 3u);
    cfg["horror"]["bridge_port"] = p;
    horror::HorrorApp& b = started_app();
    EXPECT_GT(b.bridge().port(), 0);
    EXPECT_TRUE(b.bridge().port() < p || b.bridge().port() > p + 2) << b.bridge().port();
}

TEST_F(HorrorTest, StartFailsBeforeAnyLoopWhenNoPortOpens) {
#ifdef OSTREL_LEAK_CHECK
    // UndefinedBehaviorSanitizer reads memory through a pipe of its own to check a virtual call's
    // object: with no descriptor left it reports "invalid vptr" for every object it looks at.
    GTEST_SKIP() << "needs descriptors that the sanitizer build's checks take";
#endif
    horror::HorrorApp& a = make_app();
    // The loop's reactor made now, while it can still get its own descriptors.
    boost::asio::steady_timer warm(ctx);
    // No descriptor left for a socket: no port can be opened at all.
    rlimit old{};
    ::getrlimit(RLIMIT_NOFILE, &old);
    int open_now = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++open_now;
    rlimit low = old;
    low.rlim_cur = static_cast<rlim_t>(open_now);
    ::setrlimit(RLIMIT_NOFILE, &low);
    // Descriptors inherited with gaps leave free numbers below the limit: fill them all.
    std::vector<int> fillers;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) fillers.push_back(fd);
    std::string error;
    try {
        run(a.start());
    } catch (const std::exception& e) {
        error = e.what();
    }
    for (int fd : fillers) ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &old);
    EXPECT_TRUE(error.starts_with("could not open the local game link: ")) << error;
    EXPECT_TRUE(a.tasks().empty());
}

TEST_F(HorrorTest, StatusLineIsLoggedEveryThirtySeconds) {
    started_app();
    advance(29.9);
    EXPECT_FALSE(log.has("INFO STATUS " + app->status_line()));
    advance(0.2);
    LogLines app_log{"app", true};
    EXPECT_TRUE(until([&] {
        for (const auto& r : cap.records())
            if (r.message().starts_with("STATUS HORROR TikTok: ")) return true;
        return false;
    }));
}

// Only a usable countdown loads. A file that is there but holds none (damaged, or a countdown that
// does not fit the record) goes aside as a numbered copy with one ERROR, so the first save does not
// write over a viewer's paid countdown.
TEST_F(HorrorTest, RunFileLoadsOnlyAUsableCountdown) {
    const std::string good =
        R"({"reset": {"viewer": "bob", "gift": "Rose", "test": false, "total": 60.0, "remaining": 42.5,
            "started": 1234.5}, "last_state": {}})";
    struct Case {
        const char* name;
        std::optional<std::string> file;
        bool usable;
        const char* why = nullptr;  // the file is damaged: the reason logged
    } cases[] = {
        {"no file", std::nullopt, false},
        {"reset null", R"({"reset": null, "last_state": {}})", false},
        // Empty or false holds no countdown either: nothing to set aside.
        {"reset empty text", R"({"reset": "", "last_state": {}})", false},
        {"reset empty object", R"({"reset": {}, "last_state": {}})", false},
        {"reset false", R"({"reset": false, "last_state": {}})", false},
        {"extra key",
         R"({"reset": {"viewer": "bob", "gift": "Rose", "test": false, "total": 60, "remaining": 42,
            "started": 5, "x": 1}})",
         false, "the countdown has the unknown member 'x'"},
        {"no remaining", R"({"reset": {"viewer": "bob", "gift": "Rose", "test": false, "total": 60}})", false,
         "the countdown lacks 'remaining'"},
        {"viewer 7",
         R"({"reset": {"viewer": 7, "gift": "Rose", "test": false, "total": 60, "remaining": 42}})", false,
         "the countdown's 'viewer' is not a text"},
        {"not json", "{oops", false, "Expecting property name enclosed in double quotes: line 1 column 2"},
        {"a list", "[1, 2]", false, "the file does not hold a JSON object"},
        {"cut", good.substr(0, 40), false, "Unterminated string starting at: line 1 column 37"},
        {"a byte-order mark", "\xEF\xBB\xBF" + good, false,
         "Unexpected UTF-8 BOM (decode using utf-8-sig): line 1 column 1"},
        {"no started",
         R"({"reset": {"viewer": "bob", "gift": "Rose", "test": true, "total": 60, "remaining": 42}})", true},
        {"good", good, true},
    };
    const fs::path file = state_dir() / "horror_run.json";
    const fs::path copy = state_dir() / "horror_run.corrupt.json";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(state_dir());
        fs::create_directories(state_dir());
        if (c.file) write_file(file, *c.file);
        log.clear();
        horror::HorrorApp& a = make_app();
        ASSERT_EQ(a.reset().has_value(), c.usable);
        if (c.why) {
            EXPECT_EQ(file_contents(copy), *c.file);
            EXPECT_FALSE(fs::exists(file));
            EXPECT_EQ(log.lines(), std::vector<std::string>{"ERROR Could not read " + file.string() + " (" +
                                                            c.why + "); saved a copy as " + copy.string() +
                                                            " and starting without a SAVE ME countdown"});
        } else {
            EXPECT_FALSE(fs::exists(copy));
            EXPECT_TRUE(log.lines().empty());
        }
        if (!c.usable) continue;
        EXPECT_EQ(a.reset()->viewer, "bob");
        EXPECT_EQ(a.reset()->gift, "Rose");
        EXPECT_EQ(a.reset()->total, 60.0);
        if (std::string(c.name) == "good") {
            EXPECT_EQ(a.reset()->test, false);
            EXPECT_EQ(a.reset()->remaining, 42.5);
            EXPECT_EQ(a.reset()->started, 1234.5);
        } else {
            EXPECT_EQ(a.reset()->test, true);
            EXPECT_EQ(a.reset()->started, clock.wall());
        }
    }
}

// A second damaged file never replaces the first one's copy. When no copy can be made the damaged
// file stays where it is, and no save writes over it until one can.
TEST_F(HorrorTest, ADamagedRunFileIsKeptBeforeTheFirstSave) {
    check_damaged_file_is_kept({
        .file = state_dir() / "horror_run.json",
        .damaged = R"({"reset": {"viewer": "bob", "gift": "Rose", "test": false, "tot)",
        .why = "Unterminated string starting at: line 1 column 60",
        .instead = "without a SAVE ME countdown",
        .reset =
            [&] {
                app.reset();
                fs::remove_all(state_dir());
                fs::create_directories(state_dir());
            },
        .make = [&] { EXPECT_FALSE(make_app().reset()); },
        .save = [&] { app->save_run(); },
        .log = &log,
        .refused = nullptr,
    });
}

TEST_F(HorrorTest, SaveRunWritesTheCountdownAndTheGamesLastState) {
    horror::HorrorApp& a = started_app();
    link_game();
    play({{"phase", "playing"}, {"level", 12}, {"_seq", ++seq_}});
    EXPECT_TRUE(run(a.request_reset("bob", "Rose", false)));
    const std::string text = read_file(state_dir() / "horror_run.json");
    EXPECT_EQ(
        text,
        R"({"reset": {"viewer": "bob", "gift": "Rose", "test": false, "total": 60.0, "remaining": 60.0, "started": )" +
            py::float_repr(clock.wall()) +
            R"(}, "last_state": {"t": "state", "phase": "playing", "level": 12, "_seq": 1}})");
    EXPECT_FALSE(fs::exists(state_dir() / "horror_run.tmp"));
    game->disconnect();
    until([&] { return !a.bridge().connected(); });
    a.save_run();
    EXPECT_EQ(run_file_json()["last_state"]["phase"], "disconnected");
    EXPECT_EQ(run_file_json()["last_state"]["level"], 12);
}

TEST_F(HorrorTest, LinkCallbacksWakeTheJobsAndMarkALaunchedGameRunning) {
    horror::HorrorGame g(cfg,
                         [](const std::vector<std::string>&, const fs::path&, bool) { return ::getpid(); });
    fs::create_directories(root() / "games/Murkfall");
    write_file(root() / "games/Murkfall/Murkfall.exe", "x");
    horror::HorrorApp& a = started_app(&g);
    int wakes = 0;
    a.bridge().on_connect = [&](bool up) {
        a._on_connect(up);
        ++wakes;
    };
    EXPECT_EQ(a.launch_game(), "");
    EXPECT_EQ(g.status(), "starting");
    link_game();
    EXPECT_EQ(g.status(), "running");
    game->disconnect();
    until([&] { return !a.bridge().connected(); });
    EXPECT_EQ(wakes, 2);

    // A game started by hand (no launch: the status is not "starting") keeps its status.
    g.set_status("not running");
    a._on_connect(true);
    EXPECT_EQ(g.status(), "not running");
}

TEST_F(HorrorTest, VictoryEndsACountdownAndLevelCompleteOnlyLogs) {
    horror::HorrorApp& a = started_app();
    link_game();
    phase("playing");
    game->send_event({{"msg", "level_complete"}, {"level", 7}});
    until([&] { return log.has("INFO Level 7 completed"); });
    EXPECT_FALSE(fs::exists(a.run_file()));
    game->send_event({{"msg", "victory"}});
    until([&] { return a.victories() == 1; });
    EXPECT_TRUE(log.has("WARNING VICTORY! All 100 levels of Murkfall completed"));
    EXPECT_FALSE(fs::exists(a.run_file()));  // no countdown: no file

    run(a.request_reset("bob", "Rose", false));
    game->send_event({{"msg", "victory"}});
    until([&] { return a.victories() == 2; });
    EXPECT_TRUE(log.has("WARNING The SAVE ME countdown (RESET by bob) ends with the victory"));
    EXPECT_FALSE(a.reset());
    EXPECT_TRUE(run_file_json()["reset"].is_null());

    // The run file cannot be written: the countdown still ends, the game stays linked.
    run(a.request_reset("bob", "Rose", false));
    fs::create_directories(state_dir() / "horror_run.tmp");
    game->send_event({{"msg", "victory"}});
    until([&] { return a.victories() == 3; });
    EXPECT_FALSE(a.reset());
    bool logged = false;
    for (const auto& line : log.lines())
        logged |= line.starts_with("ERROR Could not save " + a.run_file().string() + ": ");
    EXPECT_TRUE(logged);
    until([&] { return true; });
    EXPECT_TRUE(a.bridge().connected());
}

TEST_F(HorrorTest, NotesKeepTheLastTwentyAndKeepCounting) {
    horror::HorrorApp& a = make_app();
    for (int i = 1; i <= 21; ++i) a.note("n" + std::to_string(i), i % 2 ? "red" : "white");
    ASSERT_EQ(a.notes().size(), 20u);
    EXPECT_EQ(a.notes().front().id, 2);
    EXPECT_EQ(a.notes().back().id, 21);
    EXPECT_EQ(a.notes().back().text, "n21");
    EXPECT_EQ(a.notes().back().color, "red");
    EXPECT_EQ(a.notes().back().time, clock.wall());
}

TEST_F(HorrorTest, JobLoopDeliversOnlyWhileTheGameIsInARun) {
    horror::HorrorApp& a = started_app();
    link_game();
    phase("menu");
    a.gifts().make_jobs(a.gifts().action_pairs({"vorn_up_1"}), "bob", "Rose");
    a.wake_jobs();
    advance(2.0);
    until([&] { return true; });
    EXPECT_TRUE(game->commands().empty());
    a.set_paused(true);
    phase("playing");
    advance(2.0);
    EXPECT_TRUE(game->commands().empty());
    a.set_paused(false);
    EXPECT_TRUE(advance_until([&] { return a.gifts().give_jobs.empty(); }));
    EXPECT_EQ(game->applied("up"), 1);
}

TEST_F(HorrorTest, HorrorLoopTicksWithTheRealElapsedTimeAndSavesEveryFourthTick) {
    horror::HorrorApp& a = started_app();
    link_game();
    phase("playing");
    advance(1.0);  // ticks with no countdown write nothing
    EXPECT_FALSE(fs::exists(a.run_file()));
    run(a.request_reset("bob", "Rose", true));
    fs::remove(a.run_file());
    const double before = a.reset()->remaining;
    advance(0.25);
    until([&] { return a.reset()->remaining < before; });
    EXPECT_NEAR(a.reset()->remaining, before - 0.25, 1e-6);
    // A late tick carries the late time.
    clock.advance(2.0);
    until([&] { return a.reset()->remaining < before - 1.0; });
    EXPECT_NEAR(a.reset()->remaining, before - 2.25, 0.26);
    EXPECT_TRUE(advance_until([&] { return fs::exists(a.run_file()); }, 0.25));
}

}  // namespace
}  // namespace ostrel::testing

namespace ostrel::testing {
namespace {

TEST_F(HorrorTest, ALoopErrorIsLoggedOnceAndTheNextCycleRuns) {
    horror::HorrorApp& a = started_app();
    link_game(parse_json(R"({"answers": {"up": {"ok": false, "fields": {"msg": "busy"}}}})"));
    phase("playing");
    auto errors = [&](const std::string& start) {
        std::size_t n = 0;
        for (const auto& l : log.lines()) n += l.starts_with(start);
        return n;
    };
    // The countdown's run file cannot be written: the horror loop says so once and counts on.
    run(a.request_reset("bob", "Rose", true));
    std::filesystem::create_directories(state_dir() / "horror_run.tmp");
    const double before = a.reset()->remaining;
    ASSERT_TRUE(advance_until([&] { return a.reset()->remaining <= before - 3.0; }, 0.25));
    EXPECT_EQ(errors("ERROR SAVE ME countdown: "), 1u);

    // A job whose settings cannot be read: the job loop says so once, the job stays queued.
    const Json section = cfg["horror"];
    cfg.erase("horror");
    a.gifts().make_jobs(a.gifts().action_pairs({"vorn_punch"}), "bob", "Rose");
    a.wake_jobs();
    advance(3.0);
    EXPECT_EQ(errors("ERROR Gift delivery failed (gifts stay queued): "), 1u);
    EXPECT_EQ(a.gifts().give_jobs.size(), 1u);
    cfg["horror"] = section;
    EXPECT_TRUE(advance_until([&] { return a.gifts().give_jobs.empty(); }));
}

}  // namespace
}  // namespace ostrel::testing
