// The two overlay pages in headless Chromium: their decisions through the page's own functions
// with exact times, then the pages loaded from the real overlay server whose state the test sets.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ostrel/overlay/overlay_server.hpp"
#include "server_fixture.hpp"
#include "temp_root.hpp"
#include "webdriver.hpp"

namespace ostrel::testing {
namespace {

namespace fs = std::filesystem;

// Seconds since the Unix epoch, the scale of a note's time. The end-to-end tests stamp their notes
// with it because the loaded page ages them by real time; the tests that call the page's functions
// pass a fixed `now` instead.
double wall_now() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// A 2 by 2 red PNG picture, so the page's picture has a natural width. A hex escape takes every
// hex digit after it: a letter such as the "c" after "\x9c" starts a literal of its own.
const std::string PNG = std::string(
    "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x02\0\0\0\x02\x08\x02\0\0\0\xfd\xd4\x9as\0\0\0\x10IDATx\x9c"
    "c\xf8\xcf\xc0\0"
    "D\x0c\x10\n\0\x1f\xee\x03\xfd\x8b_\x14\xd4\0\0\0\0IEND\xae"
    "B`\x82",
    73);

// Each test gets its own folder, port, server and browser. The test thread talks to the server
// only through `shared`: the server's callbacks read the document and count requests there, while
// the test replaces the one and takes the other.
class OverlayBrowserTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping returns from SetUp at once, so `server` and `browser` are still null when
        // TearDown runs.
        if (auto why = WebDriver::unavailable()) GTEST_SKIP() << *why;
        // Made up front because an ofstream creates no folders: a test that writes an icon here
        // would otherwise write nothing.
        fs::create_directories(dir.path() / "gift_icons");
        port = free_port();
        start_server();
        browser = std::make_unique<WebDriver>();
    }
    void TearDown() override {
        // The browser goes first, so no page is still polling while the server stops.
        browser.reset();
        if (server) server->stop();
    }

    // Also called in mid-test to put a new server on the same port. The old one must have been
    // stopped by then. The callbacks hold their own reference to `shared`, so state and counts
    // carry over from one server to the next.
    void start_server() {
        server = overlay::make_overlay_server(
            [shared = shared] {
                std::lock_guard lock(shared->mu);
                // The lambda returns by value, so the document is copied while the lock is still
                // held and a later set_state can't change it under the server.
                return shared->doc;
            },
            port, dir.path(),
            [shared = shared](const std::string& path) {
                std::lock_guard lock(shared->mu);
                ++shared->requests[path];
            });
        ASSERT_TRUE(server->start());
    }
    // Replaces the whole document and merges nothing: a key left out of `doc` is gone from the
    // next answer.
    void set_state(Json doc) {
        std::lock_guard lock(shared->mu);
        shared->doc = std::move(doc);
    }
    // Hands over the counts and leaves an empty map in one locked step, so the next call sees only
    // what came after. Calling it and dropping the result starts a fresh count.
    std::map<std::string, int> take_requests() {
        std::lock_guard lock(shared->mu);
        return std::exchange(shared->requests, {});
    }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port) + path;
    }
    // Polls a script's value in the page every 50 ms, for at most `timeout_s`.
    bool soon(const std::string& script, const Json& want, double timeout_s) {
        // The comparison keeps JSON types apart: a text such as "43" has to be given as a string,
        // since the number 43 would never match it. On a timeout the result is false.
        return wait_until([&] { return browser->run(script) == want; }, timeout_s);
    }

    // `mu` guards both the document and the counts.
    struct Shared {
        std::mutex mu;
        Json doc = Json::object();
        std::map<std::string, int> requests;
    };
    // Declared before the server and the browser, so the folder is destroyed after both.
    TempDir dir;
    int port = 0;
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
    std::unique_ptr<overlay::OverlayServer> server;
    std::unique_ptr<WebDriver> browser;
};

// Equal as JSON values whatever the order of their keys (the page's objects keep their own).
::testing::AssertionResult same(const Json& got, const Json& want) {
    // nlohmann::json sorts the keys of its objects, so a trip through text drops their order.
    // Arrays are still compared in order.
    if (nlohmann::json::parse(got.dump()) == nlohmann::json::parse(want.dump()))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << got.dump() << "\n  wanted " << want.dump();
}

