// Gift events through GiftProcessor::handle: the duplicate and streak arithmetic, the four
// outcomes, their records and counters, and the jobs each action type makes.

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <thread>

#include "gifts_fixture.hpp"
#include "ostrel/util/json.hpp"
#include "special_files.hpp"

namespace ostrel::testing {
namespace {

using log::Level;
namespace fs = std::filesystem;

// One event of a sequence: advance the clock, hand the event over, expect this many new units
// (every gift in these sequences is mapped to one give action, so units == jobs).
struct Step {
    // Seconds added before the event is handed over; 0 puts it at the same instant as the previous
    // one.
    double advance;
    GiftInput event;
    std::size_t units;
};
struct Sequence {
    const char* name;
    std::vector<Step> steps;
    // Events expected to give no new units, whether caught by their message id or by the streak
    // arithmetic.
    std::int64_t duplicates;
    // Streak entries still held after the last step; an end event removes its own.
    std::size_t streaks_left;
};

// A streakable event is worth its count minus what its streak has already counted. Counts 1, 2, 3,
// 5 give 1 + 1 + 1 + 2 = 5 units, so a lost event is made up by the next one. The end event
// repeats the 5, gives 0 and counts as a duplicate, yet still closes the streak. Streaks are kept
// apart by viewer, gift and combo group: in the interleaved case anna's Rose at 2 in group 9 gives
// 2, while her group 0 streak goes from 3 to 4 and gives 1.
std::vector<Sequence> sequences() {
    return {
        {"duplicate event (same id, count and end flag) counts once",
         {{0, gift("m1", "anna", "Rose", 1, 1), 1},
          {0, gift("m1", "anna", "Rose", 1, 1), 0},
          {0, gift("m2", "anna", "Rose", 1, 2), 1},
          {0, gift("m2", "anna", "Rose", 1, 2, true), 0}},
         2,
         0},
        {"same message id with a higher count is new",
         {{0, gift("m1", "anna", "Rose", 1, 1), 1}, {0, gift("m1", "anna", "Rose", 1, 3), 2}},
         0,
         1},
        {"streak 1, 2, 3, 5 (4 lost) and its end gives 5 units",
         {{0, gift("a", "anna", "Rose", 1, 1), 1},
          {0.2, gift("b", "anna", "Rose", 1, 2), 1},
          {0.2, gift("c", "anna", "Rose", 1, 3), 1},
          {0.2, gift("d", "anna", "Rose", 1, 5), 2},
          {0.2, gift("e", "anna", "Rose", 1, 5, true), 0}},
         1,
         0},
        {"lower count within the gap is a late repeat, count 1 starts a new streak",
         {{0, gift("a", "anna", "Rose", 1, 5), 5},
          {2.0, gift("b", "anna", "Rose", 1, 2), 0},
          {0.5, gift("c", "anna", "Rose", 1, 1), 1},
          {0.5, gift("d", "anna", "Rose", 1, 2), 1}},
         1,
         1},
        {"lower count after more than 3.0 s starts a new streak",
         {{0, gift("a", "anna", "Rose", 1, 5), 5}, {3.5, gift("b", "anna", "Rose", 1, 2), 2}},
         0,
         1},
        {"lower count after exactly 3.0 s is still a repeat",
         {{0, gift("a", "anna", "Rose", 1, 5), 5}, {3.0, gift("b", "anna", "Rose", 1, 2), 0}},
         1,
         1},
        {"streak without an end event lives 180 s, then its count counts again",
         {{0, gift("a", "anna", "Rose", 1, 1), 1},
          {0.5, gift("b", "anna", "Rose", 1, 4), 3},
          {180.0, gift("c", "anna", "Rose", 1, 6), 2},
          {180.5, gift("d", "anna", "Rose", 1, 7), 7}},
         0,
         1},
        {"events without a message id: only the streak rules catch repeats",
         {{0, gift("", "anna", "Rose", 1, 2), 2}, {0, gift("", "anna", "Rose", 1, 2), 0}},
         1,
         1},
        {"interleaved streaks of two viewers, two gifts and two combo groups",
         {{0, gift("1", "anna", "Rose", 1, 1), 1},
          {0, gift("2", "ben", "Rose", 1, 1), 1},
          {0, gift("3", "anna", "GG", 2, 1), 1},
          {0, gift("4", "anna", "Rose", 1, 3), 2},
          {0, gift("5", "ben", "Rose", 1, 2, true), 1},
          {0, gift("6", "anna", "GG", 2, 2, true), 1},
          {0, gift("7", "anna", "Rose", 1, 2, false, true, 9), 2},
          {0, gift("8", "anna", "Rose", 1, 4, true), 1}},
         0,
         1},
        {"gifts that are not streakable count their count every time; 0 counts as 1",
         {{0, gift("", "anna", "Rose", 1, 4, false, false), 4},
          {0, gift("", "anna", "Rose", 1, 4, false, false), 4},
          {0, gift("x", "anna", "Rose", 1, 0, false, false), 1}},
         0,
         0},
    };
}

TEST_F(GiftsTest, EventSequencesCountEachGiftOnce) {
    for (const auto& seq : sequences()) {
        SCOPED_TRACE(seq.name);
        // A new processor has no streaks or seen ids, so the sequences can reuse ids such as "m1"
        // and the clock may simply run on between them.
        GiftProcessor& p = make();
        std::size_t total = 0;
        for (std::size_t i = 0; i < seq.steps.size(); ++i) {
            SCOPED_TRACE(std::string("step ").append(std::to_string(i + 1)));
            if (seq.steps[i].advance > 0) clock.advance(seq.steps[i].advance);
            auto jobs = p.handle(seq.steps[i].event);
            EXPECT_EQ(jobs.size(), seq.steps[i].units);
            total += seq.steps[i].units;
        }
        EXPECT_EQ(p.stats.get("events"), static_cast<std::int64_t>(seq.steps.size()));
        EXPECT_EQ(p.stats.get("duplicates"), seq.duplicates);
        EXPECT_EQ(p.stats.get("units"), static_cast<std::int64_t>(total));
        // Nothing takes jobs out here, so the queue length is also the sum of the units of the
        // whole sequence.
        EXPECT_EQ(p.give_jobs.size(), total);
        EXPECT_EQ(p.streak_count(), seq.streaks_left);
        // Clears the saved queue, so that the next processor starts from an empty folder and its
        // job count matches its own total.
        std::filesystem::remove_all(state);
    }
}

// A late repeat must not lower the stored count. If the 2 replaced the 5, the end event with 5
// would give 3 units that were already counted.
TEST_F(GiftsTest, StreakEntryKeepsItsCountForLateRepeatsAndEndsWithTheEndEvent) {
    GiftProcessor& p = make();
    auto g5 = gift("a", "anna", "Rose", 1, 5);
    p.handle(g5);
    clock.advance(2.0);
    p.handle(gift("b", "anna", "Rose", 1, 2));
    // The event serves only to find the streak's entry; its own count of 5 plays no part in the
    // lookup.
    auto s = p.streak(g5);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->count, 5);
    // The repeat gave no units but still moved the time of the last event, so the gap and the
    // lifetime run from here.
    EXPECT_DOUBLE_EQ(s->last, clock.monotonic());
    p.handle(gift("c", "anna", "Rose", 1, 5, true));
    EXPECT_FALSE(p.streak(g5));
}

// The gifts are not streakable, so no streak rule can hide a repeat: 1 means the id was new and 0
// means it was remembered. The loop and the call before it put in 50,001 different ids, enough to
// push out the first.
TEST_F(GiftsTest, DuplicateMemoryIsBoundedAndForgetsInArrivalOrder) {
    GiftProcessor& p = make();
    auto ev = [](int i) {
        return gift(std::string("m").append(std::to_string(i)), "u", "Nobody", 99, 1, false, false);
    };
    p.units_for(ev(0));
    for (int i = 1; i <= 50'000; ++i) {
        // If a repeat moved m0 to the back of the order, a later id would be dropped in its place
        // and the check on m0 after the loop would get 0.
        if (i == 10) {
            EXPECT_EQ(p.units_for(ev(0)), 0);  // seen again: its place does not change
        }
        p.units_for(ev(i));
    }
    EXPECT_EQ(p.seen_event_count(), GiftProcessor::MAX_SEEN_EVENTS);
    EXPECT_EQ(p.units_for(ev(0)), 1);       // the oldest key was dropped
    // The call above put m0 back in, which costs the oldest remaining id its place, not this one.
    EXPECT_EQ(p.units_for(ev(50'000)), 0);  // the newest is still known
}

// Names match without regard to case or surrounding spaces. The id, as text, is tried when the
// name has no entry, so "Unknown" with id 777 finds the key "777".
TEST_F(GiftsTest, ActionsByNameThenIdAndDisabledKeys) {
    GiftProcessor& p = make();
    EXPECT_EQ(p.actions_for(gift("", "u", "  rOSE ", 5, 1)), std::vector<std::string>{"apple"});
    // The key is the normalised form of whichever entry matched; the sound board is asked with the
    // same form.
    EXPECT_EQ(p.gift_key(gift("", "u", "  rOSE ", 5, 1)), "rose");
    EXPECT_EQ(p.actions_for(gift("", "u", "Unknown", 777, 1)), std::vector<std::string>{"apple"});
    EXPECT_EQ(p.gift_key(gift("", "u", "Unknown", 777, 1)), "777");
    EXPECT_TRUE(p.actions_for(gift("", "u", "Unknown", 5, 1)).empty());
    EXPECT_TRUE(p.is_disabled(gift("", "u", " MUTED", 5, 1)));
    // A number in the list matches the gift's id, whatever its name. The processor already exists,
    // so this also shows that the list is not copied when it is built.
    cfg["gifts"]["_disabled"] = Json::array({5});
    EXPECT_TRUE(p.is_disabled(gift("", "u", "Whatever", 5, 1)));  // read afresh, by id
    cfg["gifts"]["_disabled"] = Json::array();
    EXPECT_FALSE(p.is_disabled(gift("", "u", "Muted", 5, 1)));
}

// Muted is mapped to an action, so its being switched off has to win over the mapping. It must not
// be noted as unmapped either, hence the check that neither file appears.
TEST_F(GiftsTest, DisabledGiftRunsNothingAndIsCounted) {
    GiftProcessor& p = make();
    log::Capture cap;
    EXPECT_TRUE(p.handle(gift("", "anna", "Muted", 8, 2, false, false)).empty());
    EXPECT_EQ(p.stats.get("disabled"), 1);
    EXPECT_TRUE(cap.contains(
        Level::INFO,
        "Gift 'Muted' (id 8) x2 from nick_anna: its assignment is switched OFF, nothing happens"));
    EXPECT_FALSE(std::filesystem::exists(p.seen_file));
    EXPECT_FALSE(std::filesystem::exists(p.queue_file));
    EXPECT_EQ(p.stats.items().back().first, "disabled");
}

// Counting and logging happen per event, while the file gets one line per pair of name and id. The
// events have no message id and are not streakable, so none of them is dropped as a duplicate.
TEST_F(GiftsTest, UnmappedGiftIsNotedOncePerRunWithTheFeedRecord) {
    {
        GiftProcessor& p = make();
        log::Capture cap;
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(p.handle(gift("", "anna", "Rose's Tea", 5655, 1, false, false)).empty());
        EXPECT_EQ(p.stats.get("unmapped"), 3);
        auto records = cap.records();
        // Three records for three gifts: the once-per-run rule applies to the file, not to the
        // log.
        ASSERT_EQ(records.size(), 3u);
        // The window's gift feed reads this record by its format and typed arguments.
        EXPECT_EQ(records[0].fmt, "Gift %r (id %s) x%d from %s is not mapped to an action");
        ASSERT_EQ(records[0].args.size(), 4u);
        EXPECT_EQ(records[0].args[0].as_str(), "Rose's Tea");
        EXPECT_EQ(records[0].args[1].as_int(), 5655);
        EXPECT_EQ(records[0].args[2].as_int(), 1);
        EXPECT_EQ(records[0].args[3].as_str(), "nick_anna");
        // The name contains an apostrophe, so %r switches to double quotes; a plain name is shown
        // in single quotes.
        EXPECT_EQ(records[0].message(),
                  "Gift \"Rose's Tea\" (id 5655) x1 from nick_anna is not mapped to an action");
        EXPECT_EQ(read_file(p.seen_file), "Rose's Tea\tid=5655\n");
        // A pair is the name with the id: either one alone is a new pair.
        p.handle(gift("", "anna", "Rose's Tea", 5656, 1, false, false));
        p.handle(gift("", "anna", "Comet", 5655, 1, false, false));
        p.handle(gift("", "anna", "Comet", 5655, 1, false, false));
        EXPECT_EQ(read_file(p.seen_file), "Rose's Tea\tid=5655\nRose's Tea\tid=5656\nComet\tid=5655\n");
    }
    // make() destroys the processor that p referred to, which is why p lives in the block above.
    // What was noted is remembered in memory only: the new processor appends the pair again
    // although the file already has it.
    make().handle(gift("", "anna", "Rose's Tea", 5655, 1, false, false));  // a new run notes it again
    EXPECT_EQ(read_file(proc->seen_file),
              "Rose's Tea\tid=5655\nRose's Tea\tid=5656\nComet\tid=5655\nRose's Tea\tid=5655\n");
}

// The record of unmapped gifts takes only a real gift, and only into a regular file: the simulated
// LIVE's made-up ids never reach the gift name hint, and a FIFO or a folder at its name neither
// holds the engine nor stops the gift; one WARNING says why, once a run.
TEST_F(GiftsTest, TheUnmappedGiftRecordTakesRealGiftsIntoARegularFileOnly) {
    const fs::path seen = state / "seen_gifts.txt";
    struct Row {
        const char* what;
        bool simulated;
        std::function<void()> place;  // what is at the record's name before the gifts
        std::string warning;          // "" for none
    };
    const Row rows[] = {
        {"the simulated LIVE's gift: no trace", true, [] {}, ""},
        {"a FIFO at the name", false, [&] { make_fifo(seen); },
         "Could not note the gift 'Comet' (id 900004) for the gift name hint: " + seen.string() +
             " is a pipe, not a file."},
        {"a folder at the name", false, [&] { fs::create_directories(seen); },
         "Could not note the gift 'Comet' (id 900004) for the gift name hint: " + seen.string() +
             " is a folder, not a file."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The previous row's processor must be gone before its folder is deleted underneath it.
        proc.reset();
        fs::remove_all(state);
        fs::create_directories(state);
        row.place();
        // Taken before the gifts, to show later that the entry was neither replaced nor created.
        // symlink_status looks at the entry itself, and the cast to int lets a failed check print
        // it.
        const int placed = static_cast<int>(fs::symlink_status(seen).type());
        GiftProcessor& p = make();
        // Set before the thread starts, so handle sees the row's value from the first gift on.
        p.simulated_live = row.simulated;
        log::Capture cap;
        std::atomic<bool> done = false;
        // Opening a FIFO for writing blocks until a reader comes. On a thread of its own such a
        // block fails the row instead of hanging the whole program.
        std::thread engine([&] {
            p.handle(gift("", "anna", "Comet", 900004, 1, false, false));
            // A different pair, so it would be noted as well. The expected warning names only
            // Comet, which proves that the second failure is not reported again.
            p.handle(gift("", "anna", "Meteor", 900005, 1, false, false));
            done = true;
        });
        // Up to 3000 waits of 10 ms, about 30 seconds, and done as soon as both gifts are through.
        for (int i = 0; i < 3000 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Read before the rescue below, so a handle that had to be freed by a reader still counts
        // as not returned.
        const bool returned = done;
        if (!returned) {
            // A reader lets a writer blocked on the FIFO go on, so that the test program can end.
            const int fd = ::open(seen.c_str(), O_RDONLY | O_NONBLOCK);
            while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (fd >= 0) ::close(fd);
        }
        // The thread uses p and cap, so it has to end before they are read here or destroyed.
        engine.join();
        EXPECT_TRUE(returned);
        // Both gifts count as unmapped in all three rows; failing or declining to note them does
        // not change the outcome of the event.
        EXPECT_EQ(p.stats.get("unmapped"), 2);
        EXPECT_EQ(static_cast<int>(fs::symlink_status(seen).type()), placed) << "not_found -1, regular 1";
        EXPECT_EQ(cap.messages(Level::WARNING),
                  row.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{row.warning});
    }
}

// 25 units are counted but only 10 plays are made. Plays run on another thread, so the test has to
// wait for them before it looks at the threads.
TEST_F(GiftsTest, SoundOnlyGiftPlaysAtMostTenTimesOnOneSoundThread) {
    sounds->with_sound = {"bell"};
    GiftProcessor& p = make();
    log::Capture cap;
    EXPECT_TRUE(p.handle(gift("", "anna", "Bell", 3, 25, false, false)).empty());
    EXPECT_EQ(sounds->wait_plays(10), 10u);
    EXPECT_EQ(p.stats.get("units"), 25);
    EXPECT_EQ(p.stats.get("jobs"), 0);
    EXPECT_EQ(cap.messages(Level::INFO),
              std::vector<std::string>(10, "SOUND ONLY: Bell from nick_anna -> bell.wav"));
    // Without jobs there is nothing to save, so no queue file is written.
    EXPECT_FALSE(std::filesystem::exists(p.queue_file));
    EXPECT_EQ(sounds->threads().size(), 1u);
    EXPECT_EQ(sounds->thread_names(), std::set<std::string>{"sound-only"});
}

TEST_F(GiftsTest, SoundOnlyWithoutSoundWarnsPerPlayAndWithoutBoardSaysNothing) {
    GiftProcessor& p = make();
    {
        log::Capture cap;
        // Bell has two sound actions, yet three units give three warnings, not six: a unit asks
        // for its gift's sound once.
        p.handle(gift("", "anna", "Bell", 3, 3, false, false));
        EXPECT_EQ(cap.messages(Level::WARNING),
                  std::vector<std::string>(
                      3, "Bell from nick_anna is Sound Only but has no sound assigned: nothing happens"));
    }
    // No sound was assigned so far, so no play is pending while the flag changes.
    sounds->installed = false;
    log::Capture cap;
    p.handle(gift("", "anna", "Bell", 3, 3, false, false));
    EXPECT_TRUE(cap.records().empty());
    EXPECT_EQ(sounds->plays(), 0u);
}

// Linux lists one entry per live thread of the process in this folder. Names starting with a dot
// are the folder's own entries and are left out; 0 means that it could not be opened.
int thread_count() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (auto* e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
    }
    return n;
}

// A unit of Drum makes one give job and asks for one sound, so the jobs must all arrive even when
// the sounds cannot keep up.
TEST_F(GiftsTest, ManyUnitsWithASoundActionUseOneBoundedSoundThread) {
    sounds->with_sound = {"drum"};
    GiftProcessor& p = make();
    // Counted after make(), so that threads started with the processor are not charged to the
    // gift.
    int before = thread_count();
    log::Capture cap;
    auto jobs = p.handle(gift("", "anna", "Drum", 4, 10'000, false, false));
    EXPECT_EQ(jobs.size(), 10'000u);
    EXPECT_LE(thread_count(), before + 2);  // the sound worker and the queue's disk flush
    // Every record names a play that was queued; the rest are summed up in one warning.
    std::size_t queued = cap.messages(Level::INFO).size() - 1;  // minus the GIFT record
    std::size_t skipped = 10'000 - queued;
    // Waits until the queued plays have really run, which also fills the set of threads checked at
    // the end.
    EXPECT_EQ(sounds->wait_plays(queued), queued);
    if (skipped > 0) {
        std::string warning = std::to_string(skipped);
        warning += " sound play(s) of gift Drum skipped: too many sounds are waiting";
        EXPECT_TRUE(cap.contains(Level::WARNING, warning));
    }
    EXPECT_EQ(sounds->threads().size(), 1u);
}

// Jobs come unit by unit and, within a unit, in the order of the gift's actions: kit, boss, boss,
// then the next unit. So index i is a give job where i % 3 is 0, and the nine jobs have the ids 1
// to 9.
TEST_F(GiftsTest, JobsOfEveryActionTypeAndTheGiftRecord) {
    GiftProcessor& p = make();
    log::Capture cap;
    auto jobs = p.handle(gift("", "anna", "Lion", 6, 3, false, false));
    ASSERT_EQ(jobs.size(), 9u);  // per unit: one kit job, two boss jobs
    EXPECT_EQ(p.give_jobs.size(), 3u);
    EXPECT_EQ(p.boss_jobs.size(), 6u);
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        EXPECT_EQ(jobs[i].id, static_cast<std::int64_t>(i + 1));
        // Only the first job of a unit carries the sound key, so a unit with several jobs is heard
        // once.
        EXPECT_EQ(jobs[i].sound, i % 3 == 0 ? "lion" : "");
        EXPECT_EQ(jobs[i].kind, i % 3 == 0 ? "give" : "boss");
        EXPECT_EQ(jobs[i].viewer, "nick_anna");
    }
    EXPECT_EQ(jobs[0].item_list(), cfg["actions"]["kit"]["items"]);
    EXPECT_EQ(jobs[1].mob, "warden");
    EXPECT_TRUE(jobs[1].item_list().empty());
    EXPECT_EQ(p.stats.get("jobs"), 9);
    auto records = cap.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].fmt, "GIFT %s x%d from %s -> %s (%d job(s) queued; queue: %d item, %d boss)");
    // The count is passed as a number, not as text, so that a reader of the record can use it
    // directly.
    EXPECT_TRUE(records[0].args[1].is_int());
    EXPECT_EQ(records[0].message(),
              "GIFT Lion x3 from nick_anna -> kit, boss2 (9 job(s) queued; queue: 3 item, 6 boss)");
    // Saved once, before handle returned.
    EXPECT_EQ(p.bytes_saved(), read_file(p.queue_file).size());
    // A later change of the action does not reach the queued job.
    cfg["actions"]["kit"]["items"][0]["count"] = 64;
    // Still 2 after the configuration changed to 64: a queued job holds its own copy of the items.
    EXPECT_EQ(p.give_jobs.front().item_list()[0]["count"], 2);
}

// 2 units times a count of 3 give 6 jobs, one per mob, instead of one job with a count. Sounds sit
// at index 0 and 3.
TEST_F(GiftsTest, BossActionWithCountThreeQueuesThreeBossJobsPerUnit) {
    GiftProcessor& p = make();
    auto jobs = p.handle(gift("", "anna", "Galaxy", 9, 2, false, false));
    ASSERT_EQ(jobs.size(), 6u);
    ASSERT_EQ(p.boss_jobs.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) {
        const Job& j = p.boss_jobs[i];
        EXPECT_EQ(j.id, static_cast<std::int64_t>(i + 1));
        EXPECT_EQ(j.kind, "boss");
        EXPECT_EQ(j.action, "boss3");
        EXPECT_EQ(j.mob, "wither");
        EXPECT_EQ(j.sound, i % 3 == 0 ? "galaxy" : "");  // the first job of each unit
        // Exact comparison works because the clock stands still between handling the gift and this
        // check.
        EXPECT_EQ(j.created, clock.wall());
    }
    EXPECT_TRUE(p.give_jobs.empty());
    EXPECT_EQ(parse_json(read_file(p.queue_file))["boss"].size(), 6u);
}

// Seven jobs from six actions: none for ding, one each for tp_to_end, nuke, chunk and wipe, three
// for boss3. Actions that are not plain gives are carried as a single item with one special key.
TEST_F(GiftsTest, MakeJobsShapesEachActionType) {
    GiftProcessor& p = make();
    auto jobs = p.make_jobs(p.action_pairs({"ding", "tp_to_end", "nuke", "chunk", "wipe", "boss3"}), "v", "g",
                            false, "rose");
    ASSERT_EQ(jobs.size(), 7u);
    EXPECT_EQ(jobs[0].kind, "tp_end");
    EXPECT_EQ(jobs[0].sound, "rose");  // the sound action made no job, so the first job carries it
    EXPECT_EQ(jobs[0].item_list(), Json::parse(R"([{"tp_end": true}])"));
    // Only the settings go into the item: the action's type and _rev are left behind.
    EXPECT_EQ(jobs[1].item_list(), Json::parse(R"([{"nuke": {"radius": 32, "height": 45}}])"));
    EXPECT_EQ(jobs[2].item_list(), Json::parse(R"([{"chunk": {"fill": "lava", "fatal": true}}])"));
    EXPECT_EQ(jobs[3].item_list(), Json::parse(R"([{"clear": true}])"));
    // The boss jobs have no sound, as tp_to_end already took it for the unit. Their ids go on from
    // the four jobs before them, so index 4 has id 5.
    for (int i = 4; i < 7; ++i) {
        EXPECT_EQ(jobs[i].kind, "boss");
        EXPECT_EQ(jobs[i].mob, "wither");
        EXPECT_EQ(jobs[i].id, i + 1);
        EXPECT_EQ(jobs[i].sound, "");
    }
    EXPECT_TRUE(p.make_jobs({}, "v", "g").empty());
    // The seven jobs took the ids 1 to 7, and the empty call before this took none.
    EXPECT_EQ(p.next_id(), 8);
}

// The cap applies to units before any job is made, so statistics and queue both stop at 100,000.
// The warning accounts for the rest: 2147483647 - 100000 = 2147383647.
TEST_F(GiftsTest, HugeRepeatCountIsCappedWithAWarning) {
    GiftProcessor& p = make();
    log::Capture cap;
    auto jobs = p.handle(gift("", "anna", "Rose", 1, 2'147'483'647, false, false));
    EXPECT_EQ(jobs.size(), 100'000u);
    EXPECT_EQ(p.stats.get("units"), 100'000);
    EXPECT_TRUE(
        cap.contains(Level::WARNING,
                     "Gift 'Rose' (id 1) from nick_anna claims 2147483647 new units: only the first 100000 "
                     "count, 2147383647 are left out"));
    EXPECT_TRUE(cap.contains(
        Level::INFO,
        "GIFT Rose x100000 from nick_anna -> apple (100000 job(s) queued; queue: 100000 item, 0 boss)"));
}

// Test jobs share the queues and the id counter with real ones and are told apart by their test
// flag. Here apple makes one job and boss3 three, which take the ids 1 to 4.
TEST_F(GiftsTest, TestJobsAreQueuedButNeverSavedOrCounted) {
    GiftProcessor& p = make();
    log::Capture cap;
    auto jobs = p.enqueue_test("Galaxy", p.action_pairs({"apple", "boss3"}), "galaxy");
    ASSERT_EQ(jobs.size(), 4u);
    for (const auto& j : jobs) {
        EXPECT_TRUE(j.test);
        EXPECT_EQ(j.viewer, "TEST");
    }
    EXPECT_TRUE(cap.contains(
        Level::INFO,
        "TEST (not a real TikTok gift): Galaxy -> apple, boss3 (4 job(s) queued; queue: 1 item, 3 boss)"));
    EXPECT_FALSE(std::filesystem::exists(p.queue_file));
    EXPECT_EQ(p.stats.get("events"), 0);
    EXPECT_EQ(p.stats.get("jobs"), 0);
    // A real gift's save leaves the test jobs out; the ids go on from the same counter.
    p.handle(gift("", "anna", "Rose", 1, 1, false, false));
    Json saved = parse_json(read_file(p.queue_file));
    ASSERT_EQ(saved["give"].size(), 1u);
    // The first real job follows the four test jobs, so the saved ids need not start at 1.
    EXPECT_EQ(saved["give"][0]["id"], 5);
    EXPECT_TRUE(saved["boss"].empty());

    // A test of a Sound Only action without a sound: the TEST warning, no job.
    log::Capture cap2;
    EXPECT_TRUE(p.enqueue_test("Bell", p.action_pairs({"ding"})).empty());
    // Compared without a level, so these two must be the only records, in this order. The queue
    // figures include test jobs: two items are the tested apple and the real Rose, and the three
    // bosses are from the test.
    EXPECT_EQ(cap2.messages(),
              (std::vector<std::string>{
                  "TEST Bell from TEST is Sound Only but has no sound assigned: nothing happens",
                  "TEST (not a real TikTok gift): Bell -> ding (0 job(s) queued; queue: 2 item, 3 boss)"}));
}

// An unknown action is reported and passed over; the gift's other actions still make their jobs.
TEST_F(GiftsTest, ActionMissingFromTheConfigurationMakesNoJob) {
    GiftProcessor& p = make();
    log::Capture cap;
    auto jobs = p.make_jobs(p.action_pairs({"gone", "apple"}), "v", "Rose");
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].action, "apple");
    EXPECT_TRUE(cap.contains(
        Level::ERROR, "Action 'gone' of gift Rose makes no job: it is not in the configuration's actions"));
}

// What the window's snapshot shows of the queues: the paid jobs counted, and the newest events that
// still have a job queued, however long the queues are.
TEST_F(GiftsTest, TheQueueSummaryNamesTheNewestEventsStillWaiting) {
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    GiftProcessor& p = make();
    p.handle(gift("", "anna", "Rose", 1, 1, false, false));  // job 1
    p.handle(gift("", "ben", "Lion", 6, 1, false, false));   // jobs 2-4: a kit and two bosses
    p.enqueue_test("Rose", p.action_pairs({"apple"}));       // job 5, nobody's
    // The setting is read when a gift is handled, and the jobs queued before it keep their
    // standing as paid.
    p.simulated_live = true;
    p.handle(gift("", "cleo", "GG", 2, 1, false, false));  // job 6, nobody's
    // Paid are anna's one job and ben's three. The test and the simulated gift do not count as
    // paid but are still listed among the waiting, newest first.
    EXPECT_EQ(p.queue_summary().paid, 4u);
    EXPECT_EQ(p.queue_summary().waiting,
              (Pairs{{"nick_cleo", "GG"}, {"TEST", "Rose"}, {"nick_ben", "Lion"}, {"nick_anna", "Rose"}}));

    struct Step {
        const char* what;
        std::function<void()> change;
        std::size_t paid;
        Pairs waiting;
    };
    // The steps build on one another, so their order matters. At the start the give queue holds
    // the jobs 1, 2, 5, 6 and the boss queue 3, 4. An event leaves the list when its last job is
    // gone: ben's stays after job 3 leaves, because 2 and 4 still wait. The jobs are removed from
    // the queues directly, so the summary has to follow removals from either end or by iterator
    // without being told.
    const std::vector<Step> steps = {
        {"the first job delivered", [&] { p.give_jobs.pop_front(); }, 3,
         {{"nick_cleo", "GG"}, {"TEST", "Rose"}, {"nick_ben", "Lion"}}},
        {"a boss job of ben's spawned: one more waits", [&] { p.boss_jobs.pop_front(); }, 2,
         {{"nick_cleo", "GG"}, {"TEST", "Rose"}, {"nick_ben", "Lion"}}},
        {"the kit given, the last boss spawned", [&] {
             p.give_jobs.pop_front();
             p.boss_jobs.pop_front();
         }, 0, {{"nick_cleo", "GG"}, {"TEST", "Rose"}}},
        {"a job out of the middle", [&] { p.give_jobs.erase(p.give_jobs.begin()); }, 0, {{"nick_cleo", "GG"}}},
        {"a new gift's job joins as the last one leaves", [&] {
             p.give_jobs.pop_front();
             p.simulated_live = false;
             p.handle(gift("", "dan", "Rose", 1, 1, false, false));
         }, 1, {{"nick_dan", "Rose"}}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        EXPECT_EQ(p.queue_summary().paid, step.paid);
        EXPECT_EQ(p.queue_summary().waiting, step.waiting);
    }
    // The newest events only: older ones leave the summary, whatever they still have queued.
    for (int i = 0; i < 40; ++i) p.handle(gift("", "v" + std::to_string(i), "Rose", 1, 1, false, false));
    // dan's event and the 40 new ones all still have a job queued, more than the list holds.
    EXPECT_EQ(p.queue_summary().waiting.size(), GiftProcessor::RECENT_EVENTS);
    EXPECT_EQ(p.queue_summary().waiting.front().first, "nick_v39");
    // The limit applies to the names only: dan's job and the 40 new ones are still counted, 41 in
    // all.
    EXPECT_EQ(p.queue_summary().paid, 41u);
}

}  // namespace
}  // namespace ostrel::testing
