// pending_jobs.json: its exact form, restoring it, the moved-aside unreadable file, refused
// entries, a process killed right after handle, and the delivery journal.

#include <gmock/gmock.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>

#include "gifts_fixture.hpp"
#include "ostrel/util/files.hpp"
#include "ostrel/util/json.hpp"
#include "special_files.hpp"

namespace ostrel::testing {
namespace {

using log::Level;
namespace fs = std::filesystem;

Json saved(const GiftProcessor& p) { return parse_json(read_file(p.queue_file)); }

TEST_F(GiftsTest, QueueFileHasTheExactOneLineForm) {
    GiftProcessor& p = make();
    auto g = gift("", "u", "Galaxy", 9, 1, false, false);
    g.nickname = "Zoë 🎁";
    p.handle(g);
    p.give_jobs.push_back(p.boss_jobs.front());  // any job, to show the item queue's place
    p.give_jobs.back().id = 40;
    p.give_jobs.back().test = true;
    p.save();
    const std::string job =
        R"({"id": %d, "kind": "boss", "action": "boss3", "viewer": "Zo\u00eb \ud83c\udf81", "gift": "Galaxy", )"
        R"("items": [], "done_items": 0, "mob": "wither", "created": 1700000000.0, "attempts": 0, "test": false, )"
        R"("retry_at": 0.0, "sound": "%s", "sound_played": false})";
    auto job_text = [&](int id, const char* sound) { return py::format(job, {id, sound}); };
    EXPECT_EQ(read_file(p.queue_file), "{\"give\": [], \"boss\": [" + job_text(1, "galaxy") + ", " +
                                           job_text(2, "") + ", " + job_text(3, "") + "]}");
    EXPECT_FALSE(fs::exists(state / "pending_jobs.tmp"));
}

TEST_F(GiftsTest, JobsSurviveARestartInOrderWithTheirProgress) {
    {
        GiftProcessor& p = make();
        p.handle(gift("", "anna", "Lion", 6, 2, false, false));
        p.give_jobs.front().done_items = 1;
        p.give_jobs.front().sound_played = true;
        p.boss_jobs.front().attempts = 2;
        p.boss_jobs.front().retry_at = 1'700'000'004.5;
        p.save();
    }
    std::vector<Json> before;
    for (const auto& j : proc->give_jobs) before.push_back(job_to_json(j));
    for (const auto& j : proc->boss_jobs) before.push_back(job_to_json(j));
    log::Capture cap;
    GiftProcessor& q = make();
    std::vector<Json> after;
    for (const auto& j : q.give_jobs) after.push_back(job_to_json(j));
    for (const auto& j : q.boss_jobs) after.push_back(job_to_json(j));
    EXPECT_EQ(after, before);
    EXPECT_EQ(q.next_id(), 7);
    EXPECT_TRUE(
        cap.contains(Level::WARNING, "Restored 2 item and 4 boss gift jobs that were not finished last run"));
}

TEST_F(GiftsTest, RestoreTakesMissingFieldsFromDefaultsAndIdsGoOnAfterTheLargest) {
    write_file(state / "pending_jobs.json",
               R"({"give": [{"id": 4, "kind": "give", "action": "apple", "viewer": "v", "gift": "Rose",
                             "items": [{"item": "golden_apple"}]},
                            {"id": 9, "kind": "tp_end", "action": "tp", "viewer": "v", "gift": "TikTok",
                             "items": [{"tp_end": true}], "done_items": 1}]})");
    log::Capture cap;
    GiftProcessor& p = make();
    ASSERT_EQ(p.give_jobs.size(), 2u);
    EXPECT_EQ(p.give_jobs[0].created, clock.wall());
    EXPECT_EQ(p.give_jobs[1].done_items, 1);
    EXPECT_TRUE(p.boss_jobs.empty());
    EXPECT_EQ(p.next_id(), 10);
    EXPECT_EQ(cap.messages(), std::vector<std::string>{
                                  "Restored 2 item and 0 boss gift jobs that were not finished last run"});
}

TEST_F(GiftsTest, NoFileOrEmptyQueuesRestoreNothingSilently) {
    log::Capture cap;
    EXPECT_EQ(make().next_id(), 1);
    write_file(state / "pending_jobs.json", R"({"give": [], "boss": []})");
    EXPECT_EQ(make().next_id(), 1);
    EXPECT_TRUE(cap.records().empty());
}

TEST_F(GiftsTest, UnreadableQueueFileIsMovedAsideAndTheQueueStartsEmpty) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"not json", "Expecting value: line 1 column 1"},
        {"\xEF\xBB\xBF{\"give\": []}", "Unexpected UTF-8 BOM (decode using utf-8-sig): line 1 column 1"},
        {"[1, 2]", "the file does not hold a JSON object"},
        {R"({"give": {"id": 1}})", "'give' is not a list"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        proc.reset();
        fs::remove_all(state);
        fs::create_directories(state);
        write_file(state / "pending_jobs.corrupt.json", "an older copy");
        write_file(state / "pending_jobs.json", c.text);
        log::Capture cap;
        GiftProcessor& p = make();
        EXPECT_TRUE(p.give_jobs.empty());
        EXPECT_TRUE(p.boss_jobs.empty());
        EXPECT_EQ(p.next_id(), 1);
        const std::string path = (state / "pending_jobs.json").string();
        const fs::path copy = state / "pending_jobs.corrupt.2.json";
        EXPECT_EQ(cap.messages(Level::ERROR),
                  std::vector<std::string>{"Could not read " + path + " (" + c.error + "); saved a copy as " +
                                           copy.string() + " and starting with an empty queue"});
        EXPECT_FALSE(fs::exists(p.queue_file));
        EXPECT_EQ(file_contents(state / "pending_jobs.corrupt.json"), "an older copy");  // never replaced
        EXPECT_EQ(file_contents(copy), c.text);
        proc.reset();
        EXPECT_FALSE(fs::exists(state / "pending_jobs.json"));  // loading writes no queue file
    }
}

