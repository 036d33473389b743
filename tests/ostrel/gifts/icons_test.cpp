// Gift pictures against a small HTTP server on 127.0.0.1: stored only when they are PNGs of at
// most 2,000,000 bytes from http(s), through "<id>.png.part"; the index, fresh, sync, damaged.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <nlohmann/json.hpp>

#include "ostrel/gifts/catalog.hpp"
#include "ostrel/util/async.hpp"
#include "ostrel/util/files.hpp"
#include "ostrel/util/json.hpp"
#include "ostrel/util/log.hpp"
#include "ostrel/util/read.hpp"
#include "special_files.hpp"
#include "temp_root.hpp"
#include "tiny_http_server.hpp"

namespace ostrel::testing {
namespace {

namespace fs = std::filesystem;
using namespace gift_catalog;

// Eight signature bytes and seven of plain text, 15 in all. That this is stored shows a picture is
// judged by how it starts, not by decoding it.
const std::string PNG = std::string("\x89PNG\r\n\x1a\n", 8) + "picture";

// Keeps the order of the entries, so a comparison with [1, 4] checks their order as well as their
// ids.
Json ids(const std::vector<EntryRef>& entries) {
    Json out = Json::array();
    for (const auto& e : entries) out.push_back((*e)["id"]);
    return out;
}

// A port on 127.0.0.1 where nothing listens.
int closed_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zeroed, so the port is 0 and bind lets the kernel choose a free one; getsockname then tells
    // which. With no listen call and the socket closed, a connection there is refused.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

// The fixture gives each test its own state folder and a server with one route per kind of answer.
// A route holds a status, a body and a redirect target, empty where there is none.
class IconsTest : public RootTest {
protected:
    void SetUp() override {
        RootTest::SetUp();
        state = root() / "state";
    }
    // Holds only what these tests need, with no coins or streakable. An empty url stands for a
    // gift without a picture.
    Json entry(std::int64_t id, const std::string& url) {
        return Json{{"id", id}, {"name", "g"}, {"image", url}};
    }
    std::set<std::string> files() {
        std::set<std::string> out;
        std::error_code ec;
        // With the error_code a missing folder gives an empty listing instead of an exception, so
        // tests can ask for the files before anything has been stored.
        for (const auto& e : fs::directory_iterator(state / "gift_icons", ec))
            out.insert(e.path().filename().string());
        return out;
    }

