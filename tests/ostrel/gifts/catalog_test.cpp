// The gift catalogue: TikTok's list into entries, catalogue order, the file, live additions,
// look-ups and search.

#include <atomic>
#include <nlohmann/json.hpp>
#include <thread>

#include "ostrel/gifts/catalog.hpp"
#include "ostrel/util/async.hpp"
#include "ostrel/util/json.hpp"
#include "ostrel/util/log.hpp"
#include "ostrel/util/read.hpp"
#include "ostrel/util/text.hpp"
#include "special_files.hpp"
#include "temp_root.hpp"

namespace ostrel::testing {
namespace {

namespace fs = std::filesystem;
using namespace gift_catalog;

// Keeps the order of the entries, so a comparison checks which gifts are there and how they are
// sorted in one go.
Json ids_of(const std::vector<EntryRef>& entries) {
    Json out = Json::array();
    for (const auto& e : entries) out.push_back((*e)["id"]);
    return out;
}

TEST(GiftCatalogNormalize, TurnsTikTokGiftsIntoEntriesInCatalogueOrder) {
    // The first gift with an id wins, so "Rose again" is dropped. Ids that are text or fractional
    // and names that are blank or missing are skipped, while 0 and -3 are valid ids here. An empty
    // `url_list` falls back to the icon, and a price given as text counts as unknown.
    Json reply = Json::parse(R"({"status": 0, "gifts": [
      {"id": 5655, "name": "  Rose ", "diamond_count": 1, "type": 1,
       "image": {"url_list": ["https://p.example/rose~tplv-obj:64-x.webp", "second"]}},
      {"id": 5655, "name": "Rose again", "diamond_count": 99, "image": {"url_list": ["x"]}},
      {"id": "12", "name": "Text id"},
      {"id": 1.5, "name": "Fractional id"},
      {"id": 7, "name": "   "},
      {"id": 8},
      {"id": 0, "name": "Zero", "diamond_count": 5, "image": {"url_list": []}, "icon": {"url_list": ["icon.png"]}},
      {"id": -3, "name": "negative", "diamond_count": 5, "image": null, "type": 2},
      {"id": 20, "name": "Priceless", "diamond_count": "10"},
      {"id": 21, "name": "billion", "diamond_count": 1000000000},
      {"id": 22, "name": "Alpha"},
      {"id": 30, "name": "lion", "diamond_count": 29999, "type": null},
      {"id": 31, "name": "Lion", "diamond_count": 29999},
      {"id": 32, "name": 42, "diamond_count": 5, "image": {"url_list": ["~tplv-Obj.webp"]}, "icon": {"url_list": ["i"]}}
    ]})");
    // Sorted by coins, then by the name in lower case. An unknown price sorts as 1000000000, which
    // puts Alpha before "billion" and Priceless after it, though both have null. "lion" and "Lion"
    // give equal keys and keep the order of the reply.
    Json expected = Json::parse(R"([
      {"id": 5655, "name": "Rose", "coins": 1, "image": "https://p.example/rose~tplv-obj.png", "streakable": true},
      {"id": 32, "name": "42", "coins": 5, "image": "~tplv-Obj.webp", "streakable": false},
      {"id": -3, "name": "negative", "coins": 5, "image": "", "streakable": false},
      {"id": 0, "name": "Zero", "coins": 5, "image": "icon.png", "streakable": false},
      {"id": 30, "name": "lion", "coins": 29999, "image": "", "streakable": false},
      {"id": 31, "name": "Lion", "coins": 29999, "image": "", "streakable": false},
      {"id": 22, "name": "Alpha", "coins": null, "image": "", "streakable": false},
      {"id": 21, "name": "billion", "coins": 1000000000, "image": "", "streakable": false},
      {"id": 20, "name": "Priceless", "coins": null, "image": "", "streakable": false}
    ])");
    EXPECT_EQ(normalize(reply), expected);
    // A reply without `gifts` is an empty list, not an error. Only a `gifts` of the wrong kind is
    // refused.
    EXPECT_EQ(normalize(Json::parse(R"({"other": 1})")), Json::array());
}

