// The gift picture loader and the gift library window over catalogues the tests write, with
// pictures made by Tk itself and download functions the tests control.

#include "ostrel/tk/gift_library.hpp"

#include <atomic>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "ostrel/gifts/catalog.hpp"
#include "ostrel/tiktok/client.hpp"
#include "tk_fixture.hpp"

namespace fs = std::filesystem;

namespace ostrel::testing {
namespace {

// Base of the loader tests and the window tests. The catalogue file and the picture folder both
// lie under dir_, so a picture written with png() is on disk for a catalogue built from the same
// folder, whichever of the two is made first.
class GiftTkTest : public TkTest {
protected:
    // A catalogue of `n` gifts (ids 1..n, "Gift <id>", coins = id; a few named otherwise).
    std::shared_ptr<gift_catalog::Catalog> catalog(int n, double fetched_at = 1700000000.0,
                                                   const std::vector<Json>& extra = {}) {
        Json gifts = Json::array();
        for (int i = 1; i <= n; ++i)
            gifts.push_back({{"id", i}, {"name", "Gift " + std::to_string(i)}, {"coins", i}});
        // The extra gifts come after the numbered ones, so catalog(300, 0.0, {one}) holds 301.
        for (const Json& g : extra) gifts.push_back(g);
        write_file(dir_.path() / "gift_catalog.json",
                   Json{{"fetched_at", fetched_at}, {"gifts", gifts}}.dump());
        // Built after the file is written, because the tests read its gifts straight away.
        return std::make_shared<gift_catalog::Catalog>(dir_.path());
    }
    // A PNG of w x h in the catalogue's picture folder for `id`.
    fs::path png(int id, int w, int h) {
        fs::create_directories(dir_.path() / "gift_icons");
        const fs::path file = dir_.path() / "gift_icons" / (std::to_string(id) + ".png");
        // Tk picks the image's name and returns it. That name is then a command of its own, which
        // the next two calls use to fill and to write the picture.
        const std::string img = tk->call({"image", "create", "photo", "-width", w, "-height", h});
        tk->call({img, "put", "red", "-to", 0, 0, w, h});
        tk->call({img, "write", file.string(), "-format", "png"});
        // Only the file is left, so a picture seen later in a test was read from disk.
        tk->call({"image", "delete", img});
        return file;
    }
    std::pair<int, int> size_of(const std::string& img) {
        return {std::stoi(tk->call({"image", "width", img})), std::stoi(tk->call({"image", "height", img}))};
    }
    TempDir dir_;
};

using TkIcons = GiftTkTest;

// Five requests, two downloads: id 1 is on disk, and the number 1 and the text "1" are the same
// gift. Id 2 is asked for twice but downloaded once, and id 3 is downloaded.
TEST_F(TkIcons, WantAsksOncePerGiftAndUsesTheFileOnDisk) {
    auto cat = catalog(3);
    std::atomic<int> downloads{0};
    std::mutex mu;
    std::vector<std::string> asked;
    // The loader runs this function on threads of its own, hence the atomic counter and the mutex
    // around the list.
    tk::IconLoader icons(*tk, cat, [&](const Json& g) -> std::optional<fs::path> {
        ++downloads;
        std::lock_guard lock(mu);
        asked.push_back(tk::IconLoader::id_text(g));
        return std::nullopt;  // a failed download
    });
    png(1, 10, 10);                                        // on disk: no download
    write_file(dir_.path() / "gift_icons" / "2.png", "");  // 0 bytes: downloaded again
    icons.want(Json{{"id", 1}});
    icons.want(Json{{"id", "1"}});
    icons.want(Json{{"id", 2}});
    icons.want(Json{{"id", 2}});
    icons.want(Json{{"id", 3}});
    ASSERT_TRUE(pump_until([&] { return downloads == 2; }));
    // The counter rises when the function is entered, before there is a result, so drain() comes
    // before the look at images.
    icons.drain();
    EXPECT_EQ(icons.images.count("1"), 1u);
    EXPECT_EQ(icons.images.count("2"), 0u);
    icons.want(Json{{"id", 2}});  // a failed one is not tried again
    icons.drain();
    EXPECT_EQ(downloads, 2);
    std::lock_guard lock(mu);
    // The two downloads may start in either order, so the ids are sorted before the comparison.
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked, (std::vector<std::string>{"2", "3"}));
}

// No download can finish until release is set. The number running therefore only climbs at first,
// and the limit shows as the number it stops at.
TEST_F(TkIcons, AtMostSixDownloadsRunAtOnce) {
    auto cat = catalog(0);
    std::mutex mu;
    std::condition_variable cv;
    int running = 0, most = 0, done = 0;
    bool release = false;
    tk::IconLoader icons(*tk, cat, [&](const Json&) -> std::optional<fs::path> {
        std::unique_lock lock(mu);
        // Counted and compared in one hold of the mutex, so a peak between two threads cannot be
        // missed. The wait below gives the mutex up while it sleeps, which lets the next download
        // in.
        most = std::max(most, ++running);
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
        --running;
        ++done;
        cv.notify_all();
        return std::nullopt;
    });
    for (int i = 1; i <= 10; ++i) icons.want(Json{{"id", i}});
    {
        std::unique_lock lock(mu);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return running == 6; }));
        // Set under the mutex: otherwise a thread could test the flag, find it false and fall
        // asleep just after the notification, and never wake.
        release = true;
    }
    cv.notify_all();
    std::unique_lock lock(mu);
    // Ten finished downloads show that the four held back were started once places came free. The
    // peak is read after that, so a seventh at any time would have been counted.
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return done == 10; }));
    EXPECT_EQ(most, 6);
}

