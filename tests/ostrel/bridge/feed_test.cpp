// The log record queue and the latest-gift list: plain data, no engine.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ostrel/bridge/latest_gifts.hpp"
#include "ostrel/bridge/log_queue.hpp"
#include "ostrel/util/log.hpp"

namespace ostrel::testing {
namespace {

using py::Value;

// The feed tells the records apart by these format texts, not by the finished message, so the
// tests pass the format and its arguments separately. In GIFT the viewer is the third argument, in
// UNMAPPED the fourth.
constexpr const char* GIFT = "GIFT %s x%d from %s -> %s (%d job(s) queued; queue: %d item, %d boss)";
constexpr const char* UNMAPPED = "Gift %r (id %s) x%d from %s is not mapped to an action";
constexpr const char* TEST_GIFT =
    "TEST (not a real TikTok gift): %s -> %s (%d job(s) queued; queue: %d item, %d boss)";

// The handler is registered as a log sink for the length of one test, so records that another test
// logs never reach its queue.
class QueueLogHandlerTest : public ::testing::Test {
protected:
    void SetUp() override { log::add_sink(handler); }
    void TearDown() override { log::remove_sink(handler); }
    std::shared_ptr<QueueLogHandler> handler = std::make_shared<QueueLogHandler>();
};

// Four records go in and two come out: "sounds" is not a logger the window shows, and the debug
// record is below INFO. "gifts.x" passes although it is only a child of "gifts".
TEST_F(QueueLogHandlerTest, KeepsTheWindowsLoggersFromInfoUp) {
    const double before =
        std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    log::Logger("gifts.x").info(GIFT, "Rose", 5, "anna", "zombie", 5, 7, 0);
    log::Logger("sounds").info("not for the window");
    log::Logger("app").debug("too fine");
    log::Logger("gui").warning("CPU 100% busy");
    auto rows = handler->drain();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].name, "gifts.x");
    EXPECT_EQ(rows[0].level, log::Level::INFO);
    EXPECT_EQ(rows[0].fmt, GIFT);
    ASSERT_EQ(rows[0].args.size(), 7u);
    // The arguments keep their types beside the finished line, so a reader of the row need not
    // parse the text again.
    EXPECT_EQ(rows[0].args[1].as_int(), 5);
    EXPECT_GE(rows[0].t, before);
    // "HH:MM:SS  message"
    const std::string& line = rows[0].line;
    // Eight characters of time and two spaces put the message at offset 10; a shorter line would
    // make the indexing below run past its end.
    ASSERT_GE(line.size(), 10u);
    EXPECT_EQ(line[2], ':');
    EXPECT_EQ(line.substr(8, 2), "  ");
    EXPECT_EQ(line.substr(10), "GIFT Rose x5 from anna -> zombie (5 job(s) queued; queue: 7 item, 0 boss)");
    // Without arguments the message stands as it is, "%" included.
    EXPECT_EQ(rows[1].line.substr(10), "CPU 100% busy");
    EXPECT_EQ(rows[1].level, log::Level::WARNING);
}

TEST_F(QueueLogHandlerTest, DropsARecordThatCannotBeFormattedWithoutAWord) {
    // Flushed first so that nothing written earlier ends up in the captured text.
    std::fflush(stderr);
    ::testing::internal::CaptureStderr();
    // The first record gives a text to %d, the second has two placeholders and one argument.
    // Neither may leave a row behind.
    log::Logger("app").info("%d viewers", "many");
    log::Logger("app").info("%s and %s", "one");
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(handler->drain().empty());
    EXPECT_EQ(err.find("Logging error"), std::string::npos) << err;
}

TEST_F(QueueLogHandlerTest, DrainsInBatchesOldestFirst) {
    const log::Logger logger("app");
    for (int i = 0; i < 900; ++i) logger.info("row %d", i);
    // One drain hands out at most 400 rows: 900 records come as 400, 400 and 100, then an empty
    // batch.
    const std::size_t sizes[] = {400, 400, 100, 0};
    int next = 0;
    for (std::size_t size : sizes) {
        auto rows = handler->drain();
        ASSERT_EQ(rows.size(), size);
        // The counter runs on across the batches, so a row lost, repeated or out of order at a
        // batch border shows up here.
        for (const auto& r : rows) EXPECT_EQ(r.args[0].as_int(), next++);
    }
}

