// The block-mode server folders made from the Survival server's folder, their plugin jar choices
// and Chunk Replacement's removal of the retired data pack.

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "ostrel/server/ownership.hpp"
#include "ostrel/blocks/setup.hpp"
#include "ostrel/replace/setup.hpp"
#include "ostrel/util/log.hpp"
#include "plugin_jar.hpp"
#include "server_fixture.hpp"

namespace ostrel::testing {
namespace {

namespace fs = std::filesystem;
using blocks::BlocksServer;
using replace::ReplaceServer;

// Lists one level only, and as a set, because directory order is not defined. Comparing whole sets
// catches an entry too many as well as one missing.
std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

// Two paths with the same inode on one file system are hard links to one file; different inodes
// mean separate copies. A path that cannot be read gives 0, as `st` starts zeroed.
ino_t inode_of(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_ino;
}

void set_mtime(const fs::path& p, long seconds) {
    // The first entry is the access time, the second the modification time. Whole seconds let two
    // files be given exactly equal times for the tie cases.
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ::utimensat(AT_FDCWD, p.c_str(), times, 0);
}

// Adds a second, block-mode server folder beside the Survival folder of ServerTest. A test without
// fill_source() works on the barer folder that ServerTest leaves.
class BlocksSetupTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        // The world pool is off, so these tests deal with the folder and its jars alone.
        blocks_cfg = parse_json(R"({"mode": "blocks", "minecraft": {"server_dir": "blocks_server"},
                                   "world_pool": {"enabled": false}})");
        // Only the path is set here; creating the folder is the work of blocks::prepare(), or of a
        // test that wants something already in place.
        dst = root() / "blocks_server";
    }

    // A Survival server folder with everything a real one holds.
    void fill_source() {
        // Driven by the program's own list, so a file added to COPY_FILES is covered here without
        // a change.
        for (const auto& name : blocks::COPY_FILES) write_file(server_dir / name, "content of " + name);
        // Untidy on purpose: CRLF line ends, blanks around the motd key, a commented motd, and a
        // world name and seed that must not carry over to the new server.
        write_file(server_dir / "server.properties",
                   "#Minecraft server properties\r\nserver-port=" + std::to_string(game_port) +
                       "\r\n  motd  = My server\r\n#motd=old\r\nlevel-name=survival\r\nlevel-seed=12345\r\n"
                       "enable-rcon=true\r\nrcon.password=" +
                       password + "\r\n");
        // lib1, lib2, the versions jar and the cache jar are the four files the preparation
        // reports as linked. They lie at different depths so that the walk has to recurse.
        write_file(server_dir / "libraries" / "a" / "b" / "lib1.jar", "lib1");
        write_file(server_dir / "libraries" / "a" / "lib2.jar", "lib2");
        // No file leads to this folder, so it appears in the target only if folders are recreated
        // in their own right.
        fs::create_directories(server_dir / "libraries" / "empty");
        write_file(server_dir / "versions" / "1.21" / "paper.jar", "v");
        write_file(server_dir / "cache" / "mojang.jar", "c");
        write_file(server_dir / "config" / "paper-global.yml", "g");
        for (const auto& name : blocks::PLUGIN_SETTINGS) write_file(server_dir / "plugins" / "Felnor" / name, name);
        // From here down come things that must stay behind: a setting outside PLUGIN_SETTINGS,
        // another plugin, the world, the logs and the process id file. Only paper.jar's neighbours
        // named in the lists may cross.
        write_file(server_dir / "plugins" / "Felnor" / "extra.yml", "extra");
        write_file(server_dir / "plugins" / "Other.jar", "other");
        write_file(server_dir / "survival" / "level.dat", "world");
        write_file(server_dir / "logs" / "latest.log", "log");
        write_file(server_dir / "ostrel_server.pid", "123");
    }

    Json blocks_cfg;
    // Its last part equals server_dir in blocks_cfg, so direct calls of prepare() and a
    // BlocksServer built from the configuration work on the same folder.
    fs::path dst;
};