// A note is an array read by position: id, text, colour, time in seconds.
Json note(int id, const std::string& text, const std::string& colour, double time) {
    return Json::array({id, text, colour, time});
}

TEST_F(OverlayBrowserTest, WhatTheSaveMePageShows) {
    browser->open(url("/saveme"));
    const double now = 1000.0;
    const Json rose = {{"id", "5655"}, {"name", "Rose"}};
    // All six keys are present in each expected view, with null for what isn't shown, so a key the
    // page leaves out or adds fails the case. `hold` comes last with a default because one case
    // alone needs it.
    auto view = [](bool countdown, Json count, Json picture, Json hint, bool saved, Json hold = nullptr) {
        return Json{{"countdown", countdown}, {"count", count}, {"hold", hold},
                    {"picture", picture},     {"hint", hint},   {"saved", saved}};
    };
    const Json hidden = view(false, nullptr, nullptr, nullptr, false);
    // Half a second old, well inside the time a "SAVED!" would show, so their text alone keeps
    // them from counting as one.
    Json five_others = Json::array();
    for (int i = 1; i <= 5; ++i) five_others.push_back(note(i, "+1 LEVEL", "green", now - 0.5));
    struct Case {
        std::string name;
        Json state;
        Json want;
    };
    // The count is text and rounds up: 59.2 and 60.0 both give "60", and 0.4 gives "1", not "0".
    // "SAVED!" shows below an age of 3.0 s, so a note made at 997.1 shows at 1000.0 and one made
    // at 997.0 doesn't. A running countdown wins over both, and a gift without an id counts as no
    // gift.
    const std::vector<Case> cases = {
        {"59.2 s left",
         {{"reset", {{"remaining", 59.2}}}, {"save_gift", rose}},
         view(true, "60", "/gift/5655.png", "Send Rose", false)},
        {"60.0 s left",
         {{"reset", {{"remaining", 60.0}}}, {"save_gift", rose}},
         view(true, "60", "/gift/5655.png", "Send Rose", false)},
        {"0.4 s left",
         {{"reset", {{"remaining", 0.4}}}, {"save_gift", rose}},
         view(true, "1", "/gift/5655.png", "Send Rose", false)},
        {"on hold",
         {{"reset", {{"remaining", 44.2}, {"hold", "game not in a run"}}}, {"save_gift", rose}},
         view(true, "45", "/gift/5655.png", "Send Rose", false, "game not in a run")},
        {"a hold of null or empty counts",
         {{"reset", {{"remaining", 44.2}, {"hold", ""}}}, {"save_gift", rose}},
         view(true, "45", "/gift/5655.png", "Send Rose", false)},
        {"no SAVE gift",
         {{"reset", {{"remaining", 10}}}, {"save_gift", nullptr}},
         view(true, "10", nullptr, "No SAVE RESET gift assigned", false)},
        {"a gift known by name only",
         {{"reset", {{"remaining", 10}}}, {"save_gift", {{"id", ""}, {"name", "rose"}}}},
         view(true, "10", nullptr, "No SAVE RESET gift assigned", false)},
        {"SAVED! 2.9 s old",
         {{"reset", nullptr}, {"notes", Json::array({note(1, "SAVED!", "green", now - 2.9)})}},
         view(false, nullptr, nullptr, nullptr, true)},
        {"SAVED! 3.0 s old", {{"notes", Json::array({note(1, "SAVED!", "green", now - 3.0)})}}, hidden},
        {"a countdown hides a fresh SAVED!",
         {{"reset", {{"remaining", 5}}}, {"notes", Json::array({note(1, "SAVED!", "green", now - 0.1)})}},
         view(true, "5", nullptr, "No SAVE RESET gift assigned", false)},
        {"five notes without SAVED!", {{"notes", five_others}}, hidden},
        {"an empty document", Json::object(), hidden},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(
            same(browser->run("return saveme_view(arguments[0], arguments[1]);", Json::array({c.state, now})),
                 c.want))
            << c.name;
}

TEST_F(OverlayBrowserTest, WhatTheNotificationPageDoes) {
    browser->open(url("/notify"));
    const double now = 1000.0;
    // `show` is null when the line's text stays as it is, `fade` says whether the line should be
    // faded out, and `id` is the last note dealt with, which the next step receives as its
    // `last_id`.
    auto step = [](Json show, bool fade, Json id) {
        return Json{{"show", show}, {"fade", fade}, {"id", id}};
    };
    struct Case {
        std::string name;
        Json notes;
        int last_id;
        Json want;
    };
    // Only ids above `last_id` are new, and of several just the newest shows: 8 and 9 after 7 show
    // 9, and 8 is passed over for good. A note first seen at 3 s still shows but fades at once; at
    // 4 s it is too old to show, yet its id is taken, so 11 becomes 12. Without notes the id stays
    // at 11.
    const std::vector<Case> cases = {
        {"a new note", Json::array({note(7, "+1 LEVEL", "red", now - 0.1)}), 0,
         step({{"text", "+1 LEVEL"}, {"colour", "#f87171"}}, false, 7)},
        {"the same note again", Json::array({note(7, "+1 LEVEL", "red", now - 0.1)}), 7,
         step(nullptr, false, 7)},
        {"the newest note 2.6 s old", Json::array({note(7, "+1 LEVEL", "red", now - 2.6)}), 7,
         step(nullptr, true, 7)},
        {"two notes in one step",
         Json::array({note(8, "PUNCH", "yellow", now - 0.15), note(9, "+2 LEVELS", "green", now - 0.05)}), 7,
         step({{"text", "+2 LEVELS"}, {"colour", "#4ade80"}}, false, 9)},
        {"a colour not in the table", Json::array({note(10, "hi", "pink", now)}), 9,
         step({{"text", "hi"}, {"colour", "#fff"}}, false, 10)},
        {"first seen 3 s old", Json::array({note(11, "late", "aqua", now - 3.0)}), 10,
         step({{"text", "late"}, {"colour", "#67e8f9"}}, true, 11)},
        {"first seen 4 s old", Json::array({note(12, "old", "gold", now - 4.0)}), 11,
         step(nullptr, true, 11)},
        {"after the fade", Json::array({note(11, "late", "aqua", now - 3.2)}), 11, step(nullptr, true, 11)},
        {"no notes", Json::array(), 11, step(nullptr, false, 11)},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(same(browser->run("return notify_step(arguments[0], arguments[1], arguments[2]);",
                                      Json::array({Json{{"notes", c.notes}}, now, c.last_id})),
                         c.want))
            << c.name;
}

TEST_F(OverlayBrowserTest, TheSaveMePageLooksAndPollsAsItShould) {
    take_requests();
    browser->open(url("/saveme"));
    // A null id reads the body. The last value tells whether the "%CSS%" placeholder is still in
    // the page, which would mean it was served without its styles.
    const Json styles = browser->run(R"(
        const css = (id, what) => getComputedStyle(id ? document.getElementById(id) : document.body)[what];
        return {
          background: css(null, "backgroundColor"), overflow: css(null, "overflow"),
          page: getComputedStyle(document.documentElement).backgroundColor,
          shadow: css("count", "textShadow"), spacing: css("count", "letterSpacing"),
          count: css("count", "fontSize"), label: css("label", "color"), call: css("call", "color"),
          html: document.documentElement.outerHTML.includes("%CSS%")
        };)");
    // This is the computed form of a transparent colour. Both the body and the root element need
    // it, as either one could paint over what lies behind the overlay.
    EXPECT_EQ(styles["background"], "rgba(0, 0, 0, 0)");
    EXPECT_EQ(styles["page"], "rgba(0, 0, 0, 0)");
    EXPECT_EQ(styles["overflow"], "hidden");
    EXPECT_EQ(styles["shadow"], "rgb(63, 63, 63) 4px 4px 0px, rgb(0, 0, 0) 0px 0px 2px");
    EXPECT_EQ(styles["spacing"], "2px");
    EXPECT_EQ(styles["count"], "120px");
    EXPECT_EQ(styles["label"], "rgb(252, 165, 165)");
    EXPECT_EQ(styles["call"], "rgb(250, 204, 21)");
    EXPECT_EQ(styles["html"], false);

    // Drops the requests made while the page loaded, so the two seconds below count polling alone.
    take_requests();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const auto requests = take_requests();
    // 8 to 12 requests in 2 s means one about every 170 to 250 ms. The count() guard turns a
    // missing path into 0, where at() would throw.
    EXPECT_GE(requests.count("/state.json") ? requests.at("/state.json") : 0, 8);
    EXPECT_LE(requests.count("/state.json") ? requests.at("/state.json") : 0, 12);
    for (const auto& [path, n] : requests)
        EXPECT_TRUE(path == "/state.json" || path.rfind("/gift/", 0) == 0) << path;
}

TEST_F(OverlayBrowserTest, SaveMeEndToEnd) {
    // The temporary stream closes at the end of this statement, so the picture is complete on disk
    // before the page can ask for it.
    std::ofstream(dir.path() / "gift_icons" / "5655.png", std::ios::binary) << PNG;
    browser->open(url("/saveme"));
    take_requests();
    set_state({{"reset", {{"remaining", 42.3}}}, {"save_gift", {{"id", "5655"}, {"name", "Rose"}}}});
    ASSERT_TRUE(soon("return document.getElementById('count').textContent;", "43", 5));
    // The natural width stays 0 until the picture has been loaded and decoded, so this proves more
    // than a correct address.
    EXPECT_TRUE(soon("return document.getElementById('gift').naturalWidth > 0;", true, 5));
    EXPECT_EQ(browser->run("return document.getElementById('hint').textContent;"), "Send Rose");
    EXPECT_EQ(browser->run("return getComputedStyle(document.getElementById('countdown')).display;"),
              "block");
    std::this_thread::sleep_for(std::chrono::seconds(2));
    // Many polls have named the same gift by now, yet its picture was requested once: the page
    // doesn't load it again with each answer.
    EXPECT_EQ(take_requests()["/gift/5655.png"], 1);

    // Held, it says so where the countdown shows, in amber with the reason; counting again, as before.
    const std::string look = R"(
        const css = (id, what) => getComputedStyle(document.getElementById(id))[what];
        return [document.getElementById('label').textContent, css('label', 'color'), css('count', 'color'),
                css('why', 'display'), document.getElementById('why').textContent];)";
    set_state({{"reset", {{"remaining", 42.3}, {"hold", "game not in a run"}}},
               {"save_gift", {{"id", "5655"}, {"name", "Rose"}}}});
    // The script reads all five values in one run, so they belong to the same moment of the page.
    EXPECT_TRUE(soon(
        look,
        Json::array({"ON HOLD", "rgb(252, 211, 77)", "rgb(156, 163, 175)", "block", "game not in a run"}),
        5));
    set_state({{"reset", {{"remaining", 42.3}, {"hold", nullptr}}},
               {"save_gift", {{"id", "5655"}, {"name", "Rose"}}}});
    EXPECT_TRUE(
        soon(look, Json::array({"RESET IN", "rgb(252, 165, 165)", "rgb(255, 255, 255)", "none", ""}), 5));

    // The countdown ends with the gift: "SAVED!" for about 3 s after its note.
    const std::string saved_shown =
        "return getComputedStyle(document.getElementById('saved')).display === 'block';";
    // Taken before the state is set, so the age measured below starts at the note's own time and
    // includes the delay until the page's next poll.
    const double made = wall_now();
    // The reset has to be null here, since a countdown would hide the "SAVED!".
    set_state({{"reset", nullptr}, {"notes", Json::array({note(3, "SAVED!", "green", made)})}});
    EXPECT_TRUE(soon(saved_shown, true, 1.0));
    EXPECT_EQ(browser->run("return getComputedStyle(document.getElementById('countdown')).display;"), "none");
    ASSERT_TRUE(soon(saved_shown, false, 6.0));
    // The lower bound catches a "SAVED!" that vanishes early; it sits a tenth of a second under
    // the 3 s limit.
    EXPECT_GE(wall_now() - made, 2.9);

    // A stopped server leaves the page as it was; a new one on the same port is picked up.
    set_state({{"reset", {{"remaining", 9.5}}}, {"save_gift", nullptr}});
    ASSERT_TRUE(soon("return document.getElementById('count').textContent;", "10", 5));
    server->stop();
    // Long enough for about three polls to fail, so the checks below see how the page takes a lost
    // server.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_EQ(browser->run("return document.getElementById('count').textContent;"), "10");
    EXPECT_EQ(browser->run("return getComputedStyle(document.getElementById('countdown')).display;"),
              "block");
    // Set before the new server starts, so its first answer already holds 4.2, shown as "5", and
    // can't be mistaken for the "10" left on the page.
    set_state({{"reset", {{"remaining", 4.2}}}, {"save_gift", nullptr}});
    start_server();
    EXPECT_TRUE(soon("return document.getElementById('count').textContent;", "5", 5));
}

TEST_F(OverlayBrowserTest, NotifyEndToEnd) {
    browser->open(url("/notify"));
    const std::string look = R"(
        const line = document.getElementById('line');
        return [line.textContent, getComputedStyle(line).color, getComputedStyle(line).opacity];)";
    const double made = wall_now();
    set_state({{"notes", Json::array({note(1, "+2 LEVELS", "green", made)})}});
    EXPECT_TRUE(soon(look, Json::array({"+2 LEVELS", "rgb(74, 222, 128)", "1"}), 1.0));
    // The text and colour stay while the opacity drops; "0" is reached only when the fade is
    // complete.
    EXPECT_TRUE(soon(look, Json::array({"+2 LEVELS", "rgb(74, 222, 128)", "0"}), 5.0));
    // The fade must not be over before the note is 2.5 s old.
    EXPECT_LE(made + 2.5, wall_now());

    // A viewer's name that looks like markup stays text.
    set_state({{"notes", Json::array({note(2, "<img src=x onerror=alert(1)>", "red", wall_now())})}});
    EXPECT_TRUE(
        soon("return document.getElementById('line').textContent;", "<img src=x onerror=alert(1)>", 2.0));
    // Inserted as markup, the name would have become an img element and left no text. The element
    // counts show that nothing was parsed.
    EXPECT_EQ(browser->run("return document.querySelectorAll('img').length;"), 0);
    EXPECT_EQ(browser->run("return document.getElementById('line').children.length;"), 0);
}

