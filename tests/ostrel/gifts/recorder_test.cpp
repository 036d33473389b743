// Gifts seen during a LIVE join the catalogue; the download of TikTok's list through a client.

#include <boost/asio/io_context.hpp>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "ostrel/gifts/catalog.hpp"
#include "ostrel/gifts/catalog_fetch.hpp"
#include "ostrel/util/async.hpp"
#include "ostrel/util/json.hpp"
#include "ostrel/util/log.hpp"
#include "temp_root.hpp"

namespace ostrel::testing {
namespace {

namespace fs = std::filesystem;
using namespace gift_catalog;
using log::Level;

// Each pair holds an event's gift object and the entry it must become. An id may be a number or
// numeric text ("77" gives 77), the name is trimmed, and an id of zero or below, a non-numeric id
// or a blank name gives null. A diamond_count that is missing or true leaves coins null rather
// than 0. The image is the first address found: an empty m_urls falls back to url_list, and the
// second case takes "i1" from icon because it has no image.
TEST(EntryFromEvent, ReadsTheGiftDescription) {
    const std::pair<const char*, const char*> cases[] = {
        {R"({"id": 5655, "name": " Rose ", "diamond_count": 1, "type": 1,
             "image": {"m_urls": [], "url_list": ["https://p/r.webp"]}})",
         R"({"id": 5655, "name": "Rose", "coins": 1, "image": "https://p/r.webp", "streakable": true})"},
        {R"({"id": "77", "name": "Fest", "icon": {"m_urls": ["i1", "i2"]}, "type": 2})",
         R"({"id": 77, "name": "Fest", "coins": null, "image": "i1", "streakable": false})"},
        {R"({"id": 8, "name": "Plain", "diamond_count": true, "image": {"url_list": []}})",
         R"({"id": 8, "name": "Plain", "coins": null, "image": "", "streakable": false})"},
        {R"({"name": "no id"})", "null"},
        {R"({"id": 0, "name": "zero"})", "null"},
        {R"({"id": -5, "name": "negative"})", "null"},
        {R"({"id": "abc", "name": "text"})", "null"},
        {R"({"id": 9, "name": "   "})", "null"},
        {R"({"id": 9})", "null"},
        {"null", "null"},
    };
    // The expected text "null" parses to a null Json, so rejected events go through the same
    // comparison as accepted ones. The input is printed on failure because the table has no case
    // names.
    for (auto [in, out] : cases) EXPECT_EQ(entry_from_event(Json::parse(in)), Json::parse(out)) << in;
}

class RecorderTest : public RootTest {
protected:
    // The base set-up goes first because root() is read right after it. The state folder is only
    // named here, so a test that needs something in it beforehand has to create the folder itself.
    void SetUp() override {
        RootTest::SetUp();
        state = root() / "state";
    }
    ManualClock clock{1000.0, 1'700'000'000.0};
    fs::path state;
};

// The first record writes the catalogue and returns true. Later calls for the same id must be
// answered from the recorder's memory, which the test proves by deleting the file in between.
TEST_F(RecorderTest, AddsANewGiftOnceAndThenCostsNoFileAccess) {
    LiveGiftRecorder rec(state, clock);
    log::Capture cap;
    Json e = entry_from_event(Json::parse(R"({"id": 42, "name": "Fest Star"})"));
    EXPECT_TRUE(rec.record(e));
    // The event has no diamond_count, so coins is null in the entry and the message shows "?" in
    // place of a number.
    EXPECT_EQ(cap.messages(),
              std::vector<std::string>{"Gift list: added Fest Star (ID 42, ? coins) from the LIVE"});
    fs::remove(state / "gift_catalog.json");  // a later event must not even look at the file
    // A recorder that looked at the disk again would miss gift 42 there and write it once more.
    // Both the false result and the file staying absent rule that out.
    EXPECT_FALSE(rec.record(e));
    EXPECT_FALSE(fs::exists(state / "gift_catalog.json"));
    // A null Json is what entry_from_event gives for an unusable event, so record has to accept it
    // as "nothing to add". The count below shows that neither this call nor the repeated one
    // logged anything.
    EXPECT_FALSE(rec.record(Json()));
    EXPECT_EQ(cap.records().size(), 1u);
}

// The recorder exists before a separate Catalog on the same folder saves gift 7, as a download
// during the LIVE would. The recorder has to find the gift in the file, return false and still
// remember it.
TEST_F(RecorderTest, GiftBroughtInByADownloadMeanwhileIsNotWrittenAgain) {
    LiveGiftRecorder rec(state, clock);
    Catalog page(state, clock);
    page.save(Json::parse(R"([{"id": 7, "name": "Seven", "coins": 7, "image": "", "streakable": false}])"));
    // The time is taken in nanoseconds after the save, so a rewrite with identical content would
    // also show up as a change.
    auto before = file_mtime_ns(state / "gift_catalog.json");
    log::Capture cap;
    EXPECT_FALSE(rec.record(
        Json::parse(R"({"id": 7, "name": "Seven", "coins": 7, "image": "", "streakable": false})")));
    EXPECT_EQ(file_mtime_ns(state / "gift_catalog.json"), before);
    EXPECT_TRUE(rec.knows(7));
    EXPECT_TRUE(cap.records().empty());
}

// A failed write must leave the gift unknown to the recorder, so that the next event with it tries
// again. Two failed calls therefore give two warnings, and the third call succeeds once the
// obstacle is gone.
TEST_F(RecorderTest, UnwritableCatalogueWarnsAndTriesAgainNextTime) {
    LiveGiftRecorder rec(state, clock);
    fs::create_directories(state / "gift_catalog.tmp");  // the temporary file cannot be written
    log::Capture cap;
    Json e = Json::parse(R"({"id": 11, "name": "Comet", "coins": 3, "image": "", "streakable": true})");
    EXPECT_FALSE(rec.record(e));
    EXPECT_FALSE(rec.record(e));
    auto warnings = cap.messages(Level::WARNING);
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_TRUE(warnings[0].starts_with("Could not add the gift Comet to the gift list: ")) << warnings[0];
    // If the id were remembered despite the failed write, the third call would return false as a
    // repeat and Comet would stay out of the catalogue.
    EXPECT_FALSE(rec.knows(11));
    fs::remove(state / "gift_catalog.tmp");
    EXPECT_TRUE(rec.record(e));
    EXPECT_TRUE(cap.contains(Level::INFO, "Gift list: added Comet (ID 11, 3 coins) from the LIVE"));
}

// ---- the download --------------------------------------------------------------------------

struct FakeClient : GiftListClient {
    Json reply;
    bool fail_request = false;
    bool fail_close = false;
    bool hold_request = false;  // the request waits until cancelled
    bool slow_close = false;    // the close gives the loop a turn before it ends
    // No test sets this gate, so a held request can end only by being cancelled.
    Event gate;
    int closes = 0;
    // Counted apart from closes, which goes up before the pause: a close cut off while it sleeps
    // leaves closes at 1 and this at 0.
    int closes_ended = 0;
    // This is a coroutine, so the error appears when the result is awaited, not when the function
    // is called.
    Awaitable<Json> fetch_gift_list() override {
        if (fail_request) throw std::runtime_error("HTTP 403 from the gift list");
        if (hold_request) co_await gate.wait();
        co_return reply;
    }
    Awaitable<void> close() override {
        ++closes;
        if (slow_close) co_await default_clock().sleep(0);
        // Counted before the throw, so a close that fails still counts as having run to its end.
        ++closes_ended;
        if (fail_close) throw std::runtime_error("close failed");
    }
};

class FetchTest : public ::testing::Test {
protected:
    // Runs one download to its end on ctx and returns its list or lets its error out. The factory
    // notes the name it was asked for and hands over the test's own client, which the test still
    // shares and can inspect afterwards.
    Json run(std::shared_ptr<FakeClient> client) {
        return run_sync(ctx, fetch([this, client](const std::string& name) {
                            names.push_back(name);
                            return client;
                        }));
    }
    boost::asio::io_context ctx;
    std::vector<std::string> names;
};

TEST_F(FetchTest, DownloadsTheListWithAClientForTikTokAndClosesIt) {
    auto client = std::make_shared<FakeClient>();
    client->reply = Json::parse(R"({"gifts": [{"id": 2, "name": "B", "diamond_count": 5},
                                              {"id": 1, "name": "A", "diamond_count": 1}]})");
    client->fail_close = true;  // a failed close changes nothing
    Json list = run(client);
    EXPECT_EQ(list.size(), 2u);
    // The reply has id 2 first, so this shows that the list does not simply keep the order of the
    // reply.
    EXPECT_EQ(list[0]["id"], 1);
    EXPECT_EQ(names, std::vector<std::string>{"tiktok"});
    EXPECT_EQ(client->closes, 1);
}

