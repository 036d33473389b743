/*
 * Checks the gift tester's action bar messages, the rule for valid usernames and the saving of a
 * username to the config file. The tester cases run on a backend from the BridgeTest fixture,
 * since a message goes out only once a controller exists and its connection is online; the command
 * text is built by a static function and tested without either. save_username takes a config
 * object and edits the file that object names, so its tests compare the file's exact text and
 * mostly the object too. The last test runs it on one thread against write_config_section on
 * another.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "bridge_fixture.hpp"
#include "ostrel/bridge/gift_tester.hpp"
#include "ostrel/bridge/username.hpp"
#include "ostrel/util/files.hpp"

namespace ostrel::testing {
namespace {

using namespace std::chrono_literals;

// ---- GiftTester ---------------------------------------------------------------------------------

TEST_F(BridgeTest, GiftTesterRefusesUntilTheControllerExists) {
    Backend& b = make({.start_server = false});
    // Built before the start and used again after it, so the tester has to look the controller up
    // at each call, not once at construction.
    GiftTester tester(b);
    try {
        tester.app();
        ADD_FAILURE() << "no refusal before ready";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "The app is still starting");
    }
    tester.actionbar("nothing to send");  // no controller: returns without doing anything
    b.start();
    ASSERT_TRUE(b.wait_ready(60.0));
    EXPECT_EQ(&tester.app(), b.app());
}

TEST_F(BridgeTest, GiftTesterRefusesAfterAStartUpWithoutController) {
    cfg["minecraft"]["rcon_host"] = "192.168.1.10";
    Backend& b = start({.start_server = false});
    // Only the exception type is checked: the start-up is over here, so this is a different
    // situation from the "still starting" text above.
    EXPECT_THROW(GiftTester(b).app(), std::runtime_error);
    bridge = nullptr;
}

TEST(GiftTesterCommand, BuildsTheGoldActionBarComponent) {
    const std::pair<std::string, std::string> cases[] = {
        {"TEST cancelled", R"(title @a actionbar {"text": "TEST cancelled", "color": "gold"})"},
        {"say \"hi\" \\ now\xE2\x80\xA6",
         R"(title @a actionbar {"text": "say \"hi\" \\ now\u2026", "color": "gold"})"},
        {std::string(150, 'x'),
         "title @a actionbar {\"text\": \"" + std::string(120, 'x') + "\", \"color\": \"gold\"}"},
        // Characters, not bytes, are counted.
        {std::string(119, 'y') + "\xC3\xA9\xC3\xA9",
         "title @a actionbar {\"text\": \"" + std::string(119, 'y') + "\\u00e9\", \"color\": \"gold\"}"},
    };
    for (const auto& [text, command] : cases) EXPECT_EQ(GiftTester::command(text), command);
}

TEST_F(BridgeTest, GiftTesterSendsOnlyWhileTheGameAnswers) {
    Backend& b = start({.start_server = false});
    GiftTester tester(b);
    ASSERT_TRUE(b.call([&b] { return b.app()->mc().online(); }).get());
    server.clear_commands();
    tester.actionbar("TEST cancelled");
    // actionbar() gives no result to wait on, so the arrival is polled for at the server.
    ASSERT_TRUE(eventually([&] { return server.count(GiftTester::command("TEST cancelled")) == 1; }));

    // The connection breaks during the send and the server stays away (a reconnection would put
    // the gateway back online at once): nothing is raised, and the gateway goes offline.
    server.on_prefix("title ", [this](const std::string&, MockWorldState&) {
        server.drop_next_reply();
        server.set_online(false);
        return std::string();
    });
    tester.actionbar("lost");
    ASSERT_TRUE(eventually([&] { return !b.call([&b] { return b.app()->mc().online(); }).get(); }));
    // Offline: nothing is sent at all.
    server.clear_commands();
    tester.actionbar("offline");
    // An empty call gives work queued before it on the backend its turn, and the pause leaves a
    // wrongly sent command time to arrive. Without both, a count of zero could simply be read too
    // early.
    b.call([] {}).get();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(server.count(GiftTester::command("offline")), 0u);
}

// ---- valid_username and save_username ----------------------------------------------------------------

TEST(UsernamePattern, AcceptsTikTokNamesOnly) {
    // The optional leading @ is not counted in the length: 24 letters pass with or without it, 25
    // letters fail, and so does a lone @ or a single letter. The very long name must give a plain
    // false like the others.
    const std::pair<std::string, bool> cases[] = {
        {"@ab", true},
        {std::string(24, 'a'), true},
        {"a.b_c9", true},
        {"a", false},
        {std::string(25, 'a'), false},
        {"@@ab", false},
        {"an na", false},
        {"ann\xC3\xA4", false},
        {"", false},
        {"@", false},
        {"@" + std::string(24, 'a'), true},
        {std::string(300000, 'a'), false},
    };
    // The name is cut to 40 bytes in the failure message so that the 300000 letter case cannot
    // flood the output.
    for (const auto& [name, ok] : cases) EXPECT_EQ(valid_username(name), ok) << name.substr(0, 40);
}

class SaveUsernameTest : public RootTest {
protected:
    // Builds the object by hand instead of parsing the file, so its username is "old" whatever the
    // file holds.
    Json cfg_for(const std::filesystem::path& file) {
        Json cfg = Json::object();
        cfg["_path"] = file.string();
        cfg["tiktok"] = Json{{"username", "old"}};
        return cfg;
    }
};

TEST_F(SaveUsernameTest, ChangesOnlyTheTikTokValue) {
    struct Case {
        const char* name;
        std::string before;
        std::string after;
    };
    // The edit replaces just the value and keeps odd spacing, line breaks inside the section and
    // username keys under other objects. Two things do change around it: a byte-order mark is
    // dropped and CR LF becomes LF.
    const Case cases[] = {
        {"placeholder",
         "{\n  \"minecraft\": {\"player\": \"x\"},\n  \"tiktok\" :  {\n    \"username\" :\n   "
         "\"YOUR_TIKTOK_USERNAME\", \"k\": 1\n  }\n}",
         "{\n  \"minecraft\": {\"player\": \"x\"},\n  \"tiktok\" :  {\n    \"username\" :\n   \"anna\", "
         "\"k\": 1\n  }\n}"},
        {"other usernames first",
         R"({"actions": {"a": {"username": "keep"}}, "other": {"username": "keep"}, "tiktok": {"username": "old"}})",
         R"({"actions": {"a": {"username": "keep"}}, "other": {"username": "keep"}, "tiktok": {"username": "anna"}})"},
        {"byte-order mark", "\xEF\xBB\xBF{\"tiktok\": {\"username\": \"old\"}}",
         "{\"tiktok\": {\"username\": \"anna\"}}"},
        {"CR LF", "{\r\n  \"tiktok\": {\r\n    \"username\": \"old\"\r\n  }\r\n}",
         "{\n  \"tiktok\": {\n    \"username\": \"anna\"\n  }\n}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = root() / "config.json";
        write_file(file, c.before);
        Json cfg = cfg_for(file);
        save_username(cfg, "anna");
        EXPECT_EQ(read_file(file), c.after);
        EXPECT_EQ(cfg["tiktok"]["username"], "anna");
        EXPECT_FALSE(std::filesystem::exists(root() / "config.tmp"));
    }
}

// The third text has a username, but outside the tiktok object, so it must not be taken as a
// match.
TEST_F(SaveUsernameTest, AValueThatIsNoStringIsNotFound) {
    for (const char* text : {R"({"tiktok": {"username": 5}})", R"({"tiktok": {"username": null}})",
                             R"({"username": "top", "tiktok": {}})"}) {
        SCOPED_TRACE(text);
        const auto file = root() / "config.json";
        write_file(file, text);
        Json cfg = cfg_for(file);
        try {
            save_username(cfg, "anna");
            ADD_FAILURE() << "no error";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "could not find tiktok.username in config.json");
        }
        EXPECT_EQ(read_file(file), text);
        // The object keeps its value when the save fails, so memory never claims a name that the
        // file did not get.
        EXPECT_EQ(cfg["tiktok"]["username"], "old");
    }
}

TEST_F(SaveUsernameTest, AModeWithItsOwnFileWritesTheSharedOne) {
    const auto shared = root() / "config.json";
    const auto own = root() / "config_parkour.json";
    write_file(shared, R"({"tiktok": {"username": "old"}})");
    write_file(own, R"({"tiktok": {"username": "mode"}})");
    Json cfg = cfg_for(own);
    // With this key set the name goes to the file it points at, and the one in _path stays as it
    // was.
    cfg["_tiktok_path"] = shared.string();
    save_username(cfg, "anna");
    EXPECT_EQ(read_file(shared), R"({"tiktok": {"username": "anna"}})");
    EXPECT_EQ(read_file(own), R"({"tiktok": {"username": "mode"}})");
}

// Both writers change one part of the same file and must keep the other's part. If the section
// writer read the file at name58 and wrote it back after name59 was saved, the newer name would be
// lost; the final values name59 and 59 show that the last update of each survived.
TEST_F(SaveUsernameTest, NeverInterleavesWithTheSectionWriter) {
    const auto file = root() / "config.json";
    write_file(file, "{\n  \"tiktok\": {\n    \"username\": \"old\"\n  },\n  \"sounds\": {\"n\": 0}\n}");
    constexpr int N = 60;
    std::thread names([&] {
        // The object belongs to this thread alone, which leaves the file as the only thing the two
        // writers share.
        Json cfg = cfg_for(file);
        for (int i = 0; i < N; ++i) save_username(cfg, "name" + std::to_string(i));
    });
    std::thread sections([&] {
        for (int i = 0; i < N; ++i) write_config_section(file, "sounds", Json{{"n", i}});
    });
    names.join();
    sections.join();
    const Json after = parse_json(read_text(file, true));
    EXPECT_EQ(after["tiktok"]["username"], "name" + std::to_string(N - 1));
    EXPECT_EQ(after["sounds"]["n"], N - 1);
    EXPECT_FALSE(std::filesystem::exists(root() / "config.tmp"));
}

}  // namespace
}  // namespace ostrel::testing
