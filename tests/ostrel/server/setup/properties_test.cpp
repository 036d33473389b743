// server.properties, the plugin copy and setup as a whole.

#include <fcntl.h>
#include <sys/stat.h>

#include <optional>
#include <regex>

#include "plugin_jar.hpp"
#include "setup_fixture.hpp"
#include "special_files.hpp"

namespace ostrel::testing {
namespace {

namespace fs = std::filesystem;

// Checks write_properties on files in temporary folders, then setup, which joins the Paper
// download, the properties and the plugin copy, against the fixture's local server. The table
// compares the written file line by line with the expected one, and the tests after it cover
// repeated runs, refused files and a failed write. The setup tests check the returned text
// together with what was or was not created. These six lines are what an absent or empty file
// turns into, and their order is also the one in which missing keys are appended to an existing
// file.
const std::vector<std::string> SIX = {
    "enable-rcon=true",    "rcon.port=25575", "rcon.password={PW}", "broadcast-rcon-to-ops=false",
    "server-ip=127.0.0.1", "motd=Velmora",
};

std::vector<std::string> plus(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The lines of a CR LF file; every line must end in CR LF.
std::vector<std::string> crlf_lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        // Searches for the pair, so a lone LF stays inside its line and makes the later comparison
        // fail. For "a\r\nb\r\n" the first end is 1 and the next start 3. A blank line yields an
        // empty entry, which the comments row needs.
        auto end = text.find("\r\n", start);
        if (end == std::string::npos) {
            // Reports the rest and stops. ADD_FAILURE doesn't leave the function, and going on
            // without the break would compute a start from npos.
            ADD_FAILURE() << "a line without CR LF: " << text.substr(start);
            break;
        }
        out.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return out;
}

TEST(WriteProperties, Table) {
    struct Case {
        const char* name;
        std::optional<std::string> file;    // nullopt: no server.properties
        std::vector<std::string> expected;  // "{PW}": a new password
    };
    // The two switches are forced to their values wherever they stand; the other four keys are
    // filled in only when absent or empty. In the two-line row the last motd is "Last" and wins,
    // while the last rcon.port is empty, so the default 25575 replaces it and the earlier 1 is
    // lost. Blanks around a key go, but those in the value stay, as in "Hi ". One character
    // becomes one question mark whatever its length in bytes, and so does a cut-off sequence such
    // as E2 82. The byte strings are split because a hex escape would swallow a following "e" or
    // "b".
    const std::vector<Case> cases = {
        {"no file", std::nullopt, SIX},
        {"empty file", "", SIX},
        {"server-ip 0.0.0.0 stays",
         "server-ip=0.0.0.0\n",
         {"server-ip=0.0.0.0", "enable-rcon=true", "rcon.port=25575", "rcon.password={PW}",
          "broadcast-rcon-to-ops=false", "motd=Velmora"}},
        {"a LAN server-ip stays",
         "server-ip=192.168.1.20\n",
         {"server-ip=192.168.1.20", "enable-rcon=true", "rcon.port=25575", "rcon.password={PW}",
          "broadcast-rcon-to-ops=false", "motd=Velmora"}},
        {"empty server-ip filled in place",
         "motd=Mine\nserver-ip=\nlevel-name=world\n",
         {"motd=Mine", "server-ip=127.0.0.1", "level-name=world", "enable-rcon=true", "rcon.port=25575",
          "rcon.password={PW}", "broadcast-rcon-to-ops=false"}},
        {"switches rewritten in place",
         "broadcast-rcon-to-ops=true\r\nenable-rcon=false\r\n",
         {"broadcast-rcon-to-ops=false", "enable-rcon=true", "rcon.port=25575", "rcon.password={PW}",
          "server-ip=127.0.0.1", "motd=Velmora"}},
        {"set values stay",
         "rcon.password=secret\nrcon.port=25580\nmotd=Hi there\n",
         {"rcon.password=secret", "rcon.port=25580", "motd=Hi there", "enable-rcon=true",
          "broadcast-rcon-to-ops=false", "server-ip=127.0.0.1"}},
        {"empty values filled in place",
         "rcon.password=\nrcon.port=\nmotd=",
         {"rcon.password={PW}", "rcon.port=25575", "motd=Velmora", "enable-rcon=true",
          "broadcast-rcon-to-ops=false", "server-ip=127.0.0.1"}},
        // A key written twice: the game reads the last line, so its value decides; the first line
        // is rewritten in place and the later ones go.
        {"a key on two lines: the last value decides", "motd=\nmotd=Last\nrcon.port=1\nrcon.port=\n",
         plus({"motd=Last", "rcon.port=25575"},
              {"enable-rcon=true", "rcon.password={PW}", "broadcast-rcon-to-ops=false",
               "server-ip=127.0.0.1"})},
        {"blanks around the key are the same key", "rcon.port =1\n  motd=Hi \n",
         {"rcon.port=1", "motd=Hi ", "enable-rcon=true", "rcon.password={PW}", "broadcast-rcon-to-ops=false",
          "server-ip=127.0.0.1"}},
        {"a later spelling of a key", "server-ip=\nenable-rcon=true\nlevel-name=world\nserver-ip =0.0.0.0\n"
                                      "enable-rcon = false\nrcon.password=\nrcon.password =secret\n",
         {"server-ip=0.0.0.0", "enable-rcon=true", "level-name=world", "rcon.password=secret", "rcon.port=25575",
          "broadcast-rcon-to-ops=false", "motd=Velmora"}},
        {"comments, blank lines and other keys keep their places",
         "#Minecraft server properties\n#Mon Dec "
         "01\n\nlevel-name=world\nenable-rcon=false\nspawn-protection=16\n",
         {"#Minecraft server properties", "#Mon Dec 01", "", "level-name=world", "enable-rcon=true",
          "spawn-protection=16", "rcon.port=25575", "rcon.password={PW}", "broadcast-rcon-to-ops=false",
          "server-ip=127.0.0.1", "motd=Velmora"}},
        {"non-ASCII written as ?",
         "motd=Gr\xc3\xbc\xc3\x9f"
         "e \xf0\x9f\x8e\x81\n#caf\xc3\xa9=1",
         plus({"motd=Gr??e ?", "#caf?=1"}, {"enable-rcon=true", "rcon.port=25575", "rcon.password={PW}",
                                            "broadcast-rcon-to-ops=false", "server-ip=127.0.0.1"})},
        {"bytes that are not UTF-8",
         "motd=a\xe2\x82"
         "b\xff\n",
         {"motd=a?b?", "enable-rcon=true", "rcon.port=25575", "rcon.password={PW}",
          "broadcast-rcon-to-ops=false", "server-ip=127.0.0.1"}},
    };
    // regex_match needs the whole line to fit, so an empty password, one over 32 characters or one
    // with a sign that has a meaning in a properties file fails.
    const std::regex password("rcon\\.password=[A-Za-z0-9]{1,32}");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir d;
        if (c.file) write_file(d.path() / "server.properties", *c.file);
        ss::write_properties(d.path());
        const std::vector<std::string> got = crlf_lines(read_file(d.path() / "server.properties"));
        // Ends the test on a different number of lines, since the loop below indexes both lists
        // with the same i.
        ASSERT_EQ(got.size(), c.expected.size()) << read_file(d.path() / "server.properties");
        for (std::size_t i = 0; i < got.size(); ++i) {
            // Only a row that expects a new password is matched by pattern; a password that was
            // already set, such as "secret", is compared exactly and must come back unchanged.
            if (c.expected[i] == "rcon.password={PW}")
                EXPECT_TRUE(std::regex_match(got[i], password)) << got[i];
            else
                EXPECT_EQ(got[i], c.expected[i]);
        }
        // The temporary file used for writing must be gone after a success.
        EXPECT_FALSE(fs::exists(d.path() / "server.tmp"));
    }
}

TEST(WriteProperties, APasswordIsNewEachTimeAndKeptOnceSet) {
    TempDir a, b;
    ss::write_properties(a.path());
    ss::write_properties(b.path());
    const std::string first = read_file(a.path() / "server.properties");
    // Both folders start empty, so the two files can differ only in the password.
    EXPECT_NE(first, read_file(b.path() / "server.properties"));
    ss::write_properties(a.path());  // a second setup keeps the password the system already uses
    // Compares the whole file, so a second run must also leave the order of the lines and their
    // endings as they are.
    EXPECT_EQ(read_file(a.path() / "server.properties"), first);
}

// A server.properties that is no regular file of a properties file's size is refused at once with
// the reader's text, and stays as it was.
TEST(WriteProperties, AFileThatIsNoRegularFileIsRefusedAtOnce) {
    TempDir d;
    const fs::path p = d.path() / "server.properties";
    for (const auto& row : testing::refused_file_rows(p, 1, "motd=Mine\n")) {
        SCOPED_TRACE(row.what);
        // The rows put different things at the same path, so whatever the last one made is removed
        // first; remove_all also takes a folder with contents.
        fs::remove_all(p);
        row.make();
        EXPECT_EQ(testing::refusal_in_time([&] { ss::write_properties(d.path()); }, p), row.error);
        // A refusal must leave no temporary file behind either.
        EXPECT_FALSE(fs::exists(d.path() / "server.tmp"));
    }
}

TEST(WriteProperties, AFailedWriteLeavesTheFileAsItWas) {
    TempDir d;
    write_file(d.path() / "server.properties", "motd=Mine\n");
    // A folder can't be opened for writing, so the write fails even when the tests run as root,
    // where taking away permissions would not help.
    fs::create_directory(d.path() / "server.tmp");  // where the temporary file goes
    EXPECT_THROW(ss::write_properties(d.path()), std::exception);
    // The old content survives because the new one goes to the temporary file first; writing
    // straight into server.properties would have lost it.
    EXPECT_EQ(read_file(d.path() / "server.properties"), "motd=Mine\n");
}

TEST_F(SetupTest, SetupWithPaperThereAndNoPlugin) {
    const fs::path server_dir = dir() / "server";
    server_jar(server_dir / "paper.jar");
    // The plugin file named here is never created. Its absence is no error and isn't mentioned in
    // the text, and no plugins folder is made for it.
    EXPECT_EQ(ss::setup(server_dir, dir() / "plugin" / "Felnor.jar", {}, {}, ep),
              "Paper is already there. Remote control switched on (this computer only).");
    EXPECT_TRUE(fs::exists(server_dir / "server.properties"));
    EXPECT_FALSE(fs::exists(server_dir / "plugins"));
    // With a usable paper.jar in place, setup works without a single request and so without a
    // connection.
    EXPECT_EQ(server.count(), 0);
}

TEST_F(SetupTest, SetupDownloadsAndCopiesThePluginWithItsTimes) {
    const std::string jar = "paper server bytes";
    server.file("/files/paper-123.jar", jar);
    server.json(latest_path(), build(123, jar_url(), sha256_hex(jar), jar.size()).dump());
    const fs::path plugin = dir() / "plugin" / "Felnor.jar";
    write_file(plugin, "plugin bytes");
    // utimensat takes the access time first and the modification time second. The seconds differ
    // so that swapped times would be noticed, and the 500 nanoseconds show that the copy keeps
    // more than whole seconds.
    const struct timespec times[2] = {{1'000'000'000, 0}, {1'100'000'000, 500}};
    // Has to follow the writing of the file, which would set the modification time to the present
    // again.
    ASSERT_EQ(::utimensat(AT_FDCWD, plugin.c_str(), times, 0), 0);

    // Neither of the two folders exists yet, so setup has to create the parent as well.
    const fs::path server_dir = dir() / "servers" / "survival";
    EXPECT_EQ(
        ss::setup(server_dir, plugin, {}, {}, ep),
        "Paper 1.21.11 build 123 downloaded and verified. Remote control switched on (this computer only).");
    const fs::path copy = server_dir / "plugins" / "Felnor.jar";
    struct stat st {};
    // The times are taken before the content is read further down, because reading a file may move
    // its access time on.
    ASSERT_EQ(::stat(copy.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1'100'000'000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 500);
    EXPECT_EQ(st.st_atim.tv_sec, 1'000'000'000);
    EXPECT_EQ(read_file(copy), "plugin bytes");
    EXPECT_TRUE(fs::exists(server_dir / "server.properties"));
}

TEST_F(SetupTest, AFailedDownloadTouchesNothingElse) {
    // The two queries fail with different codes, so the 500 in the expected text shows that the
    // error of the list is the one reported.
    server.status(latest_path(), 404);
    server.status(builds_path(), 500);
    const fs::path server_dir = dir() / "server";
    fs::create_directories(server_dir);
    // The plugin is really there, so its missing copy below is due to the failed download and not
    // to a missing source.
    write_file(dir() / "Felnor.jar", "plugin");
    EXPECT_EQ(
        setup_error_of([&] { ss::setup(server_dir, dir() / "Felnor.jar", {}, {}, ep); }),
        "Can't reach papermc.test (HTTP Error 500: Internal Server Error). Check the internet connection and "
        "try again.");
    // The download comes first, and its failure ends setup before server.properties is written or
    // the plugin copied; the folder stays as empty as it was.
    EXPECT_TRUE(fs::is_empty(server_dir));
}

}  // namespace
}  // namespace ostrel::testing