// The sizes fit the smallest whole factor that brings a side to 28 pixels or less, with the result
// rounded up. 100 needs 4 and gives 25, 57 needs 3 and gives 19, 29 needs 2 and gives 15; 28 and
// 10 stay as they are.
TEST_F(TkIcons, PhotoReducesByWholeNumberSubsampling) {
    auto cat = catalog(0);
    tk::IconLoader icons(*tk, cat, [](const Json&) { return std::optional<fs::path>(); });
    struct Case {
        int side, shown;
    };
    // Each case has an id of its own, from 101 up, because a made image is kept under its id and
    // would be returned for the next case too.
    int id = 100;
    for (const Case& c : std::vector<Case>{{100, 25}, {56, 28}, {57, 19}, {28, 28}, {29, 15}, {10, 10}}) {
        SCOPED_TRACE(c.side);
        ++id;  // not inside the call: the order of its arguments is unspecified
        const auto img = icons.photo(std::to_string(id), png(id, c.side, c.side));
        ASSERT_TRUE(img);
        EXPECT_EQ(size_of(*img), (std::pair{c.shown, c.shown}));
        // Once made, the image is the answer whatever path is given.
        EXPECT_EQ(icons.photo(std::to_string(id), std::nullopt), img);
    }
    EXPECT_FALSE(icons.photo("7", std::nullopt));
    EXPECT_EQ(icons.images.count("7"), 0u);
    // A file that is no picture gives an empty answer instead of an exception, and nothing is kept
    // under its id.
    write_file(dir_.path() / "not.png", "just text");
    EXPECT_FALSE(icons.photo("8", dir_.path() / "not.png"));
    EXPECT_EQ(icons.images.count("8"), 0u);
    icons.drain();  // empty: returns at once
}