TEST(LatestGiftsFeed, RecognisesTheThreeGiftRecords) {
    struct Case {
        const char* name;
        std::string msg;
        std::vector<Value> args;
        bool added;
        GiftEntry row;
    };
    // A row is viewer, gift, kind, time, status and a count. A record with too few arguments adds
    // nothing: GIFT with two lacks the viewer. A test gift has no viewer argument, so its row says
    // "TEST".
    const Case cases[] = {
        {"gift",
         GIFT,
         {"Rose", 5, "anna", "zombie", 5, 7, 0},
         true,
         {"anna", "Rose", "gift", 1.0, "Waiting", 5}},
        {"gift, two arguments", GIFT, {"Rose", 5}, false, {}},
        {"unmapped",
         UNMAPPED,
         {"Galaxy", 12, 1, "ben"},
         true,
         {"ben", "Galaxy", "unmapped", 1.0, "Not assigned", 1}},
        {"test", TEST_GIFT, {"Rose", "zombie", 1, 1, 0}, true, {"TEST", "Rose", "test", 1.0, "Waiting", 1}},
        {"test without arguments", TEST_GIFT, {}, false, {}},
        {"other record", "WINNER %s", {"zombie"}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LatestGifts latest;
        EXPECT_EQ(latest.feed(c.msg, c.args, 1.0), c.added);
        if (c.added) {
            ASSERT_EQ(latest.items().size(), 1u);
            EXPECT_EQ(latest.items()[0], c.row);
        } else {
            EXPECT_TRUE(latest.items().empty());
        }
    }
}

TEST(LatestGiftsFeed, KeepsTheNewestSixNewestFirst) {
    LatestGifts latest;
    // Three arguments are enough for a GIFT record. Seven rows go in, so viewer0 falls off the end
    // and viewer1 becomes the oldest kept.
    for (int i = 0; i < 7; ++i) latest.feed(GIFT, {"Rose", 1, "viewer" + std::to_string(i)}, i);
    ASSERT_EQ(latest.items().size(), 6u);
    EXPECT_EQ(latest.items().front().viewer, "viewer6");
    EXPECT_EQ(latest.items().back().viewer, "viewer1");
}

// Builds the part of a snapshot that resolve() is given here: its time and the queue, whose
// waiting list holds one [viewer, gift] pair for each job.
Json snap(double t, std::vector<std::pair<std::string, std::string>> waiting) {
    Json list = Json::array();
    for (auto& [viewer, gift] : waiting) list.push_back(Json::array({viewer, gift}));
    return Json{{"t", t}, {"queue", Json{{"give", list.size()}, {"boss", 0}, {"waiting", list}}}};
}

TEST(LatestGiftsResolve, ARowIsDeliveredOnceALaterSnapshotHasNoJobOfIt) {
    LatestGifts latest;
    latest.feed(UNMAPPED, {"Galaxy", 12, 1, "ben"}, 100.0);
    latest.feed(GIFT, {"Rose", 1, "anna"}, 100.0);
    latest.feed(GIFT, {"Rose", 2, "anna"}, 100.2);
    latest.feed(GIFT, {"Lion", 1, "carl"}, 100.0);
    // Reads the list afresh at each call, because the rows change in place while the test goes on.
    auto status = [&](std::size_t i) {
        return latest.items()[i].status;
    };  // newest first: carl, anna, anna, ben

    latest.resolve(Json{{"t", 200.0}});  // no "queue": nothing changes
    EXPECT_EQ(status(0), "Waiting");
    latest.resolve(snap(100.05, {}));  // not after the records: carl waits
    EXPECT_EQ(status(0), "Waiting");
    // Carl's record is 0.1 s old by now and no job of his waits, so his row is settled. The pair
    // anna and Rose is still listed, which holds back both of her rows.
    latest.resolve(snap(100.1, {{"anna", "Rose"}}));
    EXPECT_EQ(status(0), "Delivered");
    EXPECT_EQ(status(1), "Waiting");
    EXPECT_EQ(status(2), "Waiting");
    latest.resolve(snap(100.3, {}));  // both rows of the pair together
    EXPECT_EQ(status(1), "Delivered");
    EXPECT_EQ(status(2), "Delivered");
    EXPECT_EQ(status(3), "Not assigned");
}

// A job the item pass sets aside (the server refused it) settles its gift's row as refused, never
// as delivered: the oldest waiting row of the viewer and gift, or one a snapshot called delivered
// before the record arrived.
TEST(LatestGiftsResolve, AJobSetAsideIsRefused) {
    constexpr const char* SET_ASIDE = "Gift job %d (%s, gift %s from %s) set aside: %s";
    LatestGifts latest;
    // Two rows with the same viewer and gift, so that the test can tell which of them a refusal
    // picks.
    latest.feed(GIFT, {"Rose", 1, "anna"}, 100.0);
    latest.feed(GIFT, {"Rose", 1, "anna"}, 100.1);
    latest.feed(GIFT, {"Lion", 1, "bert"}, 100.2);
    latest.feed(TEST_GIFT, {"GG", "golden_apples", 1, 1, 0}, 100.3);
    auto status = [&](std::size_t i) { return latest.items()[i].status; };  // newest first

    // The record brings no new row, yet feed() returns true because it changed one. Gift and
    // viewer are the third and fourth arguments here.
    EXPECT_TRUE(latest.feed(SET_ASIDE,
                            {1, "grass_gift", "Rose", "anna", "refused by the server: Unknown item"}, 100.4));
    EXPECT_EQ(status(3), "Refused");  // the older of anna's two
    EXPECT_EQ(status(2), "Waiting");
    // Only the test gift has no waiting job in this snapshot, so its row at index 0 is delivered
    // while bert's row stays open.
    latest.resolve(snap(100.5, {{"anna", "Rose"}, {"bert", "Lion"}}));
    EXPECT_EQ(status(3), "Refused");  // no later snapshot makes it delivered
    EXPECT_EQ(status(0), "Delivered");

    latest.resolve(snap(100.6, {{"anna", "Rose"}}));
    EXPECT_EQ(status(1), "Delivered");  // the snapshot was first ...
    latest.feed(SET_ASIDE, {3, "totem", "Lion", "bert", "refused by the server: Can't give more"}, 100.7);
    EXPECT_EQ(status(1), "Refused");  // ... the record still settles it
    // The record names the viewer "Test" where the row says "TEST", so a test row has to be found
    // by its gift.
    latest.feed(SET_ASIDE, {4, "golden_apples", "GG", "Test", "refused by the server: x"}, 100.8);
    EXPECT_EQ(status(0), "Refused");  // a test row, whoever ran it
    // No row has this viewer and gift, so nothing changes and feed() says so.
    EXPECT_FALSE(latest.feed(SET_ASIDE, {5, "x", "Galaxy", "nobody", "x"}, 100.9));
}

}  // namespace
}  // namespace ostrel::testing