// A damaged queue file or journal goes aside under a numbered name, never over an earlier copy. When
// no copy can be made the engine starts all the same, and the damaged bytes stay where they are:
// nothing is written over them until the copy can be made.
TEST_F(GiftsTest, DamagedQueueFilesAreKeptAsNumberedCopies) {
    struct Case {
        const char* name;
        bool journal;        // the journal is damaged, else the queue file
        bool blocked;        // every name a copy could take is a folder
        bool stray = false;  // names the copies never take are there too
    };
    const Case cases[] = {
        {"damaged twice: both copies kept", false, false},
        {"a damaged journal twice: both copies kept", true, false},
        {"the copy cannot be made: the engine starts, the damaged bytes are still on disk", false, true},
        {"the journal's copy cannot be made: it stays, unused and never emptied", true, true},
        {"stray names past the bound or with a leading zero: the copies still take 1 and 2", false, false,
         true},
    };
    const fs::path queue = state / "pending_jobs.json";
    const fs::path journal = state / "pending_jobs.journal";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        proc.reset();
        fs::remove_all(state);
        const fs::path target = c.journal ? journal : queue;
        const std::string ext = target.extension().string();
        auto copy = [&](int n) {
            const std::string number = n == 1 ? std::string() : "." + std::to_string(n);
            return state / ("pending_jobs.corrupt" + number + ext);
        };
        const std::string why =
            c.journal ? "line 1 is not a delivery step" : "Expecting value: line 1 column 1";
        const std::string then = c.journal ? "the queue file alone" : "an empty queue";
        // With a damaged journal the queue file is sound and holds two jobs.
        auto damage = [&](const std::string& bytes) {
            proc.reset();
            if (c.journal) {
                fs::remove(queue);
                make().handle(gift("", "anna", "Rose", 1, 2, false, false));
                proc.reset();
            }
            write_file(target, bytes);
        };
        const std::vector<std::string> strays = {"pending_jobs.corrupt.2026.json",
                                                 "pending_jobs.corrupt.07.json"};
        if (c.stray)
            for (const auto& name : strays) write_file(state / name, "not a copy");
        log::Capture cap;
        if (!c.blocked) {
            damage("garbage one\n");
            make();
            damage("garbage two\n");
            GiftProcessor& p = make();
            EXPECT_EQ(p.give_jobs.size(), c.journal ? 2u : 0u);
            EXPECT_EQ(file_contents(copy(1)), "garbage one\n");
            EXPECT_EQ(file_contents(copy(2)), "garbage two\n");
            EXPECT_EQ(cap.messages(Level::ERROR),
                      (std::vector<std::string>{
                          "Could not read " + target.string() + " (" + why + "); saved a copy as " +
                              copy(1).string() + " and starting with " + then,
                          "Could not read " + target.string() + " (" + why + "); saved a copy as " +
                              copy(2).string() + " and starting with " + then}));
            std::vector<std::string> names;
            for (const auto& e : fs::directory_iterator(state)) names.push_back(e.path().filename().string());
            std::sort(names.begin(), names.end());
            std::vector<std::string> want = {copy(2).filename().string(), copy(1).filename().string()};
            if (c.journal) want = {"pending_jobs.corrupt.2.journal", "pending_jobs.corrupt.journal",
                                   "pending_jobs.json"};
            if (c.stray) {
                want.insert(want.end(), strays.begin(), strays.end());
                std::sort(want.begin(), want.end());
                // And the queue is saved again.
                p.handle(gift("", "anna", "Rose", 1, 1, false, false));
                EXPECT_EQ(saved(p)["give"].size(), 1u);
                want.push_back("pending_jobs.json");
                std::sort(want.begin(), want.end());
                names.clear();
                for (const auto& e : fs::directory_iterator(state))
                    names.push_back(e.path().filename().string());
                std::sort(names.begin(), names.end());
            }
            EXPECT_EQ(names, want);
            continue;
        }

        damage("garbage\n");
        // A folder where the first copy goes, and one at the last name: no number is left.
        fs::create_directories(copy(1));
        fs::create_directories(copy(MAX_NUMBERED_COPIES));
        GiftProcessor* p = nullptr;
        EXPECT_NO_THROW(p = &make());
        if (!p) continue;
        EXPECT_EQ(p->give_jobs.size(), c.journal ? 2u : 0u);
        EXPECT_EQ(file_contents(target), "garbage\n");
        EXPECT_EQ(cap.messages(Level::ERROR),
                  std::vector<std::string>{
                      "Could not read " + target.string() + " (" + why + "); it could not be moved aside " +
                      "(the numbered copies have reached " + copy(MAX_NUMBERED_COPIES).filename().string() +
                      ", the last name a copy may take), so it stays where it is" +
                      (c.journal ? ", unused" : " and the queue is not saved until it can be") +
                      "; starting with " + then});
        cap.clear();
        if (c.journal) {
            // Every step writes the whole queue file instead; the journal is never appended to nor
            // emptied, and the next start reads past it again.
            p->give_jobs.front().done_items = 1;
            p->save_step(p->give_jobs.front());
            EXPECT_EQ(saved(*p)["give"][0]["done_items"], 1);
            EXPECT_EQ(file_contents(journal), "garbage\n");
            proc.reset();
            EXPECT_EQ(file_contents(journal), "garbage\n");
            EXPECT_EQ(make().give_jobs.front().done_items, 1);
            EXPECT_EQ(cap.messages(Level::ERROR).size(), 1u);
            continue;
        }
        // A gift is queued all the same, but its save fails and says why while no copy can be
        // made; the job loop's flush tries again and goes through once one can.
        try {
            p->handle(gift("", "anna", "Rose", 1, 1, false, false));
            ADD_FAILURE() << "the save went through";
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()), "no copy of " + queue.string() +
                                                 " could be made (the numbered copies have reached "
                                                 "pending_jobs.corrupt.1000.json, the last name a copy may "
                                                 "take), so it is not written over");
        }
        EXPECT_EQ(p->give_jobs.size(), 1u);
        EXPECT_TRUE(p->save_pending());
        EXPECT_EQ(file_contents(queue), "garbage\n");
        fs::remove(copy(MAX_NUMBERED_COPIES));
        p->flush();
        EXPECT_EQ(file_contents(copy(2)), "garbage\n");
        EXPECT_EQ(saved(*p)["give"].size(), 1u);
        EXPECT_EQ(cap.messages(Level::WARNING),
                  std::vector<std::string>{"Saved a copy of " + queue.string() + " as " + copy(2).string() +
                                           " before writing it anew"});
    }
}