// The names in `dir` but the test run's own record of the ports it took (free_port), kept there.
std::vector<std::string> names_in(const fs::path& dir) {
    // Looks at the top level only, which is enough for a folder expected to be empty. The names
    // are returned so that a failure prints what was left.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        if (!e.path().filename().string().starts_with("velmora-test-ports-"))
            names.push_back(e.path().filename().string());
    return names;
}

// The browser keeps everything it writes (its profile, crash reports, scratch folders) in its own
// folder, removed with it: nothing is left in the temp folder or in the home, whether HOME names
// one or is unset.
TEST(BrowserFolders, NothingIsLeftInTheTempFolderOrTheHome) {
    if (auto why = WebDriver::unavailable()) GTEST_SKIP() << *why;
    for (const bool home_set : {false, true}) {
        SCOPED_TRACE(home_set ? "HOME set" : "HOME unset");
        // Declared before the environment changes, so these are undone before the folders are
        // removed.
        const TempDir tmp, home;
        const ScopedEnv tmp_env("TMPDIR", tmp.path().string());
        const ScopedEnv home_env("HOME", home_set ? std::optional<std::string>(home.path().string()) : std::nullopt);
        // Either XDG variable would send files to a folder outside HOME, where this test doesn't
        // look.
        const ScopedEnv config_env("XDG_CONFIG_HOME", std::nullopt);
        const ScopedEnv cache_env("XDG_CACHE_HOME", std::nullopt);
        {
            // The block ends the browser before the folders are read, since its own folder is
            // removed with it.
            WebDriver browser;
            browser.open("about:blank");
            // Proves the browser really ran in this environment; otherwise empty folders would say
            // nothing.
            EXPECT_EQ(browser.run("return 6 * 7;"), Json(42));
        }
        EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{});
        EXPECT_EQ(names_in(home.path()), std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace ostrel::testing
