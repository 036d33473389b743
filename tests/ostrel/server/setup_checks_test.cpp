// The setup guide's checks over temporary ROOTs, with the Java places injected: the fake Java 21
// in the program's own runtime folder stands for "found", nothing at all for "missing".

#include "ostrel/server/setup_checks.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "java_script.hpp"
#include "ostrel/server/server_proc.hpp"
#include "ostrel/util/paths.hpp"
#include "plugin_jar.hpp"
#include "special_files.hpp"
#include "temp_root.hpp"

namespace fs = std::filesystem;

namespace ostrel::setup {
namespace {

using testing::no_places;
using testing::write_file;

class SetupChecksTest : public testing::RootTest {
protected:
    void SetUp() override {
        RootTest::SetUp();
        set_root_for_tests(root());
        java_finder::clear_cache_for_tests();
    }
    void put_java() {
        testing::write_java(server_proc::JAVA_RUNTIME() / "bin" / "java", testing::JAVA21_ANSWER);
    }
    // paper.jar with the RCON settings the server step writes, and eula.txt.
    void put_server(const std::string& eula = "eula=true\n") {
        put_paper();
        write_file(root() / "server" / "eula.txt", eula);
    }
    void put_paper() {
        testing::server_jar(root() / "server" / "paper.jar");
        write_file(root() / "server" / "server.properties", "enable-rcon=true\nrcon.password=pw\n");
    }
    static Json cfg(const Json& username = "anna") {
        Json c = Json::parse(R"({"minecraft": {}, "tiktok": {}})");
        c["tiktok"]["username"] = username;
        return c;
    }
};

TEST_F(SetupChecksTest, ServerDir) {
    struct Case {
        const char* cfg;
        fs::path expected;
    };
    const std::vector<Case> cases = {
        {R"({"minecraft": {}})", root() / "server"},
        {R"({"minecraft": {"server_dir": ""}})", root()},
        {R"({"minecraft": {"server_dir": "servers/main"}})", root() / "servers" / "main"},
        {R"({"minecraft": {"server_dir": "/srv/mc"}})", fs::path("/srv/mc")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cfg);
        EXPECT_EQ(server_dir(Json::parse(c.cfg)), c.expected);
    }
    EXPECT_THROW(server_dir(Json::parse(R"({"tiktok": {}})")), std::exception);
}

TEST_F(SetupChecksTest, ServerEulaAndName) {
    struct Case {
        const char* what;
        bool paper;
        std::optional<std::string> eula;  // none: no eula.txt
        Json name;
        bool server, eula_done, tiktok;
    };
    const std::string written =
        "#By changing the setting below to TRUE you are indicating your agreement to our EULA "
        "(https://aka.ms/MinecraftEULA).\n#Tue Dec 01 10:00:00 CET 2026\neula=true\n";
    const std::vector<Case> cases = {
        {"no server folder", false, std::nullopt, "anna", false, false, true},
        {"paper.jar with RCON", true, std::nullopt, "anna", true, false, true},
        {"eula=true", false, "eula=true", "anna", false, true, true},
        {"capitals", false, "EULA=TRUE", "anna", false, true, true},
        {"blanks around the line", false, "  eula=true  ", "anna", false, true, true},
        {"the server's own file", false, written, "anna", false, true, true},
        {"after a comment sign", false, "#eula=true", "anna", false, true, true},
        {"longer word", false, "eula=truex", "anna", false, true, true},
        {"eula=false", false, "eula=false\n", "anna", false, false, true},
        {"blanks around =", false, "eula = true\n", "anna", false, false, true},
        {"empty file", false, "", "anna", false, false, true},
        {"empty name", true, "eula=true", "", true, true, false},
        {"null name", true, "eula=true", nullptr, true, true, false},
        {"placeholder", true, "eula=true", "YOUR_TIKTOK_USERNAME", true, true, false},
        {"placeholder in lower case", true, "eula=true", "your_tiktok_username", true, true, true},
        {"leading at sign", true, "eula=true", "@anna", true, true, true},
        {"one blank", true, "eula=true", " ", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(root() / "server");
        if (c.paper) put_paper();
        if (c.eula) write_file(root() / "server" / "eula.txt", *c.eula);
        const SetupState s = checks(cfg(c.name), no_places());
        EXPECT_FALSE(s.done("Java"));
        EXPECT_EQ(s.done("Server"), c.server);
        EXPECT_EQ(s.done("EULA"), c.eula_done);
        EXPECT_EQ(s.done("TikTok"), c.tiktok);
        EXPECT_FALSE(s.done("Join"));
        EXPECT_TRUE(needed(cfg(c.name), no_places()));
    }
}

TEST_F(SetupChecksTest, TheServerNeedsTheRconTheEngineUses) {
    struct Case {
        const char* what;
        std::optional<std::string> properties;  // none: no server.properties
        Json password;                          // minecraft.rcon_password; null: none
        bool server;
    };
    const std::vector<Case> cases = {
        {"paper.jar alone", std::nullopt, nullptr, false},
        {"RCON off", "enable-rcon=false\nrcon.password=pw\n", nullptr, false},
        {"no password", "enable-rcon=true\nrcon.password=\n", nullptr, false},
        {"as the server step writes it", "#Minecraft\r\nenable-rcon=TRUE\r\nrcon.password=pw\r\n", nullptr,
         true},
        {"a password in the configuration", std::nullopt, "secret", true},
        {"an empty password in the configuration", std::nullopt, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(root() / "server");
        testing::server_jar(root() / "server" / "paper.jar");
        if (c.properties) write_file(root() / "server" / "server.properties", *c.properties);
        Json conf = cfg();
        if (!c.password.is_null()) conf["minecraft"]["rcon_password"] = c.password;
        EXPECT_EQ(checks(conf, no_places()).done("Server"), c.server);
        EXPECT_EQ(fs::exists(root() / "server" / "server.properties"), c.properties.has_value())
            << "checks write nothing";
    }
    // A folder in the file's place is no RCON either, and no error.
    fs::remove_all(root() / "server");
    testing::server_jar(root() / "server" / "paper.jar");
    fs::create_directories(root() / "server" / "server.properties");
    EXPECT_FALSE(checks(cfg(), no_places()).done("Server"));
    // A paper.jar that is no Java archive starts no server, whatever the RCON settings say.
    fs::remove_all(root() / "server");
    write_file(root() / "server" / "paper.jar", "<html>not found</html>");
    write_file(root() / "server" / "server.properties", "enable-rcon=true\nrcon.password=pw\n");
    EXPECT_FALSE(checks(cfg(), no_places()).done("Server"));
}

TEST_F(SetupChecksTest, Needed) {
    put_server();
    EXPECT_TRUE(needed(cfg(), no_places())) << "Java missing, everything else in place";
    put_java();
    java_finder::clear_cache_for_tests();
    const SetupState s = checks(cfg("YOUR_TIKTOK_USERNAME"), no_places());
    EXPECT_TRUE(s.done("Java"));
    EXPECT_FALSE(s.done("TikTok"));
    EXPECT_FALSE(needed(cfg("YOUR_TIKTOK_USERNAME"), no_places())) << "the TikTok name alone opens no guide";
}

// The streamer's own server named in the configuration: nothing of Java, a server folder or its
// EULA is asked for (nothing of them is here); a server.properties where the configuration points
// makes the folder the program's own again, and the server steps count once more.
TEST_F(SetupChecksTest, ANamedServerAsksNothingOfAServer) {
    Json c = cfg("YOUR_TIKTOK_USERNAME");
    c["minecraft"]["rcon_password"] = "theirs";
    c["minecraft"]["rcon_port"] = 25601;
    const SetupState s = checks(c, no_places());
    EXPECT_TRUE(s.named);
    EXPECT_TRUE(s.done("Java") && s.done("Server") && s.done("EULA"));
    EXPECT_FALSE(s.done("TikTok"));
    EXPECT_FALSE(needed(c, no_places()));
    write_file(root() / "server" / "server.properties", "enable-rcon=true\nrcon.password=pw\n");
    EXPECT_FALSE(checks(c, no_places()).named);
    EXPECT_TRUE(needed(c, no_places()));
}

TEST_F(SetupChecksTest, FailuresReachTheCaller) {
    // Without tiktok.username the check fails before the Java search: the Java would count its runs.
    const fs::path counter = root() / "runs.txt";
    testing::write_java(server_proc::JAVA_RUNTIME() / "bin" / "java", testing::JAVA21_ANSWER, "", counter);
    EXPECT_THROW(needed(Json::parse(R"({"minecraft": {}, "tiktok": {}})"), no_places()), std::exception);
    EXPECT_FALSE(fs::exists(counter));
}

// An eula.txt that cannot be read counts as not accepted, as an unreadable server.properties counts
// as missing: the guide names the step to do again instead of the check ending the program, and
// says why the file there does not count.
TEST_F(SetupChecksTest, AnEulaThatCannotBeReadIsNotAccepted) {
    const fs::path eula = root() / "server" / "eula.txt";
    const struct {
        const char* what;
        std::function<void()> make;
        std::string why;
    } rows[] = {
        {"a folder", [&] { fs::create_directories(eula); }, eula.string() + " is a folder, not a file."},
        {"a FIFO", [&] { testing::make_fifo(eula); }, eula.string() + " is a pipe, not a file."},
        {"over 1 MB", [&] { testing::make_sparse(eula, 1048577, "eula=true\n"); },
         eula.string() + " is larger than 1 MB."},
        // As a missing read permission would be (the tests may run as root).
        {"refused by the system", [&] { fs::create_symlink(eula, eula); },
         "Could not read " + eula.string() + ": Too many levels of symbolic links"},
        {"missing", [] {}, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove_all(root() / "server");
        put_paper();
        row.make();
        EXPECT_TRUE(testing::returns_in_time(
            [&] {
                try {
                    const SetupState s = checks(cfg(), no_places());
                    EXPECT_FALSE(s.done("EULA"));
                    EXPECT_EQ(s.eula_unreadable, row.why);
                    EXPECT_TRUE(s.done("Server"));
                } catch (const std::exception& e) {
                    ADD_FAILURE() << "the check failed: " << e.what();
                }
            },
            eula));
    }
}

TEST(SetupTables, StepsScreens) {
    EXPECT_EQ(step_screen("Java"), "ready");
    EXPECT_EQ(step_screen("Server"), "ready");
    EXPECT_EQ(step_screen("EULA"), "ready");
    EXPECT_EQ(step_screen("TikTok"), "tiktok");
    EXPECT_EQ(step_screen("Join"), "done");
    EXPECT_EQ(screen_index("done"), 2);
    EXPECT_EQ(screen_index("Done"), -1);
    EXPECT_THROW(SetupState{}.done("Nope"), std::out_of_range);
}

}  // namespace
}  // namespace ostrel::setup