// A queue file that is no regular file is refused at once: the start never waits on a FIFO, and
// says which file. A regular one is read whatever its size, and refused only for what it holds.
TEST_F(GiftsTest, QueueFileThatIsNoFileIsRefusedAtOnce) {
    const fs::path file = state / "pending_jobs.json";
    const struct {
        const char* what;
        std::function<void()> make;
        std::string why;
    } rows[] = {
        {"a FIFO", [&] { make_fifo(file); }, file.string() + " is a pipe, not a file."},
        {"over 64 MB of zero bytes", [&] { make_sparse(file, 64 * 1048576 + 1); },
         "Expecting value: line 1 column 1"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove_all(state);
        fs::create_directories(state);
        row.make();
        log::Capture cap;
        EXPECT_TRUE(returns_in_time(
            [&] {
                GiftProcessor& p = make();
                EXPECT_TRUE(p.give_jobs.empty());
            },
            file));
        const auto errors = cap.messages(Level::ERROR);
        ASSERT_FALSE(errors.empty());
        const std::string start = "Could not read " + file.string() + " (" + row.why + ")";
        EXPECT_EQ(errors[0].substr(0, start.size()), start);
        proc.reset();
    }
}

// An id no number can hold reads as Python reads it (inf), the same in the line's head and its reason.
TEST_F(GiftsTest, AnIdBeyondAnyNumberIsWrittenOneWay) {
    write_file(
        state / "pending_jobs.json",
        R"({"give": [{"id": 1e400, "kind": "give", "action": "a", "viewer": "v", "gift": "g", "items": []}]})");
    log::Capture cap;
    make();
    const auto errors = cap.messages(Level::ERROR);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(
        errors[0].substr(0, errors[0].find(';')),
        "Gift job inf (a, gift g from v) left out of the restored queue: its id inf is not a whole number "
        "from 1");
}

TEST_F(GiftsTest, EntriesFailingTheAllowListsAreLeftOutAfterTheFileIsCopied) {
    auto job = [](int id, const char* kind, const char* items, const char* extra = "") {
        return std::string(R"({"id": )") + std::to_string(id) + R"(, "kind": ")" + kind +
               R"(", "action": "a", "viewer": "v", "gift": "g", "items": )" + items + extra + "}";
    };
    const std::string text = "{\"give\": [" + job(1, "give", R"([{"item": "diamond", "count": 3}])") + ", " +
                             job(2, "give", R"([{"item": "stone run op @a"}])") + ", " +
                             job(3, "give", R"([{"item": "bow", "enchantments": {"sharpness": 900}}])") +
                             ", " + job(4, "nuke", R"([{"nuke": {"radius": 5000}}])") + ", " +
                             job(5, "give", R"([{"item": "dirt", "nuke": {"radius": 5000}}])") + ", " +
                             job(6, "give", R"([{"item": "dirt", "count": 1}])", R"(, "done_items": "1")") +
                             ", " + job(7, "boss", "[]") + ", " + job(1, "lucky", R"([{"lucky": true}])") +
                             ", " + job(8, "chunk", R"([{"chunk": {"fill": "lava"}}])") + ", " +
                             job(11, "give", R"([{"item": "dirt"}])", R"(, "colour": "red")") + ", 5], " +
                             "\"boss\": [" + job(9, "boss", "[]", R"(, "mob": "wither")") + ", " +
                             job(10, "boss", "[]", R"(, "mob": "herobrine")") + ", " +
                             R"({"id": 12, "kind": "boss", "action": "a", "gift": "g", "mob": "wither"}]})";
    write_file(state / "pending_jobs.json", text);
    write_file(state / "pending_jobs.rejected.json", "refused jobs of an earlier run");
    log::Capture cap;
    GiftProcessor& p = make();
    std::vector<std::int64_t> give_ids, boss_ids;
    for (const auto& j : p.give_jobs) give_ids.push_back(j.id);
    for (const auto& j : p.boss_jobs) boss_ids.push_back(j.id);
    EXPECT_EQ(give_ids, (std::vector<std::int64_t>{1, 8}));
    EXPECT_EQ(boss_ids, (std::vector<std::int64_t>{9}));
    EXPECT_EQ(p.next_id(), 13);
    // The earlier copy is kept; this file's copy takes the next free name, byte for byte.
    EXPECT_EQ(read_file(state / "pending_jobs.rejected.json"), "refused jobs of an earlier run");
    const fs::path copy = state / "pending_jobs.rejected.2.json";
    EXPECT_EQ(read_file(copy), text);
    EXPECT_EQ(read_file(p.queue_file), text);  // loading rewrites nothing
    auto errors = cap.messages(Level::ERROR);
    const std::string tail = "; the file as it was is kept as " + copy.string();
    EXPECT_EQ(
        errors,
        (std::vector<std::string>{
            "Gift job 2 (a, gift g from v) left out of the restored queue: action a: bad item id "
            "'stone run op @a'" +
                tail,
            "Gift job 3 (a, gift g from v) left out of the restored queue: action a: bad enchantment "
            "'sharpness': 900 (id like 'sharpness', level 1..255)" +
                tail,
            "Gift job 4 (a, gift g from v) left out of the restored queue: action a: radius must be a "
            "number from 4 to 64" +
                tail,
            "Gift job 5 (a, gift g from v) left out of the restored queue: action a: radius must be a "
            "number from 4 to 64" +
                tail,
            "Gift job 6 (a, gift g from v) left out of the restored queue: done_items must be a whole "
            "number from 0" +
                tail,
            "Gift job 7 (a, gift g from v) left out of the restored queue: kind 'boss' does not belong "
            "in the item queue" +
                tail,
            "Gift job 1 (a, gift g from v) left out of the restored queue: its id 1 belongs to an "
            "earlier job" +
                tail,
            "Gift job 11 (a, gift g from v) left out of the restored queue: it has the unknown member "
            "'colour'" +
                tail,
            "Entry 11 of the item queue left out of the restored queue: it is 5, not a JSON object" + tail,
            "Gift job 10 (a, gift g from v) left out of the restored queue: action a: unknown mob "
            "'herobrine'" +
                tail,
            "Gift job 12 (a, gift g from None) left out of the restored queue: it lacks 'viewer'" + tail,
        }));
    EXPECT_TRUE(
        cap.contains(Level::WARNING, "Restored 2 item and 1 boss gift jobs that were not finished last run"));
}

