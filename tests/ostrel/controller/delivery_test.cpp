// Item delivery: the job loop and the item pass against the simulated server.

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>

#include "../sound/sound_fixtures.hpp"
#include "app_fixture.hpp"
#include "ostrel/sound/sounds.hpp"

namespace ostrel::testing {
namespace {

namespace fs = std::filesystem;
using log::Level;

// Each settings value is copied into a shared Json of its own, so the returned pairs stay usable
// after the temporaries of the braced list are gone. The order of the list is kept.
ActionPairs pairs(std::initializer_list<std::pair<std::string, Json>> list) {
    ActionPairs out;
    for (const auto& [name, settings] : list) out.push_back({name, std::make_shared<const Json>(settings)});
    return out;
}

// A kit is expected to leave as a single ttkit command. The zero count of "give " commands matters
// as much as the one ttkit: the items must not be sent a second time one by one.
TEST_F(AppTest, KitGiftGoesOutAsOneKitCommandWithItsDeliveredRecord) {
    App& a = connected_app();
    a.on_gift(gift("Finger Heart", 5487, "anna"));
    ASSERT_EQ(a.gifts().give_jobs.size(), 1u);
    run(a.run_give_jobs());

    EXPECT_EQ(count_prefix("ttkit Streamer "), 1u);
    EXPECT_EQ(count_prefix("give "), 0u);
    EXPECT_TRUE(a.gifts().give_jobs.empty());
    EXPECT_TRUE(logged(Level::INFO, "DELIVERED god_kit to Streamer (gift Finger Heart from anna)"));
    EXPECT_EQ(a.gifts().stats.get("jobs_done"), 1);
    auto player = server.world().player(PLAYER);
    ASSERT_TRUE(player);
    // One kit fills 17 inventory entries. The fallback test below relies on the same size when it
    // expects 34 for two kits.
    EXPECT_EQ(player->inventory.size(), 17u);
}

TEST_F(AppTest, OldPluginGetsTheKitItemByItemInTheSamePass) {
    // The version is lowered before the app connects, so the app never deals with a plugin that
    // knows kits.
    server.world().with([](MockWorldState& w) { w.plugin_minor = 4; });  // before kits
    App& a = connected_app();
    a.on_gift(gift("Finger Heart", 5487));
    a.on_gift(gift("Finger Heart", 5487));
    run(a.run_give_jobs());

    // Two gifts wait, but one ttkit goes out: the first job's failed try settles kit_plugin() as
    // false, and the second job goes straight to single items.
    EXPECT_EQ(count_prefix("ttkit "), 1u);  // asked once, never again
    EXPECT_EQ(a.kit_plugin(), false);
    EXPECT_TRUE(a.gifts().give_jobs.empty());
    EXPECT_EQ(app_messages(Level::WARNING).size(), 1u);
    EXPECT_TRUE(
        logged(Level::WARNING,
               "The Felnor plugin is older than 1.5: kits are given item by item (no fixed hotbar slots) "
               "until the server is restarted with the new plugin"));
    auto player = server.world().player(PLAYER);
    // Two kits of 17 entries each. The first job lost nothing by trying the kit command before
    // falling back.
    EXPECT_EQ(player->inventory.size(), 34u);
}

// A temporary refusal such as "No player was found" keeps the job and blocks the queue behind it,
// so gifts arrive in the order they came. Compare the permanent refusals further down, which set
// the job aside.
TEST_F(AppTest, GiveThatFailsKeepsTheJobAtTheFrontAndIsRetried) {
    App& a = connected_app();
    a.on_gift(gift("GG", 6064, "anna"));    // golden_apples: one plain give
    a.on_gift(gift("Rose", 5655, "bert"));  // totem into the off hand
    // The canned reply covers commands that begin with "give ". The totem is sent through "execute
    // ", so it would succeed if it were tried, which makes a zero count of "execute " proof that
    // it waited.
    server.set_reply("give ", "No player was found");
    server.clear_commands();
    run(a.run_give_jobs());
    ASSERT_EQ(a.gifts().give_jobs.size(), 2u);
    // This reference points into the queue and is read before the next pass runs. Later checks
    // call front() again, because a pass can remove the job.
    const Job& front = a.gifts().give_jobs.front();
    EXPECT_EQ(front.action, "golden_apples");
    EXPECT_EQ(front.attempts, 1);
    // The failed item is not counted as done, so the next pass starts again with that same item.
    EXPECT_EQ(front.done_items, 0);
    EXPECT_TRUE(
        logged(Level::WARNING, "Could not run enchanted_golden_apple for Streamer yet (job 1 stays queued)"));
    EXPECT_EQ(count_prefix("execute "), 0u);  // the job behind it waits

    run(a.run_give_jobs());
    // Each pass that tries the job and fails adds one attempt: 1 after the first pass, 2 after
    // this one.
    EXPECT_EQ(a.gifts().give_jobs.front().attempts, 2);

    // Without the canned reply the simulated server carries out the give. One pass then empties
    // the queue, the apples first and the totem after them.
    server.clear_replies();
    run(a.run_give_jobs());
    EXPECT_TRUE(a.gifts().give_jobs.empty());
    EXPECT_TRUE(logged(Level::INFO, "DELIVERED golden_apples to Streamer (gift GG from anna)"));
    EXPECT_TRUE(logged(Level::INFO, "DELIVERED totem to Streamer (gift Rose from bert)"));
}

// A job that can never be delivered must not block the queue as a failed give does. It is logged
// as an error and removed, and the same pass goes on to the next job.
TEST_F(AppTest, JobWithoutAHandlerIsSetAsideAndTheNextOneDelivered) {
    App& a = connected_app();
    Json parkour = {{"type", "parkour"}, {"op", "up"}, {"n", 3}};
    // make_jobs queues the action directly, with no gift in the configuration needed for it. It is
    // queued first, so the error names it as job 1.
    a.gifts().make_jobs(pairs({{"parkour_up", parkour}}), "carl", "Lion");
    a.on_gift(gift("GG", 6064, "anna"));
    run(a.run_give_jobs());

    EXPECT_TRUE(
        logged(Level::ERROR,
               "Gift job 1 (parkour_up, gift Lion from carl) set aside: the parkour action has no effect in "
               "this game mode"));
    EXPECT_TRUE(logged(Level::INFO, "DELIVERED golden_apples to Streamer (gift GG from anna)"));
    EXPECT_TRUE(a.gifts().give_jobs.empty());
    // Set aside for good: the saved queue no longer holds it.
    a.gifts().force_flush();
    EXPECT_EQ(parse_json(read_file(root() / "state" / "pending_jobs.json"))["give"].size(), 0u);
}

// A give the server refuses for good leaves the queue as refused, with the server's words: no
// DELIVERED line, no sound, never tried again, and the gift behind it goes out in the same pass.
TEST_F(AppTest, AGiveTheServerRefusesIsSetAsideAndTheGiftBehindItGoesOut) {
    // The sound board is set up first, with a real file assigned to "lion", the key the refused
    // jobs carry. Without an assigned sound, the final check that nothing is playing would prove
    // nothing.
    const auto backend = std::make_shared<sounds::ManualAudioBackend>();
    const Json sound_cfg = {{"sounds", Json::object()}, {"_path", (root() / "sound_cfg.json").string()}};
    auto board = sounds::install(sound_cfg, root() / "sound_state", backend);
    const fs::path wav = root() / "picked" / "one.wav";
    fs::create_directories(wav.parent_path());
    write_wav(wav, 44100, 2, 2.0);
    board->assign("lion", wav);

    // The world lists the item without a namespace, while the refusal names it as
    // 'minecraft:grass'.
    server.world().with([](MockWorldState& w) { w.unknown_items.insert("grass"); });
    App& a = connected_app();
    struct Case {
        Json item;
        std::string words;
    };
    // The cases go in pairs, a plain give and then an equip into a slot, because the two are
    // refused with different commands and, for counts, different words. A totem stacks to 1, so
    // 1000 of them is a count the app accepts (1..1000) but far beyond the server's limit of 100
    // stacks.
    const Case cases[] = {
        {{{"item", "grass"}}, "Unknown item 'minecraft:grass'"},
        {{{"item", "grass"}, {"equip", "armor.head"}}, "Unknown item 'minecraft:grass'"},
        {{{"item", "diamond_sword"}, {"enchantments", {{"sharpnes", 5}}}},
         "Malformed 'minecraft:enchantments' component"},
        {{{"item", "diamond_helmet"}, {"equip", "armor.head"}, {"enchantments", {{"protectoin", 4}}}},
         "Malformed 'minecraft:enchantments' component"},
        {{{"item", "totem_of_undying"}, {"count", 1000}}, "Can't give more than 100 of [Totem Of Undying]"},
        {{{"item", "totem_of_undying"}, {"count", 2}, {"equip", "weapon.offhand"}},
         "[Totem Of Undying] can only stack up to 1"},
    };
    // Counts the jobs queued in earlier rounds. Job numbers run on within one app, so the refused
    // jobs are numbered 1, 3, 5 and so on.
    std::int64_t id = 0;
    for (const Case& c : cases) {
        // The log is emptied for each case. Otherwise the DELIVERED line of an earlier round would
        // satisfy this round's check, and the count of errors would add up.
        cap.clear();
        server.clear_commands();
        a.gifts().make_jobs(pairs({{"bad", {{"type", "give"}, {"items", Json::array({c.item})}}}}), "eve",
                            "Lion", false, "lion");
        a.on_gift(gift("GG", 6064, "anna"));
        run(a.run_give_jobs());
        const std::string words = c.item.dump();
        EXPECT_TRUE(logged(Level::ERROR,
                           "Gift job " + std::to_string(id + 1) +
                               " (bad, gift Lion from eve) set aside: refused by the server: " + c.words))
            << words;
        // One error for the refused job and none for the gift behind it.
        EXPECT_EQ(app_messages(Level::ERROR).size(), 1u) << words;
        for (const std::string& line : app_messages(Level::INFO))
            EXPECT_FALSE(line.starts_with("DELIVERED bad")) << line;
        EXPECT_TRUE(logged(Level::INFO, "DELIVERED golden_apples to Streamer (gift GG from anna)")) << words;
        EXPECT_TRUE(a.gifts().give_jobs.empty()) << words;
        // Each round queues two jobs, the refused one and the golden apples, so the next refused
        // job is two numbers on.
        id += 2;
    }
    EXPECT_EQ(board->engine()->playing(), 0);  // the refused gifts' sound never played
    board->engine()->stop_all();
    a.gifts().force_flush();
    // force_flush has written the queue by now, so an empty "give" list shows that a restart would
    // not bring the refused jobs back.
    EXPECT_EQ(parse_json(read_file(root() / "state" / "pending_jobs.json"))["give"].size(), 0u);
}

// Ids and slots become part of a command line. A space or bracket inside one would end that
// argument early and let the rest be read as further command text, so such an entry is set aside
// before anything is sent.
TEST_F(AppTest, EntriesThatCannotBeSentSafelyAreSetAside) {
    App& a = connected_app();
    struct Case {
        Json item;
        std::string reason;
    };
    const Case cases[] = {
        {{{"item", "diamond run op anna"}}, "entry 1: item id \"diamond run op anna\" is not valid"},
        {{{"count", 2}}, "entry 1: it names no item"},
        {{{"item", "stone"}, {"equip", "armor.head run kill @a"}},
         "entry 1: equipment slot \"armor.head run kill @a\" is not valid"},
        {{{"item", "bow"}, {"enchantments", {{"power}]", 5}}}},
         "entry 1: enchantment id 'power}]' is not valid"},
    };
    // All four jobs are queued before the single pass, so this also shows that one bad job does
    // not stop the pass from reaching the next.
    for (const Case& c : cases) {
        a.gifts().make_jobs(pairs({{"bad", {{"type", "give"}, {"items", Json::array({c.item})}}}}), "eve",
                            "GG");
    }
    run(a.run_give_jobs());
    int id = 0;
    for (const Case& c : cases) {
        // The increment comes before the use, so the first case is matched with job 1.
        EXPECT_TRUE(logged(Level::ERROR, "Gift job " + std::to_string(++id) +
                                             " (bad, gift GG from eve) set aside: " + c.reason))
            << c.reason;
    }
    // The entries are turned down by the app itself: no give reached the server.
    EXPECT_EQ(count_prefix("give "), 0u);
    EXPECT_TRUE(a.gifts().give_jobs.empty());
}

// Counts and levels beyond the configuration's ranges would reach the server cut to 32 bits or be
// refused by it at every cycle, holding up every later gift.
TEST_F(AppTest, CountsAndLevelsOutsideTheConfigurationsRangesAreSetAside) {
    App& a = connected_app();
    struct Case {
        Json item;
        std::string reason;
    };
    // 0 and 1001 lie just outside the range. 4294967297 is 2^32 + 1, which cut to 32 bits would
    // become 1 and pass for a valid count. 1e20 does not fit a 64-bit integer either, so it has to
    // be compared before any conversion, and the message shows it in floating-point form.
    const Case cases[] = {
        {{{"item", "bread"}, {"count", 0}}, "entry 1: count 0 is not within 1..1000"},
        {{{"item", "bread"}, {"count", 1001}}, "entry 1: count 1001 is not within 1..1000"},
        {{{"item", "bread"}, {"count", 4294967297LL}}, "entry 1: count 4294967297 is not within 1..1000"},
        {{{"item", "bread"}, {"count", 1e20}}, "entry 1: count 1e+20 is not within 1..1000"},
        {{{"item", "bow"}, {"enchantments", {{"power", 256}}}},
         "entry 1: enchantment level 256 is not within 1..255"},
    };
    for (const Case& c : cases) {
        a.gifts().make_jobs(pairs({{"bad", {{"type", "give"}, {"items", Json::array({c.item})}}}}), "eve",
                            "GG");
    }
    run(a.run_give_jobs());
    int id = 0;
    for (const Case& c : cases) {
        EXPECT_TRUE(logged(Level::ERROR, "Gift job " + std::to_string(++id) +
                                             " (bad, gift GG from eve) set aside: " + c.reason))
            << c.reason;
    }
    EXPECT_EQ(count_prefix("give "), 0u);
}

// What the configuration check accepts is delivered: an empty or false equipment slot is no slot,
// and an item id may be written as an integer.
TEST_F(AppTest, EntriesTheConfigurationAcceptsAreDelivered) {
    App& a = connected_app();
    struct Case {
        Json item;
        std::string command;
    };
    // An empty text, false and null each mean no slot, so these go out as plain gives. True reads
    // as 1, both as a count and as an enchantment level, an absent count is 1, and the integer 5
    // becomes the id minecraft:5. The count of 1000 is the top of the range and still accepted.
    const Case cases[] = {
        {{{"item", "bread"}, {"count", 2}, {"equip", ""}}, "give Streamer minecraft:bread 2"},
        {{{"item", "apple"}, {"count", true}, {"equip", false}}, "give Streamer minecraft:apple 1"},
        {{{"item", "stick"}, {"equip", nullptr}, {"enchantments", {{"knockback", true}}}},
         "give Streamer minecraft:stick[enchantments={knockback:1}] 1"},
        {{{"item", 5}, {"count", 1000}}, "give Streamer minecraft:5 1000"},
    };
    int id = 0;
    for (const Case& c : cases) {
        // The same action object goes through validate and then into the queue, which ties what
        // the check accepts to what is sent. If the two read a value differently, an accepted
        // configuration would lose gifts at delivery.
        Json action = {{"type", "give"}, {"items", Json::array({c.item})}};
        ASSERT_NO_THROW(validate(Json{{"tiktok", Json::object()},
                                      {"minecraft", Json::object()},
                                      {"voting", Json::object()},
                                      {"mobs", {{"chat_allowed", Json::array()}}},
                                      {"bosses", Json::object()},
                                      {"performance", Json::object()},
                                      {"actions", {{"ok", action}}},
                                      {"gifts", Json::object()}}))
            << c.item.dump();
        a.gifts().make_jobs(pairs({{"ok" + std::to_string(++id), action}}), "eve", "GG");
    }
    // A kit (an entry with a hotbar slot) goes out whole, with the same readings.
    Json kit = {{"type", "give"},
                {"items", Json::array({{{"item", "bread"}, {"count", 3}, {"slot", 2}, {"equip", ""}},
                                       {{"item", 5}, {"slot", "inventory"}}})}};
    a.gifts().make_jobs(pairs({{"kit", kit}}), "eve", "GG");
    run(a.run_give_jobs());

    for (const Case& c : cases) EXPECT_EQ(count_prefix(c.command), 1u) << c.command;
    // Each kit entry is written as item:count:place. Slot 2 becomes h2, "inventory" becomes inv,
    // and the second entry has no count, so it gets 1.
    EXPECT_EQ(count_prefix("ttkit Streamer bread:3:h2 5:1:inv"), 1u);
    EXPECT_TRUE(a.gifts().give_jobs.empty());
    for (const auto& m : app_messages(Level::ERROR)) EXPECT_EQ(m.find("set aside"), std::string::npos) << m;
    EXPECT_TRUE(logged(Level::INFO, "DELIVERED ok1 to Streamer (gift GG from eve)"));
    EXPECT_TRUE(logged(Level::INFO, "DELIVERED kit to Streamer (gift GG from eve)"));
}

// A queue file that cannot be written is no reason to drop a paid gift: the job stays queued, the
// failure is logged once rather than at every cycle, and the next save after the disk recovers
// writes the queue.
TEST_F(AppTest, UnwritableQueueFileKeepsTheJobQueuedAndIsLoggedOnce) {
    App& a = connected_app();
    a.on_gift(gift("GG", 6064, "anna"));  // golden_apples: one plain give
    // No file can be written where it would go: neither the image nor a journal line.
    const std::filesystem::path blocker = root() / "state" / "pending_jobs.tmp";
    const std::filesystem::path journal_blocker = root() / "state" / "pending_jobs.journal";
    // A directory at each name makes opening a file there fail, even for a user whom file
    // permissions would not stop.
    std::filesystem::create_directories(blocker);
    std::filesystem::create_directories(journal_blocker);
    // The give fails as well, so the job cannot finish and its attempts count the passes.
    server.set_reply("give ", "No player was found");

    // Called directly, the pass lets the write error through to its caller. The attempt was
    // counted before the throw and the job is still queued. The loop started below has to catch
    // the same error and carry on.
    EXPECT_THROW(run(a.run_give_jobs()), std::filesystem::filesystem_error);
    ASSERT_EQ(a.gifts().give_jobs.size(), 1u);
    EXPECT_EQ(a.gifts().give_jobs.front().attempts, 1);

    TaskGroup loop(ctx.get_executor(), clock);
    loop.spawn(a.job_loop(), "job_loop");
    a.wake_jobs();
    // Attempt 1 was the direct call, so this waits for attempts 2 to 6. The half second moved
    // after each one lets the loop's wait run out and the next cycle begin.
    for (std::int64_t n = 2; n <= 6; ++n) {
        until([&] { return a.gifts().give_jobs.front().attempts >= n; });
        advance(0.5);
    }
    auto records = [&](const std::string& prefix) {
        std::size_t n = 0;
        // rfind with position 0 tests whether the message starts with the prefix, and the result
        // adds 0 or 1.
        for (const auto& m : app_messages(Level::ERROR)) n += m.rfind(prefix, 0) == 0;
        return n;
    };
    // Several failed cycles, yet one record of each kind: one from the loop for the pass and one
    // from the queue for the save.
    EXPECT_EQ(records("Gift delivery failed (gifts stay queued): "), 1u);
    EXPECT_EQ(records("Could not save the gift queue: "), 1u);
    EXPECT_EQ(records("Gift job "), 0u);  // never set aside
    ASSERT_EQ(a.gifts().give_jobs.size(), 1u);

    // A minute on, the failure that still lasts is told again, once.
    advance(61.0);
    // Read after the clock has moved, as the starting point for two more attempts. Attempts rise
    // before the failure is logged, so reaching the second shows that the first has been through
    // its logging, and the count of 2 shows that the repeats are silent again.
    const std::int64_t seen = a.gifts().give_jobs.front().attempts;
    advance_until([&] { return a.gifts().give_jobs.front().attempts > seen; });
    advance_until([&] { return a.gifts().give_jobs.front().attempts > seen + 1; });
    EXPECT_EQ(records("Gift delivery failed (gifts stay queued): "), 2u);
    EXPECT_EQ(records("Could not save the gift queue: "), 2u);

    std::filesystem::remove(blocker);
    std::filesystem::remove(journal_blocker);
    server.clear_replies();
    // Both conditions are needed: a job can leave the queue in memory while the file on disk is
    // still behind.
    advance_until([&] { return a.gifts().give_jobs.empty() && !a.gifts().save_pending(); });
    EXPECT_TRUE(logged(Level::INFO, "DELIVERED golden_apples to Streamer (gift GG from anna)"));
    a.gifts().force_flush();
    EXPECT_EQ(parse_json(read_file(root() / "state" / "pending_jobs.json"))["give"].size(), 0u);
    // The loop's coroutine uses the app, so it is cancelled and joined before the test ends and
    // the app goes away.
    loop.cancel();
    run(loop.join());
}

// The queue's ".tmp" name is its own: a link standing there at a save goes, never followed, and the
// queue is written.
TEST_F(AppTest, ALinkAtTheQueuesTmpNameGoesAtTheSave) {
    App& a = connected_app();
    const std::filesystem::path outside = root() / "outside.json";
    const std::filesystem::path tmp = root() / "state" / "pending_jobs.tmp";
    for (const bool dangling : {false, true}) {
        SCOPED_TRACE(dangling ? "a dangling link" : "a link to a file");
        std::filesystem::remove(outside);
        // The text shows later whether the save wrote through the link. In the dangling case the
        // target is left absent, and a save that followed the link would create it.
        if (!dangling) write_file(outside, "theirs");
        std::filesystem::create_symlink(outside, tmp);
        a.on_gift(gift("GG", 6064, "anna"));  // golden_apples: one plain give
        a.gifts().force_flush();
        EXPECT_FALSE(a.gifts().save_pending());
        EXPECT_EQ(parse_json(read_file(root() / "state" / "pending_jobs.json"))["give"].size(), 1u);
        // symlink_status looks at the name itself. A plain exists() follows the link and would
        // report false for a dangling link that is still there.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(tmp)));
        if (dangling)
            EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(outside)));
        else
            EXPECT_EQ(read_file(outside), "theirs");
        // Delivering the gift empties the queue, so the next round again expects exactly one saved
        // job.
        run(a.run_give_jobs());
        ASSERT_TRUE(a.gifts().give_jobs.empty());
    }
    for (const auto& m : app_messages(Level::ERROR)) EXPECT_EQ(m.find("Could not save"), std::string::npos) << m;
}

