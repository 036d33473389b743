// The restore-world command as a process: its texts, exit codes and log file.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <string>

#include "ostrel/platform/process.hpp"
#include "ostrel/server/server_proc.hpp"
#include "ostrel/sim/mock_server.hpp"
#include "program.hpp"
#include "server_fixture.hpp"

namespace ostrel::testing {
namespace {

namespace fs = std::filesystem;

// Each block makes its own Program, runs the command once and compares the whole of out(), so an
// extra line of output fails the test just as a wrong one does.
TEST(RestoreWorld, RefusalsPrintTheirTextAndExitWithOne) {
    {
        Program p;
        EXPECT_EQ(p.run({"restore-world"}), 1);
        EXPECT_EQ(p.out(), "Restore failed: give the backup folder: OSTREL restore-world --backup <backup folder>\n");
        // Even a run refused for a missing argument opens the command's own log file, and it must
        // leave app.log uncreated.
        EXPECT_TRUE(fs::exists(p.root() / "logs" / "restore-world.log"));
        EXPECT_FALSE(fs::exists(p.root() / "logs" / "app.log"));
    }
    {
        Program p;
        const fs::path folder = p.root() / "not_a_backup";
        // The folder exists and holds a region file, so the refusal can only come from the absent
        // world/level.dat, not from a missing or empty folder.
        write_file(folder / "world" / "region" / "r.0.0.mca", "x");
        EXPECT_EQ(p.run({"restore-world", "--backup", folder.string()}), 1);
        EXPECT_EQ(p.out(), "Restore failed: " + folder.string() +
                               " is not a backup of 'world' (no world/level.dat inside).\n");
    }
    {
        Program p;
        const fs::path missing = p.root() / "missing.json";
        // No folder "x" is made here, yet the expected text is about the config file: the
        // configuration is checked before the backup.
        EXPECT_EQ(p.run({"restore-world", "--backup", "x", "--config", missing.string()}), 1);
        EXPECT_EQ(p.out(), "Restore failed: Config file not found: " + missing.string() + "\n");
    }
}

// Players on the folder's own server (a Java process of the folder), or another program's server
// on the folder's ports: the world is left alone, with the reason.
TEST(RestoreWorld, PlayersOnlineLeaveTheWorldAlone) {
    Program p;
    const int rcon_port = free_port();
    write_file(p.root() / "server" / "server.properties",
               "enable-rcon=true\nrcon.port=" + std::to_string(rcon_port) +
                   "\nrcon.password=pw\nserver-port=" + std::to_string(free_port()) + "\nlevel-name=world\n");
    write_file(p.root() / "server" / "paper.jar", "x");
    // The two level.dat files differ, so a restore that went ahead would turn "current" into "old"
    // and show up in the comparison.
    write_file(p.root() / "server" / "world" / "level.dat", "current");
    write_file(p.root() / "backup" / "world" / "level.dat", "old");
    // `before` is taken by value because run_files erases entries from it.
    const auto unchanged = [&](std::map<std::string, std::string> before) {
        auto after = files_under(p.root());
        // Besides its own log, every run opens the (empty) crash log; the running server writes
        // its own logs.
        const auto run_files = [](auto& files) {
            std::erase_if(files, [](const auto& f) {
                for (const char* name : {"stdout.txt", "stderr.txt", "logs/restore-world.log", "logs/crash.log", "java.log"})
                    if (f.first == name) return true;
                // rfind with position 0 can match only at the start, so this is a prefix test:
                // "server/logs/a.log" is dropped, "server/world/level.dat" stays compared.
                return f.first.rfind("server/logs/", 0) == 0;
            });
        };
        run_files(after);
        run_files(before);
        EXPECT_EQ(after, before);
    };
    {
        MockPaperServer other;
        // The password equals the one in server.properties, so a failed login cannot be the reason
        // for the refusal.
        other.as_other_program().start_on(rcon_port, "pw");
        const auto before = files_under(p.root());
        EXPECT_EQ(p.run({"restore-world", "--backup", "backup"}), 1);
        EXPECT_NE(p.out().find("Restore failed: Port " + std::to_string(rcon_port) + " is taken by "), std::string::npos)
            << p.out();
        EXPECT_NE(p.out().find("The backup was not restored."), std::string::npos) << p.out();
        // The other program's server must not have been sent a single command, not even a harmless
        // query.
        EXPECT_TRUE(other.commands().empty());
        unchanged(before);
    }
    write_file(p.root() / "server" / "fake_java.json", R"({"players": ["Ann", "Bob"]})");
    platform::ServerProcess::Options o;
    o.cwd = p.root() / "server";
    o.log_file = p.root() / "java.log";
    auto java = platform::ServerProcess::start({fake_java_binary().string(), "-jar", "paper.jar", "--nogui"}, o);
    // The process needs time to open its port. Running the command earlier could find no server at
    // all, hence the wait and the ASSERT.
    ASSERT_TRUE(wait_until([&] { return server_proc::port_open(rcon_port); }));
    // A new snapshot is needed, since fake_java.json was added after the first one.
    const auto before = files_under(p.root());
    EXPECT_EQ(p.run({"restore-world", "--backup", "backup"}), 1);
    EXPECT_EQ(p.out(), "Restore failed: Players are still connected.\n");
    // Killed before the files are read again, so that the process is not writing during the
    // comparison.
    java->kill();
    unchanged(before);
}

}  // namespace
}  // namespace ostrel::testing