// A full disk when the file with a refused job is to be copied: the good job is restored and the
// engine starts; the file stays as it was, and no save writes over it until the copy is made.
TEST_F(GiftsTest, RefusedJobsWithoutACopyKeepTheFileAsItWas) {
    const std::string text =
        R"({"give": [{"id": 1, "kind": "give", "action": "apple", "viewer": "v", "gift": "Rose", )"
        R"("items": [{"item": "golden_apple"}]}, )"
        R"({"id": 2, "kind": "give", "action": "apple", "viewer": "v", "gift": "Rose", )"
        R"("items": [{"item": "stone run op @a"}]}]})";
    const fs::path queue = state / "pending_jobs.json";
    const fs::path copy = state / "pending_jobs.rejected.json";
    const fs::path tmp = state / "pending_jobs.rejected.tmp";
    write_file(queue, text);
    std::optional<FullDisk> disk_full(std::in_place, tmp);  // the copy's write finds no space left
    log::Capture cap;
    GiftProcessor* p = nullptr;
    EXPECT_NO_THROW(p = &make());
    if (!p) return;
    ASSERT_EQ(p->give_jobs.size(), 1u);
    EXPECT_EQ(p->give_jobs.front().id, 1);
    const std::string full = "cannot write pending_jobs.rejected.json: No space left on device";
    EXPECT_EQ(cap.messages(Level::ERROR),
              std::vector<std::string>{
                  "Gift job 2 (apple, gift Rose from v) left out of the restored queue: action apple: bad "
                  "item id 'stone run op @a'; no copy of the file as it was could be made (" +
                  full + "), so it is not saved over until one can be"});
    cap.clear();
    EXPECT_THROW(p->save(), std::runtime_error);
    EXPECT_EQ(file_contents(queue), text);
    disk_full.reset();
    p->save();  // space again
    EXPECT_EQ(file_contents(copy), text);
    EXPECT_EQ(saved(*p)["give"].size(), 1u);
    EXPECT_EQ(cap.messages(Level::WARNING),
              std::vector<std::string>{"Saved a copy of " + queue.string() + " as " + copy.string() +
                                       " before writing it anew"});
}

// A give job's entries are checked as the item pass will deliver them: by their keys.
TEST_F(GiftsTest, RestoreChecksEachEntryAsTheKindItIsDeliveredAs) {
    auto job = [](int id, const char* items) {
        return std::string(R"({"id": )") + std::to_string(id) +
               R"(, "kind": "give", "action": "a", "viewer": "v", "gift": "g", "items": )" + items + "}";
    };
    const std::string text =
        "{\"give\": [" + job(1, R"([{"item": "stone", "parkour": {"op": "fly"}}])") + ", " +
        job(2, R"([{"item": "sponge", "lucky": true}, {"item": "diamond", "slot": 2}])") + ", " +
        job(3, R"([{"item": "stone", "horror": {"op": "up", "n": 2}}])") + ", " +
        job(4, R"([{"clear": true, "item": 5}, {"tp_end": true}, {"chunk": {"fill": "glass"}}])") + "]}";
    write_file(state / "pending_jobs.json", text);
    log::Capture cap;
    GiftProcessor& p = make();
    std::vector<std::int64_t> ids;
    for (const auto& j : p.give_jobs) ids.push_back(j.id);
    // The Lucky Block give is kept; a valid mode entry is kept for the item pass to set aside.
    EXPECT_EQ(ids, (std::vector<std::int64_t>{2, 3}));
    const auto errors = cap.messages(Level::ERROR);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_THAT(errors[0],
                ::testing::HasSubstr("Gift job 1 (a, gift g from v) left out of the restored queue: "
                                     "action a: op must be one of ['down', 'final', "));
    EXPECT_THAT(errors[1],
                ::testing::HasSubstr("Gift job 4 (a, gift g from v) left out of the restored queue: "
                                     "action a: fill must be 'air', 'lava', 'cobweb' or 'black_hole'"));
}

// A restored Black Hole keeps only a radius the configuration check would take: 32 to 96.
TEST_F(GiftsTest, RestoreChecksTheBlackHoleRadius) {
    auto job = [](int id, const char* radius) {
        return std::string(R"({"id": )") + std::to_string(id) +
               R"(, "kind": "chunk", "action": "black_hole", "viewer": "ana", "gift": "Rose", "items": )" +
               R"([{"chunk": {"fill": "black_hole")" + radius + "}}]}";
    };
    const std::string text = "{\"give\": [" + job(1, R"(, "radius": 100000)") + ", " +
                             job(2, R"(, "radius": "abc")") + ", " + job(3, R"(, "radius": true)") + ", " +
                             job(4, R"(, "radius": 12)") + ", " + job(5, R"(, "radius": 80)") + ", " +
                             job(6, "") + "]}";
    write_file(state / "pending_jobs.json", text);
    log::Capture cap;
    GiftProcessor& p = make();
    std::vector<std::int64_t> ids;
    for (const auto& j : p.give_jobs) ids.push_back(j.id);
    EXPECT_EQ(ids, (std::vector<std::int64_t>{5, 6}));
    const auto errors = cap.messages(Level::ERROR);
    ASSERT_EQ(errors.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_THAT(errors[i],
                    ::testing::HasSubstr("Gift job " + std::to_string(i + 1) +
                                         " (black_hole, gift Rose from ana) left out of the restored "
                                         "queue: action black_hole: radius must be a whole number from "
                                         "32 to 96; "));
    }
}