// Opens the library through browse() with slots that lead back into the fixture: picks land in
// picked, and ids sent to the download function land in wanted. That function fails each time, so
// a picture can only come from a file written with png(). wanted is not cleared between windows.
class TkLibrary : public GiftTkTest {
protected:
    std::shared_ptr<tk::LibraryWindow> open(std::shared_ptr<gift_catalog::Catalog> cat,
                                            tk::RefreshFn refresh = {}) {
        // Kept so that a test can open the window again over the same catalogue and compare a pick
        // with its records.
        cat_ = cat;
        icons = std::make_shared<tk::IconLoader>(*tk, cat, [this](const Json& g) -> std::optional<fs::path> {
            std::lock_guard lock(mu);
            wanted.push_back(tk::IconLoader::id_text(g));
            return std::nullopt;
        });
        slots.parent = ".";
        // The address of the member, not its value: browse() leaves the open window there and
        // finds it again on the next call.
        slots.library = &library;
        slots.catalog = cat;
        slots.icons = icons;
        slots.refresh_fn = std::move(refresh);
        slots.picked_from_library = [this](const tk::GiftRef& g) { picked.push_back(g); };
        return tk::browse(*tk, slots);
    }
    std::vector<std::string> rows(const tk::LibraryWindow& L) {
        // The treeview's top-level items in the order shown. Their item names are the gift ids.
        return tk->call_list({L.tv, "children", ""});
    }
    std::string info(const tk::LibraryWindow& L) { return cget(L.info, "-text"); }
    // Closes the library window (a new catalogue follows).
    void win_reset() {
        // A pick has already destroyed the window, and destroying it is skipped then; the pointer
        // is dropped in both cases.
        if (library && tk->exists(library->win)) tk->call({"destroy", library->win});
        library.reset();
    }
    std::size_t wanted_count() {
        // The loader's threads may be adding to the list at this moment.
        std::lock_guard lock(mu);
        return wanted.size();
    }

    std::shared_ptr<gift_catalog::Catalog> cat_;
    std::shared_ptr<tk::IconLoader> icons;
    std::shared_ptr<tk::LibraryWindow> library;
    tk::BrowseSlots slots;
    std::vector<tk::GiftRef> picked;
    std::mutex mu;
    std::vector<std::string> wanted;
};

TEST_F(TkLibrary, TheWindowAsBuilt) {
    auto L = open(catalog(3));
    EXPECT_EQ(tk->call({"wm", "title", L->win}), "TikTok Gift Library");
    EXPECT_EQ(tk->call({"winfo", "parent", L->win}), ".");
    EXPECT_EQ(tk->call({"wm", "transient", L->win}), ".");
    EXPECT_EQ(tk->call({"wm", "minsize", L->win}), "520 520");
    // No grab: the window stays above its parent, but the rest of the program can still be used.
    EXPECT_EQ(tk->call({"grab", "current"}), "");
    EXPECT_EQ(cget(L->refresh_btn, "-text"), "Refresh Gift Library");
    EXPECT_EQ(cget(L->use_btn, "-text"), "Use this gift");
    EXPECT_EQ(cget(L->tv, "-height"), "14");
    EXPECT_EQ(cget(L->tv, "-selectmode"), "browse");
    EXPECT_EQ(cget(L->tv, "-style"), "Gift.Treeview");
    // Rows of 34 pixels leave room for pictures that the loader brings down to 28 at most.
    EXPECT_EQ(tk->call({"ttk::style", "configure", "Gift.Treeview", "-rowheight"}), "34");
    struct Col {
        const char* id;
        const char* heading;
        const char* width;
        const char* anchor;
    };
    for (const Col& c : std::vector<Col>{{"#0", "", "48", "w"},
                                         {"name", "Gift", "230", "w"},
                                         {"coins", "Coins", "70", "e"},
                                         {"id", "Gift ID", "100", "e"}}) {
        EXPECT_EQ(tk->call({L->tv, "heading", c.id, "-text"}), c.heading);
        EXPECT_EQ(tk->call({L->tv, "column", c.id, "-width"}), c.width);
        if (std::string(c.id) != "#0") {
            EXPECT_EQ(tk->call({L->tv, "column", c.id, "-anchor"}), c.anchor);
        }
    }
    EXPECT_EQ(tk->call({L->tv, "column", "#0", "-stretch"}), "0");
    // Focus settles while events are handled, so they are run before Tk is asked for it.
    tk->update();
    EXPECT_EQ(tk->call({"focus"}), L->win + ".f.search.entry");
}