// A queue write that failed after a delivery is retried at every pass that delivers nothing (gifts
// paused, the player watching the End credits), so a crash then cannot restore the delivered job.
TEST_F(AppTest, AFailedQueueWriteIsRetriedWhilePaused) {
    struct Case {
        const char* name;
        bool paused;
        bool in_credits;
    };
    const Case cases[] = {
        {"paused", true, false},
        {"in the credits", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The app is destroyed before its state directory is removed, and the new one then starts
        // with no restored job. The server outlives both, which is why the credits flag is set
        // back by hand.
        app.reset();
        std::filesystem::remove_all(root() / "state");  // an earlier case's queue
        App& a = connected_app();
        server.world().with([](MockWorldState& w) { w.find_player(PLAYER)->in_credits = false; });
        a.on_gift(gift("GG", 6064, "anna"));  // golden_apples: one plain give
        const std::filesystem::path blocker = root() / "state" / "pending_jobs.tmp";
        const std::filesystem::path journal_blocker = root() / "state" / "pending_jobs.journal";
        std::filesystem::create_directories(blocker);
        // Queueing the gift may already have written a journal file, and a directory cannot be
        // created over a file, so whatever stands at the name goes first.
        std::filesystem::remove_all(journal_blocker);
        std::filesystem::create_directories(journal_blocker);
        EXPECT_THROW(run(a.run_give_jobs()), std::filesystem::filesystem_error);  // given, not recorded
        ASSERT_EQ(a.gifts().give_jobs.size(), 1u);
        // The job's single item has been given, but that is known in memory alone. If the disk
        // kept its older record, a restart would give the apples a second time.
        ASSERT_EQ(a.gifts().give_jobs.front().done_items, 1);
        ASSERT_TRUE(a.gifts().save_pending());

        // The pause or the credits begin after the give, so the loop below has a save to retry and
        // nothing it may deliver.
        a.set_paused(c.paused);
        server.world().with([&](MockWorldState& w) { w.find_player(PLAYER)->in_credits = c.in_credits; });
        std::filesystem::remove(blocker);
        std::filesystem::remove(journal_blocker);
        // The count so far is the baseline: the loop must save the queue without sending another
        // give.
        const std::size_t gives = count_prefix("give ");
        TaskGroup loop(ctx.get_executor(), clock);
        loop.spawn(a.job_loop(), "job_loop");
        ASSERT_TRUE(advance_until([&] { return !a.gifts().save_pending(); }));
        const Json saved = parse_json(read_file(root() / "state" / "pending_jobs.json"))["give"];
        ASSERT_EQ(saved.size(), 1u);
        EXPECT_EQ(saved[0]["done_items"], 1);     // a restore does not give it again
        EXPECT_EQ(count_prefix("give "), gives);  // nothing delivered meanwhile
        loop.cancel();
        run(loop.join());
    }
}

TEST_F(AppTest, SoundPlaysOnceAndTheFlagIsSavedWithThePartlyDeliveredJob) {
    App& a = connected_app();
    Json two = {
        {"type", "give"},
        {"items", Json::array({{{"item", "bread"}, {"count", 2}}, {{"item", "diamond"}, {"count", 1}}})}};
    a.gifts().make_jobs(pairs({{"two", two}}), "anna", "Rose", false, "rose");
    // The canned reply matches the diamond alone, so the bread goes out and the job stops halfway,
    // at its second item.
    server.set_reply("give Streamer minecraft:diamond", "No player was found");
    run(a.run_give_jobs());
    const Job& job = a.gifts().give_jobs.front();
    EXPECT_EQ(job.done_items, 1);
    EXPECT_TRUE(job.sound_played);
    EXPECT_EQ(job.attempts, 1);
    a.gifts().flush();
    Json saved = parse_json(read_file(root() / "state" / "pending_jobs.json"))["give"][0];
    EXPECT_EQ(saved["done_items"], 1);
    EXPECT_EQ(saved["sound_played"], true);

    server.clear_replies();
    run(a.run_give_jobs());
    // The retry starts at done_items, which is 1, and so skips the bread. The diamond is counted
    // twice: once refused, once given.
    EXPECT_EQ(count_prefix("give Streamer minecraft:bread 2"), 1u);  // not given twice
    EXPECT_EQ(count_prefix("give Streamer minecraft:diamond 1"), 2u);
}

// A follow's reward is on disk as a gift's jobs are: a kill after its first delivery step leaves it
// queued with that step done.
TEST_F(AppTest, FollowRewardSurvivesAKillAfterItsFirstStep) {
    // The configuration is changed before the app is made from it.
    cfg["actions"]["two"] = {
        {"type", "give"},
        {"items", Json::array({{{"item", "bread"}, {"count", 2}}, {{"item", "diamond"}, {"count", 1}}})}};
    cfg["follow"] = {{"action", "two"}};
    App& a = connected_app();
    // An earlier gift, delivered: the queue file is there, so later changes are journal lines.
    a.on_gift(gift("GG", 6064));
    run(a.run_give_jobs());
    ASSERT_TRUE(a.gifts().give_jobs.empty());

    a.on_follow("id1", "anna");
    server.set_reply("give Streamer minecraft:diamond", "No player was found");
    run(a.run_give_jobs());
    ASSERT_EQ(a.gifts().give_jobs.size(), 1u);
    ASSERT_EQ(a.gifts().give_jobs.front().done_items, 1);

    // What a kill now leaves: the files as they are, restored by the next start.
    const std::filesystem::path killed = root() / "killed";
    // The files are copied while the app is still running and without a flush, so the copy holds
    // what each step had already written. An orderly shutdown could save more and hide a lost
    // step.
    std::filesystem::copy(root() / "state", killed, std::filesystem::copy_options::recursive);
    GiftProcessor restored(cfg, killed, clock);
    ASSERT_EQ(restored.give_jobs.size(), 1u);
    EXPECT_EQ(restored.give_jobs.front().gift, "Follow");
    EXPECT_EQ(restored.give_jobs.front().viewer, "anna");
    EXPECT_EQ(restored.give_jobs.front().done_items, 1);

    // A follow in the simulated LIVE is queued, but never written.
    const std::string journal = read_file(root() / "state" / "pending_jobs.journal");
    // The flag is set on the running queue. The new job joins anna's unfinished one in memory,
    // making two, while the journal stays the same byte for byte.
    a.gifts().simulated_live = true;
    a.on_follow("id2", "bert");
    EXPECT_EQ(a.gifts().give_jobs.size(), 2u);
    EXPECT_EQ(read_file(root() / "state" / "pending_jobs.journal"), journal);
}

TEST_F(AppTest, ActionKindsOfTheItemPass) {
    App& a = connected_app();
    // Unlike the parkour job above, a chunk action has a handler here: it logs that it does
    // nothing, and the job still ends as DELIVERED and is counted.
    a.gifts().make_jobs(pairs({{"chunk_air", {{"type", "chunk"}, {"fill", "air"}}}}), "anna", "Galaxy");
    a.gifts().make_jobs(pairs({{"delete_inventory", {{"type", "clear"}}}}), "bert", "Ice Cream Cone");
    // The last argument marks the job as a test. It really clears the inventory, hence two clear
    // commands, but its lines start with TEST and it stays out of jobs_done: three jobs finish,
    // two are counted.
    a.gifts().make_jobs(pairs({{"delete_inventory", {{"type", "clear"}}}}), "TEST", "Ice Cream Cone", true);
    run(a.run_give_jobs());

    EXPECT_TRUE(logged(Level::ERROR,
                       "chunk_air is a Chunk Replacement gift; it does nothing in this game mode (skipped)"));
    EXPECT_TRUE(logged(Level::INFO, "DELIVERED chunk_air to Streamer (gift Galaxy from anna)"));
    EXPECT_TRUE(
        logged(Level::WARNING, "DELETED the whole inventory of Streamer (gift Ice Cream Cone from bert)"));
    EXPECT_TRUE(logged(Level::WARNING,
                       "TEST DELETED the whole inventory of Streamer (gift Ice Cream Cone from TEST)"));
    EXPECT_TRUE(
        logged(Level::INFO,
               "TEST DELIVERED delete_inventory to Streamer (test of gift Ice Cream Cone, not a real gift)"));
    EXPECT_EQ(a.gifts().stats.get("jobs_done"), 2);  // the test is not counted
    EXPECT_EQ(count_prefix("clear Streamer"), 2u);
}

// An empty text is false, as in the configuration's own rules: the entry is a plain item, not a
// Lucky Block or an inventory wipe.
TEST_F(AppTest, EmptyTextFlagsOnAnItemEntryAreFalse) {
    App& a = connected_app();
    Json give = {{"type", "give"},
                 {"items", Json::array({{{"item", "bread"}, {"count", 2}, {"lucky", ""}, {"clear", ""}}})}};
    a.gifts().make_jobs(pairs({{"bread", give}}), "anna", "Rose");
    run(a.run_give_jobs());
    EXPECT_EQ(count_prefix("give Streamer minecraft:bread 2"), 1u);
    EXPECT_EQ(count_prefix("clear "), 0u);
    EXPECT_TRUE(a.gifts().give_jobs.empty());
    EXPECT_TRUE(logged(Level::INFO, "DELIVERED bread to Streamer (gift Rose from anna)"));
}

// --- the job loop ------------------------------------------------------------------------------

TEST_F(AppTest, JobLoopDeliversWhenWokenByAGift) {
    App& a = connected_app();
    TaskGroup loop(ctx.get_executor(), clock);
    loop.spawn(a.job_loop(), "job_loop");
    // Neither wake_jobs nor a move of the clock follows in this test: the gift itself has to wake
    // the waiting loop.
    a.on_gift(gift("GG", 6064));
    until([&] { return a.gifts().give_jobs.empty(); });
    EXPECT_TRUE(logged(Level::INFO, "DELIVERED golden_apples to Streamer (gift GG from anna)"));
    loop.cancel();
    run(loop.join());
}

TEST_F(AppTest, EndCreditsHoldDeliveryUntilTheyEnd) {
    App& a = connected_app();
    server.world().with([](MockWorldState& w) { w.find_player(PLAYER)->in_credits = true; });
    TaskGroup loop(ctx.get_executor(), clock);
    loop.spawn(a.job_loop(), "job_loop");
    a.on_gift(gift("GG", 6064));
    // Every cycle asks about the credits while a job waits: three cycles, nothing given.
    // The clock moves in small steps while waiting: a cycle's next wait is registered only after
    // the credits reply, which may come after the command is seen here.
    for (std::size_t n = 1; n <= 3; ++n) advance_until([&] { return count_prefix("ttworld credits") >= n; });
    EXPECT_EQ(count_prefix("give "), 0u);
    EXPECT_EQ(a.gifts().give_jobs.size(), 1u);
    // Holding back during the credits is not a failed try, so attempts stay at 0.
    EXPECT_EQ(a.gifts().give_jobs.front().attempts, 0);

    server.world().with([](MockWorldState& w) { w.find_player(PLAYER)->in_credits = false; });
    advance_until([&] { return a.gifts().give_jobs.empty(); });
    EXPECT_EQ(count_prefix("give Streamer minecraft:enchanted_golden_apple 3"), 1u);
    loop.cancel();
    run(loop.join());
}

TEST_F(AppTest, IdleCyclesSendNothingAndPausedCyclesTouchNothing) {
    App& a = connected_app();
    TaskGroup loop(ctx.get_executor(), clock);
    loop.spawn(a.job_loop(), "job_loop");
    server.clear_commands();
    advance(2.0);
    // With an empty queue a cycle does not even ask about the credits, so an idle app puts no load
    // on the server.
    EXPECT_TRUE(server.commands().empty());

    a.set_paused(true);
    a.on_gift(gift("GG", 6064));
    advance(2.0);
    // While paused, even a waiting job causes no command, the credits question included.
    EXPECT_TRUE(server.commands().empty());
    EXPECT_EQ(a.gifts().give_jobs.size(), 1u);

    a.set_paused(false);
    until([&] { return a.gifts().give_jobs.empty(); });
    loop.cancel();
    run(loop.join());
}

TEST_F(AppTest, ServerOfflineKeepsTheJobAndARestartDeliversIt) {
    server.set_online(false);
    {
        App& a = make_app();
        start_app();
        EXPECT_TRUE(
            logged(Level::WARNING,
                   "Minecraft server not reachable yet (still starting?); will keep retrying every 2 s"));
        a.on_gift(gift("GG", 6064, "anna"));
        // Longer than the 2 s between connection tries, so at least one retry has had time to fail
        // with the job waiting.
        advance(3.0);
        EXPECT_EQ(a.gifts().give_jobs.size(), 1u);
        run(a.shutdown(false));
        started = false;
        // This ends the first app, and the reference a with it. The block keeps a from being used
        // after this point.
        app.reset();
    }
    cap.clear();
    server.set_online(true);
    mc = std::make_unique<Minecraft>(rcon, clock);
    App& b = make_app();
    // The restore happens while the app is being made, before start_app, so the job is already
    // queued when the connection comes up.
    EXPECT_TRUE(
        logged(Level::WARNING, "Restored 1 item and 0 boss gift jobs that were not finished last run"));
    ASSERT_EQ(b.gifts().give_jobs.size(), 1u);
    start_app();
    until([&] { return b.gifts().give_jobs.empty(); });
    EXPECT_TRUE(logged(Level::INFO, "DELIVERED golden_apples to Streamer (gift GG from anna)"));
    EXPECT_EQ(count_prefix("give Streamer minecraft:enchanted_golden_apple 3"), 1u);
}

TEST_F(AppTest, ConnectionLostDuringDeliveryKeepsTheJob) {
    App& a = connected_app();
    a.on_gift(gift("GG", 6064));
    server.set_online(false);
    TaskGroup loop(ctx.get_executor(), clock);
    loop.spawn(a.job_loop(), "job_loop");
    a.wake_jobs();
    until([&] { return !mc->online(); });
    // cap.messages is used instead of app_messages because two errors are awaited, and the first
    // one comes from the gateway.
    until([&] { return cap.messages(Level::ERROR).size() >= 2; });  // the gateway's, then ours
    bool found = false;
    for (const auto& m : cap.messages(Level::ERROR)) {
        found |= m.rfind("Gift delivery paused, Minecraft connection problem (gifts stay queued): ", 0) == 0;
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(a.gifts().give_jobs.size(), 1u);
    // A lost connection is not charged to the job, whereas a give answered with "No player was
    // found" adds an attempt.
    EXPECT_EQ(a.gifts().give_jobs.front().attempts, 0);
    loop.cancel();
    run(loop.join());
}

}  // namespace
}  // namespace ostrel::testing