// With both the request and the close failing, the caller must see the request's error. An error
// from the close must not replace it, and the client still has to be closed once.
TEST_F(FetchTest, FailuresReachTheCallerAfterTheClose) {
    auto client = std::make_shared<FakeClient>();
    client->fail_request = true;
    client->fail_close = true;
    try {
        run(client);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "HTTP 403 from the gift list");  // the request's own error
    }
    EXPECT_EQ(client->closes, 1);

    // These replies have no "gifts", an empty list, and one gift whose id is text and which has no
    // diamond_count. Each ends in the same GiftListError, so the caller gets an error instead of
    // an empty list.
    for (const char* reply : {R"({})", R"({"gifts": []})", R"({"gifts": [{"id": "1", "name": "x"}]})"}) {
        // A new client for each reply lets its close count start at zero.
        auto c = std::make_shared<FakeClient>();
        c->reply = Json::parse(reply);
        try {
            run(c);
            FAIL() << reply;
        } catch (const GiftListError& e) {
            EXPECT_STREQ(e.what(), "TikTok returned an empty gift list");
        }
        EXPECT_EQ(c->closes, 1);
    }
}

// The request is held at the gate, cancelled there, and the close then needs another turn of the
// loop. Both rounds expect the same cancellation and a finished close; they differ only in whether
// a warning is logged.
TEST_F(FetchTest, ACancelledRequestStillClosesTheClient) {
    log::Capture cap;
    const std::string failed_close =
        "Could not close the TikTok client of a cancelled gift list download: close failed";
    for (bool fail_close : {false, true}) {
        SCOPED_TRACE(fail_close ? "the close fails" : "the close succeeds");
        cap.clear();
        auto client = std::make_shared<FakeClient>();
        client->hold_request = true;
        client->slow_close = true;
        client->fail_close = fail_close;
        TaskGroup tasks(ctx.get_executor());
        bool cancelled = false;
        // Named first: a lambda owning a capture must not be made inside a co_await (GCC 12).
        GiftListClientFactory factory = [client](const std::string&) { return client; };
        // The wrapper looks at the exception that leaves fetch and throws it on, so the task
        // itself still ends as cancelled. It refers to locals of this round, which is why the task
        // has to finish before the round ends.
        TaskHandle task = tasks.spawn(co_invoke([&]() -> Awaitable<void> {
                                          try {
                                              Awaitable<Json> download = fetch(factory);
                                              co_await std::move(download);
                                          } catch (const std::exception& e) {
                                              cancelled = is_cancellation(e);
                                              throw;
                                          }
                                      }),
                                      "fetch");
        // Runs the task up to the gate. The two checks below make sure that the cancellation hits
        // a request under way, not one that has already ended.
        run_until_idle(ctx);
        ASSERT_FALSE(task.done());
        EXPECT_EQ(client->closes, 0);
        task.cancel();
        // The loop must run again so that the cancellation reaches fetch and the slow close can
        // get past its pause.
        run_until_idle(ctx);
        EXPECT_TRUE(task.done());
        EXPECT_TRUE(cancelled);  // the cancellation reaches the caller
        EXPECT_EQ(client->closes, 1);
        EXPECT_EQ(client->closes_ended, 1);  // the close ran to its end though its caller was gone
        // The caller already receives the cancellation, so a failed close is reported in the log
        // instead. The capture is cleared each round, which keeps a warning from one round out of
        // the other.
        EXPECT_EQ(cap.contains(Level::WARNING, failed_close), fail_close);
    }
}

}  // namespace
}  // namespace ostrel::testing
