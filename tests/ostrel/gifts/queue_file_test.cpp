// pending_jobs.json: its exact form, restoring it, the moved-aside unreadable file, refused
// entries, a process killed right after handle, and the coalesced saves of deliveries.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "gifts_fixture.hpp"
#include "ostrel/util/json.hpp"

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
        {R"({"give": [{"id": 1, "kind": "give", "action": "a", "viewer": "v", "gift": "g", "items": []},
                      {"id": 2, "kind": "give", "action": "a", "viewer": "v", "gift": "g", "colour": "red"}]})",
         "a queued job has the unknown member 'colour'"},
        {R"({"boss": [{"id": 1, "kind": "boss", "action": "a", "gift": "g"}]})",
         "a queued job lacks 'viewer'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        write_file(state / "pending_jobs.corrupt.json", "an older copy");
        write_file(state / "pending_jobs.json", c.text);
        log::Capture cap;
        GiftProcessor& p = make();
        EXPECT_TRUE(p.give_jobs.empty());
        EXPECT_TRUE(p.boss_jobs.empty());
        EXPECT_EQ(p.next_id(), 1);
        const std::string path = (state / "pending_jobs.json").string();
        EXPECT_EQ(cap.messages(Level::ERROR),
                  std::vector<std::string>{"Could not read " + path + " (" + c.error +
                                           "); saved a copy and starting with an empty queue"});
        EXPECT_FALSE(fs::exists(p.queue_file));
        EXPECT_EQ(read_file(state / "pending_jobs.corrupt.json"), c.text);
        proc.reset();
        EXPECT_FALSE(fs::exists(state / "pending_jobs.json"));  // loading writes no queue file
    }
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
                             job(5, "give", R"([{"item": "dirt", "nuke": {}}])") + ", " +
                             job(6, "give", R"([{"item": "dirt", "count": 1}])", R"(, "done_items": "1")") +
                             ", " + job(7, "boss", "[]") + ", " + job(1, "lucky", R"([{"lucky": true}])") +
                             ", " + job(8, "chunk", R"([{"chunk": {"fill": "lava"}}])") + "], \"boss\": [" +
                             job(9, "boss", "[]", R"(, "mob": "wither")") + ", " +
                             job(10, "boss", "[]", R"(, "mob": "herobrine")") + "]}";
    write_file(state / "pending_jobs.json", text);
    write_file(state / "pending_jobs.rejected.json", "refused jobs of an earlier run");
    log::Capture cap;
    GiftProcessor& p = make();
    std::vector<std::int64_t> give_ids, boss_ids;
    for (const auto& j : p.give_jobs) give_ids.push_back(j.id);
    for (const auto& j : p.boss_jobs) boss_ids.push_back(j.id);
    EXPECT_EQ(give_ids, (std::vector<std::int64_t>{1, 8}));
    EXPECT_EQ(boss_ids, (std::vector<std::int64_t>{9}));
    EXPECT_EQ(p.next_id(), 11);
    // The earlier copy is kept; this file's copy takes the next free name, byte for byte.
    EXPECT_EQ(read_file(state / "pending_jobs.rejected.json"), "refused jobs of an earlier run");
    const fs::path copy = state / "pending_jobs.rejected.2.json";
    EXPECT_EQ(read_file(copy), text);
    EXPECT_EQ(read_file(p.queue_file), text);  // loading rewrites nothing
    auto errors = cap.messages(Level::ERROR);
    const std::string tail = "; the file as it was is kept as " + copy.string();
    EXPECT_EQ(errors,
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
                  "Gift job 5 (a, gift g from v) left out of the restored queue: an item entry also asks for "
                  "'nuke'" +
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
                  "Gift job 10 (a, gift g from v) left out of the restored queue: action a: unknown mob "
                  "'herobrine'" +
                      tail,
              }));
    EXPECT_TRUE(
        cap.contains(Level::WARNING, "Restored 2 item and 1 boss gift jobs that were not finished last run"));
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

