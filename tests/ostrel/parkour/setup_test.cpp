// The Parkour server folder: which folder, map and Java, what a prepared folder holds, and the
// writers of server.properties, the plugin copy and eula.txt.

#include "ostrel/parkour/setup.hpp"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "java_script.hpp"
#include "ostrel/server/server_setup.hpp"
#include "ostrel/util/text.hpp"
#include "special_files.hpp"
#include "temp_root.hpp"

namespace ostrel::parkour {
namespace {

// The value of the line "rcon.password=..." when it is 32 lower-case hexadecimal digits, else "".
std::string hex_password(const std::string& text) {
    // A match counts only at the start of a line and when a newline follows exactly 32 characters
    // later, so a longer value, an upper-case digit or a last line without its newline gives "".
    // The search then goes on with the next match, and the first line that fits wins.
    const std::string key = "rcon.password=";
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
        if (at != 0 && text[at - 1] != '\n') continue;
        const std::size_t start = at + key.size(), end = text.find('\n', start);
        if (end == std::string::npos || end - start != 32) continue;
        const std::string value = text.substr(start, 32);
        if (value.find_first_not_of("0123456789abcdef") == std::string::npos) return value;
    }
    return {};
}

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using testing::read_file;
using testing::write_file;

// Each test gets its own temporary root. The Java search is confined to that root, so a Java
// installed on the machine running the tests cannot change a result.
class SetupTest : public testing::RootTest {
protected:
    void SetUp() override {
        RootTest::SetUp();
        // The finder remembers its probes across calls, so a result from an earlier test would
        // otherwise answer here without a run. Tests that change the installed Javas halfway clear
        // it again for the same reason.
        java_finder::clear_cache_for_tests();
        sd = root() / "parkour_server";
        // Every environment variable reads as unset, which leaves install_dirs and RUNTIME() as
        // the places the tests fill.
        places.env = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
        places.install_dirs = {(root() / "jvm").string()};
    }

    // An installed Java of `major` under the test's places, counting its runs in `counter`.
    fs::path installed_java(int major, const fs::path& counter) {
        return testing::write_java(root() / "jvm" / ("jdk" + std::to_string(major)) / "bin" / "java",
                                   testing::java_answer(major), "", counter);
    }
    // The fake Java adds one line to its counter file per run, so the line count is the number of
    // probes; a file that was never made means 0.
    static int runs(const fs::path& counter) {
        return fs::exists(counter) ? static_cast<int>(split_lines(read_file(counter)).size()) : 0;
    }
    // Everything a prepared folder holds for the default map.
    void prepare_all() {
        // Goes to the program's own runtime folder, not below jvm, so find_java settles on it
        // without looking at install_dirs.
        testing::write_java(RUNTIME() / "bin" / "java", testing::java_answer(25));
        write_file(sd / "paper.jar", "jar");
        // The default map's key is pp3 but its world folder is "parkour", the same name that
        // write_properties puts into level-name.
        write_file(sd / "parkour" / "level.dat", "level");
        write_file(sd / "plugins" / "VelmoraParkour.jar", "plugin");
        write_file(sd / "server.properties", "a=b\n");
        write_file(sd / "eula.txt", "eula=true\n");
    }
    std::string props() { return read_file(sd / "server.properties"); }
    // Ends every line with a newline, the last one too, because the written file is compared as a
    // whole.
    static std::string lines(const std::vector<std::string>& ls) {
        std::string out;
        for (const auto& l : ls) out += l + "\n";
        return out;
    }

