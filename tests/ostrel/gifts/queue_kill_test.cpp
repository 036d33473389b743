// The queue's files where a kill, a copy put back, a link or a failing disk meets them: the journal's
// added jobs are paid jobs wherever they are, and no file elsewhere is written through a link.

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include "gifts_fixture.hpp"
#include "ostrel/gifts/queue_files.hpp"
#include "ostrel/util/files.hpp"
#include "ostrel/util/json.hpp"

namespace ostrel::testing {
namespace {

using log::Level;
namespace fs = std::filesystem;

std::vector<std::int64_t> ids_of(const std::deque<Job>& queue) {
    std::vector<std::int64_t> ids;
    for (const Job& j : queue) ids.push_back(j.id);
    return ids;
}

// The state folder as a killed process leaves it: copied while the processor still runs, so no
// shut-down write reaches it.
void copy_as_killed(const fs::path& state, const fs::path& to) {
    fs::remove_all(to);
    fs::copy(state, to, fs::copy_options::recursive);
}

// After an empty image the restore moves it aside and writes the restored queues anew; a kill between
// the two leaves the journal alone. The next start brings its jobs back and keeps its bytes.
TEST_F(GiftsTest, AKillAtTheRestoresFirstImageWriteLosesNoRecoveredJob) {
    const fs::path left = root() / "left";
    std::string lines;
    {
        GiftProcessor& p = make();
        p.handle(gift("", "anna", "Rose", 1, 1, false, false));  // job 1: the first image
        p.handle(gift("", "ben", "Rose", 1, 2, false, false));   // jobs 2, 3: journal lines
        p.handle(gift("", "cleo", "GG", 2, 1, false, false));    // job 4
        lines = read_file(state / "pending_jobs.journal");
        copy_as_killed(state, left);
    }
    proc.reset();
    write_file(left / "pending_jobs.json", "");  // what a power cut may leave

    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        detail::queue_write_hook = [](detail::QueueWriteStage stage) {
            if (stage == detail::QueueWriteStage::image_before_rename) ::raise(SIGKILL);
        };
        try {
            GiftProcessor restoring(cfg, left, clock, nullptr);
        } catch (...) {
            _exit(3);
        }
        _exit(4);  // the hook never came
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    ASSERT_FALSE(fs::exists(left / "pending_jobs.json"));  // moved aside, the new one not written

    log::Capture cap;
    {
        GiftProcessor q(cfg, left, clock, sounds);
        EXPECT_EQ(ids_of(q.give_jobs), (std::vector<std::int64_t>{2, 3, 4}));
        EXPECT_EQ(q.next_id(), 5);
        const fs::path kept = left / "pending_jobs.kept.journal";
        EXPECT_EQ(cap.messages(Level::WARNING),
                  (std::vector<std::string>{
                      "No queue file " + (left / "pending_jobs.json").string() + " beside its journal " +
                          (left / "pending_jobs.journal").string() +
                          ": restored the 3 gift jobs the journal added; its bytes are kept as " + kept.string(),
                      "Restored 3 item and 0 boss gift jobs that were not finished last run"}));
        EXPECT_EQ(read_file(kept), lines);
        // On disk again at once, as a queue file of its own.
        EXPECT_EQ(parse_json(read_file(left / "pending_jobs.json"))["give"].size(), 3u);
        EXPECT_EQ(fs::file_size(left / "pending_jobs.journal"), 0u);
    }
    GiftProcessor again(cfg, left, clock, sounds);
    EXPECT_EQ(ids_of(again.give_jobs), (std::vector<std::int64_t>{2, 3, 4}));
}

// An image older than its journal (a copy put back) lacks the jobs the journal added after a newer
// image: they come back. A newer image that lacks them (a kill between the image's rename and the
// emptying of the journal) may have seen them delivered: they stay out, said once, bytes kept.
TEST_F(GiftsTest, AnImageBesideAJournalOfAnotherImageKeepsTheJournalsJobs) {
    struct Row {
        const char* what;
        int image_age_s;  // the image's time against the journal's
        std::vector<std::int64_t> restored;
        Level level;
    };
    const Row rows[] = {
        {"an older copy put back", -60, {1, 3}, Level::WARNING},
        {"a newer image", +60, {1}, Level::ERROR},
    };
    const fs::path left = root() / "left";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        proc.reset();
        fs::remove_all(state);
        std::string image_a, lines;
        {
            GiftProcessor& p = make();
            p.handle(gift("", "anna", "Rose", 1, 1, false, false));  // job 1: image A
            image_a = read_file(state / "pending_jobs.json");
            p.handle(gift("", "ben", "Rose", 1, 1, false, false));  // job 2 after A's line
            p.save();                                                // image B: jobs 1, 2
            p.handle(gift("", "cleo", "Rose", 1, 1, false, false));  // job 3 after B's line
            lines = read_file(state / "pending_jobs.journal");
            copy_as_killed(state, left);
        }
        proc.reset();
        write_file(left / "pending_jobs.json", image_a);
        const auto journal_time = fs::last_write_time(left / "pending_jobs.journal");
        fs::last_write_time(left / "pending_jobs.json", journal_time + std::chrono::seconds(row.image_age_s));

        log::Capture cap;
        GiftProcessor q(cfg, left, clock, sounds);
        EXPECT_EQ(ids_of(q.give_jobs), row.restored);
        const fs::path kept = left / "pending_jobs.kept.journal";
        EXPECT_EQ(read_file(kept), lines);
        const std::vector<std::string> said = cap.messages(row.level);
        ASSERT_FALSE(said.empty()) << "nothing said";
        const std::string journal = (left / "pending_jobs.journal").string();
        const std::string image = (left / "pending_jobs.json").string();
        if (row.level == Level::WARNING)
            EXPECT_EQ(said.front(), "The queue file " + image + " is older than its journal " + journal +
                                        ": restored the 1 gift jobs the journal added that the file lacks; its "
                                        "bytes are kept as " +
                                        kept.string());
        else
            EXPECT_EQ(said, std::vector<std::string>{
                                "1 gift jobs (ids 3) that the journal " + journal + " added are not in the queue file " +
                                image +
                                ", which was written after them: they left the queue before it was written, or "
                                "were lost with a newer queue file, so they are not restored; the journal's bytes "
                                "are kept as " +
                                kept.string()});
        EXPECT_EQ(q.next_id(), 4);
        fs::remove_all(left);
    }
}

// A kill right after a gift's "queued" line finds every job the line counts on disk, whether the
// gift is the first of the run (its jobs go into the image) or a later one (a journal line).
TEST_F(GiftsTest, AKillRightAfterTheQueuedLineLosesNoJobItCounted) {
    struct KillOnQueued : log::Sink {
        void emit(const log::Record& r) override {
            if (r.fmt.starts_with("GIFT ") && r.message().find(" queued; ") != std::string::npos) ::raise(SIGKILL);
        }
    };
    const struct Row {
        const char* what;
        int before;  // gifts of one unit handled before the killed one
    } rows[] = {{"the first gift", 0}, {"a later gift", 2}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        proc.reset();
        fs::remove_all(state);
        fs::create_directories(state);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            try {
                GiftProcessor& p = make();
                for (int i = 0; i < row.before; ++i) p.handle(gift("", "anna", "Rose", 1, 1, false, false));
                log::add_sink(std::make_shared<KillOnQueued>());
                p.handle(gift("", "ben", "Rose", 1, 7, false, false));
            } catch (...) {
                _exit(3);
            }
            _exit(4);  // the line never came
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        GiftProcessor& again = make();
        EXPECT_EQ(again.give_jobs.size(), static_cast<std::size_t>(row.before + 7));
    }
}

// A link where one of the queue's files goes is never followed: the file it names stays whole
// through a start, a gift, a delivery step and the closing save.
TEST_F(GiftsTest, TheQueuesFilesAreNeverWrittenThroughALink) {
    struct Row {
        const char* name;  // the link's name in the state folder
    };
    const Row rows[] = {{"pending_jobs.journal"}, {"pending_jobs.tmp"}};
    const fs::path elsewhere = root() / "elsewhere.txt";
    const std::string precious = "{\"id\": 77, \"removed\": true}\n";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        proc.reset();
        fs::remove_all(state);
        {
            GiftProcessor& p = make();
            p.handle(gift("", "anna", "Rose", 1, 1, false, false));
        }
        proc.reset();
        write_file(elsewhere, precious);
        fs::create_symlink(elsewhere, state / row.name);
        try {
            GiftProcessor& p = make();
            p.handle(gift("", "ben", "Rose", 1, 1, false, false));
            p.give_jobs.front().done_items = 1;
            p.save_step(p.give_jobs.front());
            p.save();
        } catch (const fs::filesystem_error& e) {
            // The ".tmp" as a link refuses the image's write; the jobs stay queued.
            EXPECT_EQ(std::string(row.name), "pending_jobs.tmp") << e.what();
        }
        proc.reset();
        EXPECT_EQ(read_file(elsewhere), precious);
        EXPECT_FALSE(fs::is_symlink(state / "pending_jobs.json"));
    }
}