TEST(GiftCatalogNormalize, RefusesARepliesOfTheWrongForm) {
    for (const char* text : {R"([1])", R"({"gifts": {"id": 1}})", R"({"gifts": [5]})",
                             R"({"gifts": [{"id": 1, "name": "a", "image": "pic.png"}]})",
                             R"({"gifts": [{"id": 1, "name": "a", "image": {"url_list": [5]}}]})"}) {
        // Wrong at each depth in turn: the reply, the list, a gift, its image and an address in
        // the image. One malformed gift refuses the whole reply instead of being left out.
        EXPECT_THROW(normalize(Json::parse(text)), GiftListError) << text;
    }
    // A gift that is skipped is not looked at further.
    EXPECT_EQ(normalize(Json::parse(R"({"gifts": [{"id": "x", "image": "pic.png"}]})")), Json::array());
}

TEST(GiftCatalogNormalize, PictureUrlRule) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://a/b~tplv-obj.webp", "https://a/b~tplv-obj.png"},
        {"https://a/b~tplv-resize:100:100-v2.webp", "https://a/b~tplv-obj.png"},
        {"https://a/b~tplv-obj.webp?x=1", "https://a/b~tplv-obj.webp?x=1"},
        {"https://a/b~tplv-Obj.webp", "https://a/b~tplv-Obj.webp"},
        {"https://a/b~tplv-.webp", "https://a/b~tplv-.webp"},
        {"https://a/b.png", "https://a/b.png"},
        {"https://a/b~tplv-tplv-x.webp", "https://a/b~tplv-obj.png"},
        {"https://a/b~tplv-obj.webp\n", "https://a/b~tplv-obj.png\n"},
        {"", ""},
    };
    // The rule needs "~tplv-", then at least one lower-case letter, digit, colon or hyphen, then
    // ".webp" at the end. A capital, an empty middle part or a query after it leaves the address
    // as it is, while a single newline at the end is allowed and kept.
    for (auto [in, out] : cases) EXPECT_EQ(png_url(std::string_view(in)), out) << in;
    EXPECT_EQ(png_url(Json()), "");
}