TEST_F(GiftsTest, DeliverySavesAreCoalescedAndFlushed) {
    GiftProcessor& p = make();
    p.handle(gift("", "anna", "Rose", 1, 5, false, false));
    const std::uint64_t after_handle = p.bytes_saved();
    // Deliveries within 200 ms of the last write wait.
    p.give_jobs.pop_front();
    clock.advance(0.125);
    p.save_later();
    EXPECT_TRUE(p.save_pending());
    EXPECT_EQ(p.bytes_saved(), after_handle);
    EXPECT_EQ(saved(p)["give"].size(), 5u);
    p.give_jobs.front().done_items = 1;
    clock.advance(0.0625);
    p.save_later();
    EXPECT_EQ(p.bytes_saved(), after_handle);
    // 200 ms after the last write: this save writes, with every change so far.
    clock.advance(0.015625);
    p.save_later();
    EXPECT_FALSE(p.save_pending());
    Json s = saved(p);
    ASSERT_EQ(s["give"].size(), 4u);
    EXPECT_EQ(s["give"][0]["done_items"], 1);
    // A pass that ends writes what is pending.
    p.give_jobs.pop_front();
    p.save_later();
    EXPECT_TRUE(p.save_pending());
    p.flush();
    EXPECT_FALSE(p.save_pending());
    EXPECT_EQ(saved(p)["give"].size(), 3u);
    // And so does the end of the processor.
    p.give_jobs.pop_front();
    p.save_later();
    proc.reset();
    EXPECT_EQ(parse_json(read_file(state / "pending_jobs.json"))["give"].size(), 2u);
}

// The number of delivery steps a coalesced write of the current file waits for.
std::size_t steps_for(const GiftProcessor& p) {
    const auto size = static_cast<std::size_t>(fs::file_size(p.queue_file));
    return (size + GiftProcessor::DELIVERY_SAVE_BYTES - 1) / GiftProcessor::DELIVERY_SAVE_BYTES;
}

TEST_F(GiftsTest, LargeQueueWritesArePacedByDeliveryStepsWhateverTheirSpeed) {
    GiftProcessor& p = make();
    p.handle(gift("", "anna", "Rose", 1, 600, false, false));
    std::size_t jobs = 600;
    auto deliver = [&](double seconds) {
        clock.advance(seconds);
        p.give_jobs.pop_front();
        --jobs;
        p.save_later();
    };
    auto expect_written = [&] {
        EXPECT_FALSE(p.save_pending());
        EXPECT_EQ(saved(p)["give"].size(), jobs);
    };

    // Slow deliveries: the interval has long passed at each one; the steps decide. A caller that
    // flushes after every single delivery writes no more often.
    std::size_t needed = steps_for(p);
    ASSERT_GE(needed, 4u);
    std::uint64_t written = p.bytes_saved();
    for (std::size_t i = 1; i < needed; ++i) {
        deliver(1.0);
        p.flush();
        EXPECT_EQ(p.bytes_saved(), written) << "step " << i;
        EXPECT_TRUE(p.save_pending());
    }
    deliver(1.0);
    expect_written();

    // Fast deliveries: the steps are reached inside the interval; the end of the pass writes them.
    needed = steps_for(p);
    for (std::size_t i = 0; i < needed; ++i) deliver(0.001);
    EXPECT_TRUE(p.save_pending());
    p.flush();
    expect_written();

    // A save() that failed is written by the next flush, whatever the steps.
    fs::create_directory(state / "pending_jobs.tmp");  // the write cannot make its temporary file
    p.give_jobs.pop_front();
    --jobs;
    EXPECT_THROW(p.save(), fs::filesystem_error);
    EXPECT_TRUE(p.save_pending());
    fs::remove(state / "pending_jobs.tmp");
    p.flush();
    expect_written();

    // Shut-down writes a single step.
    deliver(1.0);
    p.flush();
    EXPECT_TRUE(p.save_pending());
    p.force_flush();
    expect_written();

    // After a restart the restored file paces the first writes, and the end of the processor
    // writes what is pending.
    make();
    GiftProcessor& q = *proc;
    needed = steps_for(q);
    for (std::size_t i = 1; i < needed; ++i) {
        clock.advance(1.0);
        q.give_jobs.pop_front();
        --jobs;
        q.save_later();
        EXPECT_TRUE(q.save_pending()) << "step " << i;
    }
    EXPECT_EQ(saved(q)["give"].size(), jobs + needed - 1);
    proc.reset();
    EXPECT_EQ(parse_json(read_file(state / "pending_jobs.json"))["give"].size(), jobs);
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