TEST_F(TkLibrary, TheListAndItsInfoLine) {
    // A fetch time of 0 reads as "never" in the info line, and a null price becomes an empty cell.
    auto cat = catalog(300, 0.0, {Json{{"id", 5655}, {"name", "Rose Gold"}, {"coins", nullptr}}});
    auto L = open(cat);
    EXPECT_EQ(rows(*L).size(), 250u);
    EXPECT_EQ(info(*L),
              "301 of 301 gifts (first 250 shown, type to narrow). From TikTok, updated never. Coins = "
              "TikTok's price; your region's list may differ slightly.");
    // The first 60 pictures asked for (none of them is on disk: each is a download).
    EXPECT_TRUE(pump_until([&] { return wanted_count() == 60; }));

    // Setting the variable is enough to search again. 156 and 256 also contain these digits but
    // are not listed: 56 and 5655 begin with them.
    tk->set_var(L->q, "56");
    EXPECT_EQ(rows(*L), (std::vector<std::string>{"56", "5655"}));
    EXPECT_EQ(info(*L).rfind("2 of 301 gifts. From TikTok", 0), 0u) << info(*L);
    // Tk's list form: braces hold a name with a space together, and {} is the empty price.
    EXPECT_EQ(tk->call({L->tv, "item", "5655", "-values"}), "{Rose Gold} {} 5655");

    // Neither the order of the words nor capitals matter: this finds "Rose Gold".
    tk->set_var(L->q, "gold rose");
    EXPECT_EQ(rows(*L), std::vector<std::string>{"5655"});
    tk->set_var(L->q, "nothing like it");
    EXPECT_TRUE(rows(*L).empty());
    EXPECT_EQ(info(*L).rfind("0 of 301 gifts. ", 0), 0u);

    // Exactly 250 matches: no note; the time in local time (UTC here).
    ScopedEnv utc("TZ", "UTC");
    // The C library keeps the zone it read earlier, so the changed TZ has to be taken in here. The
    // default fetch time 1700000000 is 22:13:20 UTC on 14 November; two hours further east it
    // would already be the 15th.
    tzset();
    // Without this, browse() would raise the window that is still open, with the old catalogue's
    // 301 gifts.
    win_reset();
    auto L2 = open(catalog(250));
    EXPECT_EQ(info(*L2).find("first 250"), std::string::npos);
    EXPECT_NE(info(*L2).find("updated 2023-11-14 "), std::string::npos) << info(*L2);
}

TEST_F(TkLibrary, PicturesComeBackAfterANewSearchAndAWheelAsksForTheRowsInView) {
    auto cat = catalog(100);
    for (int id : {1, 2, 99}) png(id, 56, 56);
    auto L = open(cat);
    // Called by hand instead of waiting for the window's timer; it moves loaded pictures into
    // their rows.
    L->poll();
    EXPECT_NE(tk->call({L->tv, "item", "1", "-image"}), "");
    // Two searches build the rows anew, so row 1 is back without its picture until the next poll.
    tk->set_var(L->q, "Gift 1");
    tk->set_var(L->q, "");
    EXPECT_EQ(tk->call({L->tv, "item", "1", "-image"}), "");
    L->poll();
    EXPECT_NE(tk->call({L->tv, "item", "1", "-image"}), "");
    EXPECT_EQ(tk->call({L->tv, "item", "99", "-image"}), "");  // beyond the first 60: not asked yet

    tk->update();
    // The last 14 of 100 rows are now in view, 87 to 100, and 99 is among them. The updates around
    // this line let Tk lay the list out first and show the new position afterwards.
    tk->call({L->tv, "yview", "moveto", 1.0});
    tk->update();
    const std::size_t before = wanted_count();
    // Button 5 is the wheel turned down under X11. The list is already at its end, yet the turn
    // still has to ask for the rows in view.
    tk->call({"event", "generate", L->tv, "<Button-5>", "-x", 10, "-y", 10});
    ASSERT_TRUE(pump_until([&] { return tk->call({L->tv, "item", "99", "-image"}) != ""; }, 10.0));
    // The neighbours of 99 have no file and go to the download function, which is why the count
    // grows.
    EXPECT_GT(wanted_count(), before);
}