// One full preparation checked entry by entry: what is linked, what is copied, what is written
// anew and what is left out.
TEST_F(BlocksSetupTest, PrepareMakesTheFolderFromTheSurvivalServer) {
    fill_source();
    plugin_jar(root() / "plugin" / "Felnor.jar", "1.19.2");
    log::Capture cap;
    EXPECT_EQ(blocks::prepare(server_dir, dst), "prepared");

    // The exact set of top-level names. The world folder, logs and ostrel_server.pid of the source
    // would each break the equality.
    std::set<std::string> want(blocks::COPY_FILES.begin(), blocks::COPY_FILES.end());
    for (const char* n : {"libraries", "versions", "cache", "config", "plugins", "server.properties"}) want.insert(n);
    EXPECT_EQ(names_in(dst), want);
    EXPECT_EQ(names_in(dst / "plugins"), (std::set<std::string>{"Felnor", "Felnor.jar"}));
    EXPECT_EQ(names_in(dst / "plugins" / "Felnor"),
              (std::set<std::string>{"config.yml", "godpick.yml", "mobs.yml", "blocks.yml"}));
    EXPECT_TRUE(fs::is_directory(dst / "libraries" / "empty"));
    // Library files are shared as hard links, which costs no extra disk space.
    EXPECT_EQ(inode_of(dst / "libraries" / "a" / "b" / "lib1.jar"), inode_of(server_dir / "libraries" / "a" / "b" / "lib1.jar"));
    EXPECT_EQ(inode_of(dst / "cache" / "mojang.jar"), inode_of(server_dir / "cache" / "mojang.jar"));
    // The server jar is a real copy: a write into one folder's file must not show up in the other,
    // as it would through a shared inode.
    EXPECT_NE(inode_of(dst / "paper.jar"), inode_of(server_dir / "paper.jar"));
    EXPECT_EQ(read_file(dst / "plugins" / "Felnor" / "blocks.yml"),
              "# Block Destruction is played on this server (Velmora)\nenabled: true\n");
    // Traced from the source: "  motd  = My server" turns into the mode's title with the blanks
    // gone, "#motd=old" stays a comment, "survival" becomes "world", and the seed 12345 is
    // emptied. Port and password pass through unchanged, and CRLF ends become plain newlines.
    EXPECT_EQ(
        read_file(dst / "server.properties"),
        "#Minecraft server properties\nserver-port=" + std::to_string(game_port) +
            "\nmotd=Velmora - Block Destruction\n#motd=old\nlevel-name=world\nlevel-seed=\nenable-rcon=true\n"
            "rcon.password=" +
            password + "\n");
    EXPECT_EQ(
        cap.messages(log::Level::INFO),
        (std::vector<std::string>{
            "Preparing the Block Destruction server in blocks_server/ from server/ (no worlds copied)",
            "Block Destruction server ready (4 library files linked); its new world is created on the first "
            "start"}));

    // Ready from now on, even without its source.
    fs::remove_all(server_dir);
    // The result "ready" with the source deleted shows that a prepared folder is recognised by its
    // own contents alone.
    EXPECT_EQ(blocks::prepare(server_dir, dst), "ready");
}