    // SetUp only works out this path and does not create the folder. Tests that call
    // write_properties create it first, since that function throws for a missing folder.
    fs::path sd;
    java_finder::Places places;
};

// An absent, null or empty server_dir gives the default folder. A relative one is resolved against
// the root, so "pk" becomes root()/pk, and an absolute one is taken as it stands.
TEST_F(SetupTest, ServerFolderAndSelectedMap) {
    EXPECT_EQ(server_dir(), root() / "parkour_server");
    for (const char* cfg : {"{}", R"({"minecraft": {}})", R"({"minecraft": {"server_dir": ""}})", "null",
                            R"({"minecraft": null})"})
        EXPECT_EQ(server_dir(parse_json(cfg)), root() / "parkour_server") << cfg;
    EXPECT_EQ(server_dir(parse_json(R"({"minecraft": {"server_dir": "pk"}})")), root() / "pk");
    EXPECT_EQ(server_dir(parse_json(R"({"minecraft": {"server_dir": "/srv/pk"}})")), fs::path("/srv/pk"));

    struct Case {
        const char* cfg;
        const char* map;
    };
    // map_of never fails on a bad configuration: a section that is no object, a map that is no
    // string, and an unknown or empty name each fall back to pp3.
    const Case cases[] = {
        {"null", "pp3"},
        {"{}", "pp3"},
        {R"({"parkour": null})", "pp3"},
        {R"({"parkour": [1]})", "pp3"},
        {R"({"parkour": "pp1"})", "pp3"},
        {R"({"parkour": {"map": ""}})", "pp3"},
        {R"({"parkour": {"map": "pp9"}})", "pp3"},
        {R"({"parkour": {"map": 3}})", "pp3"},
        {R"({"parkour": {"map": "dropper_short"}})", "dropper_short"},
        {R"({"parkour": {"map": "l100_2"}})", "l100_2"},
    };
    for (const Case& c : cases) EXPECT_EQ(map_of(parse_json(c.cfg)), c.map) << c.cfg;

    // The default map's info file carries no map name; another map's key is appended, as in
    // velmora_parkour_pp1.json, so the maps can share one server folder without overwriting each
    // other's info.
    EXPECT_EQ(info_file(sd, "pp3"), sd / "velmora_parkour.json");
    EXPECT_EQ(info_file(sd, "pp1"), sd / "velmora_parkour_pp1.json");
}

// A Parkour map counts as installed with either a level.dat or datapacks/main. For a Dropper map a
// level.dat alone is not enough: it needs the velmora_dropper datapack, which is why dropper is
// false and dropper_short true. An empty folder (l100_2) and a missing one (pp3) are both not
// installed.
TEST_F(SetupTest, MapInstalled) {
    write_file(sd / "pp1" / "datapacks" / "main" / "pack.mcmeta", "{}");  // datapacks/main, no level.dat
    write_file(sd / "pp2" / "level.dat", "level");
    fs::create_directories(sd / "l100_2");
    write_file(sd / "dropper" / "level.dat", "level");
    write_file(sd / "dropper_short" / "datapacks" / "velmora_dropper" / "pack.mcmeta", "{}");
    struct Case {
        const char* map;
        bool installed;
    };
    const Case cases[] = {{"pp1", true},      {"pp2", true},      {"pp3", false},
                          {"l100_2", false},  {"dropper", false}, {"dropper_short", true}};
    for (const Case& c : cases) EXPECT_EQ(map_installed(sd, c.map), c.installed) << c.map;
    // An unknown key throws here, while map_of replaces it with the default, so callers should
    // pass a key that has been through map_of.
    EXPECT_THROW(map_installed(sd, "pp9"), std::out_of_range);
}

TEST_F(SetupTest, FindJava) {
    // The c26, c25 and own files count the probes of one Java each, which shows which candidates
    // were started and not only which one won.
    const fs::path c26 = root() / "c26";
    const fs::path j26 = installed_java(26, c26);
    EXPECT_EQ(find_java(places), j26.string());  // only a newer Java, RUNTIME empty

    // Without this the Java 26 found above would be returned from memory and the newly written
    // ones never looked at.
    java_finder::clear_cache_for_tests();
    const fs::path c25 = root() / "c25";
    const fs::path own = root() / "own";
    installed_java(25, c25);
    const fs::path runtime = testing::write_java(RUNTIME() / "bin" / "java", testing::java_answer(25), "", own);
    // Java 26 was already probed in the first part, so its count is compared with this value and
    // not with 0.
    const int before26 = runs(c26);
    EXPECT_EQ(find_java(places), runtime.string());
    EXPECT_EQ(runs(own), 1);
    EXPECT_EQ(runs(c25), 0);  // the own runtime is probed alone
    EXPECT_EQ(runs(c26), before26);
    EXPECT_EQ(find_java(places), runtime.string());
    EXPECT_EQ(runs(own), 1);  // a second call starts no probe
}

TEST_F(SetupTest, StatusAndReady) {
    // The server folder does not exist yet: status reports that as plain values and does not
    // throw. The key order is checked as well, because Json keeps the order of insertion.
    Json s = status(sd, DEFAULT, places);
    std::vector<std::string> keys;
    for (auto it = s.begin(); it != s.end(); ++it) keys.push_back(it.key());
    EXPECT_THAT(keys, ElementsAre("java", "paper", "map", "plugin", "props", "eula", "info"));
    EXPECT_EQ(s["eula"], false);
    EXPECT_EQ(s["info"], Json::object());
    EXPECT_FALSE(ready(sd, DEFAULT, places));

    prepare_all();
    EXPECT_TRUE(ready(sd, DEFAULT, places));  // with no info file
    // The check looks for eula=true anywhere in the text, in either letter case and also among
    // bytes that are not valid UTF-8. The second text holds eula=false too, but its comment line
    // matches, so true is expected; only the first text gives false.
    for (const char* eula : {"eula=false\n", "#eula=true was here\neula=false\n", "EULA=TRUE\n", "x\xff\xfe" "eula=TRUE"}) {
        write_file(sd / "eula.txt", eula);
        const bool want = std::string(eula).find("eula=false") == std::string::npos ||
                          std::string(eula).find("#eula=true") != std::string::npos;
        EXPECT_EQ(status(sd, DEFAULT, places)["eula"], want) << eula;
    }
    write_file(sd / "eula.txt", "eula=true\n");

    write_file(info_file(sd, "pp3"), "{\"map\": ");  // corrupt
    s = status(sd, DEFAULT, places);
    EXPECT_EQ(s["info"], Json::object());
    EXPECT_TRUE(ready(sd, DEFAULT, places));
    // Valid JSON that is no object is passed on unchanged; only text that cannot be parsed becomes
    // {}.
    write_file(info_file(sd, "pp3"), "[1, 2]");
    EXPECT_EQ(status(sd, DEFAULT, places)["info"], parse_json("[1, 2]"));

    // Each of the six pieces is needed.
    for (const fs::path& piece : {sd / "paper.jar", sd / "plugins" / "VelmoraParkour.jar", sd / "server.properties",
                                  sd / "eula.txt", sd / "parkour" / "level.dat"}) {
        // The piece is put back with its old bytes after the check, so each round lacks exactly
        // one piece and a false result can only come from that one.
        const std::string bytes = read_file(piece);
        fs::remove(piece);
        EXPECT_FALSE(ready(sd, DEFAULT, places)) << piece;
        write_file(piece, bytes);
    }
    // Java is the sixth piece. The cache must go with the file, or the remembered probe would
    // still report the removed Java.
    fs::remove(RUNTIME() / "bin" / "java");
    java_finder::clear_cache_for_tests();
    EXPECT_FALSE(ready(sd, DEFAULT, places));
}

TEST_F(SetupTest, StatusWithoutAFolderLooksAtTheDefaultFolder) {
    prepare_all();
    const fs::path other = root() / "elsewhere";
    fs::create_directories(other);
    // With no folder given, status and ready use root()/parkour_server, which prepare_all filled.
    // The configured "elsewhere" is not consulted by them: a caller with a configuration has to
    // pass server_dir(cfg) itself.
    EXPECT_TRUE(ready(std::nullopt, DEFAULT, places));
    EXPECT_FALSE(ready(other, DEFAULT, places));
    EXPECT_EQ(server_dir(parse_json(R"({"minecraft": {"server_dir": "elsewhere"}})")), other);
}

TEST_F(SetupTest, PropertiesOfANewFolder) {
    fs::create_directories(sd);
    write_properties(sd);
    const std::string text = props();
    const std::string pw = hex_password(text);
    ASSERT_FALSE(pw.empty()) << text;
    // The order matters, since the whole text is compared. The password is made at random for a
    // new folder, so it is read back from the file and only its form is checked.
    const std::vector<std::string> fifteen{"level-name=parkour",       "server-ip=127.0.0.1",
                                           "server-port=25565",        "enable-rcon=true",
                                           "rcon.port=25585",          "rcon.password=" + pw,
                                           "broadcast-rcon-to-ops=false", "enable-command-block=true",
                                           "gamemode=adventure",       "spawn-protection=0",
                                           "allow-flight=true",        "difficulty=normal",
                                           "motd=Velmora - 100-Dedur Uzuvode", "view-distance=10",
                                           "simulation-distance=8"};
    EXPECT_EQ(text, lines(fifteen));
    // The text is written to a temporary file first; none may remain after a successful write.
    EXPECT_FALSE(fs::exists(sd / "server.tmp"));

    fs::remove(sd / "server.properties");
    // The pair is the game port followed by the RCON port, which land in server-port and
    // rcon.port.
    write_properties(sd, "dropper", {30001, 30002});
    std::vector<std::string> dropper = fifteen;
    dropper[0] = "level-name=dropper";
    dropper[2] = "server-port=30001";
    dropper[4] = "rcon.port=30002";
    dropper[12] = "motd=Velmora - Dropper";
    const std::string text2 = props();
    // The old file was removed, so this run made another password. The key with its "=" is 14
    // characters and the password 32, which together make the whole line without its newline.
    dropper[5] = text2.substr(text2.find("rcon.password="), 14 + 32);
    // A Dropper map adds three keys for an empty flat world after the fifteen common ones. The
    // colon in level-type is escaped because ':' separates key and value in a properties file.
    dropper.push_back("level-type=minecraft\\:flat");
    dropper.push_back(R"(generator-settings={"layers":[{"block":"minecraft:air","height":1}],"biome":"minecraft:the_void"})");
    dropper.push_back("generate-structures=false");
    EXPECT_EQ(text2, lines(dropper));
}

TEST_F(SetupTest, PropertiesOverOldFiles) {
    fs::create_directories(sd);
    const std::string head = "level-name=parkour\nserver-ip=127.0.0.1\nserver-port=25565\nenable-rcon=true\nrcon.port=25585\n";
    const std::string tail =
        "broadcast-rcon-to-ops=false\nenable-command-block=true\ngamemode=adventure\nspawn-protection=0\n"
        "allow-flight=true\ndifficulty=normal\nmotd=Velmora - 100-Dedur Uzuvode\nview-distance=10\n"
        "simulation-distance=8\n";
    // The program's fifteen lines come first and in fixed order whatever the old file held; of the
    // old values only the password is taken over. Foreign keys follow after them.
    auto program = [&](const std::string& pw) { return head + "rcon.password=" + pw + "\n" + tail; };
    struct Case {
        std::string old;
        std::string want;  // "" : only the password line is checked to be new
    };
    // Comments and blank lines are dropped, and the password keeps its own '='. A repeated key
    // keeps its first place with its last value, so a=1, b=2, a=3 gives a=3, b=2. A program key
    // with spaces around it or ended by ':' is still recognised and replaced. Each character
    // outside ASCII, and a stray byte, becomes one '?'. In the last row the Dropper's level-type
    // and generate-structures stay, because a Parkour map does not set them.
    const Case cases[] = {
        {"#Minecraft server properties\n#Mon Jan 01\n\nmax-players=5\nrcon.password=keep Me=\n",
         program("keep Me=") + "max-players=5\n"},
        {"gamemode=creative\nenable-rcon=false\nrcon.password=pw\n", program("pw")},
        {"a=1\nb=2\na=3\nrcon.password=pw\n", program("pw") + "a=3\nb=2\n"},
        {"server-ip =0.0.0.0\n enable-rcon=false\nrcon.port:1=2\nmy key =x\nrcon.password=pw\n",
         program("pw") + "my key =x\n"},
        {"welcome=Caf\u00e9 \u2603\nrcon.password=pw\n", program("pw") + "welcome=Caf? ?\n"},
        {"bad=\xff\nrcon.password=pw\n", program("pw") + "bad=?\n"},
        {"level-type=minecraft\\:flat\ngenerate-structures=false\nmotd=Velmora - Dropper\nlevel-name=dropper\n"
         "rcon.password=pw\n",
         program("pw") + "level-type=minecraft\\:flat\ngenerate-structures=false\n"},
    };
    for (const Case& c : cases) {
        write_file(sd / "server.properties", c.old);
        write_properties(sd, "pp3");
        EXPECT_EQ(props(), c.want) << c.old;
        const std::string first = props();
        // Every row has a password, so nothing random enters and a second run must give the same
        // bytes.
        write_file(sd / "server.properties", c.old);
        write_properties(sd, "pp3");
        EXPECT_EQ(props(), first) << "two runs on the same old file: " << c.old;
    }

    // An empty password is replaced.
    write_file(sd / "server.properties", "rcon.password=\n");
    write_properties(sd);
    EXPECT_FALSE(hex_password(props()).empty());

    // A Dropper map keeps an old level-type's place.
    write_file(sd / "server.properties", "level-type=default\nx=1\nrcon.password=pw\n");
    write_properties(sd, "dropper_short");
    const std::string d = props();
    EXPECT_NE(d.find("level-name=dropper_short\n"), std::string::npos);
    EXPECT_NE(d.find("motd=Velmora - Dropper\n"), std::string::npos);
    // The old level-type line gets the new value but stays ahead of x, while generator-settings,
    // which the old file lacked, is appended after x.
    EXPECT_NE(d.find("simulation-distance=8\nlevel-type=minecraft\\:flat\nx=1\ngenerator-settings="),
              std::string::npos)
        << d;

    // Failures leave the old file as it was.
    write_file(sd / "server.properties", "x=1\n");
    // The map is looked up before anything is written, so an unknown key cannot leave a half-made
    // file. A missing folder is an error as well and is not created.
    EXPECT_THROW(write_properties(sd, "pp9"), std::out_of_range);
    EXPECT_EQ(props(), "x=1\n");
    EXPECT_THROW(write_properties(root() / "missing"), fs::filesystem_error);
    EXPECT_FALSE(fs::exists(root() / "missing"));
}

// The plugin's copy goes through "VelmoraParkour.jar.part": whatever stands there is never written
// through or waited on; a folder there stops the install with words and stays.
TEST_F(SetupTest, ThePluginsScratchNameIsMadeAnew) {
    write_file(PLUGIN(), "the installation's plugin");
    const fs::path plugins = sd / "plugins";
    testing::expect_scratch_rule(plugins / "VelmoraParkour.jar.part", plugins / "VelmoraParkour.jar",
                                 "the installation's plugin", [&] {
                                     // The helper takes the error's words as a string, with "" for
                                     // success. Only a filesystem_error is turned into text;
                                     // another exception would fail the test.
                                     try {
                                         install_plugin(sd);
                                         return std::string();
                                     } catch (const fs::filesystem_error& e) {
                                         return std::string(e.what());
                                     }
                                 });
}

TEST_F(SetupTest, PluginAndEula) {
    // PLUGIN() has not been written yet. The source is checked before the target folder is made,
    // so a failed install leaves no empty plugins folder behind.
    try {
        install_plugin(sd);
        ADD_FAILURE() << "no error";
    } catch (const server_setup::SetupError& e) {
        EXPECT_STREQ(e.what(), "The VelmoraParkour plugin is missing from the app folder. Reinstall Velmora.");
    }
    EXPECT_FALSE(fs::exists(sd / "plugins"));

    write_file(PLUGIN(), "the installation's plugin");
    // A fixed time for the source, lying between the two ages below, so that one existing copy is
    // older than it and the other newer.
    const timespec times[2] = {{1'600'000'000, 0}, {1'600'000'000, 0}};
    ::utimensat(AT_FDCWD, PLUGIN().c_str(), times, 0);
    const fs::path target = sd / "plugins" / "VelmoraParkour.jar";
    for (long age : {1'500'000'000L, 1'700'000'000L}) {  // an older and a newer copy
        write_file(target, "other plugin");
        const timespec t[2] = {{age, 0}, {age, 0}};
        ::utimensat(AT_FDCWD, target.c_str(), t, 0);
        // The copy is replaced whichever file is newer, and it takes over the source's
        // modification time, so equal times afterwards mean that this plugin was installed.
        install_plugin(sd);
        EXPECT_EQ(read_file(target), "the installation's plugin");
        EXPECT_EQ(fs::last_write_time(target), fs::last_write_time(PLUGIN()));
        EXPECT_FALSE(fs::exists(sd / "plugins" / "VelmoraParkour.jar.part"));
    }

    const fs::path fresh = root() / "new" / "server";
    // Missing parent folders are created, unlike in write_properties.
    accept_eula(fresh);
    EXPECT_EQ(read_file(fresh / "eula.txt"), "eula=true\n");
    write_file(sd / "eula.txt", "#By changing the setting below to TRUE you are indicating your agreement\n#Mon\neula=false\n");
    // The file is replaced whole: the old comment lines go too, and nothing is left that could
    // still read eula=false.
    accept_eula(sd);
    EXPECT_EQ(read_file(sd / "eula.txt"), "eula=true\n");
}

}  // namespace
}  // namespace ostrel::parkour