    ManualClock clock{1000.0, 1'700'000'000.0};
    fs::path state;
    // The two large bodies stand on either side of the limit: with the 15 bytes of PNG, 1,999,986
    // fillers make 2,000,001 bytes and 1,999,985 make exactly 2,000,000. /gone.png carries a good
    // PNG, so only its 404 can be the reason to refuse it.
    TinyHttpServer server{{
        {"/rose.png", {200, PNG, ""}},
        {"/page", {200, "<html>not a picture</html>", ""}},
        {"/big.png", {200, PNG + std::string(MAX_ICON_BYTES + 1 - PNG.size(), 'x'), ""}},
        {"/exact.png", {200, PNG + std::string(MAX_ICON_BYTES - PNG.size(), 'x'), ""}},
        {"/gone.png", {404, PNG, ""}},
        {"/moved", {302, "", "/rose.png"}},
        {"/to-file", {302, "", "file:///etc/hostname"}},
    }};
};

TEST_F(IconsTest, FetchStoresAPngAndRemembersItsUrl) {
    Catalog catalog(state, clock);
    IconCache cache(catalog);
    const auto e = entry(5655, server.url("/rose.png"));
    EXPECT_FALSE(cache.fresh(e));
    auto path = cache.fetch(e);
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, state / "gift_icons" / "5655.png");
    EXPECT_EQ(read_file(*path), PNG);
    // The scratch file has become the picture, and index.json is not there yet: fetch notes the
    // URL in memory and save_index writes it.
    EXPECT_EQ(files(), std::set<std::string>{"5655.png"});
    EXPECT_TRUE(cache.fresh(e));
    // The picture of 5655 is still on disk, but it came from another URL, so it does not count as
    // fresh.
    EXPECT_FALSE(cache.fresh(entry(5655, server.url("/other.png"))));
    cache.save_index();
    EXPECT_EQ(read_file(state / "gift_icons" / "index.json"),
              "{\"5655\": \"" + server.url("/rose.png") + "\"}");
    // A second cache reads the index from disk, so equality shows that the saved text loads back
    // unchanged.
    EXPECT_EQ(IconCache(catalog).index(), cache.index());
    // A redirect is followed and the final answer judged.
    EXPECT_TRUE(cache.fetch(entry(7, server.url("/moved"))));
    EXPECT_EQ(read_file(state / "gift_icons" / "7.png"), PNG);
}

// Whatever stands at a picture's scratch name is never written through or waited on: a link or a
// FIFO there is replaced by the new file, a folder refuses the picture with words.
TEST_F(IconsTest, APicturesScratchNameIsMadeAnew) {
    Catalog catalog(state, clock);
    IconCache cache(catalog);
    const fs::path target = state / "gift_icons" / "5.png";
    // The callback stores the picture once and returns an empty string on success or the error's
    // words on failure, so the shared helper can judge both outcomes. Only filesystem_error is
    // turned into words; another exception would escape.
    expect_scratch_rule(state / "gift_icons" / "5.png.part", target, PNG, [&] {
        try {
            EXPECT_EQ(cache.fetch(entry(5, server.url("/rose.png"))), target);
            return std::string();
        } catch (const fs::filesystem_error& e) {
            return std::string(e.what());
        }
    });
}

TEST_F(IconsTest, RefusedAnswersLeaveNoFile) {
    Catalog catalog(state, clock);
    IconCache cache(catalog);
    log::Capture cap;
    // One refusal each for content that is no PNG, one byte too many and a status other than 200.
    // All use id 1, so a file left by any of them shows in the checks below.
    for (const char* path : {"/page", "/big.png", "/gone.png"}) {
        EXPECT_FALSE(cache.fetch(entry(1, server.url(path)))) << path;
    }
    EXPECT_TRUE(cap.records().empty());  // refusals are silent
    EXPECT_TRUE(files().empty());
    EXPECT_TRUE(cache.index().empty());
    // The limit is inclusive: exactly MAX_ICON_BYTES is still stored.
    auto stored = cache.fetch(entry(2, server.url("/exact.png")));
    ASSERT_TRUE(stored);
    EXPECT_EQ(fs::file_size(*stored), MAX_ICON_BYTES);
}

TEST_F(IconsTest, OnlyWebAddressesAreFetched) {
    Catalog catalog(state, clock);
    IconCache cache(catalog);
    log::Capture cap;
    const int before = server.requests();
    EXPECT_FALSE(cache.fetch(entry(1, "file:///etc/hostname")));
    EXPECT_FALSE(cache.fetch(entry(2, server.url("/to-file"))));
    EXPECT_FALSE(cache.fetch(entry(3, "http://127.0.0.1:" + std::to_string(closed_port()) + "/x.png")));
    // The id would become part of a file name, so one that is not a gift id is refused before the
    // network is asked, although its URL is good.
    EXPECT_FALSE(cache.fetch(Json{{"id", "../../evil"}, {"image", server.url("/rose.png")}}));
    EXPECT_FALSE(cache.fetch(entry(4, "")));
    EXPECT_TRUE(files().empty());
    EXPECT_EQ(server.requests(), before + 1);  // only the redirect was asked
    auto debug = cap.messages(log::Level::DEBUG);
    // Five fetches but three messages: the bad id and the empty URL are refused without a word.
    ASSERT_EQ(debug.size(), 3u);
    EXPECT_EQ(debug[0], "gift icon 1: only http and https addresses are fetched");
    EXPECT_TRUE(debug[1].starts_with("gift icon 2: ")) << debug[1];
    EXPECT_TRUE(debug[2].starts_with("gift icon 3: ")) << debug[2];
}

TEST_F(IconsTest, SyncForgetsChangedPicturesAndRemovesDepartedOnes) {
    Catalog catalog(state, clock);
    catalog.save(Json::parse(R"([
      {"id": 1, "name": "a", "coins": 1, "image": "http://x/1-new.png", "streakable": false},
      {"id": 2, "name": "b", "coins": 2, "image": "", "streakable": false},
      {"id": 3, "name": "c", "coins": 3, "image": "http://x/3.png", "streakable": false},
      {"id": 4, "name": "d", "coins": 4, "image": "http://x/4.png", "streakable": false}
    ])"));
    const fs::path dir = state / "gift_icons";
    // Gifts 1 to 3 are in the catalogue, while 9, 10, junk and 0 are not. 3.png.part shows what
    // sync does with a scratch file.
    for (const char* name : {"1.png", "2.png", "3.png", "9.png", "10.png", "junk.png", "3.png.part", "0.png"})
        write_file(dir / name, PNG);
    write_file(dir / "4.png", "");  // empty: not fresh
    write_file(dir / "index.json",
               R"({"1": "http://x/1-old.png", "2": "http://x/2.png", "3": "http://x/3.png",
                                       "10": "http://x/10.png"})");
    // Built only now because the cache reads index.json when it is constructed; files written
    // later would not be in its index.
    IconCache cache(catalog);
    EXPECT_FALSE(cache.fresh(*catalog.by_id().at("1")));
    EXPECT_TRUE(cache.fresh(*catalog.by_id().at("3")));
    EXPECT_FALSE(cache.fresh(*catalog.by_id().at("4")));
    // Gift 2 is not missing, since it has no URL to download from, and 3 is fresh.
    EXPECT_EQ(ids(cache.missing()), Json::parse("[1, 4]"));