TEST(GiftCatalogNormalize, OrderKeyAndFileTime) {
    // Without coins the key takes the price that stands for unknown, and without a name an empty
    // text, so sorting needs no special case.
    EXPECT_EQ(order_key(Json::object()), (OrderKey{1'000'000'000, ""}));
    EXPECT_EQ(order_key(Json::parse(R"({"coins": 3, "name": "ÉCLAIR Σ"})")), (OrderKey{3, "éclair σ"}));
    EXPECT_EQ(py_lower("\u039f\u0394\u039f\u03a3 \u0130"), "\u03bf\u03b4\u03bf\u03c2 i\u0307");
    EXPECT_EQ(file_mtime_ns("/no/such/file"), 0);
}

class CatalogTest : public RootTest {
protected:
    void SetUp() override {
        RootTest::SetUp();
        // The path is only named here and not created; the first write has to make the folder.
        state = root() / "state";
    }
    // Coins equal the id, so the catalogue order is simply the rising order of the ids.
    static Json download(std::initializer_list<int> ids) {
        Json out = Json::array();
        for (int id : ids)
            out.push_back(Json{{"id", id},
                               {"name", "Gift " + std::to_string(id)},
                               {"coins", id},
                               {"image", ""},
                               {"streakable", false}});
        return out;
    }
    // The second number is the wall time, which ends up in `fetched_at`; advance() moves it too.
    ManualClock clock{1000.0, 1'700'000'000.0};
    fs::path state;
};

TEST_F(CatalogTest, MissingFileGivesAnEmptyStaleCatalogueUntilItAppears) {
    Catalog c(state, clock);
    EXPECT_TRUE(c.gifts().empty());
    EXPECT_EQ(c.fetched_at(), 0.0);
    EXPECT_TRUE(c.stale());
    EXPECT_FALSE(c.reload_if_changed());
    // Looking at a missing catalogue leaves no trace on disk, not even the folder.
    EXPECT_FALSE(fs::exists(state));
    Catalog writer(state, clock);
    writer.save(download({1}));
    EXPECT_TRUE(c.reload_if_changed());
    EXPECT_EQ(c.gifts().size(), 1u);
    EXPECT_FALSE(c.reload_if_changed());
    EXPECT_FALSE(writer.reload_if_changed());  // its own write is no change for itself
    // A file that vanishes counts as a change as well, and the reader drops the gifts it held.
    fs::remove(writer.file());
    EXPECT_TRUE(c.reload_if_changed());
    EXPECT_TRUE(c.gifts().empty());
}

TEST_F(CatalogTest, FileIsOneLineWithRawUtf8) {
    Catalog c(state, clock);
    c.save(Json::parse(
        R"([{"id": 2, "name": "Rosé \"x\"", "coins": 1, "image": "", "streakable": true, "extra": [1]}])"));
    // Blanks after commas and colons, é written raw and not escaped, and a key the catalogue does
    // not know carried along unchanged.
    EXPECT_EQ(read_file(c.file()),
              "{\"fetched_at\": 1700000000.0, \"source\": \"TikTok webcast gift list (TikTok LIVE client)\", "
              "\"gifts\": [{\"id\": 2, \"name\": \"Rosé \\\"x\\\"\", \"coins\": 1, \"image\": \"\", "
              "\"streakable\": true, \"extra\": [1]}]}");
    EXPECT_FALSE(fs::exists(state / "gift_catalog.tmp"));
}

TEST_F(CatalogTest, DownloadsKeepLiveAdditionsTheyLack) {
    Catalog c(state, clock);
    c.save(download({10, 30}));
    // A live gift goes through the same cleaning as a downloaded one: the name is trimmed and the
    // picture address becomes the png form. The `live` mark is what lets it outlast downloads that
    // lack it.
    EXPECT_TRUE(c.add_gift(Json::parse(R"({"id": 20, "name": " Fest ", "coins": 20,
                                            "image": "https://x/a~tplv-obj.webp"})")));
    EXPECT_EQ(*c.by_id().at("20"), Json::parse(R"({"id": 20, "name": "Fest", "coins": 20,
        "image": "https://x/a~tplv-obj.png", "streakable": false, "live": true})"));
    EXPECT_EQ(c.fetched_at(), 1'700'000'000.0);

    clock.advance(60);
    c.save(download({30, 40}));  // lacks 20 (live, kept) and 10 (ordinary, gone)
    EXPECT_EQ(ids_of(c.gifts()), Json::parse("[20, 30, 40]"));
    EXPECT_EQ((*c.by_id().at("20"))["live"], true);
    EXPECT_EQ(c.fetched_at(), 1'700'000'060.0);

    c.save(download({20, 40}));  // now holds 20: the downloaded entry replaces the live one
    EXPECT_FALSE(c.by_id().at("20")->contains("live"));
    // With its mark gone, 20 is an ordinary gift, and the next download without it removes it.
    c.save(download({40}));
    EXPECT_EQ(ids_of(c.gifts()), Json::parse("[40]"));
}

TEST_F(CatalogTest, AddGiftRefusesBadOrKnownIdsWithoutWriting) {
    Catalog c(state, clock);
    // Stricter than the download rule: the id must be a positive integer, so 0 and -4 are refused
    // here although normalize() keeps such ids. `true` is refused too and does not pass as 1.
    for (const char* text :
         {R"({"id": 0, "name": "a"})", R"({"id": -4, "name": "a"})", R"({"id": true, "name": "a"})",
          R"({"id": "5", "name": "a"})", R"({"id": 5, "name": "  "})", R"({"id": 5})"})
        EXPECT_FALSE(c.add_gift(Json::parse(text))) << text;
    EXPECT_FALSE(fs::exists(c.file()));
    EXPECT_TRUE(c.add_gift(Json::parse(R"({"id": 5, "name": "Five", "coins": "12"})")));
    EXPECT_EQ(
        *c.gifts()[0],
        Json::parse(
            R"({"id": 5, "name": "Five", "coins": null, "image": "", "streakable": false, "live": true})"));
    // Adding a gift does not touch the time of the last download. Otherwise one live gift would
    // make the list look fresh and hold back the first real download.
    EXPECT_EQ(c.fetched_at(), 0.0);
    EXPECT_TRUE(c.stale());  // only live additions: never downloaded
    auto before = file_mtime_ns(c.file());
    EXPECT_FALSE(c.add_gift(Json::parse(R"({"id": 5, "name": "Five again"})")));
    // An id already known returns before the file is written, which the unchanged time shows.
    EXPECT_EQ(file_mtime_ns(c.file()), before);
    // Another Catalog added a gift meanwhile: the re-read finds it.
    Catalog other(state, clock);
    EXPECT_TRUE(other.add_gift(Json::parse(R"({"id": 6, "name": "Six", "coins": true})")));
    EXPECT_EQ((*other.by_id().at("6"))["coins"], nullptr);
    // `c` has not seen gift 6 yet, so it has to read the file again before it decides. Deciding
    // from its own memory, it would write over the other's entry. The refused call still leaves it
    // with both gifts.
    EXPECT_FALSE(c.add_gift(Json::parse(R"({"id": 6, "name": "Six"})")));
    EXPECT_EQ(c.gifts().size(), 2u);
}

TEST_F(CatalogTest, StaleIsStrictAboutTheAge) {
    Catalog c(state, clock);
    c.save(download({1}));
    const double t = 1'700'000'000.0;
    // An age equal to the limit is still fresh; only more than the limit is stale.
    EXPECT_FALSE(c.stale(t + STALE_S));
    EXPECT_TRUE(c.stale(t + STALE_S + 0.001));
    EXPECT_FALSE(c.stale(t - 100));  // clock set back
    // The second argument replaces the default limit: an age of 10 against 5.
    EXPECT_TRUE(c.stale(t + 10, 5));
    clock.advance(STALE_S + 1);
    EXPECT_TRUE(c.stale());
}

TEST_F(CatalogTest, ReadingToleratesBrokenFiles) {
    const std::pair<const char*, std::size_t> cases[] = {
        {"\xEF\xBB\xBF{\"gifts\": []}", 0},
        {"{\"gifts\": null}", 0},
        {"{\"gifts\": 5}", 0},
        {"[]", 0},
        {"{\"fetched_at\": [1], \"gifts\": [{\"id\": 1, \"name\": \"a\"}]}", 0},
        {"{\"fetched_at\": \"soon\", \"gifts\": [{\"id\": 1, \"name\": \"a\"}]}", 0},
        {"{\"fetched_at\": \" 12.5 \", \"gifts\": [{\"id\": 1, \"name\": \"a\"}]}", 1},
        {"{\"gifts\": [{\"id\": 1, \"name\": \"a\"}, {\"id\": \"2\", \"name\": \"b\"}, 7, {\"id\": 3}]}", 1},
        {"\xff\xfe", 0},
    };
    // A damaged file counts as empty as a whole, also when only its `fetched_at` cannot be read as
    // a number. Bad entries inside a good list are dropped one by one: of the four in the eighth
    // case only the first has both an integer id and a name.
    for (auto [text, n] : cases) {
        SCOPED_TRACE(text);
        // What has been warned about is remembered beyond one Catalog, and every case uses the
        // same path. Without this, only the first case would warn.
        forget_ignored_files_for_tests();
        write_file(state / "gift_catalog.json", text);
        // The capture has to exist before the Catalog, because the constructor already reads the
        // file and warns.
        log::Capture cap;
        Catalog c(state, clock);
        EXPECT_EQ(c.gifts().size(), n);
        EXPECT_FALSE(c.reload_if_changed());  // the damaged file is not read again until it changes
        // A dropped file is said once, however many readers meet it; a file with gifts is no damage.
        Catalog again(state, clock);
        const auto warned = cap.messages(log::Level::WARNING);
        ASSERT_EQ(warned.size(), n == 0 ? 1u : 0u);
        if (n == 0) {
            EXPECT_EQ(
                warned[0].rfind("Ignored " + (state / "gift_catalog.json").string() + ": it is damaged (", 0),
                0u)
                << warned[0];
            EXPECT_TRUE(warned[0].ends_with("); the gift list is empty until it is downloaded again"))
                << warned[0];
        }
    }
    {
        forget_ignored_files_for_tests();
        fs::remove(state / "gift_catalog.json");
        log::Capture cap;
        Catalog missing(state, clock);
        EXPECT_TRUE(cap.messages(log::Level::WARNING).empty()) << "a missing file is no damage";
        // Opening a pipe for reading waits until someone writes to it. The kind of file must
        // therefore be checked before it is opened, or this constructor would hang.
        make_fifo(state / "gift_catalog.json");
        Catalog pipe(state, clock);
        EXPECT_EQ(cap.messages(log::Level::WARNING),
                  std::vector<std::string>{"Ignored " + (state / "gift_catalog.json").string() +
                                           ": it is a pipe, not a file; the gift list is empty until it is "
                                           "downloaded again"});
        // The pipe has to go before the next write, which would otherwise open the pipe and wait
        // for a reader.
        fs::remove(state / "gift_catalog.json");
    }
    write_file(state / "gift_catalog.json", R"({"fetched_at": " 12.5 ", "gifts": [{"id": 1, "name": "a"}]})");
    // The time may be text with blanks around it, as long as a number can be read from it.
    EXPECT_EQ(Catalog(state, clock).fetched_at(), 12.5);
    write_file(state / "gift_catalog.json", R"({"gifts": [{"id": 1, "name": "a"}]})");
    Catalog no_time(state, clock);
    // A missing time is no damage: the gifts stay usable, and 0.0 makes the list stale so that it
    // is fetched again.
    EXPECT_EQ(no_time.fetched_at(), 0.0);
    EXPECT_TRUE(no_time.stale());
}

TEST_F(CatalogTest, LookupsAndSearch) {
    Catalog c(state, clock);
    c.save(Json::parse(R"([
      {"id": 5655, "name": "Rose", "coins": 1, "image": "", "streakable": true},
      {"id": 5600, "name": "rose", "coins": 2, "image": "", "streakable": false},
      {"id": 123, "name": "Ab Cd 12", "coins": 3, "image": "", "streakable": false},
      {"id": 8, "name": "Éclair Glacé", "coins": 4, "image": "", "streakable": false},
      {"id": 9, "name": "cd ab", "coins": 5, "image": "", "streakable": false}
    ])"));
    const std::pair<const char*, const char*> cases[] = {
        {"", "[5655, 5600, 123, 8, 9]"},
        {"   ", "[5655, 5600, 123, 8, 9]"},
        {"56", "[5655, 5600]"},
        {" 12 ab ", "[123]"},
        {"AB cd", "[123, 9]"},
        {"ROSE", "[5655, 5600]"},
        {"éCLAIR GLACÉ", "[8]"},
        {"\u0665\u0666", "[]"},  // Arabic-Indic digits: digits, but no id is written with them
        {"\u00b2", "[]"},        // superscript two
        {"zz", "[]"},
    };
    // Blank text gives the whole list. Otherwise case is ignored and each word must occur, in any
    // order: "12 ab" finds "Ab Cd 12", and "AB cd" finds "cd ab" too. Digits alone also find ids,
    // as "56" does for 5655 and 5600. Hits keep the catalogue order.
    for (auto [text, ids] : cases) EXPECT_EQ(ids_of(c.search(text)), Json::parse(ids)) << text;
    auto by_id = c.by_id();
    ASSERT_TRUE(by_id.contains("123"));
    EXPECT_EQ(by_id.at("123").get(), c.gifts()[2].get());  // the catalogue's own entry, not a copy
    auto names = c.ids_by_name();
    // Names are in lower case and listed once, in the order of their first gift; "rose" stands for
    // two gifts, so the look-up gives a set of ids.
    EXPECT_EQ(names.names, (std::vector<std::string>{"rose", "ab cd 12", "éclair glacé", "cd ab"}));
    EXPECT_EQ(*names.find("rose"), (std::set<std::string>{"5655", "5600"}));
}

TEST_F(CatalogTest, ReadersKeepAWholeListWhileTheCatalogueIsReplaced) {
    Catalog c(state, clock);
    c.save(download({1, 2, 3}));
    // Taken before the writes start, to show at the end that a list once handed out is never
    // altered.
    auto held = c.list();
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::thread reader([&] {
        while (!stop) {
            // The loop works on one list held in `l`. Calling list() anew for each entry could mix
            // two catalogues and report an error that is none.
            auto l = c.list();
            // Every published list is one of the saves below: n entries numbered 1..n.
            for (std::size_t i = 0; i < l->gifts.size(); ++i)
                if ((*l->gifts[i])["id"] != static_cast<int>(i + 1)) ++bad;
            (void)c.search("gift");
        }
    });
    // The saves switch between four and two gifts, so a list changed in place would show a wrong
    // id or length to the reader.
    for (int round = 0; round < 50; ++round) c.save(round % 2 ? download({1, 2}) : download({1, 2, 3, 4}));
    stop = true;
    // The count is read only after the join, when the reader can no longer add to it.
    reader.join();
    EXPECT_EQ(bad, 0);
    // Still the three gifts of the first save, after fifty replacements.
    EXPECT_EQ(held->gifts.size(), 3u);
}

}  // namespace
}  // namespace ostrel::testing