TEST_F(GiftsTest, ProcessKilledRightAfterHandleLosesNoJob) {
    // The child handles gifts and is killed the moment handle has returned; nothing else runs.
    fs::create_directories(state);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        try {
            GiftProcessor p(cfg, state, clock, sounds);
            p.handle(gift("", "anna", "Lion", 6, 2, false, false));
            p.handle(gift("", "ben", "Rose", 1, 3, false, false));
        } catch (...) {
            _exit(3);
        }
        raise(SIGKILL);  // the destructor never runs
        _exit(4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    GiftProcessor& p = make();
    EXPECT_EQ(p.give_jobs.size(), 5u);
    EXPECT_EQ(p.boss_jobs.size(), 4u);
    EXPECT_EQ(p.give_jobs.back().viewer, "nick_ben");
    EXPECT_EQ(p.next_id(), 10);
}

// The item pass's steps: one journal line each, the image untouched until the journal outgrows it.
TEST_F(GiftsTest, DeliveryStepsAreJournalLinesThatRestoreApplies) {
    GiftProcessor& p = make();
    p.handle(gift("", "anna", "Rose", 1, 5, false, false));
    const std::string image = read_file(p.queue_file);
    const std::uint64_t after_handle = p.bytes_saved();
    const fs::path journal = state / "pending_jobs.journal";

    p.give_jobs.front().done_items = 1;
    p.give_jobs.front().sound_played = true;
    p.save_step(p.give_jobs.front());
    p.save_removed(p.give_jobs.front());
    p.give_jobs.pop_front();
    p.give_jobs.front().attempts = 2;
    p.save_step(p.give_jobs.front());
    Job test = p.give_jobs.front();
    test.test = true;
    p.save_step(test);  // test jobs are never saved

    const std::string lines =
        "{\"id\": 1, \"done_items\": 1, \"sound_played\": true, \"attempts\": 0}\n"
        "{\"id\": 1, \"removed\": true}\n"
        "{\"id\": 2, \"done_items\": 0, \"sound_played\": false, \"attempts\": 2}\n";
    EXPECT_EQ(read_file(journal), lines);
    EXPECT_EQ(read_file(p.queue_file), image);
    EXPECT_EQ(p.bytes_saved(), after_handle + lines.size());
    EXPECT_FALSE(p.save_pending());

    // A process killed now leaves these two files: a restore applies the lines to the image.
    const fs::path copy = root() / "killed";
    fs::copy(state, copy, fs::copy_options::recursive);
    {
        GiftProcessor q(cfg, copy, clock, sounds);
        ASSERT_EQ(q.give_jobs.size(), 4u);
        EXPECT_EQ(job_to_json(q.give_jobs.front()), job_to_json(p.give_jobs.front()));
        EXPECT_EQ(q.next_id(), 6);
    }

    // Shut-down folds the journal into the image.
    proc.reset();
    EXPECT_EQ(parse_json(read_file(state / "pending_jobs.json"))["give"].size(), 4u);
    EXPECT_EQ(fs::file_size(journal), 0u);
}

TEST_F(GiftsTest, TheImageIsWrittenAgainOnceTheJournalWouldOutgrowIt) {
    GiftProcessor& p = make();
    p.handle(gift("", "anna", "Rose", 1, 1, false, false));
    const fs::path journal = state / "pending_jobs.journal";
    Job& job = p.give_jobs.front();
    std::size_t image_writes = 0;
    std::uintmax_t image_size = fs::file_size(p.queue_file);
    for (int step = 1; step <= 40; ++step) {
        job.done_items = step;
        const std::string before = read_file(p.queue_file);
        p.save_step(job);
        if (read_file(p.queue_file) != before) {
            ++image_writes;
            EXPECT_EQ(fs::file_size(journal), 0u);
            EXPECT_EQ(saved(p)["give"][0]["done_items"], step);
            image_size = fs::file_size(p.queue_file);
        }
        EXPECT_LE(fs::file_size(journal), image_size);
    }
    // About one image per image-size of lines: the bytes stay proportional to the steps.
    EXPECT_GE(image_writes, 4u);
    EXPECT_LE(image_writes, 10u);
}

TEST_F(GiftsTest, AStepThatCannotBeAppendedIsWrittenWithTheImage) {
    GiftProcessor& p = make();
    p.handle(gift("", "anna", "Rose", 1, 3, false, false));
    const fs::path journal = state / "pending_jobs.journal";
    fs::create_directory(journal);  // the append cannot open its file
    p.give_jobs.front().done_items = 1;
    EXPECT_THROW(p.save_step(p.give_jobs.front()), fs::filesystem_error);
    EXPECT_TRUE(p.save_pending());
    p.flush();  // the end of the delivery pass
    EXPECT_FALSE(p.save_pending());
    EXPECT_EQ(saved(p)["give"][0]["done_items"], 1);

    // While the journal cannot be emptied, every step writes the image.
    p.give_jobs.front().done_items = 2;
    p.save_step(p.give_jobs.front());
    EXPECT_EQ(saved(p)["give"][0]["done_items"], 2);

    fs::remove(journal);
    p.give_jobs.front().done_items = 3;
    p.save_step(p.give_jobs.front());
    EXPECT_EQ(saved(p)["give"][0]["done_items"], 3);
    p.give_jobs.front().done_items = 4;
    p.save_step(p.give_jobs.front());  // appended again
    EXPECT_EQ(saved(p)["give"][0]["done_items"], 3);
    EXPECT_EQ(read_file(journal),
              "{\"id\": 1, \"done_items\": 4, \"sound_played\": false, \"attempts\": 0}\n");
}

TEST_F(GiftsTest, RestoreTakesWhatTheJournalCanTell) {
    struct Case {
        const char* what;
        std::int64_t image_done;  // the first job's done_items in the image
        std::string journal;
        std::vector<std::int64_t> done;  // done_items of the restored jobs
        bool moved_aside = false;
    };
    const std::string step1 = "{\"id\": 1, \"done_items\": 1, \"sound_played\": true, \"attempts\": 0}\n";
    const std::vector<Case> cases = {
        {"a torn last line", 0, step1 + "{\"id\": 2, \"done_it", {1, 0}},
        {"lines for jobs the image does not hold",
         0,
         "{\"id\": 77, \"done_items\": 1, \"attempts\": 3}\n{\"id\": 78, \"removed\": true}\n" + step1,
         {1, 0}},
        {"lines older than the image",
         1,
         "{\"id\": 1, \"done_items\": 0, \"sound_played\": false, \"attempts\": 0}\n",
         {1, 0}},
        {"a removal", 0, step1 + "{\"id\": 1, \"removed\": true}\n", {0}},
        {"a damaged line", 0, step1 + "garbage\n" + step1, {0, 0}, true},
        {"a line of the wrong kind", 0, "{\"id\": 1, \"done_items\": -1}\n", {0, 0}, true},
    };
    const fs::path journal = state / "pending_jobs.journal";
    const fs::path corrupt = state / "pending_jobs.corrupt.journal";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        proc.reset();
        fs::remove_all(state);
        GiftProcessor& p = make();
        p.handle(gift("", "anna", "Rose", 1, 2, false, false));
        p.give_jobs.front().done_items = c.image_done;
        p.save();
        proc.reset();
        write_file(journal, c.journal);  // what a killed process may leave

        log::Capture cap;
        GiftProcessor& q = make();
        std::vector<std::int64_t> done;
        for (const Job& j : q.give_jobs) done.push_back(j.done_items);
        EXPECT_EQ(done, c.done);
        EXPECT_EQ(q.next_id(), c.journal.find("\"id\": 78") != std::string::npos ? 79 : 3);
        EXPECT_EQ(fs::exists(corrupt), c.moved_aside);
        if (c.moved_aside) {
            EXPECT_EQ(read_file(corrupt), c.journal);
            EXPECT_TRUE(
                cap.contains(Level::ERROR, "Could not read " + journal.string() + " (line " +
                                               (c.journal == step1 + "garbage\n" + step1 ? "2" : "1") +
                                               " is not a delivery step); saved a copy as " +
                                               corrupt.string() + " and starting with the queue file alone"));
        }
        // No line goes after what the last run left: the next step writes the image (or, with the
        // old journal moved aside, starts a new one).
        q.save_step(q.give_jobs.front());
        const std::string after = fs::exists(journal) ? read_file(journal) : "";
        if (c.moved_aside) {
            EXPECT_EQ(std::count(after.begin(), after.end(), '\n'), 1) << after;
        } else {
            EXPECT_EQ(after, "");
            EXPECT_EQ(saved(q)["give"].size(), c.done.size());
        }
    }
}

