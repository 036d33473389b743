// The start-up's pieces without a process: the watchdog's decision and stack text, another
// thread's stack, the window program's command line, the update notices and the setup check.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "java_script.hpp"
#include "kit_test.hpp"
#include "ostrel/cli/cli.hpp"
#include "ostrel/qtui/entry/program.hpp"
#include "ostrel/qtui/entry/updater.hpp"
#include "ostrel/qtui/entry/watchdog.hpp"
#include "ostrel/server/java_finder.hpp"
#include "ostrel/server/setup_checks.hpp"
#include "ostrel/util/fault.hpp"
#include "ostrel/util/paths.hpp"
#include "temp_root.hpp"

namespace fs = std::filesystem;
using namespace ostrel;
using namespace ostrel::qtui;

namespace {

// --- watchdog cycle -----------------------------------------------------------------------------

TEST(WatchdogCycle, BoundsMarksAndOrder) {
    // One call of watchdog_cycle: the clock and the two heartbeats in seconds, then the log lines
    // expected from that call. A loop_beat of nullopt means the controller loop has not sent a
    // heartbeat yet.
    struct Step {
        double now;
        double gui_beat;
        std::optional<double> loop_beat;
        std::vector<std::string> lines;  // "gui stall", "loop over", ...
    };
    // The steps of a case run in order against the same marks, so a later step depends on what an
    // earlier one has logged.
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // An age is now minus the heartbeat, and only more than 2.5 s is a stall. 1002.6 - 1000.0 =
    // 2.6 logs once, and the later steps stay silent because the mark is already set. 1004.0 -
    // 1001.5 = 2.5 is enough to end a stall. In the last case the loop's age is 1010.0 - 1007.4 =
    // 2.6, while the GUI's is 0.1.
    const std::vector<Case> cases = {
        {"exactly 2.5 s is no stall", {{1002.5, 1000.0, std::nullopt, {}}}},
        {"2.6 s is one, logged once",
         {{1002.6, 1000.0, std::nullopt, {"gui stall"}},
          {1003.6, 1000.0, std::nullopt, {}},
          {1010.0, 1000.0, std::nullopt, {}}}},
        {"back to exactly 2.5 s is over",
         {{1003.0, 1000.0, std::nullopt, {"gui stall"}},
          {1004.0, 1001.5, std::nullopt, {"gui over"}},
          {1005.0, 1004.9, std::nullopt, {}}}},
        {"no loop heartbeat yet: no controller check", {{1100.0, 1099.9, std::nullopt, {}}}},
        {"both stalled: the GUI first",
         {{1010.0, 1000.0, 1000.0, {"gui stall", "loop stall"}},
          {1011.0, 1010.9, 1010.5, {"gui over", "loop over"}}}},
        {"the loop alone", {{1010.0, 1009.9, 1007.4, {"loop stall"}}, {1011.0, 1010.9, 1007.4, {}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh marks for each case, so a stall left open by one does not silence the next.
        WatchdogMarks marks;
        for (const Step& s : c.steps) {
            std::vector<std::string> got;
            for (const WatchdogLine& l : watchdog_cycle(marks, s.now, s.gui_beat, s.loop_beat))
                got.push_back(l.thread + (l.stall ? " stall" : " over"));
            // The whole vector is compared, so the order of the lines counts as well: the GUI
            // comes before the loop.
            EXPECT_EQ(got, s.lines) << "at " << s.now;
        }
    }
    // The reported age is now minus the heartbeat, 1003.25 - 1000.0. The values are exact in
    // binary, so 3.25 carries no rounding.
    WatchdogMarks marks;
    const auto lines = watchdog_cycle(marks, 1003.25, 1000.0, std::nullopt);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_DOUBLE_EQ(lines[0].age, 3.25);
}

TEST(WatchdogStack, TwelveInnermostOutermostFirst) {
    // Input runs from the innermost frame outwards, while the text is printed the other way round.
    std::vector<std::string> frames;
    for (int i = 0; i < 20; ++i)
        frames.push_back(std::string(1, 'f').append(std::to_string(i)));  // f0 innermost
    std::string expected;
    // Of the 20 frames, f12 to f19 are dropped as the outermost. The text starts with f11 and ends
    // with f0, the place where the thread is.
    for (int i = 11; i >= 0; --i) {
        expected += "  f";
        expected += std::to_string(i);
        expected += '\n';
    }
    EXPECT_EQ(stack_text_of(frames), expected);
    EXPECT_EQ(stack_text_of({"only"}), "  only\n");
    // The fallback text has no indent and no newline, unlike a real frame line. Thread id 0 leads
    // to the same text.
    EXPECT_EQ(stack_text_of({}), "(no stack)");
    EXPECT_EQ(stack_text(0), "(no stack)");
}

// --- another thread's stack ---------------------------------------------------------------------

std::atomic<bool> release{false};
// Zero until the helper thread has stored its id. It keeps the id after the thread has ended,
// which the later checks in the test rely on.
std::atomic<pid_t> blocked_tid{0};

// C linkage keeps the symbol name unmangled and noinline gives the function a frame of its own;
// the search by name in the test needs both.
extern "C" [[gnu::noinline]] void entry_test_blocked_here() {
    // Published before the wait starts, since the test spins until this is no longer zero.
    blocked_tid = fault::current_tid();
    while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    asm volatile("");
}

TEST(StackCapture, NamesTheBlockedFunction) {
    std::thread t(entry_test_blocked_here);
    while (blocked_tid.load() == 0) std::this_thread::yield();
    // Taken while release is still false, so the helper cannot have left its wait loop.
    const auto frames = fault::capture_stack(blocked_tid.load(), 5.0);
    // Release and join come before the first ASSERT. A failing ASSERT returns from the test, and
    // destroying a thread that is still joinable would terminate the whole process.
    release = true;
    t.join();
    ASSERT_TRUE(frames.has_value());
    bool found = false;
    // The sleep's own frames can lie further in, so every frame is searched. The offset after
    // "+0x" changes from build to build and is left out of the match.
    for (const auto& f : *frames) found = found || f.find("entry_test_blocked_here+0x") != std::string::npos;
    EXPECT_TRUE(found) << ::testing::PrintToString(*frames);
    // An ended thread answers nothing.
    EXPECT_FALSE(fault::capture_stack(blocked_tid.load(), 0.5).has_value());
    EXPECT_EQ(stack_text(blocked_tid.load()), "(no stack)");
    // A frame with a symbol is demangled and loses its binary path and address but keeps the
    // offset. One with only an offset, as in the next check, comes back unchanged.
    EXPECT_EQ(fault::readable_frame("./OSTREL(_ZN6ostrel4qtui8make_appEv+0x557) [0x55]"),
              "ostrel::qtui::make_app()+0x557");
    EXPECT_EQ(fault::readable_frame("./OSTREL(+0x4959c8) [0x5633]"), "./OSTREL(+0x4959c8) [0x5633]");
}

// --- command line -------------------------------------------------------------------------------

TEST(WindowArgsParse, Table) {
    struct Ok {
        std::vector<std::string> argv;
        WindowArgs expected;
    };
    // Each expected value is a default WindowArgs with only the named fields changed, so the
    // comparison also shows that the other fields were left alone.
    WindowArgs sim;
    sim.simulate = true;
    WindowArgs full;
    full.no_server = true;
    full.config = "c.json";
    full.game_mode = "horror";
    full.wait_pid = 42;
    full.debug = true;
    WindowArgs empty_config;
    empty_config.config = "";
    // The leading "gui" may be left out, values may follow "=" or stand as the next argument, and
    // a shortened option counts for the full one: "--no" for --no-server, "--wait=42" for
    // --wait-pid 42. An empty string after --config is a value, whereas a missing one is an error
    // in the table below.
    const std::vector<Ok> oks = {
        {{}, WindowArgs{}},
        {{"gui", "--simulate"}, sim},
        {{"--sim"}, sim},
        {{"--no-server", "--config=c.json", "--mode", "horror", "--wait-pid", "42", "--debug"}, full},
        {{"--no", "--c", "c.json", "--mode=horror", "--wait=42", "--d"}, full},
        {{"--config", ""}, empty_config},
    };
    for (const auto& c : oks)
        EXPECT_EQ(parse_window_args(c.argv), c.expected) << ::testing::PrintToString(c.argv);

    struct Bad {
        std::vector<std::string> argv;
        std::string message;
    };
    // "gui" fills the positional argument mode, so a second word is unrecognized, while another
    // word in its place is an invalid choice. That positional is separate from the option --mode,
    // which takes the game mode.
    const std::vector<Bad> bads = {
        {{"gui", "extra"}, "unrecognized arguments: extra"},
        {{"--debug", "restore-world"}, "argument mode: invalid choice: 'restore-world' (choose from 'gui')"},
        {{"--mode", "x"},
         "argument --mode: invalid choice: 'x' (choose from 'survival', 'parkour', 'horror', 'blocks', "
         "'replace', "
         "'dropper', 'playrooms')"},
        {{"--wait-pid", "x"}, "argument --wait-pid: invalid int value: 'x'"},
        {{"--config"}, "argument --config: expected one argument"},
        {{"--bogus"}, "unrecognized arguments: --bogus"},
        {{"--simulate=1"}, "argument --simulate: ignored explicit argument '1'"},
    };
    for (const auto& c : bads) {
        try {
            parse_window_args(c.argv);
            // Reached only when parsing returned normally. An exception of another type is not
            // caught here and fails the test through the framework.
            ADD_FAILURE() << "accepted " << ::testing::PrintToString(c.argv);
        } catch (const cli::UsageError& e) {
            EXPECT_EQ(e.what(), c.message);
        }
    }
    // Help is signalled by its own exception type, not as a usage error, and also when it follows
    // another option.
    EXPECT_THROW(parse_window_args({"--simulate", "-h"}), cli::HelpRequested);
    EXPECT_THROW(parse_window_args({"--help"}), cli::HelpRequested);
}

// --- update notices -----------------------------------------------------------------------------

class FakeUpdater : public Updater {
public:
    // Keeps only the path. The tests create the folder and write pending.json into it themselves.
    explicit FakeUpdater(fs::path dir) : dir_(std::move(dir)) {}
    fs::path updates_dir() override { return dir_; }
    // Hands the result out once: the copy is returned and the member emptied, so a second call
    // yields nullopt.
    std::optional<Json> take_result() override {
        auto r = result;
        result.reset();
        return r;
    }
    // Unlike the result, this is not used up by asking, so the same interrupted update can be
    // offered again.
    std::optional<Json> interrupted() override { return stuck; }
    void repair(const Json&) override {
        // Counted before the throw, so a failed attempt shows up as one repair too.
        ++repairs;
        if (fail)
            throw updater::UpdateError(
                "The interrupted update's package is gone. Download the update again (Check for updates).");
    }
    std::optional<Json> result;
    std::optional<Json> stuck;
    bool fail = false;
    int repairs = 0;

private:
    fs::path dir_;
};

// Seconds since the epoch on the system clock, the scale on which plan_update_notice compares file
// times.
double now_s() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Sets the file's time back by age_s seconds. It is computed on the filesystem's own clock, whose
// epoch may differ from the system clock's. The file must exist already, or last_write_time
// throws.
void age_file(const fs::path& p, double age_s) {
    const auto when =
        fs::file_time_type::clock::now() -
        std::chrono::duration_cast<fs::file_time_type::duration>(std::chrono::duration<double>(age_s));
    fs::last_write_time(p, when);
}

TEST(UpdateNotice, ReportOfferAndTheirRules) {
    ostrel::testing::TempDir dir;
    const fs::path pending = dir.path() / "pending.json";
    ostrel::testing::write_file(pending, "{\"to\": \"1.3.16\"}");
    FakeUpdater u(dir.path());
    // The details come from the updater, the age from the file on disk; an offer needs both.
    u.stuck = Json{{"to", "1.3.16"}};

    // Old enough: offered after 1200 ms; the time is read from the file against `now`.
    const double now = now_s();
    age_file(pending, 700);
    UpdateNotice n = plan_update_notice(u, now);
    EXPECT_EQ(n.kind, UpdateNotice::OFFER_REPAIR);
    EXPECT_EQ(n.delay_ms, 1200);
    // Exactly 600 s old is not offered.
    const auto mtime = fs::file_time_type::clock::to_sys(fs::last_write_time(pending));
    const double file_s = std::chrono::duration<double>(mtime.time_since_epoch()).count();
    EXPECT_EQ(plan_update_notice(u, file_s + 600.0).kind, UpdateNotice::NONE);
    EXPECT_EQ(plan_update_notice(u, file_s + 600.5).kind, UpdateNotice::OFFER_REPAIR);
    // A result suppresses the offer, and is reported once (taken).
    u.result = Json{{"ok", true}, {"to", "1.3.16"}};
    n = plan_update_notice(u, now);
    EXPECT_EQ(n.kind, UpdateNotice::REPORT);
    EXPECT_EQ(n.delay_ms, 800);
    EXPECT_EQ(update_report_text(*n.result),
              std::make_pair(true, std::string("Velmora was updated to 1.3.16.")));
    // The call above took the result, so the offer that it was holding back appears again.
    EXPECT_EQ(plan_update_notice(u, now).kind, UpdateNotice::OFFER_REPAIR);
    EXPECT_EQ(update_report_text(Json{{"ok", false}, {"to", "1.3.16"}, {"message", "disk full"}}),
              std::make_pair(false, std::string("The update to 1.3.16 did not work: disk full")));
    // No details in pending.json: no offer.
    u.stuck.reset();
    // The file is still there and old enough; only the details are missing.
    EXPECT_EQ(plan_update_notice(u, now).kind, UpdateNotice::NONE);
}

// The program's own updater behind the start-up's rules: a result is reported once and deleted;
// a forged marker older than 600 s is offered and, confirmed, refused and deleted.
TEST(UpdateNotice, TheProgramsUpdaterAtTheStartUp) {
    ostrel::testing::TempDir dir;
    AppUpdaterSettings settings;
    settings.work_dir = dir.path();
    AppUpdater u(settings);
    EXPECT_EQ(u.updates_dir(), dir.path());
    const fs::path result = dir.path() / "result.json", pending = dir.path() / "pending.json";

    // The JSON starts with a UTF-8 byte order mark, which the updater has to accept when it reads
    // the file.
    ostrel::testing::write_file(result,
                                "\xEF\xBB\xBF{\n  \"ok\": true,\n  \"from\": \"1.3.15\",\n  \"to\": "
                                "\"1.3.16\",\n  \"message\": \"Updated.\"\n}");
    UpdateNotice n = plan_update_notice(u, now_s());
    // ASSERT, because the next check dereferences n.result.
    ASSERT_EQ(n.kind, UpdateNotice::REPORT);
    EXPECT_EQ(update_report_text(*n.result),
              std::make_pair(true, std::string("Velmora was updated to 1.3.16.")));
    // Planning the notice has already removed the file; no separate call is needed.
    EXPECT_FALSE(fs::exists(result));
    EXPECT_EQ(plan_update_notice(u, now_s()).kind, UpdateNotice::NONE);

    // A program someone put into the work folder, with its own size and digest in the marker.
    const fs::path forged = dir.path() / "1.3.16" / "setup.exe";
    ostrel::testing::write_file(forged, "#!/bin/sh\nexit 0\n");
    // The size fits the script above: 10 bytes for the first line and 7 for the second, newlines
    // included.
    ostrel::testing::write_file(pending, "{\"from\": \"1.3.15\", \"to\": \"1.3.16\", \"package\": \"" +
                                             forged.string() + "\", \"size\": 17, \"sha256\": \"" +
                                             std::string(64, 'a') + "\", \"file\": \"setup.exe\"}");
    age_file(pending, 700);
    n = plan_update_notice(u, now_s());
    ASSERT_EQ(n.kind, UpdateNotice::OFFER_REPAIR);
    std::vector<std::string> errors;
    bool closed = false;
    RepairSteps steps;
    // Answers yes and reports no connection, so the refusal below can only come from the repair
    // itself.
    steps.confirm = [](const std::string&) { return true; };
    steps.error = [&](const std::string& text) { errors.push_back(text); };
    steps.tiktok_connected = [] { return false; };
    steps.close_for_update = [&] { closed = true; };
    offer_repair(u, *n.stuck, steps);
    EXPECT_EQ(errors,
              std::vector<std::string>{"The interrupted update cannot be verified. Download the update "
                                       "again (Check for updates)."});
    // After the refusal the app stays open, the marker is gone, so it is not offered again, and no
    // update script has been written.
    EXPECT_FALSE(closed);
    EXPECT_FALSE(fs::exists(pending));
    EXPECT_FALSE(fs::exists(dir.path() / "run_update.sh"));
}

TEST(UpdateNotice, OfferRepairSteps) {
    ostrel::testing::TempDir dir;
    const fs::path pending = dir.path() / "pending.json";
    // The three flags after the name are the inputs: the user's answer, the TikTok connection and
    // whether the repair throws. The rest is the expected outcome.
    struct Case {
        const char* name;
        bool answer;
        bool connected;
        bool fail;
        std::vector<std::string> errors;
        int repairs;
        bool closed;
        bool pending_stays;
    };
    // The marker stays as long as no repair was tried, so the offer can come back. Once repair was
    // called it is gone, whether that worked or threw. The fake's repair never touches the file,
    // so the removal is the work of offer_repair. Only a successful repair closes the app.
    const std::vector<Case> cases = {
        {"declined", false, false, false, {}, 0, false, true},
        {"while connected",
         true,
         true,
         false,
         {"Disconnect from TikTok first (an update never interrupts a LIVE)."},
         0,
         false,
         true},
        {"package gone",
         true,
         false,
         true,
         {"The interrupted update's package is gone. Download the update again (Check for updates)."},
         1,
         false,
         false},
        {"repaired", true, false, false, {}, 1, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written anew for each case, as an earlier one may have deleted it. The content does not
        // matter here, because the details are passed to offer_repair directly.
        ostrel::testing::write_file(pending, "{}");
        FakeUpdater u(dir.path());
        u.fail = c.fail;
        std::string asked;
        std::vector<std::string> errors;
        bool closed = false;
        RepairSteps steps;
        steps.confirm = [&](const std::string& text) {
            asked = text;
            return c.answer;
        };
        steps.error = [&](const std::string& text) { errors.push_back(text); };
        steps.tiktok_connected = [&] { return c.connected; };
        steps.close_for_update = [&] { closed = true; };
        offer_repair(u, Json{{"to", "1.3.16"}}, steps);
        // The question is put in every case, even while connected, and takes the version from the
        // "to" field.
        EXPECT_EQ(asked,
                  "The update to 1.3.16 was interrupted. Finish it now? The app closes and restarts; your "
                  "settings stay.");
        EXPECT_EQ(errors, c.errors);
        EXPECT_EQ(u.repairs, c.repairs);
        EXPECT_EQ(closed, c.closed);
        EXPECT_EQ(fs::exists(pending), c.pending_stays);
    }
}

}  // namespace
