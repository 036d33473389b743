// The restore-world command as a process: its texts, exit codes and log file.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <string>

#include "ostrel/sim/mock_server.hpp"
#include "program.hpp"
#include "server_fixture.hpp"

namespace ostrel::testing {
namespace {

namespace fs = std::filesystem;

std::map<std::string, std::string> files_under(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) files[fs::relative(e.path(), dir).string()] = read_file(e.path());
    return files;
}

TEST(RestoreWorld, RefusalsPrintTheirTextAndExitWithOne) {
    {
        Program p;
        EXPECT_EQ(p.run({"restore-world"}), 1);
        EXPECT_EQ(p.out(), "Restore failed: give the backup folder: restore_world.bat <backup folder>\n");
        EXPECT_TRUE(fs::exists(p.root() / "logs" / "restore-world.log"));
        EXPECT_FALSE(fs::exists(p.root() / "logs" / "app.log"));
    }
    {
        Program p;
        const fs::path folder = p.root() / "not_a_backup";
        write_file(folder / "world" / "region" / "r.0.0.mca", "x");
        EXPECT_EQ(p.run({"restore-world", "--backup", folder.string()}), 1);
        EXPECT_EQ(p.out(), "Restore failed: " + folder.string() +
                               " is not a backup of 'world' (no world/level.dat inside).\n");
    }
    {
        Program p;
        const fs::path missing = p.root() / "missing.json";
        EXPECT_EQ(p.run({"restore-world", "--backup", "x", "--config", missing.string()}), 1);
        EXPECT_EQ(p.out(), "Restore failed: Config file not found: " + missing.string() + "\n");
    }
}

TEST(RestoreWorld, PlayersOnlineLeaveTheWorldAlone) {
    MockPaperServer mock;
    mock.start();
    mock.world().add_player("Ann");
    mock.world().add_player("Bob");
    Program p;
    write_file(p.root() / "server" / "server.properties",
               "enable-rcon=true\nrcon.port=" + std::to_string(mock.port()) + "\nrcon.password=" +
                   mock.password() + "\nserver-port=" + std::to_string(free_port()) + "\n");
    write_file(p.root() / "server" / "world" / "level.dat", "current");
    write_file(p.root() / "backup" / "world" / "level.dat", "old");
    const auto before = files_under(p.root());

    EXPECT_EQ(p.run({"restore-world", "--backup", "backup"}), 1);
    EXPECT_EQ(p.out(), "Restore failed: Players are still connected.\n");
    auto after = files_under(p.root());
    // Besides its own log, every run opens the (empty) crash log.
    for (const auto& name : {"stdout.txt", "stderr.txt", "logs/restore-world.log", "logs/crash.log"})
        after.erase(name);
    EXPECT_EQ(after, before);
    EXPECT_EQ(mock.count("stop"), 0u);
}

}  // namespace
}  // namespace ostrel::testing