// The image's text of each job is written without building its JSON first: byte for byte the
// same, whatever the fields hold.
TEST_F(GiftsTest, TheImageHoldsEachJobInItsJsonForm) {
    GiftProcessor& p = make();
    p.handle(gift("", "anna", "Lion", 6, 1, false, false));  // a kit with an enchanted bow, two bosses
    Job& kit = p.give_jobs.front();
    kit.viewer = "Zo\u00eb \U0001F381 \"q\"\\";
    kit.done_items = 1;
    kit.attempts = 3;
    kit.sound_played = true;
    kit.created = 1700000000.125;
    kit.retry_at = 1e20;
    p.boss_jobs.front().retry_at = 0.1;
    p.save();
    std::string want = "{\"give\": [" + dump_line(job_to_json(kit)) + "], \"boss\": [";
    for (std::size_t i = 0; i < p.boss_jobs.size(); ++i)
        want += (i ? ", " : "") + dump_line(job_to_json(p.boss_jobs[i]));
    EXPECT_EQ(read_file(p.queue_file), want + "]}");
}

std::atomic<int> failed_syncs{0};
int failing_fsync(int) {
    failed_syncs += 1;
    errno = EIO;
    return -1;
}

ino_t inode_of(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Waits (bounded, real time) for the background flush to report a failure.
bool wait_failed_flush(GiftProcessor& p) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!p.save_pending()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A failed fsync may have dropped the pages it could not write, and a second one would report
// success without them: the image is written again instead, and the failure is said once.
TEST_F(GiftsTest, AFailedFlushToTheDiskIsSaidOnceAndTheImageWrittenAgain) {
    log::Capture cap;
    GiftProcessor& p = make();
    detail::fsync_hook = failing_fsync;
    p.handle(gift("", "anna", "Rose", 1, 1, false, false));  // the first image
    std::vector<ino_t> images{inode_of(p.queue_file)};
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(wait_failed_flush(p));
        p.flush();
        EXPECT_FALSE(p.save_pending());
        images.push_back(inode_of(p.queue_file));
        EXPECT_NE(images.back(), images[images.size() - 2]) << "the image was not written again";
    }
    detail::fsync_hook = nullptr;
    EXPECT_GE(failed_syncs.load(), 2);
    EXPECT_EQ(cap.messages(Level::ERROR),
              std::vector<std::string>{"Could not flush " + p.queue_file.string() +
                                       " to the disk (Input/output error); it is written again"});
    EXPECT_EQ(make().give_jobs.size(), 1u);
}

}  // namespace
}  // namespace ostrel::testing