// Covers a target that already holds files, and a file system on which hard links do not work.
TEST_F(BlocksSetupTest, ExistingEntriesStayAndFailedLinksAreCopies) {
    fill_source();
    set_mtime(server_dir / "libraries" / "a" / "lib2.jar", 1'600'000'000);
    write_file(dst / "config" / "mine.yml", "mine");
    write_file(dst / "libraries" / "a" / "lib2.jar", "already here");
    int links_tried = 0;
    // Throws the error a hard link across two file systems gives, and counts the attempts, so the
    // fallback to copying runs on any machine.
    const blocks::LinkFn failing = [&](const fs::path& from, const fs::path& to) {
        ++links_tried;
        throw fs::filesystem_error("link", from, to, std::make_error_code(std::errc::cross_device_link));
    };
    log::Capture cap;
    EXPECT_EQ(blocks::prepare(server_dir, dst, "Block Destruction", failing), "prepared");
    // An existing config folder is left entirely alone: paper-global.yml is not added to it. The
    // libraries folder, in contrast, is filled file by file around what is there.
    EXPECT_EQ(names_in(dst / "config"), std::set<std::string>{"mine.yml"});
    EXPECT_EQ(read_file(dst / "libraries" / "a" / "lib2.jar"), "already here");
    // Four library files less lib2.jar, which already existed and is not even tried.
    EXPECT_EQ(links_tried, 3);
    EXPECT_EQ(read_file(dst / "libraries" / "a" / "b" / "lib1.jar"), "lib1");
    EXPECT_NE(inode_of(dst / "cache" / "mojang.jar"), inode_of(server_dir / "cache" / "mojang.jar"));
    // The reported count covers copies as well as links, so it is 3 although every link failed.
    EXPECT_TRUE(cap.contains(log::Level::INFO,
                             "Block Destruction server ready (3 library files linked); its new world is created on "
                             "the first start"));

    // A copy keeps the modification time.
    TempDir other;
    set_mtime(server_dir / "cache" / "mojang.jar", 1'500'000'000);
    // Called directly with a fresh target, so that the file is certain to be made by this call.
    blocks::link_tree(server_dir / "cache", other.path() / "cache", failing);
    struct stat st {};
    ::stat((other.path() / "cache" / "mojang.jar").c_str(), &st);
    EXPECT_EQ(st.st_mtim.tv_sec, 1'500'000'000);
}

// server.properties is the last file a preparation writes; one that a power cut emptied, or one
// without the RCON settings the engine talks through, leaves the folder not prepared.
TEST_F(BlocksSetupTest, AServerPropertiesWithoutRconIsNotReady) {
    fill_source();
    struct Case {
        const char* name;
        std::string properties;
        bool ready;
    };
    // Only the last row has both RCON switched on and a password that is not empty; each other row
    // lacks at least one of them.
    const std::vector<Case> cases{
        {"empty", "", false},
        {"cut before the RCON lines", "#Minecraft server properties\nserver-port=25565\nmotd=Velmora - B",
         false},
        {"RCON off", "enable-rcon=false\nrcon.password=secret\n", false},
        {"no password", "enable-rcon=true\nrcon.password=\n", false},
        {"a folder", "", false},
        {"RCON on with a password", "enable-rcon=true\nrcon.password=secret\n", true},
    };
    // Everything else in the folder is complete from here on, so the answer in each row depends on
    // server.properties alone.
    ASSERT_EQ(blocks::prepare(server_dir, dst), "prepared");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool folder = std::string(c.name) == "a folder";
        // remove_all and not remove, because the previous row may have left either a file or a
        // folder with contents.
        fs::remove_all(dst / "server.properties");
        if (folder) {
            fs::create_directories(dst / "server.properties" / "x");
        } else {
            write_file(dst / "server.properties", c.properties);
        }
        EXPECT_EQ(blocks::ready(dst), c.ready);
        // The folder is there for the question to ready() only and is cleared before prepare()
        // writes its file.
        if (folder) fs::remove_all(dst / "server.properties");
        EXPECT_EQ(blocks::prepare(server_dir, dst), c.ready ? "ready" : "prepared");
        if (!c.ready) {
            // The password is the one from the source folder, which proves the file was made again
            // and not patched up from the row's text.
            EXPECT_NE(read_file(dst / "server.properties").find("rcon.password=" + password),
                      std::string::npos);
        }
    }
}

// The file is written beside its place and renamed over it: a write that cannot finish leaves the
// file that was there, and the folder stays unprepared.
TEST_F(BlocksSetupTest, ServerPropertiesIsReplacedInOneStep) {
    fill_source();
    write_file(dst / "server.properties", "#cut");
    // A folder with something in it occupies the name of the temporary file, so writing fails
    // before the rename is reached.
    fs::create_directories(dst / "server.tmp" / "in the way");
    EXPECT_THROW(blocks::prepare(server_dir, dst), fs::filesystem_error);
    // The old text is intact, and since it has no RCON settings the next check still asks for a
    // preparation.
    EXPECT_EQ(read_file(dst / "server.properties"), "#cut");
    EXPECT_FALSE(blocks::ready(dst));
}

TEST_F(BlocksSetupTest, ASourceThatIsNotSetUp) {
    // A source folder without paper.jar counts as not set up. start() then returns a message for
    // the user instead of throwing, and the status is "missing".
    fs::remove(server_dir / "paper.jar");
    {
        BlocksServer srv(blocks_cfg);
        EXPECT_EQ(
            srv.start(),
            "The Survival server (server/) is not set up yet: start Survival Velmora once (or run its setup "
            "guide), then switch to Block Destruction again.");
        EXPECT_EQ(srv.status(), "missing");
    }
    // The same situation for the other mode: the text differs only in the title at its end, and
    // the folder has to differ so that the two servers never share one.
    Json replace_cfg = blocks_cfg;
    replace_cfg["mode"] = "replace";
    replace_cfg["minecraft"]["server_dir"] = "replace_server";
    ReplaceServer srv(replace_cfg);
    EXPECT_EQ(
        srv.start(),
        "The Survival server (server/) is not set up yet: start Survival Velmora once (or run its setup "
        "guide), then switch to Chunk Replacement again.");
    EXPECT_EQ(srv.status(), "missing");

    // Any content will do, as the presence of the jar is what is asked for.
    write_file(server_dir / "paper.jar", "x");
    EXPECT_EQ(blocks::prepare(server_dir, root() / "replace_server", ReplaceServer::TITLE), "prepared");
    // The motd is rewritten only where the source has such a line; none is added. With the source
    // "motd=x" below, the result is that single line carrying the mode's title.
    EXPECT_EQ(read_file(root() / "replace_server" / "server.properties").find("motd"), std::string::npos);
    write_file(server_dir / "server.properties", "motd=x\n");
    fs::remove_all(root() / "replace_server");
    blocks::prepare(server_dir, root() / "replace_server", ReplaceServer::TITLE);
    EXPECT_EQ(read_file(root() / "replace_server" / "server.properties"), "motd=Velmora - Chunk Replacement\n");
    // The prepared file names no level, so the server falls back to "world".
    EXPECT_EQ(srv.level(), "world");
}

// Two rules meet in one start: newest_plugin() chooses by modification time for the preparation,
// app_plugins() by version for the refresh. Here they disagree, and the version has the last word.
TEST_F(BlocksSetupTest, JarChoicesOfOneStart) {
    // The source's copy is newer by time but older by version: it goes in while preparing and is
    // replaced by the program's jar in the base refresh of the same start.
    const fs::path app = plugin_jar(root() / "plugin" / "Felnor.jar", "1.19.2");
    const fs::path survival = plugin_jar(server_dir / "plugins" / "Felnor.jar", "1.18.0");
    set_mtime(app, 1'600'000'000);
    set_mtime(survival, 1'700'000'000);
    // 1,700,000,000 is later than 1,600,000,000, so the 1.18.0 jar wins despite its lower version.
    EXPECT_EQ(blocks::newest_plugin(server_dir), survival);
    BlocksServer srv(blocks_cfg);
    // With no Java found, start() launches no server, yet the folder and jar work checked below is
    // still done.
    srv.java_search = [] { return std::optional<std::string>(); };
    EXPECT_EQ(srv.app_plugins(), std::vector<fs::path>{app});
    log::Capture cap;
    srv.start();
    // Both steps show in one line: the old version could only be replaced because the preparation
    // had put it there first.
    EXPECT_TRUE(cap.contains(log::Level::INFO, "Updated in blocks_server/: Felnor 1.18.0 -> 1.19.2"));
    EXPECT_EQ(server_proc::plugin_version(dst / "plugins" / "Felnor.jar"), (server_proc::Version{1, 19, 2}));

    // Equal times and equal versions: the program's own jar.
    set_mtime(survival, 1'600'000'000);
    EXPECT_EQ(blocks::newest_plugin(server_dir), app);
    // Writing the jar again also gives it a later time, which must not matter to app_plugins(), as
    // it compares versions.
    plugin_jar(survival, "1.19.2");
    EXPECT_EQ(srv.app_plugins(), std::vector<fs::path>{app});
    // Without a source folder the program's own jar is the sole candidate; with both jars gone,
    // the answers are an empty optional and an empty list.
    EXPECT_EQ(blocks::newest_plugin(std::nullopt), app);
    fs::remove(app);
    fs::remove(survival);
    EXPECT_EQ(blocks::newest_plugin(server_dir), std::nullopt);
    EXPECT_TRUE(srv.app_plugins().empty());
}

TEST_F(BlocksSetupTest, RefreshPluginByTime) {
    BlocksServer srv(blocks_cfg);
    // The preparation comes before the program's jar is written, which leaves the refresh
    // something to install.
    ASSERT_EQ(blocks::prepare(server_dir, dst), "prepared");
    const fs::path app = plugin_jar(root() / "plugin" / "Felnor.jar", "1.19.2");
    // Removed so that its return can be credited to refresh_plugin(), which writes it without the
    // comment line that prepare() puts in.
    fs::remove(dst / "plugins" / "Felnor" / "blocks.yml");
    {
        log::Capture cap;
        srv.refresh_plugin();
        EXPECT_EQ(cap.messages(log::Level::INFO),
                  std::vector<std::string>{"Block Destruction server: Felnor plugin updated from " + app.string()});
        EXPECT_EQ(read_file(dst / "plugins" / "Felnor" / "blocks.yml"), "enabled: true\n");
    }
    {
        log::Capture cap;  // the same time: not copied again
        srv.refresh_plugin();
        EXPECT_TRUE(cap.messages().empty());
    }
    {
        // The later time makes a copy due, and the filled folder under the jar's name makes it
        // fail. The failure has to end in one warning and must not stop the caller.
        set_mtime(app, 2'000'000'000);
        fs::remove(dst / "plugins" / "Felnor.jar");
        fs::create_directories(dst / "plugins" / "Felnor.jar" / "in the way");
        log::Capture cap;
        srv.refresh_plugin();
        const auto warnings = cap.messages(log::Level::WARNING);
        // Checked with ASSERT because the next line reads warnings[0]. Only the start of the text
        // is compared, as the part in brackets is the cause and may vary.
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_EQ(warnings[0].rfind("Could not update the Felnor plugin in blocks_server/ (", 0), 0u)
            << warnings[0];
    }
}

TEST_F(BlocksSetupTest, ADamagedSurvivalCopyIsPassedOverWithOneWarning) {
    plugin_jar(root() / "plugin" / "Felnor.jar", "1.16.0");
    // By version alone 1.99.0 would beat 1.16.0, so the damaged jar is the one that would be
    // chosen if its contents were not looked at.
    const fs::path survival = plugin_jar(server_dir / "plugins" / "Felnor.jar", "1.99.0");
    ASSERT_TRUE(damage(survival, "Felnor"));
    BlocksServer srv(blocks_cfg);
    log::Capture cap;
    EXPECT_EQ(srv.app_plugins(), std::vector<fs::path>{root() / "plugin" / "Felnor.jar"});
    const auto warnings = cap.messages(log::Level::WARNING);
    // Exactly one warning, with the path in it, tells the user which file to replace without
    // repeating itself.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find(survival.string()), std::string::npos);
}

TEST_F(BlocksSetupTest, ReplaceServerRemovesTheRetiredPack) {
    const fs::path rdir = root() / "replace_server";
    // Three worlds with the pack as a real folder: these are the three removals counted below.
    for (const char* world : {"world", "pool_1", "pool_2"}) fs::create_directories(rdir / world / "datapacks" / "velmora_domains" / "data");
    // Neither of the next two may go: here the name belongs to a plain file, and the one after it
    // lies a level deeper than a world of the server folder.
    write_file(rdir / "world_nether" / "datapacks" / "velmora_domains", "a file");
    fs::create_directories(rdir / "world" / "sub" / "datapacks" / "velmora_domains");
    log::Capture cap;
    EXPECT_EQ(replace::remove_old_datapacks(rdir), 3);
    EXPECT_EQ(cap.messages(log::Level::INFO).size(), 3u);
    EXPECT_TRUE(cap.contains(log::Level::INFO,
                             "Chunk Replacement server: removed the old domain data pack from " + (rdir / "pool_1").string()));
    EXPECT_TRUE(fs::exists(rdir / "world_nether" / "datapacks" / "velmora_domains"));
    EXPECT_TRUE(fs::exists(rdir / "world" / "sub" / "datapacks" / "velmora_domains"));
    // A server folder that does not exist yet is no error; nothing was removed, so the count is 0.
    EXPECT_EQ(replace::remove_old_datapacks(root() / "none"), 0);

    // A start while a server of the folder runs removes nothing.
    Json cfg_r = parse_json(R"({"mode": "replace", "minecraft": {"server_dir": "replace_server"}})");
    ASSERT_EQ(blocks::prepare(server_dir, rdir, ReplaceServer::TITLE), "prepared");
    // A new pack for start() to find, as the direct call above has removed the earlier ones.
    fs::create_directories(rdir / "world" / "datapacks" / "velmora_domains");
    ReplaceServer srv(cfg_r);
    {
        const int port = game_port;
        // Closes the socket at the end of the block, also when an ASSERT leaves the test early;
        // otherwise the port would stay taken.
        struct Holder {
            int fd;
            ~Holder() { ::close(fd); }
        } holder{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
        // Lets the port be bound again even if earlier connections on it are still winding down.
        const int one = 1;
        ::setsockopt(holder.fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<std::uint16_t>(port));
        ASSERT_EQ(::bind(holder.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ASSERT_EQ(::listen(holder.fd, 4), 0);
        // The listener stands for the folder's own server, as the simulated server does.
        ownership::stand_in(port, true);
        // The check for a running server has to come before the removal, because that server may
        // have the world's files open.
        EXPECT_EQ(srv.start(), "Minecraft server is already running; not starting a second one");
        ownership::stand_in(port, false);
        EXPECT_TRUE(fs::exists(rdir / "world" / "datapacks" / "velmora_domains"));
    }
    // The listener is closed by now, so this start gets as far as the removal; with no Java found,
    // it launches no server afterwards.
    srv.java_search = [] { return std::optional<std::string>(); };
    srv.start();
    EXPECT_FALSE(fs::exists(rdir / "world" / "datapacks" / "velmora_domains"));
}

}  // namespace
}  // namespace ostrel::testing