TEST_F(TkLibrary, PickingAndBrowsingAgain) {
    auto L = open(catalog(5));
    L->pick();  // nothing selected
    EXPECT_TRUE(picked.empty());
    EXPECT_TRUE(tk->exists(L->win));
    EXPECT_EQ(open(cat_)->win, L->win);  // browse raises the open one

    tk->set_var(L->q, "Gift 3");
    tk->call({L->tv, "selection", "set", "3"});
    // bind without a script returns the bound one, and running it directly needs neither focus nor
    // a real key press.
    tk->call({"eval", tk->call({"bind", L->tv, "<Return>"})});  // Enter in the list
    ASSERT_EQ(picked.size(), 1u);
    // Compares addresses: the pick shares the record and is not a copy of it.
    EXPECT_EQ(picked[0].get(), cat_->by_id().at("3").get());  // the catalogue's own record
    EXPECT_FALSE(tk->exists(L->win));
    auto again = open(cat_);
    EXPECT_NE(again->win, L->win);
    EXPECT_EQ(tk->get_var(again->q), "");
    EXPECT_EQ(again->order.size(), 5u);
    // A double click and the button pick the same way.
    tk->call({again->tv, "selection", "set", "2"});
    tk->call({"eval", tk->call({"bind", again->tv, "<Double-1>"})});
    ASSERT_EQ(picked.size(), 2u);
    auto third = open(cat_);
    tk->call({third->tv, "selection", "set", "4"});
    tk->call({third->use_btn, "invoke"});
    ASSERT_EQ(picked.size(), 3u);
    EXPECT_EQ((*picked[2])["id"], 4);
}

TEST_F(TkLibrary, RefreshShowsItsOutcomeOnlyWhileTheWindowLives) {
    // Holds the function that the window wants called with the outcome, so the test decides when a
    // download ends and on which thread.
    std::function<void(std::optional<std::string>)> pending;
    auto L = open(catalog(3),
                  [&](std::function<void(std::optional<std::string>)> done) { pending = std::move(done); });
    L->do_refresh();
    EXPECT_EQ(cget(L->refresh_btn, "-state"), "disabled");
    EXPECT_EQ(info(*L), "Downloading the gift list from TikTok...");
    // The outcome arrives from a second thread, as from a real download. After the join, this
    // thread runs events until the window shows it.
    std::thread([&] { pending("boom"); }).join();
    ASSERT_TRUE(pump_until([&] { return info(*L) != "Downloading the gift list from TikTok..."; }));
    EXPECT_EQ(info(*L), "Could not download the gift list: boom. The saved list is still used.");
    EXPECT_EQ(cget(L->refresh_btn, "-state"), "normal");

    L->do_refresh();
    // An empty outcome means success: the line goes back to the count of gifts.
    std::thread([&] { pending(std::nullopt); }).join();
    ASSERT_TRUE(pump_until([&] { return info(*L).rfind("3 of 3 gifts", 0) == 0; }));

    // Closed during a download: the late result touches nothing.
    L->do_refresh();
    tk->call({"destroy", L->win});
    pending("late");
    tk->update();
    // An access to the destroyed widgets would have been reported here as a background error.
    EXPECT_TRUE(bg_errors.empty());

    // No download function, an empty catalogue: the download starts at once and fails.
    win_reset();
    auto empty = open(catalog(0));
    ASSERT_TRUE(pump_until([&] { return info(*empty) != "Downloading the gift list from TikTok..."; }));
    // With no gifts saved, the sentence about the saved list is left out.
    EXPECT_EQ(info(*empty), "Could not download the gift list: not available. ");
}

// A failed download reads in the streamer's words: no type name, and where to look when TikTok
// could not be reached.
TEST_F(TkLibrary, ADownloadFailureReadsWithoutATypeName) {
    // The parameter is taken by value with its own type, so the exception keeps that type. Only
    // the connection error gets the advice; the plain error's text passes through unchanged.
    const auto text = [](auto e) { return tk::download_failure_text(std::make_exception_ptr(e)); };
    EXPECT_EQ(text(tiktok::ConnectionError("www.tiktok.com: Could not resolve host: www.tiktok.com")),
              "Can't reach TikTok (www.tiktok.com: Could not resolve host: www.tiktok.com). Check the "
              "internet connection");
    EXPECT_EQ(text(std::runtime_error("TikTok's gift list holds no list of gifts")),
              "TikTok's gift list holds no list of gifts");
}

}  // namespace
}  // namespace ostrel::testing
