// A folder's ports from one place, the connection's target read from it, the one constructor of an
// RCON client with its owner check, and the "taken" text's holder and advice.

#include "ostrel/server/server_ports.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "ostrel/config/config.hpp"
#include "ostrel/server/rcon.hpp"
#include "ostrel/server/server_proc.hpp"
#include "ostrel/sim/mock_server.hpp"
#include "ostrel/util/json.hpp"
#include "ostrel/util/paths.hpp"
#include "server_fixture.hpp"

namespace ostrel::testing {
namespace {

namespace fs = std::filesystem;
using server_ports::Ports;

class ServerPortsTest : public RootTest {};

TEST_F(ServerPortsTest, TheFolderNamesItsPortsAndConfigJsonOnlyWithoutOne) {
    const fs::path dir = root() / "server";
    const Ports fallback{25565, 25575, {}};
    const std::string change = "give server/ other ports (server-port and rcon.port in " +
                               (fs::path("server") / "server.properties").string() + ")";
    struct Case {
        const char* what;
        server_ports::Props props;
        Ports want;
    };
    const Case cases[] = {
        {"both lines", {{"server-port", "25585"}, {"rcon.port", "25595"}}, {25585, 25595, change}},
        {"no rcon.port line", {{"server-port", "25585"}}, {25585, 25575, change}},
        {"empty lines", {{"server-port", ""}, {"rcon.port", ""}}, {25565, 25575, change}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(server_ports::of_folder(dir, c.props, fallback), c.want);
    }
    EXPECT_THROW(server_ports::of_folder(dir, {{"rcon.port", "x"}}, fallback), std::invalid_argument);

    // The connection: config.json's password; the folder's port where it has one, else config.json's.
    const Json cfg = parse_json(R"({"minecraft": {"rcon_port": 25575, "rcon_password": "pw"}})");
    EXPECT_EQ(server_ports::target(cfg, Ports{25585, 25595, change}), (RconSettings{"127.0.0.1", 25595, "pw"}));
    EXPECT_EQ(server_ports::target(cfg, std::nullopt), (RconSettings{"127.0.0.1", 25575, "pw"}));
    EXPECT_EQ(server_ports::of_config(cfg),
              (Ports{0, 25575, "set another rcon_port in config.json's \"minecraft\" section"}));
}

// Whether config.json names the streamer's own server, and where every connection goes, read
// once: every pairing of the folder's own server.properties and the one server_properties names,
// with and without config.json's password. The screen's words and the connection always agree.
TEST_F(ServerPortsTest, OneReadingOfWhichServerAFolderNames) {
    struct Case {
        bool elsewhere;  // server_properties names a file outside the server folder
        bool password;   // config.json stores the password
        bool folder;     // server/server.properties is there
        bool other;      // the file server_properties names (elsewhere) is there
        bool named;
        int port;  // where the connection goes; 0: rcon_settings refuses
        const char* pw;
    };
    const std::vector<Case> cases = {
        {false, true, false, false, true, 25600, "cfgpw"},
        {false, true, true, false, false, 25592, "cfgpw"},
        {false, false, true, false, false, 25592, "folderpw"},
        {false, false, false, false, false, 0, ""},
        {true, true, false, false, true, 25600, "cfgpw"},
        {true, true, true, false, false, 25592, "cfgpw"},
        {true, true, false, true, false, 25600, "cfgpw"},
        {true, true, true, true, false, 25592, "cfgpw"},
        {true, false, true, true, false, 25592, "otherpw"},
        {true, false, false, true, false, 25593, "otherpw"},
        {true, false, true, false, false, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "elsewhere " << c.elsewhere << ", password " << c.password
                                          << ", folder file " << c.folder << ", named file " << c.other);
        fs::remove_all(root() / "server");
        fs::remove_all(root() / "elsewhere");
        if (c.folder)
            write_file(root() / "server" / "server.properties",
                       "enable-rcon=true\nrcon.port=25592\nserver-port=25591\nrcon.password=folderpw\n");
        if (c.other)
            write_file(root() / "elsewhere" / "server.properties",
                       "enable-rcon=true\nrcon.port=25593\nrcon.password=otherpw\n");
        Json cfg = {{"minecraft", {{"rcon_host", "127.0.0.1"}, {"rcon_port", 25600}}}};
        if (c.password) cfg["minecraft"]["rcon_password"] = "cfgpw";
        if (c.elsewhere) cfg["minecraft"]["server_properties"] = "elsewhere/server.properties";
        const auto named = named_server(cfg);
        EXPECT_EQ(named.has_value(), c.named);
        server_proc::PaperServer paper(cfg);
        EXPECT_EQ(paper.named().empty(), !c.named) << paper.named();
        if (c.port == 0) {
            EXPECT_THROW(server_ports::target(cfg, paper.ports()), ConfigError);
            continue;
        }
        const RconSettings to = server_ports::target(cfg, paper.ports());
        EXPECT_EQ(to.port, c.port);
        EXPECT_EQ(to.password, c.pw);
        if (c.named) {
            EXPECT_EQ(named->port, to.port);
            EXPECT_NE(paper.named().find("127.0.0.1:" + std::to_string(to.port)), std::string::npos);
        }
    }
}

TEST_F(ServerPortsTest, TheOwnerCheckComesBeforeEveryConnection) {
    MockPaperServer server;
    server.start();
    std::string why = "Port N is taken by another program's server.";
    std::vector<int> asked;
    const auto client = server_ports::client({"127.0.0.1", server.port(), server.password()}, [&](int port) {
        asked.push_back(port);
        return why;
    });
    try {
        client->command("list");
        ADD_FAILURE() << "the command went out";
    } catch (const NotOurServer& e) {
        EXPECT_EQ(e.what(), why);
    }
    EXPECT_EQ(asked, std::vector<int>{server.port()});  // once: a refused check is not retried
    EXPECT_EQ(server.logins() + server.failed_logins(), 0);
    EXPECT_TRUE(server.commands().empty());

    why.clear();
    EXPECT_EQ(client->command("list").rfind("There are", 0), 0u);
    EXPECT_EQ(server.logins(), 1);

    // An open connection is asked again before each command: what answers may have changed.
    why = "Port N was taken meanwhile.";
    EXPECT_THROW(client->command("say hi"), NotOurServer);
    EXPECT_EQ(server.commands(), std::vector<std::string>{"list"});
    EXPECT_FALSE(client->connected());
    EXPECT_THROW(server_ports::client({"127.0.0.1", server.port(), "pw"}, {}), std::invalid_argument);
}

// The holder is named as the process it is (its program, its number) and the folder it works in;
// the advice moves the ports only where the server class can run on others.
TEST_F(ServerPortsTest, TheTakenTextNamesTheHolderAndWhatToDo) {
    const fs::path dir = root() / "server";
    const fs::path other = root() / "elsewhere" / "server";
    const fs::path outside = root().parent_path() / "Velmora-old" / "server";
    fs::create_directories(dir);
    fs::create_directories(other);
    fs::create_directories(root() / "parkour_server");
    const Ports ports = server_ports::of_folder(dir, {}, {25565, 25575, {}});
    const Ports fixed{25565, 25585, "the Parkour server always runs on ports 25565 and 25585", true};
    const std::string tail = ": Velmora neither plays on it nor stops it. ";
    const long self = static_cast<long>(::getpid());
    const std::string me = fs::read_symlink("/proc/self/exe").filename().string() + " (process " +
                           std::to_string(self) + ")";
    // Above the kernel's limit of process numbers (2^22): never a process.
    const long none = 4194305;
    struct Case {
        const char* what;
        fs::path holder;
        long pid;
        Ports ports;
        std::string want;
    };
    const Case cases[] = {
        {"a holder that cannot be seen", {}, 0, ports,
         "Port 25575 is taken by a program Velmora cannot see (another user's, or one outside Velmora's process "
         "namespace)" + tail + "Stop that server where it runs, or " + ports.change + "."},
        {"unreadable", {}, none, ports,
         "Port 25575 is taken by another program's server (its folder cannot be read)" + tail +
             "Stop that server where it runs, or " + ports.change + "."},
        {"a folder under ROOT", other, self, ports,
         "Port 25575 is taken by " + me + " working in " + (fs::path("elsewhere") / "server").string() + "/" +
             tail + "Stop that server where it runs, or " + ports.change + "."},
        {"a folder elsewhere", outside, self, ports,
         "Port 25575 is taken by " + me + " working in " + fs::weakly_canonical(outside).string() + tail +
             "Stop that server where it runs, or " + ports.change + "."},
        {"one of the program's own folders", root() / "parkour_server", self, ports,
         "Port 25575 is taken by " + me + " working in the folder of Velmora's Parkour server (parkour_server/)" +
             tail + "Stop that server where it runs, or " + ports.change + "."},
        {"a program that has ended", outside, none, ports,
         "Port 25575 is taken by a program (process 4194305) working in " + fs::weakly_canonical(outside).string() +
             tail + "Stop that server where it runs, or " + ports.change + "."},
        // A program working in the folder that is no Java server: not named as the folder's server.
        {"the folder itself", dir, self, ports,
         "Port 25575 is taken by a program working in server/ that is no Minecraft server (" +
             fs::read_symlink("/proc/self/exe").filename().string() + ", process " + std::to_string(self) + ")" +
             tail + "Stop that program, or " + ports.change + "."},
        {"fixed ports", other, self, fixed,
         "Port 25575 is taken by " + me + " working in " + (fs::path("elsewhere") / "server").string() + "/" +
             tail + "Stop that server where it runs: the Parkour server always runs on ports 25565 and 25585."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ownership::Verdict v;
        v.whose = ownership::Whose::OTHER;
        v.port = 25575;
        v.pid = c.pid;
        v.holder = c.holder;
        EXPECT_EQ(server_ports::taken_text(v, dir, c.ports), c.want);
    }
}

// Every RCON client of the program goes through server_ports::client, which installs the owner
// check: no other source of the program constructs one.
TEST(RconSites, OnlyTheOneConstructorMakesAClient) {
    const fs::path src = fs::path(OSTREL_SOURCE_DIR) / "src";
    const std::vector<std::string> allowed{"ostrel/server/rcon.cpp", "ostrel/server/rcon.hpp",
                                           "ostrel/server/server_ports.cpp"};
    std::vector<std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(src)) {
        const std::string ext = e.path().extension().string();
        if (!e.is_regular_file() || (ext != ".cpp" && ext != ".hpp")) continue;
        const std::string rel = e.path().lexically_relative(src).generic_string();
        if (std::find(allowed.begin(), allowed.end(), rel) != allowed.end()) continue;
        std::ifstream in(e.path());
        std::string line;
        for (int n = 1; std::getline(in, line); ++n) {
            const auto first = line.find_first_not_of(" \t");
            if (first == std::string::npos || line.compare(first, 2, "//") == 0) continue;
            for (const char* made : {"make_shared<RconClient>", "make_unique<RconClient>", "new RconClient",
                                     "RconClient client(", "RconClient rcon("})
                if (line.find(made) != std::string::npos) found.push_back(rel + ":" + std::to_string(n));
        }
    }
    EXPECT_TRUE(found.empty()) << ::testing::PrintToString(found);
}

}  // namespace
}  // namespace ostrel::testing
