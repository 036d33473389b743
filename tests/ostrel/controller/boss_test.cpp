// Boss delivery: spacing, slots, back-off, against the simulated server.

#include <cmath>
#include <mutex>
#include <nlohmann/json.hpp>

#include "app_fixture.hpp"

namespace ostrel::testing {
namespace {

using log::Level;

class BossTest : public AppTest {
protected:
    // Summons answered the way a server answers a missing player: every spawn attempt fails.
    void fail_summons() { server.set_reply("execute at Streamer", "No player was found"); }
    std::size_t summons() const { return count_prefix("execute at Streamer"); }
    std::size_t bosses_in_world(const std::string& type) {
        std::size_t n = 0;
        for (const auto& e : server.world().entities()) n += e.type == "minecraft:" + type;
        return n;
    }
    // Bosses spawn without spacing, and a wither holds the only slot.
    App& wither_holds_the_only_slot() {
        cfg["bosses"]["min_interval_s"] = 0;
        cfg["bosses"]["max_total"] = 1;
        App& a = connected_app();
        a.on_gift(gift("Doughnut", 5491, "anna"));
        run(a.run_boss_jobs());
        return a;
    }
    // The delayed wake the pass scheduled last, in seconds from now.
    double next_wake_in() const { return clock.next_deadline().value_or(1e9) - clock.monotonic(); }
};

TEST_F(BossTest, SpacedByTheMinimumIntervalWithOneDeliveredRecordEach) {
    App& a = connected_app();
    a.on_gift(gift("Universe", 5489, "anna"));  // dragon_2 + wither_2: four boss jobs
    a.gifts().boss_jobs.pop_front();            // keep three: dragon, wither, wither
    ASSERT_EQ(a.gifts().boss_jobs.size(), 3u);

    run(a.run_boss_jobs());
    EXPECT_TRUE(
        logged(Level::INFO, "DELIVERED boss ender_dragon (gift Universe from anna); 2 boss job(s) left"));
    EXPECT_NEAR(next_wake_in(), 2.0, 1e-9);  // the whole interval, then one attempt per pass

    advance(1.0);
    run(a.run_boss_jobs());
    EXPECT_EQ(a.gifts().boss_jobs.size(), 2u);

    advance(1.0);
    run(a.run_boss_jobs());
    EXPECT_TRUE(logged(Level::INFO, "DELIVERED boss wither (gift Universe from anna); 1 boss job(s) left"));
    advance(2.0);
    run(a.run_boss_jobs());
    EXPECT_TRUE(logged(Level::INFO, "DELIVERED boss wither (gift Universe from anna); 0 boss job(s) left"));
    EXPECT_EQ(bosses_in_world("wither"), 2u);
    EXPECT_EQ(bosses_in_world("ender_dragon"), 1u);
    EXPECT_EQ(a.gifts().stats.get("jobs_done"), 3);
}

TEST_F(BossTest, ZeroIntervalSpawnsEveryFreeSlotInOnePass) {
    cfg["bosses"]["min_interval_s"] = 0;
    App& a = connected_app();
    a.on_gift(gift("Universe", 5489));
    run(a.run_boss_jobs());
    EXPECT_TRUE(a.gifts().boss_jobs.empty());
    EXPECT_EQ(a.mobs().bosses().size(), 4u);
}

TEST_F(BossTest, AFullKindLetsALaterKindGoFirstAndIsToldOnce) {
    cfg["bosses"]["min_interval_s"] = 0;
    cfg["bosses"]["max_per_type"]["ender_dragon"] = 1;
    App& a = connected_app();
    a.on_gift(gift("Galaxy", 5490, "anna"));    // dragon_1
    run(a.run_boss_jobs());                     // the dragon slot is now full
    a.on_gift(gift("Galaxy", 5490, "bert"));    // job 2: waits
    a.on_gift(gift("Doughnut", 5491, "carl"));  // job 3: a wither, free
    run(a.run_boss_jobs());
    EXPECT_TRUE(logged(
        Level::WARNING,
        "QUEUED boss ender_dragon (job 2, position 1 of 2): ender_dragon cap 1 reached; will spawn when "
        "a slot frees up"));
    EXPECT_TRUE(logged(Level::INFO, "DELIVERED boss wither (gift Doughnut from carl); 1 boss job(s) left"));
    run(a.run_boss_jobs());
    run(a.run_boss_jobs());
    std::size_t queued = 0;
    for (const auto& m : cap.messages(Level::WARNING)) queued += m.rfind("QUEUED boss", 0) == 0;
    EXPECT_EQ(queued, 1u);  // same reason, no second record

    // The total limit: a job that starts waiting is told; the one that already waits is not told
    // again, its new reason shows in the queue view.
    cfg["bosses"]["max_total"] = 2;
    cap.clear();
    a.on_gift(gift("Doughnut", 5491, "dora"));
    run(a.run_boss_jobs());
    EXPECT_EQ(cap.messages(Level::WARNING).size(), 1u);
    EXPECT_EQ(a.mobs().boss_slot_free("ender_dragon").reason, "boss cap 2 reached");
    EXPECT_TRUE(logged(
        Level::WARNING,
        "QUEUED boss wither (job 4, position 2 of 2): boss cap 2 reached; will spawn when a slot frees "
        "up"));
}

// Many jobs behind the cap whose reason keeps changing: one line per job when it starts waiting and
// its DELIVERED line when it spawns, however often the reason changes meanwhile.
TEST_F(BossTest, WaitingJobsAreToldOnceWhateverTheirReasonsDo) {
    App& a = wither_holds_the_only_slot();
    constexpr int WAITING = 8;
    for (int i = 0; i < WAITING; ++i) a.on_gift(gift("Galaxy", 5490, "v" + std::to_string(i)));
    for (int pass = 0; pass < 6; ++pass) {
        // The reason flips between the total cap and the dragon's own.
        cfg["bosses"]["max_total"] = pass % 2 ? 1 : 20;
        cfg["bosses"]["max_per_type"]["ender_dragon"] = 0;
        run(a.run_boss_jobs());
    }
    cfg["bosses"]["max_per_type"].erase("ender_dragon");
    cfg["bosses"]["max_total"] = 20;
    run(a.run_boss_jobs());
    ASSERT_TRUE(a.gifts().boss_jobs.empty());
    std::size_t queued = 0;
    std::size_t delivered = 0;
    for (const auto& m : cap.messages(Level::WARNING)) queued += m.starts_with("QUEUED boss");
    for (const auto& m : cap.messages(Level::INFO)) delivered += m.starts_with("DELIVERED boss ender_dragon");
    EXPECT_EQ(queued, static_cast<std::size_t>(WAITING));
    EXPECT_EQ(delivered, static_cast<std::size_t>(WAITING));
}

// A queue waiting behind the cap costs what changed, not what waits: a pass looks at no job again
// while the queue, the bosses and the limits stand, at only the job a gift appended, and at the
// whole queue once a limit or the bosses change.
TEST_F(BossTest, AWaitingQueueIsLookedAtOnlyWhereSomethingChanged) {
    App& a = wither_holds_the_only_slot();
    ASSERT_EQ(a.mobs().bosses().size(), 1u);
    constexpr std::uint64_t WAITING = 50;
    for (std::uint64_t i = 0; i < WAITING; ++i) a.on_gift(gift("Galaxy", 5490, "v" + std::to_string(i)));
    // The jobs the next `n` passes, half a second apart as the job loop's, look at.
    const auto passes = [&](int n) {
        const std::uint64_t before = a.boss_jobs_looked_at();
        for (int i = 0; i < n; ++i) {
            advance(0.5);
            run(a.run_boss_jobs());
        }
        return a.boss_jobs_looked_at() - before;
    };
    EXPECT_EQ(passes(1), WAITING);
    EXPECT_EQ(passes(20), 0u);
    a.on_gift(gift("Galaxy", 5490, "late"));
    EXPECT_EQ(passes(20), 1u);
    cfg["bosses"]["max_per_type"]["wither"] = 1;  // another limit, the same answers
    EXPECT_EQ(passes(20), WAITING + 1);
    // A second slot: the first dragon spawns, and the rest is looked at again with the new boss.
    cfg["bosses"]["max_total"] = 2;
    EXPECT_EQ(passes(1), 1 + WAITING);
    EXPECT_EQ(a.gifts().boss_jobs.size(), WAITING);
    EXPECT_EQ(bosses_in_world("ender_dragon"), 1u);
    EXPECT_EQ(passes(20), 0u);
    std::size_t queued = 0;
    for (const auto& m : cap.messages(Level::WARNING)) queued += m.starts_with("QUEUED boss");
    EXPECT_EQ(queued, WAITING + 1);
}

TEST_F(BossTest, FailedSummonsBackOffByTwoSecondsAndReportEveryFifth) {
    cfg["bosses"]["min_interval_s"] = 0;
    App& a = connected_app();
    fail_summons();
    a.on_gift(gift("Doughnut", 5491, "anna"));
    for (int k = 1; k <= 5; ++k) {
        run(a.run_boss_jobs());
        const Job& job = a.gifts().boss_jobs.front();
        ASSERT_EQ(job.attempts, k);
        const double delay = 2.0 * k;
        EXPECT_DOUBLE_EQ(job.retry_at, clock.wall() + delay);
        EXPECT_NEAR(next_wake_in(), delay + 0.1, 1e-6);  // woken just after the retry time
        // Not tried before its time: no summon, no question to the mob manager.
        const std::size_t before = summons();
        advance(delay - 0.05);
        run(a.run_boss_jobs());
        EXPECT_EQ(summons(), before);
        EXPECT_EQ(a.gifts().boss_jobs.front().attempts, k);
        advance(0.15);
    }
    EXPECT_TRUE(
        logged(Level::ERROR,
               "Boss job 1 (wither, gift Doughnut from anna) could not be spawned 5 times; it stays queued "
               "and is tried again every 10 s"));
    EXPECT_EQ(app_messages(Level::ERROR).size(), 1u);
    // The back-off is saved with the queue and outlives a restart.
    a.gifts().flush();
    Json saved = parse_json(read_file(root() / "state" / "pending_jobs.json"))["boss"][0];
    EXPECT_EQ(saved["attempts"], 5);
    EXPECT_DOUBLE_EQ(saved["retry_at"].get<double>(), a.gifts().boss_jobs.front().retry_at);

    server.clear_replies();
    advance(10.0);
    run(a.run_boss_jobs());
    EXPECT_TRUE(a.gifts().boss_jobs.empty());
    EXPECT_TRUE(logged(Level::INFO, "DELIVERED boss wither (gift Doughnut from anna); 0 boss job(s) left"));
}

TEST_F(BossTest, JobLoopRetriesAFailingBossAtTwoFourSixEightSeconds) {
    cfg["bosses"]["min_interval_s"] = 0;
    App& a = connected_app();
    // Every summon fails; the server notes the program's time of each attempt.
    std::mutex mu;
    std::vector<double> tries;
    server.on_prefix("execute at Streamer", [&](const std::string&, MockWorldState&) {
        std::lock_guard lock(mu);
        tries.push_back(clock.monotonic());
        return std::string("No player was found");
    });
    auto attempts = [&] {
        std::lock_guard lock(mu);
        return tries.size();
    };
    TaskGroup loop(ctx.get_executor(), clock);
    loop.spawn(a.job_loop(), "job_loop");
    a.on_gift(gift("Doughnut", 5491, "anna"));
    until([&] { return attempts() == 1; });
    const double start = clock.monotonic();
    while (attempts() < 5 && clock.monotonic() - start < 40.0) advance(0.1);
    ASSERT_EQ(attempts(), 5u);
    for (std::size_t k = 1; k < 5; ++k) {
        EXPECT_NEAR(tries[k] - tries[k - 1], 2.0 * static_cast<double>(k) + 0.1, 0.25) << "retry " << k;
    }
    until([&] {
        return logged(
            Level::ERROR,
            "Boss job 1 (wither, gift Doughnut from anna) could not be spawned 5 times; it stays queued "
            "and is tried again every 10 s");
    });
    loop.cancel();
    run(loop.join());
}

// A boss cap missing from the configuration holds the boss queue, told once, not at every cycle;
// once the value is back, the job goes out.
TEST_F(BossTest, MissingBossCapHoldsTheQueueWithOneRecordUntilMended) {
    cfg["bosses"].erase("max_total");
    App& a = connected_app();
    TaskGroup loop(ctx.get_executor(), clock);
    loop.spawn(a.job_loop(), "job_loop");
    a.on_gift(gift("Doughnut", 5491, "anna"));
    const std::string record =
        "Gift delivery paused, configuration problem (gifts stay queued): The configuration has no "
        "bosses.max_total";
    until([&] { return logged(Level::ERROR, record); });
    for (std::size_t n = 2; n <= 4; ++n) {
        advance_until([&] { return count_prefix("ttworld credits") >= n; });
    }
    advance_until([&] { return count_prefix("ttworld credits") >= 5; });
    EXPECT_EQ(app_messages(Level::ERROR), std::vector<std::string>{record});
    ASSERT_EQ(a.gifts().boss_jobs.size(), 1u);
    EXPECT_EQ(a.gifts().boss_jobs.front().attempts, 0);

    cfg["bosses"]["max_total"] = 8;
    advance_until([&] { return a.gifts().boss_jobs.empty(); });
    EXPECT_EQ(bosses_in_world("wither"), 1u);
    loop.cancel();
    run(loop.join());
}

TEST_F(BossTest, TestBossRecordAndTheBossTestBlock) {
    App& a = connected_app();
    ActionPairs boss{{"wither_1", std::make_shared<const Json>(cfg["actions"]["wither_1"])}};
    EXPECT_EQ(a.test_gift("Doughnut", boss), std::nullopt);
    EXPECT_EQ(a.test_gift("Doughnut", boss),
              "A boss test is still waiting in the boss queue. Wait until it has spawned.");
    EXPECT_TRUE(
        logged(Level::WARNING,
               "TEST of Doughnut not run: A boss test is still waiting in the boss queue. Wait until it has "
               "spawned."));
    run(a.run_boss_jobs());
    EXPECT_TRUE(
        logged(Level::INFO, "TEST DELIVERED boss wither (test of gift Doughnut); 0 boss job(s) left"));
    EXPECT_EQ(a.gifts().stats.get("jobs_done"), 0);
}

}  // namespace
}  // namespace ostrel::testing