TEST_F(GiftsTest, AJournalWithoutAReadableImageNeverApplies) {
    const fs::path journal = state / "pending_jobs.journal";
    for (const char* image : {"", "not json"}) {
        SCOPED_TRACE(image);
        proc.reset();
        fs::remove_all(state);
        if (*image) write_file(state / "pending_jobs.json", image);
        write_file(journal, "{\"id\": 1, \"removed\": true}\n");
        make();
        EXPECT_FALSE(fs::exists(journal));
        // A new job 1 is not removed by the old line at the next restore.
        proc->handle(gift("", "anna", "Rose", 1, 1, false, false));
        EXPECT_EQ(make().give_jobs.size(), 1u);
    }
}

// An image a power cut left empty or cut short loses the jobs only it held, but the jobs its journal
// added are whole: those no later line removed come back, and the journal's bytes are kept beside
// the image's copy.
TEST_F(GiftsTest, AnUnreadableImageRestoresTheJobsItsJournalAdded) {
    cfg["gifts"]["Doughnut"] = "apple";
    cfg["gifts"]["Finger Heart"] = "apple";
    const fs::path queue = state / "pending_jobs.json";
    const fs::path journal = state / "pending_jobs.journal";
    struct Row {
        const char* what;
        std::function<std::string(const std::string&)> damage;  // the image's bytes after the cut
        std::string why;
    };
    const Row rows[] = {
        {"empty image + journal", [](const std::string&) { return std::string(); },
         "Expecting value: line 1 column 1"},
        {"cut image + journal", [](const std::string& image) { return image.substr(0, image.size() / 2); },
         "Unterminated string starting at: line 1 column 144"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        proc.reset();
        fs::remove_all(state);
        std::string lines;
        {
            GiftProcessor& p = make();
            p.handle(gift("", "anna", "Rose", 1, 1, false, false));  // job 1: the image
            p.handle(gift("", "ben", "Rose", 1, 3, false, false));   // jobs 2-4 and on: the journal
            p.handle(gift("", "cleo", "GG", 2, 2, false, false));
            p.handle(gift("", "dan", "Doughnut", 3, 1, false, false));
            p.handle(gift("", "eve", "Finger Heart", 4, 1, false, false));
            p.handle(gift("", "fay", "Rose", 1, 1, false, false));  // job 9, delivered
            p.give_jobs.back().done_items = 1;
            p.save_step(p.give_jobs.back());
            p.save_removed(p.give_jobs.back());
            p.give_jobs.pop_back();
            EXPECT_EQ(p.give_jobs.size(), 8u);
            lines = read_file(journal);
            write_file(queue, row.damage(read_file(queue)));  // what the power cut left
            // The process is gone: no shut-down save.
            fs::copy(state, root() / "left",
                     fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        }
        proc.reset();
        fs::remove_all(state);
        fs::rename(root() / "left", state);
        const std::string damaged = read_file(queue);

        log::Capture cap;
        GiftProcessor& q = make();
        std::vector<std::int64_t> ids;
        std::vector<std::string> gifts;
        for (const Job& j : q.give_jobs) ids.push_back(j.id), gifts.push_back(j.gift);
        EXPECT_EQ(ids, (std::vector<std::int64_t>{2, 3, 4, 5, 6, 7, 8}));
        EXPECT_EQ(gifts,
                  (std::vector<std::string>{"Rose", "Rose", "Rose", "GG", "GG", "Doughnut", "Finger Heart"}));
        EXPECT_EQ(q.next_id(), 10);
        const fs::path image_copy = state / "pending_jobs.corrupt.json";
        const fs::path journal_copy = state / "pending_jobs.corrupt.journal";
        EXPECT_EQ(cap.messages(Level::ERROR),
                  std::vector<std::string>{
                      "Could not read " + queue.string() + " (" + row.why + "); saved a copy as " +
                      image_copy.string() + " and starting with the 7 gift jobs restored from its journal " +
                      journal.string() + ", whose bytes are kept as " + journal_copy.string()});
        EXPECT_TRUE(cap.contains(Level::WARNING,
                                 "Restored 7 item and 0 boss gift jobs that were not finished last run"));
        EXPECT_EQ(read_file(image_copy), damaged);
        EXPECT_EQ(read_file(journal_copy), lines);
        // The restored jobs are on disk again at once, and only once.
        EXPECT_EQ(saved(q)["give"].size(), 7u);
        EXPECT_EQ(fs::file_size(journal), 0u);
        fs::copy(state, root() / "again", fs::copy_options::recursive);
        {
            GiftProcessor again(cfg, root() / "again", clock, sounds);
            EXPECT_EQ(again.give_jobs.size(), 7u);
        }
        fs::remove_all(root() / "again");
    }
}

// The writer bounds no queue (a long hold on delivery gathers any number of paid jobs), so the
// start reads the queue's own files whatever their size: a valid queue past the 64 MB that the
// reader once refused is restored whole, with its journal.
TEST_F(GiftsTest, AQueueOfAnySizeIsRestoredWhole) {
    constexpr std::size_t CAP = 64 * 1048576;
    {
        GiftProcessor& p = make();
        p.handle(gift("", "anna", "Lion", 6, 2, false, false));
        p.give_jobs[1].done_items = 1;
        p.save_step(p.give_jobs[1]);
        fs::copy(state, root() / "left", fs::copy_options::recursive);  // as a killed process leaves it
    }
    std::vector<Json> before;
    for (const auto* queue : {&proc->give_jobs, &proc->boss_jobs})
        for (const Job& j : *queue) before.push_back(job_to_json(j));
    proc.reset();
    // As large as some 300,000 jobs make it (which take minutes to write and read here): white space
    // is JSON too.
    const fs::path image = root() / "left" / "pending_jobs.json";
    std::string text = read_file(image);
    text.insert(text.size() - 1, CAP, ' ');
    write_file(image, text);

    log::Capture cap;
    GiftProcessor q(cfg, root() / "left", clock, sounds);
    EXPECT_EQ(cap.messages(Level::ERROR), std::vector<std::string>{});
    std::vector<Json> after;
    for (const auto* queue : {&q.give_jobs, &q.boss_jobs})
        for (const Job& j : *queue) after.push_back(job_to_json(j));
    EXPECT_EQ(after, before);
    EXPECT_EQ(q.give_jobs[1].done_items, 1);
}

// A gift event's jobs join the journal as whole entries after a line naming the image's hash; a
// restore takes them with the steps and removals in the order written.
TEST_F(GiftsTest, AddedJobsAreJournalLinesThatRestoreAppliesWithTheSteps) {
    const fs::path journal = state / "pending_jobs.journal";
    std::string image, lines;
    {
        GiftProcessor& p = make();
        p.handle(gift("", "anna", "Rose", 1, 1, false, false));  // no image yet: written
        image = read_file(p.queue_file);
        p.handle(gift("", "ben", "Lion", 6, 1, false, false));  // kit job 2, boss jobs 3 and 4
        EXPECT_EQ(read_file(p.queue_file), image);
        lines = read_file(journal);
        ASSERT_EQ(std::count(lines.begin(), lines.end(), '\n'), 4) << lines;
        EXPECT_THAT(lines, ::testing::StartsWith("{\"image\": \""));
        EXPECT_THAT(lines, ::testing::HasSubstr("\n{\"added\": \"give\", \"job\": " +
                                                dump_line(job_to_json(p.give_jobs[1])) + "}\n"));
        EXPECT_THAT(lines, ::testing::EndsWith("{\"added\": \"boss\", \"job\": " +
                                               dump_line(job_to_json(p.boss_jobs[1])) + "}\n"));
        p.save_removed(p.give_jobs.front());
        p.give_jobs.pop_front();
        p.give_jobs.front().done_items = 1;
        p.save_step(p.give_jobs.front());
        p.save_removed(p.boss_jobs.front());
        p.boss_jobs.pop_front();
        lines = read_file(journal);
        EXPECT_EQ(read_file(p.queue_file), image);
    }
    const std::string header = lines.substr(0, lines.find('\n') + 1);
    const std::string body = lines.substr(header.size());
    const std::string added5 =
        R"({"added": "give", "job": {"id": 5, "kind": "boss", "action": "a", "viewer": "v", "gift": "g"}})"
        "\n";
    struct Case {
        const char* what;
        std::string journal;
        std::vector<std::int64_t> give, boss;  // ids restored
        std::vector<std::int64_t> done;        // done_items of the item jobs
        std::int64_t next_id = 5;
        bool refused = false;  // a job left out, the merged file copied
        bool moved_aside = false;
        bool image_after = false;  // the image was written after the journal's lines
    };
    const std::vector<Case> cases = {
        {"added jobs, steps and removals", lines, {2}, {4}, {1}},
        {"a torn added-job line", lines + added5.substr(0, 40), {2}, {4}, {1}},
        // Its added jobs are in that image if still queued; its steps only move jobs on.
        {"lines appended before the image was written again",
         "{\"image\": \"0123456789abcdef\"}\n" + body,
         {},
         {},
         {},
         5,
         false,
         false,
         true},
        {"an added job the checks refuse", lines + added5, {2}, {4}, {1}, 6, true},
        {"added jobs without their image's line", body, {1}, {}, {0}, 2, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        proc.reset();
        fs::remove_all(state);
        fs::create_directories(state);
        write_file(state / "pending_jobs.json", image);
        write_file(journal, c.journal);
        if (c.image_after)
            fs::last_write_time(state / "pending_jobs.json", fs::last_write_time(journal) + std::chrono::seconds(1));
        log::Capture cap;
        GiftProcessor& q = make();
        std::vector<std::int64_t> give, boss, done;
        for (const Job& j : q.give_jobs) give.push_back(j.id), done.push_back(j.done_items);
        for (const Job& j : q.boss_jobs) boss.push_back(j.id);
        EXPECT_EQ(give, c.give);
        EXPECT_EQ(boss, c.boss);
        EXPECT_EQ(done, c.done);
        EXPECT_EQ(q.next_id(), c.next_id);
        EXPECT_EQ(fs::exists(state / "pending_jobs.corrupt.journal"), c.moved_aside);
        if (c.refused) {
            EXPECT_TRUE(
                cap.contains(Level::ERROR,
                             "Gift job 5 (a, gift g from v) left out of the restored queue: kind 'boss' "
                             "does not belong in the item queue; the file as it was is kept as " +
                                 (state / "pending_jobs.rejected.json").string()));
            const Json copy = parse_json(read_file(state / "pending_jobs.rejected.json"));
            EXPECT_EQ(copy["give"].size(), 2u);
            EXPECT_EQ(copy["give"][1]["id"], 5);
        }
        // The next event writes the image (nothing goes after the last run's lines, unless they
        // were moved aside); the one after that is appended again.
        q.handle(gift("", "cleo", "Rose", 1, 1, false, false));
        EXPECT_EQ(saved(q)["give"].size(), c.give.size() + (c.moved_aside ? 0 : 1));
        q.handle(gift("", "cleo", "GG", 2, 1, false, false));
        EXPECT_EQ(saved(q)["give"].size(), c.give.size() + (c.moved_aside ? 0 : 1));
        EXPECT_EQ(std::count_if(q.give_jobs.begin(), q.give_jobs.end(),
                                [](const Job& j) { return j.viewer == "nick_cleo"; }),
                  2);
    }
}

TEST_F(GiftsTest, AJournalOfAddedJobsIsFoldedIntoTheImageOnceItWouldOutgrowIt) {
    GiftProcessor& p = make();
    const fs::path journal = state / "pending_jobs.journal";
    auto size = [](const fs::path& f) { return fs::exists(f) ? fs::file_size(f) : 0; };
    p.handle(gift("", "anna", "Rose", 1, 1, false, false));
    std::size_t images = 0, events = 0;
    std::uint64_t bytes = p.bytes_saved();
    while (images < 2) {
        const std::string before = read_file(p.queue_file);
        const std::uintmax_t journal_before = size(journal);
        p.handle(gift("", "anna", "Rose", 1, 1, false, false));
        ++events;
        if (read_file(p.queue_file) != before) {
            ++images;
            EXPECT_EQ(size(journal), 0u);
            EXPECT_EQ(saved(p)["give"].size(), p.give_jobs.size());
            // Written when the event's lines would have taken the journal past its bound.
            EXPECT_GT(journal_before + 400, GiftProcessor::JOURNAL_FLOOR);
        }
        EXPECT_LE(size(journal),
                  std::max<std::uintmax_t>(GiftProcessor::JOURNAL_FLOOR, fs::file_size(p.queue_file)));
        ASSERT_LT(events, 20'000u);
    }
    // A job's line and the images now and then, not the whole queue per event.
    const double per_event = static_cast<double>(p.bytes_saved() - bytes) / static_cast<double>(events);
    EXPECT_LT(per_event, 3 * 400.0) << per_event;
    // The first image took the journal's jobs: the second came only when the journal had grown
    // past that larger image.
    GiftProcessor copy(cfg, state, clock, sounds);
    EXPECT_EQ(copy.give_jobs.size(), p.give_jobs.size());
}

// Every job the journal added has left again: the image on disk already holds the queues, so the
// journal is emptied and the image is not written again.
TEST_F(GiftsTest, AnImageEqualToTheOneOnDiskOnlyEmptiesTheJournal) {
    GiftProcessor& p = make();
    const fs::path journal = state / "pending_jobs.journal";
    p.handle(gift("", "anna", "Rose", 1, 1, false, false));
    const std::string image = read_file(p.queue_file);
    p.handle(gift("", "ben", "Rose", 1, 1, false, false));
    p.save_removed(p.give_jobs.back());
    p.give_jobs.pop_back();
    const std::uint64_t bytes = p.bytes_saved();
    EXPECT_GT(fs::file_size(journal), 0u);
    p.save();
    EXPECT_EQ(fs::file_size(journal), 0u);
    EXPECT_EQ(read_file(p.queue_file), image);
    EXPECT_EQ(p.bytes_saved(), bytes);
    proc.reset();
    EXPECT_EQ(make().give_jobs.size(), 1u);
}

TEST_F(GiftsTest, RepeatHurtsNamesTheEntriesThatMustBeSavedAtOnce) {
    for (const char* text :
         {R"({"clear": true})", R"({"tp_end": true})", R"({"nuke": {}})", R"({"chunk": {}})"})
        EXPECT_TRUE(GiftProcessor::repeat_hurts(Json::parse(text))) << text;
    for (const char* text : {R"({"item": "diamond"})", R"({"lucky": true})", R"({"clear": false})"})
        EXPECT_FALSE(GiftProcessor::repeat_hurts(Json::parse(text))) << text;
}

TEST_F(GiftsTest, ChangedJobsAreWrittenAnewWhileUnchangedOnesKeepTheirText) {
    GiftProcessor& p = make();
    p.handle(gift("", "anna", "Lion", 6, 3, false, false));
    auto& j = p.boss_jobs[1];
    j.attempts = 1;
    j.retry_at = 1'700'000'002.0;
    p.save();
    EXPECT_EQ(saved(p)["boss"][1]["attempts"], 1);
    EXPECT_EQ(saved(p)["boss"][1]["retry_at"], 1'700'000'002.0);
    p.boss_jobs.erase(p.boss_jobs.begin() + 2);  // the boss pass takes jobs from the middle
    p.boss_jobs[2].sound_played = true;
    p.save();
    Json s = saved(p);
    ASSERT_EQ(s["boss"].size(), 5u);
    EXPECT_EQ(s["boss"][2]["id"], 6);
    EXPECT_EQ(s["boss"][2]["sound_played"], true);
    std::vector<Json> expected;
    for (const auto& job : p.boss_jobs) expected.push_back(job_to_json(job));
    EXPECT_EQ(s["boss"], Json(expected));
}

}  // namespace
}  // namespace ostrel::testing
