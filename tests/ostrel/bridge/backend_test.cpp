/*
 * Starts the controller backend against simulated Minecraft and TikTok servers and checks what it
 * reports when it starts, fails, waits, is cancelled or shuts down. Tests that use start() get a
 * backend whose start-up has already ended, while those that use make() call start() and
 * wait_ready() themselves so they can act in the middle. State owned by the controller is mostly
 * read through call(), which runs a job on the controller's loop and returns its result through a
 * future. Configuration, registry entries and configure_server have to be set before the backend
 * is made. Tests with several rounds shut down or replace the backend in each one and clear the
 * captured log, so that counts belong to one round.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "bridge_fixture.hpp"
#include "lock_holder.hpp"
#include "ostrel/bridge/backend_async.hpp"
#include "ostrel/bridge/snapshot.hpp"
#include "ostrel/config/modes/blocks.hpp"
#include "ostrel/server/minecraft.hpp"
#include "ostrel/server/rcon.hpp"
#include "ostrel/server/server_proc.hpp"
#include "ostrel/sim/fake_live.hpp"
#include "ostrel/tiktok/source.hpp"
#include "ostrel/util/leak_check.hpp"
#include "ostrel/world/world_change.hpp"
#include "ostrel/world/world_reset.hpp"
#include "server_fixture.hpp"  // free_port

namespace ostrel::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// With start_server off the server object still exists, but its start count stays 0 and no guard
// watches it. The source exists as well and stays disconnected, because nothing here asks it to
// connect.
TEST_F(BridgeTest, SurvivalStartsWithoutServerAndLogsReadyOnce) {
    Backend& b = start({.start_server = false});
    EXPECT_TRUE(b.ready());
    EXPECT_EQ(b.error(), std::nullopt);
    ASSERT_NE(b.app(), nullptr);
    ASSERT_NE(b.source(), nullptr);
    EXPECT_EQ(b.fake(), nullptr);
    EXPECT_TRUE(b.has_controller());
    EXPECT_EQ(fake_server->starts.load(), 0);
    EXPECT_FALSE(b.guard_started());
    EXPECT_EQ(count(log::Level::INFO, "gui", READY), 1u);
    EXPECT_EQ(b.source()->state(), "DISCONNECTED");
    // The controller reached the simulated server over RCON.
    EXPECT_TRUE(b.call([&b] { return b.app()->mc().online(); }).get());
}

TEST_F(BridgeTest, SimulationTakesTheConfiguredNameWithoutItsAtSigns) {
    // Pairs of configured name and the name the simulated account must carry. "@@anna" loses both
    // signs and gives "anna". "@@" is empty once stripped, so it ends at the same fallback as a
    // name that was empty from the beginning.
    const std::pair<std::string, std::string> cases[] = {
        {"@@anna", "anna"}, {"", "teststreamer"}, {"@@", "teststreamer"}};
    for (const auto& [configured, user] : cases) {
        SCOPED_TRACE(configured);
        cfg["tiktok"]["username"] = configured;
        // The warning is expected exactly once per start. Without this, the second round would
        // also count the line of the first and find 2.
        cap.clear();
        Backend& b = start({.simulate = true, .start_server = false});
        ASSERT_EQ(b.error(), std::nullopt);
        ASSERT_NE(b.fake(), nullptr);
        EXPECT_EQ(b.fake()->username(), user);
        EXPECT_EQ(count(log::Level::WARNING, "gui",
                        "SIMULATION MODE: the TikTok connection is simulated (no real TikTok)"),
                  1u);
        // The engine is ended before the next round makes another backend. The huge time-out
        // amounts to waiting without a limit, and the outcome of the shut-down is not looked at
        // here.
        b.call(ops::engine::shutdown(false)).wait_ready(1e9);
    }
    bridge = nullptr;  // each one is already shut down
}

// A controller whose own start fails after it started a loop.
class FailingApp : public App {
public:
    using App::App;
    // The co_return after the throw is never reached, but it makes this function a coroutine. The
    // exception is therefore kept in the awaitable and comes out where start() is awaited, as with
    // a real controller start, and not at the plain call.
    Awaitable<void> start() override {
        // The loop is spawned and its handle stored before the throw, so the failed start leaves
        // something running that has to be cleaned up. no_task_runs() reads the same list to see
        // whether that happened.
        tasks_.push_back(task_group_.spawn(idle_loop(), "idle_loop"));
        throw RconAuthError("RCON password rejected by server");
        co_return;
    }

private:
    // It has no way out of its own, so its task can only be done after it was cancelled from
    // outside.
    Awaitable<void> idle_loop() {
        for (;;) co_await clock_.sleep(3600.0);
    }
};

// Every loop the controller started has ended (none started counts too).
bool no_task_runs(Backend& b) {
    // The task list is read in a job on the loop, where the controller's tasks run, and get()
    // blocks until the answer is there. The caller must have checked that app() is not null.
    return b.call([&b] {
                for (const TaskHandle& t : b.app()->tasks())
                    if (!t.done()) return false;
                return true;
            }).get();
}

// The streamer's own problems read as their text, with the folder relative to the program's;
// anything else keeps its type. The log keeps the whole text.
TEST_F(BridgeTest, StartUpFailuresEndTheStartUpWithTheirText) {
    // One way for the start-up to fail. `arrange` changes the config or the registry before the
    // backend is made, `error` is the text the backend reports, `logged` is the exception text in
    // the log, and `app` says whether a controller object is still there afterwards.
    struct Case {
        const char* name;
        std::function<void(BridgeTest&)> arrange;
        std::string error;
        std::string logged;
        bool app;
    };
    const std::string setup_hint = " not found. Open the setup guide (Account & updates) and run the Server step.";
    // Both errors name a "logs" folder, but the expected texts differ in the place they point to.
    // For not_a_directory it is the parent "blocked", since that is the file in the way; for
    // permission_denied it is "denied/logs" itself.
    const std::filesystem::filesystem_error blocked_dir_error(
        "cannot create directories", root() / "blocked" / "logs", std::make_error_code(std::errc::not_a_directory));
    const std::filesystem::filesystem_error denied_error("cannot create directories", root() / "denied" / "logs",
                                                         std::make_error_code(std::errc::permission_denied));
    // A controller that cannot be made for `error`.
    const auto throwing = [](const std::filesystem::filesystem_error& error) {
        // The error is captured by copy in both lambdas because the factory runs later, during the
        // start-up. The inner return type has to be written out: a body that only throws would be
        // deduced as void and would not fit a factory of unique_ptr<App>.
        return [error](BridgeTest& t) {
            t.registry->set_controller("survival",
                                       [error](const ControllerArgs&) -> std::unique_ptr<App> { throw error; });
        };
    };
    const Case cases[] = {
        {"no password", [](BridgeTest& t) { t.cfg["minecraft"]["rcon_password"] = ""; },
         "No rcon_password in config and " + (std::filesystem::path("server") / "server.properties").string() + setup_hint,
         "No rcon_password in config and " + (root() / "server" / "server.properties").string() + setup_hint,
         false},
        {"remote host", [](BridgeTest& t) { t.cfg["minecraft"]["rcon_host"] = "192.168.1.10"; },
         "Refusing non-localhost RCON host '192.168.1.10'; only 127.0.0.1/localhost is allowed",
         "Refusing non-localhost RCON host '192.168.1.10'; only 127.0.0.1/localhost is allowed", false},
        {"controller start",
         [](BridgeTest& t) {
             // Here the factory succeeds and only start() throws. That makes it the one case where
             // app() is still set after the failure, so also the one where leftover tasks can be
             // looked for.
             t.registry->set_controller("survival", [](const ControllerArgs& a) {
                 return std::make_unique<FailingApp>(a.loop, a.cfg, a.mc, std::filesystem::path(), a.live,
                                                     false, a.clock);
             });
         },
         "RCON password rejected by server", "RCON password rejected by server", true},
        {"not a user error",
         [dir = root() / "state"](BridgeTest& t) {
             t.registry->set_controller(
                 "survival", [dir](const ControllerArgs&) -> std::unique_ptr<App> {
                     throw std::runtime_error("bad_alloc somewhere in " + dir.string());
                 });
         },
         // Said by its text alone: the windows put it after "The app could not start: ".
         "bad_alloc somewhere in " + (root() / "state").string(),
         "bad_alloc somewhere in " + (root() / "state").string(), false},
        // The library's own words name no cure: the place, what is wrong there and what to do.
        {"a file where a folder must be", throwing(blocked_dir_error),
         "The app needs a folder at blocked, but a file is there. Move that file away, then start the app "
         "again.",
         blocked_dir_error.what(), false},
        {"no permission", throwing(denied_error),
         "The app may not write denied/logs. Check that this user may write to the app's folder, then start "
         "the app again.",
         denied_error.what(), false},
    };
    // Puts a real file at the path that the "blocked" error complains about, so the disk agrees
    // with the error that the factory throws.
    write_file(root() / "blocked", "a file");
    // Restored at the top of each round, so the emptied password or the remote host of one case
    // does not leak into the next. Registry changes are not undone: the two config cases run
    // before any of them, and each later case sets its own survival factory.
    const Json original = cfg;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cfg = original;
        c.arrange(*this);
        cap.clear();
        Backend& b = start({.start_server = false});
        // ready() means that the start-up has ended, not that it succeeded. Success shows in an
        // empty error() and in the READY line, which must be absent here.
        EXPECT_TRUE(b.ready());
        EXPECT_EQ(b.error(), c.error);
        EXPECT_EQ(b.app() != nullptr, c.app);
        if (b.app()) {
            EXPECT_TRUE(no_task_runs(b)) << "the failed start left a loop running";
        }
        EXPECT_FALSE(b.has_controller());
        EXPECT_FALSE(b.guard_started());
        const log::Record* failed = find("gui", "Controller failed to start");
        ASSERT_NE(failed, nullptr);
        EXPECT_EQ(failed->level, log::Level::ERROR);
        EXPECT_EQ(c.logged, failed->exc_text);
        EXPECT_EQ(count(log::Level::INFO, "gui", READY), 0u);
        // The loop runs on: a plain job still runs, a job of the controller fails at once.
        EXPECT_EQ(b.call([] { return 7; }, 10.0), 7);
        // There is no controller to run the job on, so the future must already hold its
        // StartupFailed when it is handed back. Waiting 0 s proves that: a job merely queued on
        // the loop could still be pending at this point.
        auto job = b.call_app([](App&) { return 1; });
        ASSERT_EQ(job.wait_for(0s), std::future_status::ready);
        try {
            job.get();
            ADD_FAILURE() << "no error";
        } catch (const StartupFailed& e) {
            EXPECT_EQ(e.what(), c.error);
        }
    }
    bridge = nullptr;
}

// A recorder that cannot be made costs only the recording. The start-up still ends without an
// error and logs READY, and the failure appears as one error record with the exception's text.
TEST_F(BridgeTest, FailingGiftRecorderLeavesOnlyLiveAdditionsOff) {
    BackendOptions options{.start_server = false};
    options.make_recorder = [](const std::filesystem::path&) -> std::function<void(const Json&)> {
        throw std::runtime_error("gift list unreadable");
    };
    Backend& b = start(std::move(options));
    EXPECT_EQ(b.error(), std::nullopt);
    const log::Record* off = find("gui", "Gift list: live additions are off");
    ASSERT_NE(off, nullptr);
    EXPECT_EQ(off->level, log::Level::ERROR);
    EXPECT_EQ(off->exc_text, "gift list unreadable");
    EXPECT_EQ(count(log::Level::INFO, "gui", READY), 1u);
    // The hook is a function object that converts to false while it is empty, so this checks that
    // no half-made recorder was attached to the source.
    EXPECT_FALSE(b.call([&b] { return static_cast<bool>(b.source()->on_new_gift); }).get());
}

TEST_F(BridgeTest, LiveGiftsReachTheRecorderAsCatalogueEntries) {
    // Shared ownership, because the recorder is kept inside the backend and may live longer than
    // this test's locals. Reading the vector below needs no lock: the get() on the job that filled
    // it comes first.
    auto entries = std::make_shared<std::vector<Json>>();
    BackendOptions options{.start_server = false};
    options.make_recorder = [entries](const std::filesystem::path&) {
        return std::function<void(const Json&)>([entries](const Json& e) { entries->push_back(e); });
    };
    Backend& b = start(std::move(options));
    ASSERT_EQ(b.error(), std::nullopt);
    webcast::Gift gift;
    gift.set_id(5655);
    gift.set_name("Rose");
    gift.set_diamond_count(1);
    // Type 1 is what the entry below reports as "streakable": true. The diamond count becomes
    // "coins", and the first image address becomes "image".
    gift.set_type(1);
    gift.mutable_image()->add_url_list("https://example.invalid/rose.png");
    // Capturing the local gift by reference works only because get() keeps this scope alive until
    // the job is done. Of the two calls, the null one must add nothing, which is why exactly one
    // entry is expected.
    b.call([&b, &gift] {
         b.source()->on_new_gift(nullptr);  // an event without a gift part
         b.source()->on_new_gift(&gift);
     }).get();
    ASSERT_EQ(entries->size(), 1u);
    EXPECT_EQ((*entries)[0]["id"], 5655);
    EXPECT_EQ((*entries)[0]["name"], "Rose");
    EXPECT_EQ((*entries)[0]["coins"], 1);
    EXPECT_EQ((*entries)[0]["image"], "https://example.invalid/rose.png");
    EXPECT_EQ((*entries)[0]["streakable"], true);
}

TEST_F(BridgeTest, SimulatedGiftsStayOutOfTheGiftList) {
    // Counts how often the factory is called, not how many gifts are recorded. It must stay 0: in
    // simulation the recorder is not even made, so nothing gets the chance to open the gift list.
    auto made = std::make_shared<int>(0);
    BackendOptions options{.simulate = true, .start_server = false};
    options.make_recorder = [made](const std::filesystem::path&) {
        ++*made;
        return std::function<void(const Json&)>([](const Json&) {});
    };
    Backend& b = start(std::move(options));
    ASSERT_EQ(b.error(), std::nullopt);
    EXPECT_EQ(*made, 0);
    EXPECT_FALSE(b.call([&b] { return static_cast<bool>(b.source()->on_new_gift); }).get());
    EXPECT_EQ(count(log::Level::INFO, "gui", "Gift list: simulated gifts are not recorded"), 1u);
}

TEST_F(BridgeTest, ModesNotAvailableYetEndTheStartUpBeforeAnyServerWork) {
    // A mode class whose controller is missing from the registry; "horror" gets a server object here.
    registry->set_server(
        "horror", [this](const Json&) { return make_server(); }, true);
    // An empty factory leaves the mode without a controller, which is the condition under test. It
    // is set for both modes, whereas only "horror" gets a simulated server.
    registry->set_controller("horror", {});
    registry->set_controller("playrooms", {});
    for (const char* mode : {"horror", "playrooms"}) {
        SCOPED_TRACE(mode);
        // Cleared in each round, so that a non-null pointer afterwards proves this round's factory
        // made the server object. Otherwise the check could pass on an object left from before.
        fake_server = nullptr;
        Backend* b = nullptr;
        // Making the backend must not throw for such a mode. The problem has to come out through
        // error() once the start-up has run, and the pointer is there because a reference could
        // not be bound inside the assertion.
        ASSERT_NO_THROW(b = &make({.start_server = true, .mode = mode}));
        b->start();
        ASSERT_TRUE(b->wait_ready(60.0));
        EXPECT_EQ(b->error(), "ModeNotAvailableError: " + not_available_text(mode));
        EXPECT_EQ(b->app(), nullptr);
        EXPECT_EQ(b->error()->find("not available yet") != std::string::npos, true);
        if (std::string(mode) == "horror") {
            ASSERT_NE(fake_server, nullptr);
            EXPECT_EQ(fake_server->starts.load(), 0);
        } else {
            // The real server objects were made but never started.
            EXPECT_EQ(b->server().status(), "not running");
            EXPECT_FALSE(b->server().running());
        }
    }
    EXPECT_FALSE(std::filesystem::exists(root() / "blocks_server"));
    bridge = nullptr;
}

// A restore killed after the overworld's copy moved in: the Nether and the End are still in the
// kept folder and their copies beside the server folder. The start-up settles it before its server
// start, whatever the start then finds (here no paper.jar), so no fresh world is made beside the
// old dimensions.
TEST_F(BridgeTest, TheStartUpFinishesARestoreCutShortBeforeTheServerStarts) {
    // The real server class is used in place of the simulated one, because the test is about
    // actual files in the server folder and about what a start finds there.
    registry->set_server(
        "survival", [](const Json& c) { return std::make_unique<server_proc::PaperServer>(c); }, false);
    const fs::path dir = root() / "server";
    const fs::path keep = root() / "backups" / "server" / "world_2026-12-18_10-00-00_before_restore";
    write_file(dir / "server.properties", "level-name=world\nserver-port=" + std::to_string(free_port()) +
                                              "\nrcon.port=" + std::to_string(free_port()) + "\n");
    write_file(dir / "world" / "level.dat", "222");
    for (const char* suffix : {"", "_nether", "_the_end"})
        write_file(keep / (std::string("world") + suffix) / "marker.txt", std::string("old world") + suffix);
    // From here on the folders look as if the move had stopped after its first step. The overworld
    // already holds the backup's marker, while the other two dimensions still wait as ".part"
    // folders and have no live folder at all.
    write_file(dir / "world" / "marker.txt", "backup");
    write_file(dir / "world_nether.part" / "marker.txt", "backup_nether");
    write_file(dir / "world_the_end.part" / "marker.txt", "backup_the_end");
    // The record is what tells the start-up that a change was cut short. It names the kept folder
    // by its file name alone, and lists the worlds that were moved out and those that were to come
    // in.
    write_file(
        dir / world::CHANGE_RECORD,
        R"({"backup": "/backups/old", "keep": ")" + keep.filename().string() +
            R"(", "out": ["world", "world_nether", "world_the_end"], "in": ["world", "world_nether", "world_the_end"]})");

    Backend& b = start({.start_server = true});
    // A missing paper.jar is no start-up failure: it shows as the server status "missing" and as a
    // warning, while the controller still comes up.
    ASSERT_EQ(b.error(), std::nullopt);
    // For "_nether" this means that world_nether.part has become world_nether with the marker
    // "backup_nether", and that the kept folder still holds "old world_nether". Finishing the
    // restore must not use up the kept worlds.
    for (const char* suffix : {"", "_nether", "_the_end"}) {
        EXPECT_EQ(read_file(dir / (std::string("world") + suffix) / "marker.txt"),
                  std::string("backup") + suffix);
        EXPECT_EQ(read_file(keep / (std::string("world") + suffix) / "marker.txt"),
                  std::string("old world") + suffix);
        EXPECT_FALSE(fs::exists(dir / (std::string("world") + suffix + ".part")));
    }
    EXPECT_FALSE(fs::exists(dir / world::CHANGE_RECORD));
    // Settled first, then the start said what it found.
    std::vector<std::string> order;
    // Filtering to warnings of these two loggers makes the order comparable. The expected list has
    // exactly two entries, so a second warning from either logger fails the test just as a swapped
    // order does.
    for (const auto& r : cap.records())
        if (r.level == log::Level::WARNING && (r.name == "world" || r.name == "gui")) order.push_back(r.name);
    EXPECT_EQ(order, (std::vector<std::string>{"world", "gui"}));
    EXPECT_EQ(b.server().status(), "missing");
}

// Closed while its settle waits for another program's world change: the start-up ends at once, and
// the settle's words say what it stopped waiting for and that nothing was changed.
TEST_F(BridgeTest, AStartUpClosedWhileAnotherProgramHoldsTheChangeLockSaysItStoppedWaiting) {
    registry->set_server(
        "survival", [](const Json& c) { return std::make_unique<server_proc::PaperServer>(c); }, false);
    const fs::path dir = root() / "server";
    write_file(dir / "server.properties", "level-name=world\nserver-port=" + std::to_string(free_port()) +
                                              "\nrcon.port=" + std::to_string(free_port()) + "\n");
    write_file(dir / "world" / "level.dat", "222");
    // Holds the change lock under a process id of its own for the rest of the test, so the settle
    // cannot get it and can end only by being cancelled.
    LockHolder other(dir / world::CHANGE_LOCK);
    // Taken after the lock is held, so the lock file belongs to the listing on both sides. The
    // comparison at the end then shows that giving up the wait added and removed nothing.
    const auto before = files_under(dir, TreeEntries::all);
    // Compares the finished message, with folder and process id filled in. count() is used
    // elsewhere with the unfilled format text, which could not tell whether the right process is
    // named.
    const auto said = [&](log::Level level, const std::string& name, const std::string& text) {
        std::size_t n = 0;
        for (const auto& r : cap.records())
            if (r.level == level && r.name == name && r.message() == text) ++n;
        return n;
    };
    Backend& b = make({.start_server = true});
    b.start();
    const std::string waiting = "Waiting for the world change of " + dir.string() + " in another program (process " +
                                std::to_string(other.pid()) + ") to end";
    // The cancel may come only once this line is logged. Sent earlier, it could end the start-up
    // before the settle began to wait, and the "Stopped waiting" message would not appear.
    ASSERT_TRUE(eventually([&] { return said(log::Level::WARNING, "world", waiting) == 1u; }));
    b.cancel_startup();
    ASSERT_TRUE(b.wait_ready(60.0));
    world::allow_change_waits_for_tests();
    EXPECT_EQ(b.error(), "The start-up was stopped");
    EXPECT_EQ(said(log::Level::WARNING, "gui",
                   "Stopped waiting for the world change of " + dir.string() + " in another program (process " +
                       std::to_string(other.pid()) + "): the program is closing. Nothing was changed."),
              1u);
    EXPECT_EQ(count(log::Level::ERROR, "gui", "Controller failed to start"), 0u);
    EXPECT_EQ(files_under(dir, TreeEntries::all), before);
    bridge = nullptr;
}

TEST_F(BridgeTest, ServerStartRunsOffTheLoopAndIsLoggedByItsStatus) {
    // What the simulated server's start says, the status it leaves, and the level at which the
    // bridge must log that text. Only "missing" is a warning; finding a server already running is
    // an ordinary outcome.
    struct Case {
        std::string text;
        std::string status;
        log::Level level;
    };
    const Case cases[] = {
        {"Starting the Minecraft server", "starting", log::Level::INFO},
        {"Minecraft server is already running; not starting a second one", "already running",
         log::Level::INFO},
        {"/srv/server/paper.jar is missing: open the setup guide (Account & updates) and run the Server step",
         "missing", log::Level::WARNING},
    };
    auto checks = std::make_shared<std::atomic<int>>(0);
    // Replaces the real guard with one that only counts its looks, so the timing can be checked
    // without touching a server.
    registry->set_start_guard([checks](ServerObject&, std::function<bool()>, RepairHook, std::function<bool()>) {
        return GuardCheck([checks] { checks->fetch_add(1); });
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        auto hold = std::make_shared<Gate>();
        // Has to be set before make(), which creates the server object that this function
        // prepares. The gate keeps start() from returning until the test opens it.
        configure_server = [&](FakeServer& s) {
            s.hold = hold;
            s.start_text = c.text;
            s.after_status = c.status;
        };
        auto* clock = kept_for_life(new ManualClock());
        cap.clear();
        checks->store(0);
        Backend& b = make({.start_server = true, .clock = clock});
        b.start();
        // Waits until the start has really been entered. Without it, the check that the loop
        // answers could run before there was anything to block it.
        fake_server->started.wait();
        // The start is held on the worker pool: the loop still answers.
        EXPECT_EQ(b.call([] { return 42; }, 10.0), 42);
        EXPECT_FALSE(b.ready());
        hold->open();
        ASSERT_TRUE(b.wait_ready(60.0));
        ASSERT_EQ(b.error(), std::nullopt);
        EXPECT_EQ(count(c.level, "gui", c.text), 1u);
        EXPECT_TRUE(b.guard_started());
        // The guard looks every 5 s of the bridge's clock.
        EXPECT_EQ(checks->load(), 0);
        // The clock moves 5 s per attempt until two looks are counted. A single jump would not do:
        // the guard runs on another thread and may not yet be sleeping on the clock when the time
        // is moved.
        EXPECT_TRUE(eventually([&] {
            clock->advance(5.0);
            return checks->load() >= 2;
        }));
        b.call(ops::engine::shutdown(false)).wait_ready(1e9);
        // Cancelled with the shut-down: no further look.
        const int after = checks->load();
        // 20 s would be enough for four more looks at a 5 s interval. The short real pause gives a
        // guard that was wrongly left running time to wake up and be counted.
        clock->advance(20.0);
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(checks->load(), after);
    }
    bridge = nullptr;
}

// The cancel arrives while the server start is held. That start is not broken off: it runs to its
// end once the gate opens, and only then does the start-up stop, before a controller is made or
// any RCON login takes place.
TEST_F(BridgeTest, AStartUpAskedToStopEndsAfterTheServerStart) {
    auto hold = std::make_shared<Gate>();
    configure_server = [hold](FakeServer& s) { s.hold = hold; };
    Backend& b = make({.start_server = true});
    b.start();
    fake_server->started.wait();
    b.cancel_startup();
    hold->open();
    ASSERT_TRUE(b.wait_ready(60.0));
    EXPECT_EQ(b.error(), "The start-up was stopped");
    EXPECT_EQ(b.app(), nullptr);
    EXPECT_EQ(server.logins(), 0);  // no gateway was built
    bridge = nullptr;
}

// "Stop everything" while the guard's look is under way (a stuck server being ended, its start
// next): the close waits for the look, and the look starts nothing once the close has begun.
TEST_F(BridgeTest, TheCloseWaitsForTheGuardsLookAndNoServerComesBack) {
    // Shared between the guard's look, the RCON handler and the test. `inside` opens when the look
    // has begun, `ended` is set as its last step, and `stop_after_look` keeps what `ended` was
    // when the stop command arrived.
    struct Look {
        Gate inside;
        std::atomic<bool> ended{false};
        std::atomic<int> looks{0};
        std::atomic<bool> stop_sent{false};
        std::atomic<bool> stop_after_look{false};
    };
    auto look = std::make_shared<Look>();
    // `ended` is copied before `stop_sent` is set, and the order matters. Setting `stop_sent` can
    // release a look that is still waiting, which would then set `ended` and make a stop sent too
    // early look correct.
    server.on_prefix("stop", [look](const std::string&, MockWorldState&) {
        look->stop_after_look = look->ended.load();
        look->stop_sent = true;
        return std::string("Stopping the server");
    });
    // The real guard's rule: kill, then start again unless the bridge shuts down. The first look
    // is held until the close has begun (its stop flag) or has sent its stop.
    registry->set_start_guard(
        [look](ServerObject& s, std::function<bool()>, RepairHook, std::function<bool()> stopping) {
            return GuardCheck([look, &s, stopping] {
                if (look->looks.fetch_add(1) > 0) return;
                look->inside.open();
                // In the right order stopping() turns true first, the look ends without a start,
                // and the stop that follows finds `ended` set. If the close sent its stop during
                // the look, `stop_sent` would release the wait instead and `stop_after_look` would
                // stay false. The 60 s limit keeps a broken close from hanging the test.
                eventually([&] { return stopping() || look->stop_sent.load(); }, 60.0);
                if (!stopping()) s.start();
                look->ended = true;
            });
        });
    auto* clock = kept_for_life(new ManualClock());
    Backend& b = start({.start_server = true, .clock = clock, .guard_interval_s = 1.0});
    ASSERT_EQ(b.error(), std::nullopt);
    ASSERT_EQ(fake_server->starts.load(), 1);
    ASSERT_TRUE(eventually([&] {
        clock->advance(1.0);
        return look->inside.is_open();
    }));
    ASSERT_TRUE(b.call(ops::engine::shutdown(true)).wait_ready(60.0));
    bridge = nullptr;
    EXPECT_TRUE(look->ended);
    EXPECT_TRUE(look->stop_sent);
    EXPECT_TRUE(look->stop_after_look);
    EXPECT_EQ(fake_server->starts.load(), 1);  // no server started behind the close
}

TEST_F(BridgeTest, AFailingGuardCheckIsLoggedAndTheNextOneFollows) {
    auto checks = std::make_shared<std::atomic<int>>(0);
    registry->set_start_guard(
        [checks](ServerObject&, std::function<bool()> reachable, RepairHook, std::function<bool()>) {
        return GuardCheck([checks, reachable] {
            // Only the first look throws this. Later ones throw a different error if the server is
            // not reachable, so a single logged failure after three looks proves both that the
            // guard went on and that reachable() returned true.
            if (checks->fetch_add(1) == 0) throw std::runtime_error("log file unreadable");
            if (!reachable()) throw std::runtime_error("not reachable");
        });
    });
    auto* clock = kept_for_life(new ManualClock());
    Backend& b = start({.start_server = true, .clock = clock, .guard_interval_s = 1.0});
    ASSERT_EQ(b.error(), std::nullopt);
    ASSERT_TRUE(eventually([&] {
        clock->advance(1.0);
        return checks->load() >= 3;
    }));
    // count() is given the unfilled format text, so it would also find failures with another
    // reason. The filled-in message is checked on the record itself.
    EXPECT_EQ(count(log::Level::DEBUG, "gui", "start guard: %s"), 1u);
    const log::Record* line = find("gui", "start guard: %s");
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->message(), "start guard: log file unreadable");
}

TEST_F(BridgeTest, CallCarriesResultsErrorsAndTimeOuts) {
    Backend& b = start({.start_server = false});
    // From another thread: results and errors through the future.
    EXPECT_EQ(b.call([] { return std::string("done"); }).get(), "done");
    // The exception must arrive with its own type. The explicit return type is needed because the
    // body only throws and would otherwise be a job without a result.
    EXPECT_THROW(b.call([]() -> int { throw ConfigError("bad"); }).get(), ConfigError);
    // A job held on a gate: no answer within 0 s, yet it runs once released.
    auto gate = std::make_shared<Gate>();
    // The gate and the flag are shared because the job outlives the call that gave up on it. A
    // time-out ends only the waiting, not the job.
    auto ran = std::make_shared<std::atomic<bool>>(false);
    EXPECT_THROW(b.call(
                     [gate, ran] {
                         gate->wait();
                         ran->store(true);
                     },
                     0.0),
                 CallTimeout);
    gate->open();
    EXPECT_TRUE(eventually([&] { return ran->load(); }));
    // With a wait on the controller thread itself: refused at once.
    EXPECT_TRUE(b.call([&b] {
                     // Waiting on the loop's own thread for a job that the same thread must run
                     // could never end. The call therefore throws logic_error, and the lambda
                     // turns this into a true result for the outer future.
                     try {
                         b.call([] {}, 1.0);
                     } catch (const std::logic_error&) {
                         return true;
                     }
                     return false;
                 }).get());
    // A coroutine job, and a job of the controller.
    EXPECT_EQ(call_coro(b, []() -> Awaitable<int> { co_return 5; }).get(), 5);
    EXPECT_EQ(b.call_app([](App& app) { return app.live(); }).get(), true);
}

TEST_F(BridgeTest, ShutDownEndsTheEngineAndStopsTheServerAsAsked) {
    // `stop_commands` is the number of RCON stops expected, with -1 meaning that it is not
    // checked, as in the case that loses the connection. `asked_line` is false there too: without
    // a reply the bridge must not claim that it asked the server, and uses the console once
    // instead.
    struct Case {
        const char* name;
        bool stop_server;
        bool broken_stop;  // the "stop" command loses the connection
        int stop_commands;
        bool asked_line;
        int console_stops;
    };
    const Case cases[] = {
        {"leave running", false, false, 0, false, 0},
        {"stop over RCON", true, false, 1, true, 0},
        {"stop falls back to the console", true, true, -1, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.clear_commands();
        if (c.broken_stop) {
            // The reply is dropped while the command is being handled, so the sender sees a lost
            // connection and not a refusal. The handler stays registered, which does no harm
            // because this is the last case.
            server.on_command("stop", [this](const std::string&, MockWorldState&) {
                server.drop_next_reply();
                return std::string();
            });
        }
        cap.clear();
        cfg["tiktok"]["username"] = "anna";
        Backend& b = start({.simulate = true, .start_server = false});
        ASSERT_EQ(b.error(), std::nullopt);
        // TikTok connected to the simulated LIVE, so the disconnect has something to end.
        b.call([&b] {
             // The simulated account is set live before connecting, in one job, so the source
             // never finds it offline in between.
             b.fake()->set_live(true);
             b.source()->connect(b.fake()->username());
         }).get();
        ASSERT_TRUE(eventually([&] { return b.call([&b] { return b.source()->connected(); }).get(); }));
        b.call(ops::engine::shutdown(c.stop_server)).wait_for(120.0);
        if (c.stop_commands >= 0) {
            EXPECT_EQ(server.count("stop"), static_cast<std::size_t>(c.stop_commands));
        }
        EXPECT_EQ(
            count(log::Level::INFO, "gui", "Asked the Minecraft server to stop (it saves the world first)"),
            c.asked_line ? 1u : 0u);
        EXPECT_EQ(fake_server->console_stops.load(), c.console_stops);
        // The loop still takes jobs after the engine's shut-down, so the end state can be read in
        // the usual way.
        EXPECT_EQ(b.call([&b] { return b.source()->state(); }).get(), "DISCONNECTED");
        EXPECT_TRUE(b.call([&b] { return b.app()->stopping(); }).get());
        EXPECT_EQ(count(log::Level::INFO, "app", "Removed %d viewer-spawned mob(s) on exit"), 1u);
    }
    bridge = nullptr;
}

TEST_F(BridgeTest, ShutDownWithoutControllerGoesStraightToTheConsole) {
    // A remote RCON host is refused during the start-up, so the backend has an error and no
    // controller. Asked to stop the server, the shut-down then has no RCON connection to use and
    // goes to the console exactly once.
    cfg["minecraft"]["rcon_host"] = "192.168.1.10";
    Backend& b = start({.start_server = false});
    ASSERT_TRUE(b.error());
    b.call(ops::engine::shutdown(true)).wait_for(120.0);
    EXPECT_EQ(fake_server->console_stops.load(), 1);
    EXPECT_EQ(server.count("stop"), 0u);
    bridge = nullptr;
}

// Block Destruction opened while Survival's server still runs (here the simulated one, in this
// process, on the ports and password its folder was prepared with): the mode neither plays on it
// nor stops it at its close, and the snapshot says whose server holds the port.
TEST_F(BridgeTest, BlockDestructionNeverPlaysOnOrStopsSurvivalsServer) {
    server.as_other_program();  // Survival's server: a Java process of server/, not of blocks_server/
    write_file(root() / "server" / "paper.jar", "x");
    write_file(root() / "server" / "eula.txt", "eula=true\n");
    write_file(root() / "server" / "server.properties",
               "server-port=" + std::to_string(free_port()) + "\nenable-rcon=true\nrcon.port=" +
                   std::to_string(server.port()) + "\nrcon.password=" + server.password() + "\n");
    Json blocks_cfg = blocks::default_config(cfg);
    // Password and port are taken out of the mode's own config, so they are not handed to it
    // directly there.
    blocks_cfg["minecraft"].erase("rcon_password");
    blocks_cfg["minecraft"].erase("rcon_port");
    server.clear_commands();
    // Built by hand with a fresh ModeRegistry, so none of the fixture's replacement servers or
    // controllers are in use and the mode runs with its own.
    bridge = kept_for_life(new Backend(
        blocks_cfg, {.simulate = true, .start_server = true, .mode = "blocks", .modes = new ModeRegistry()}));
    Backend& b = *bridge;
    b.start();
    ASSERT_TRUE(b.wait_ready(60.0));
    ASSERT_EQ(b.error(), std::nullopt);
    // The start-up's first connection was refused before anything was sent.
    const Json mc = (*b.call(ops::engine::snapshot()).wait_for(60.0))["mc"];
    EXPECT_EQ(mc["online"], false);
    EXPECT_EQ(mc["server"]["state"], "other");
    EXPECT_EQ(mc["server"]["port"], server.port());
    EXPECT_EQ(mc["server_running"], false);
    EXPECT_EQ(b.server().status(), "taken");
    b.call(ops::engine::shutdown(true)).wait_for(120.0);
    EXPECT_EQ(server.count("stop"), 0u);
    // Stronger than the count of "stop" alone: no command of any kind may have reached Survival's
    // server, and no login either, although the shut-down was asked to stop the server. The first
    // command is printed if there was one.
    EXPECT_TRUE(server.commands().empty()) << server.commands().front();
    EXPECT_EQ(server.logins(), 0);
    bridge = nullptr;
}

// The shut-down is asked to stop the server, yet for this mode neither the RCON command nor the
// console stop may be used.
TEST_F(BridgeTest, OutsideGamesAreNeverToldToStop) {
    registry->set_server(
        "horror", [this](const Json&) { return make_server(); }, false);
    registry->set_controller("horror", [](const ControllerArgs& a) {
        return std::make_unique<App>(a.loop, a.cfg, a.mc, std::filesystem::path(), a.live, false, a.clock);
    });
    Backend& b = start({.start_server = true, .mode = "horror"});
    ASSERT_EQ(b.error(), std::nullopt);
    EXPECT_FALSE(b.guard_started());  // not a game server this program starts
    b.call(ops::engine::shutdown(true)).wait_for(120.0);
    EXPECT_EQ(server.count("stop"), 0u);
    EXPECT_EQ(fake_server->console_stops.load(), 0);
    bridge = nullptr;
}

TEST_F(BridgeTest, OutsideGamesStartWithoutMinecraftRconSettings) {
    // No stored password and no server/server.properties: a Minecraft mode could not start.
    cfg["minecraft"]["rcon_password"] = "";
    for (const char* mode : {"horror", "playrooms"}) {
        SCOPED_TRACE(mode);
        registry->set_server(
            mode, [this](const Json&) { return make_server(); }, false);
        registry->set_controller(mode, [](const ControllerArgs& a) {
            return std::make_unique<App>(a.loop, a.cfg, a.mc, std::filesystem::path(), a.live, false, a.clock);
        });
        Backend& b = start({.start_server = false, .mode = mode});
        EXPECT_EQ(b.error(), std::nullopt);
        EXPECT_TRUE(b.has_controller());
        b.call(ops::engine::shutdown(false)).wait_ready(1e9);
    }
    // Both modes started and shut down without one login to the simulated server, which shows that
    // RCON was not merely optional but left alone.
    EXPECT_EQ(server.logins(), 0);
    bridge = nullptr;
}

// The modes whose server folder is made later (the preparation, the first server start) wait for
// its server.properties, say so in their words, and start once it is there.
TEST_F(BridgeTest, AModeWithoutItsServerFolderWaitsForIt) {
    struct Case {
        const char* mode;
        const char* folder;
        std::string waiting;
    };
    const Case cases[] = {
        {"parkour", "parkour_server", "Prepare Parkour once to start."},
        // Dropper's own button: its dashboard offers "Prepare Dropper", not "Prepare Parkour".
        {"dropper", "parkour_server", "Prepare Dropper once to start."},
        {"replace", "replace_server", "Start the server once to prepare the Chunk Replacement world."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // With no password in the config, the mode depends on the server.properties named in the
        // next line. That file does not exist yet, and this is what makes the start-up wait.
        cfg["minecraft"]["rcon_password"] = "";
        cfg["minecraft"]["server_properties"] = std::string(c.folder) + "/server.properties";
        registry->set_server(
            c.mode, [this](const Json&) { return make_server(); }, false);
        registry->set_controller(c.mode, [](const ControllerArgs& a) {
            return std::make_unique<App>(a.loop, a.cfg, a.mc, std::filesystem::path(), a.live, false, a.clock);
        });
        // The cancelled round comes first because it leaves no folder behind. The second round
        // then begins in the same state and creates the file itself.
        for (bool cancel : {true, false}) {
            SCOPED_TRACE(cancel ? "closed while waiting" : "folder made");
            cap.clear();
            Backend& b = make({.start_server = false, .mode = c.mode});
            b.start();
            // Polled rather than waited for with wait_ready(), because the start-up does not end
            // while the file is missing.
            ASSERT_TRUE(eventually([&] { return b.waiting() == c.waiting; }));
            EXPECT_EQ(snapshot_short(b)["waiting"], c.waiting);
            EXPECT_FALSE(b.ready());
            EXPECT_EQ(b.call([] { return 7; }, 10.0), 7);  // the loop answers meanwhile
            if (cancel) {
                b.cancel_startup();
                ASSERT_TRUE(b.wait_ready(60.0));
                EXPECT_EQ(b.error(), "The start-up was stopped");
                EXPECT_EQ(b.waiting(), std::nullopt);
                // A close is no failed start: said once, not as an error.
                EXPECT_EQ(count(log::Level::ERROR, "gui", "Controller failed to start"), 0u);
                EXPECT_EQ(count(log::Level::INFO, "gui", "Controller not started: the start-up was stopped"), 1u);
                continue;
            }
            // Port and password are those of the simulated server, so the start-up can go on to a
            // working controller once it has read them.
            write_file(root() / c.folder / "server.properties",
                       "enable-rcon=true\nrcon.port=" + std::to_string(server.port()) +
                           "\nrcon.password=" + server.password() + "\n");
            ASSERT_TRUE(b.wait_ready(60.0));
            EXPECT_EQ(b.error(), std::nullopt);
            EXPECT_EQ(b.waiting(), std::nullopt);
            EXPECT_FALSE(snapshot_short(b).contains("waiting"));
            EXPECT_TRUE(b.has_controller());
            EXPECT_EQ(count(log::Level::INFO, "gui", READY), 1u);
            b.call(ops::engine::shutdown(false)).wait_ready(1e9);
            // "parkour" and "dropper" share parkour_server. If the folder stayed, the "dropper"
            // rounds would find its server.properties at once and would not wait.
            std::filesystem::remove_all(root() / c.folder);
        }
    }
    bridge = nullptr;
}

// The name has to change in two places, the backend's config and the controller's. Both are read
// on the loop after the change's future is done, so neither read can run alongside the write.
TEST_F(BridgeTest, TheRunningTikTokNameChangesOnTheLoop) {
    Backend& b = start({.start_server = false});
    b.set_username("anna").get();
    EXPECT_EQ(b.call([&b] { return b.cfg()["tiktok"]["username"].get<std::string>(); }).get(), "anna");
    EXPECT_EQ(b.call([&b] { return b.app()->cfg()["tiktok"]["username"].get<std::string>(); }).get(), "anna");
}

}  // namespace
}  // namespace ostrel::testing