    auto [changed, removed] = cache.sync({"10"});
    EXPECT_EQ(changed, 1);  // 1's URL changed; 2 has no URL now and keeps its picture
    EXPECT_EQ(removed, 3);  // 9, junk and 0; 10 is kept
    // 1.png is gone so that the new picture gets downloaded. The empty 4.png stays, and so does
    // the scratch file, which sync does not count as a picture.
    EXPECT_EQ(files(),
              (std::set<std::string>{"2.png", "3.png", "4.png", "10.png", "3.png.part", "index.json"}));
    EXPECT_EQ(cache.index(),
              (std::map<std::string, std::string>{
                  {"2", "http://x/2.png"}, {"3", "http://x/3.png"}, {"10", "http://x/10.png"}}));
    // sync has written the index itself; save_index was not called.
    EXPECT_EQ(parse_json(read_file(dir / "index.json")).size(), 3u);
    EXPECT_EQ(ids(cache.missing()), Json::parse("[1, 4]"));
}

TEST_F(IconsTest, DamagedTouchesOnlyPicturesOfGiftIds) {
    Catalog catalog(state, clock);
    write_file(state / "gift_icons" / "5.png", PNG);
    // This is where "../keep" would lead from gift_icons once ".png" is added, so the file would
    // vanish if the id were used as a path unchecked.
    write_file(state / "keep.png", PNG);
    IconCache cache(catalog);
    cache.damaged("../keep");
    cache.damaged("5");
    cache.damaged("404");  // neither file nor entry: nothing happens
    EXPECT_TRUE(fs::exists(state / "keep.png"));
    EXPECT_FALSE(fs::exists(state / "gift_icons" / "5.png"));
}

// A damaged index is dropped (its pictures are downloaded again) with one WARNING naming it.
TEST_F(IconsTest, ADamagedIndexIsDroppedWithOneWarning) {
    Catalog catalog(state, clock);
    const fs::path index = state / "gift_icons" / "index.json";
    const struct {
        const char* what;
        std::function<void()> make;
        std::string why;  // empty: no WARNING
    } rows[] = {
        {"missing", [] {}, ""},
        {"an index", [&] { write_file(index, R"({"1": "http://x/1.png"})"); }, ""},
        {"a list", [&] { write_file(index, "[1]"); }, "it is damaged (not a JSON object)"},
        {"cut", [&] { write_file(index, R"({"1": "http://x/1.p)"); }, "it is damaged ("},
        {"a folder", [&] { fs::create_directories(index); }, "it is a folder, not a file"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // The warning is given once per file, and every row uses the same path. Without this reset
        // the rows after the first damaged one would see no warning.
        forget_ignored_files_for_tests();
        fs::remove_all(state / "gift_icons");
        row.make();
        log::Capture cap;
        IconCache cache(catalog);
        // Reads the same damaged file again and must add no second warning; the count below covers
        // both caches.
        IconCache again(catalog);
        const auto warned = cap.messages(log::Level::WARNING);
        ASSERT_EQ(warned.size(), row.why.empty() ? 0u : 1u);
        if (row.why.empty()) continue;
        // rfind from position 0 tests for a prefix. The row "cut" ends at the open bracket, so the
        // parser's own words are not pinned.
        EXPECT_EQ(warned[0].rfind("Ignored " + index.string() + ": " + row.why, 0), 0u) << warned[0];
        EXPECT_TRUE(warned[0].ends_with("; the gift pictures are downloaded again")) << warned[0];
        EXPECT_TRUE(cache.index().empty());
    }
}

TEST_F(IconsTest, SyncOfAnEmptyCatalogueDoesNothing) {
    Catalog catalog(state, clock);
    write_file(state / "gift_icons" / "9.png", PNG);
    IconCache cache(catalog);
    // With a filled catalogue 9.png would count as departed. An empty one says nothing about which
    // gifts are gone, so no picture is removed and no index is written.
    EXPECT_EQ(cache.sync(), (std::pair<int, int>{0, 0}));
    EXPECT_TRUE(fs::exists(state / "gift_icons" / "9.png"));
    EXPECT_FALSE(fs::exists(state / "gift_icons" / "index.json"));
}

TEST_F(IconsTest, OlderSinglePicturePathFollowsTheSameRules) {
    Catalog catalog(state, clock);
    EXPECT_EQ(catalog.icon_path(-12), state / "gift_icons" / "-12.png");
    auto got = catalog.download_icon(entry(5655, server.url("/rose.png")));
    ASSERT_TRUE(got);
    EXPECT_EQ(read_file(*got), PNG);
    // An existing picture is returned without asking the network, whatever the URL now says.
    const int before = server.requests();
    // /page would be refused if it were asked, so getting the old path back already shows that the
    // stored file was used.
    EXPECT_EQ(catalog.download_icon(entry(5655, server.url("/page"))), got);
    EXPECT_EQ(server.requests(), before);
    for (const char* path : {"/page", "/big.png", "/gone.png", "/to-file"})
        EXPECT_FALSE(catalog.download_icon(entry(1, server.url(path)))) << path;
    EXPECT_FALSE(catalog.download_icon(entry(1, "ftp://127.0.0.1/x.png")));
    EXPECT_FALSE(catalog.download_icon(entry(1, "")));
    EXPECT_FALSE(fs::exists(catalog.icon_path(1)));
    // No index.json either: this older path stores the picture without recording its URL on disk.
    EXPECT_EQ(files(), std::set<std::string>{"5655.png"});
}

TEST_F(IconsTest, WorkersDownloadAtTheSameTime) {
    Catalog catalog(state, clock);
    IconCache cache(catalog);
    std::vector<std::thread> workers;
    std::atomic<int> ok{0};
    for (int w = 0; w < 4; ++w)
        workers.emplace_back([&, w] {
            for (int i = 0; i < 10; ++i) {
                // The ids run 0 to 9, 100 to 109, 200 to 209 and 300 to 309, so the 40 pictures
                // never share a file and each must have its own index entry.
                if (cache.fetch(entry(w * 100 + i, server.url("/rose.png")))) ++ok;
                cache.save_index();  // as each picture worker does
            }
        });
    for (auto& t : workers) t.join();
    EXPECT_EQ(ok, 40);
    EXPECT_EQ(cache.index().size(), 40u);
    // The saves never interleave, and the last one written holds every picture.
    const Json saved = parse_json(read_file(state / "gift_icons" / "index.json"));
    EXPECT_EQ(saved.size(), 40u);
    EXPECT_FALSE(fs::exists(state / "gift_icons" / "index.tmp"));
}

TEST_F(IconsTest, IndexSavesTakeTheFilesWriteLock) {
    Catalog catalog(state, clock);
    IconCache cache(catalog);
    ASSERT_TRUE(cache.fetch(entry(7, server.url("/rose.png"))));
    std::atomic<bool> saved{false};
    // Declared outside the block so that it can be joined after the lock is released. A join
    // inside would wait forever for a save that is itself waiting for the lock.
    std::thread worker;
    {
        ostrel::FileWriteLock held(cache.index_file());  // another writer of index.json is busy
        worker = std::thread([&] {
            cache.save_index();
            saved = true;
        });
        // Gives the worker time to reach the lock. If it starts later than that, the two checks
        // still hold, so a slow machine cannot fail the test.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(saved);
        EXPECT_FALSE(fs::exists(cache.index_file()));
    }
    worker.join();
    // Once the lock is free the waiting save goes through, with the one picture fetched above.
    EXPECT_EQ(parse_json(read_file(cache.index_file())).size(), 1u);
}

}  // namespace
}  // namespace ostrel::testing
