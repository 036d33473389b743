// A fake `java` that behaves like a Paper server start, for the game-server process tests. Its
// file is named `java` (the process probe reads the program's file name).
//
//   java -version                          a Java 21 64-bit answer on standard error (the text of
//                                          java-version.txt beside the program replaces it)
//   java ... -jar paper.jar --nogui        in a server folder: a Paper start
//
// A start records its argument vector (fake_java_args.txt, one per line), refuses to run
// without paper.jar, reads server.properties, begins a fresh logs/latest.log, creates the world
// folders when missing, listens on the game port, serves RCON through MockPaperServer on
// rcon.port with rcon.password, and on "stop" (console line or RCON) writes "Stopping server" and
// ends. Behaviours come from fake_java.json in the server folder (every start) and
// fake_java_next.json (the next start only; removed when read):
//   {"ignore_stop": true, "hang_at": "Preparing spawn area: 16%", "exit_while_starting": true,
//    "start_delay_s": 2.0, "players": ["Streamer"], "spawn_child": true, "never_open_rcon": true,
//    "keep_old_seed": true, "no_level_dat": true, "traceable": true, "survival": true, "nuke": true,
//    "replies": [{"prefix": "execute in minecraft:the_end", "error": "Unknown dimension '...'"},
//                {"prefix": "execute ", "contains": " summon ", "reply": "Unable to summon entity"}]}
// (spawn_child: starts `sleep 300` as a child of its own and writes its pid to fake_java_child.pid.
// installer: prints an installer's line and ends with status 1 at once, before any server line.
// traceable: lets any process of its user trace it, creates fake_java_traceable and hangs before
// its start, its log untouched: a test's tracer then holds back its end from the program that
// started it. Under Yama's ptrace_scope 1 only an ancestor could trace it otherwise. fault: dies of
// a SIGSEGV at once, through the fault handler, in fault_at_start.)
// The world pool's plugin commands are served too (mock_pool), in the generator's role when the
// level is "gen_base" (the generator's folder); the parkour plugin's when plugins/VelmoraParkour.jar
// is there; the Survival plugin's with "survival", its nuke commands with "nuke". Each of "replies"
// answers the game's commands that begin with its prefix and hold its "contains" (default: any)
// with its fixed "reply", or with "error" as the game's two-line command error pointing at the end
// of the prefix; the other commands of that prefix get the game's own answer. A world it creates gets level-seed, else a
// random seed; keep_old_seed gives it the seed of the last start instead (fake_java_last_seed.txt),
// no_level_dat leaves its level.dat out. "seed" answers with the seed in the overworld's level.dat.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ostrel/config/config.hpp"
#include "ostrel/sim/mock_game.hpp"
#include "ostrel/sim/mock_nuke.hpp"
#include "ostrel/sim/mock_parkour.hpp"
#include "ostrel/sim/mock_pool.hpp"
#include "ostrel/sim/mock_server.hpp"
#include "ostrel/sim/mock_survival.hpp"
#include "ostrel/util/fault.hpp"
#include "ostrel/util/text.hpp"

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

constexpr const char* JAVA21 =
    "openjdk version \"21.0.5\" 2024-10-15\nOpenJDK Runtime Environment (build 21.0.5+11)\n"
    "OpenJDK 64-Bit Server VM (build 21.0.5+11, mixed mode, sharing)\n";

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

Json read_control(const fs::path& file, bool consume) {
    std::error_code ec;
    if (!fs::exists(file, ec)) return Json::object();
    Json j = Json::parse(slurp(file), nullptr, false);
    if (consume) fs::remove(file, ec);
    return j.is_object() ? j : Json::object();
}

std::ofstream latest;
std::mutex log_mu;

void log_line(const std::string& text) {
    std::lock_guard lock(log_mu);
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char stamp[16];
    std::strftime(stamp, sizeof stamp, "[%H:%M:%S]", &tm);
    const std::string line = std::string(stamp) + " [Server thread/INFO]: " + text + "\n";
    latest << line << std::flush;
    std::cout << line << std::flush;
}

std::mutex stop_mu;
std::condition_variable stop_cv;
bool stop_requested = false;
bool ignore_stop = false;

void request_stop() {
    std::lock_guard lock(stop_mu);
    if (ignore_stop) return;
    stop_requested = true;
    stop_cv.notify_all();
}

int listen_on(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::string prop(const std::map<std::string, std::string>& props, const std::string& key, const std::string& d) {
    auto it = props.find(key);
    return it == props.end() || it->second.empty() ? d : it->second;
}

volatile int* volatile null_target = nullptr;
// A crash of the stand-in itself ("fault"), in a function only its symbol table names.
[[gnu::noinline]] void fault_at_start() { *null_target = 1; }

}  // namespace

int main(int argc, char** argv) {
    ostrel::fault::report_faults_where_asked();  // a test run keeps a crash's stacks
    ::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> args(argv, argv + argc);
    if (args.size() >= 2 && args[1] == "-version") {
        std::error_code ec;
        const fs::path answer = fs::read_symlink("/proc/self/exe", ec).parent_path() / "java-version.txt";
        std::cerr << (fs::exists(answer, ec) ? slurp(answer) : std::string(JAVA21)) << std::flush;
        return 0;
    }
    {
        std::ofstream rec("fake_java_args.txt", std::ios::trunc);
        for (const auto& a : args) rec << a << "\n";
    }
    if (std::find(args.begin(), args.end(), "-jar") == args.end() || !fs::exists("paper.jar")) {
        std::cerr << "Error: Unable to access jarfile paper.jar\n";
        return 1;
    }
    Json control = read_control("fake_java.json", false);
    const Json next = read_control("fake_java_next.json", true);
    for (auto& [k, v] : next.items()) control[k] = v;
    // A jar that passes the jar check and is no server: an installer's lines, and an end at once.
    if (control.value("installer", false)) {
        std::cout << "This is a mod loader installer. Run it with --help to see its options.\n" << std::flush;
        return 1;
    }
    ignore_stop = control.value("ignore_stop", false);
    if (control.value("fault", false)) fault_at_start();
    if (control.value("traceable", false)) {
        // Without Yama the call fails, and the usual rules let the user's processes trace it.
        ::prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
        std::ofstream("fake_java_traceable") << "ready";
        for (;;) ::pause();
    }
    if (control.value("spawn_child", false)) {
        // A child of its own (a server's helper process), to show who a kill reaches.
        const pid_t child = ::fork();
        if (child == 0) {
            ::execl("/bin/sleep", "sleep", "300", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        std::ofstream("fake_java_child.pid") << child;
    }

    std::map<std::string, std::string> props;
    if (fs::exists("server.properties")) props = ostrel::read_server_properties("server.properties");
    const std::string level = prop(props, "level-name", "world");

    fs::create_directories("logs");
    std::error_code ec;
    if (fs::exists("logs/latest.log", ec)) fs::rename("logs/latest.log", "logs/previous.log", ec);
    latest.open("logs/latest.log", std::ios::trunc);

    log_line("Starting minecraft server version 1.21.4");
    log_line("Loading properties");
    std::random_device rd;
    // The seed of a world it creates: level-seed, else random, or the seed of its last start.
    std::string new_seed = prop(props, "level-seed", std::to_string(static_cast<long long>(rd()) << 16));
    if (control.value("keep_old_seed", false) && fs::exists("fake_java_last_seed.txt"))
        new_seed = slurp("fake_java_last_seed.txt");
    for (const std::string& world : {level, level + "_nether", level + "_the_end"}) {
        if (fs::exists(world)) continue;
        fs::create_directories(world);
        if (!control.value("no_level_dat", false))
            std::ofstream(fs::path(world) / "level.dat") << "seed=" << new_seed << "\n";
    }
    // The seed "seed" answers: the one in the overworld's level.dat.
    std::string seed = new_seed;
    if (const std::string dat = slurp(fs::path(level) / "level.dat"); dat.rfind("seed=", 0) == 0)
        seed = dat.substr(5, dat.find('\n') == std::string::npos ? std::string::npos : dat.find('\n') - 5);
    std::ofstream("fake_java_last_seed.txt", std::ios::trunc) << seed;
    log_line("Preparing level \"" + level + "\"");
    if (control.value("exit_while_starting", false)) {
        log_line("Preparing spawn area: 0%");
        return 1;
    }
    if (control.contains("hang_at") && control["hang_at"].is_string()) {
        const std::string line = control["hang_at"].get<std::string>();
        for (;;) {
            log_line(line);
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
    }
    for (const char* pct : {"0%", "16%", "50%", "100%"}) log_line(std::string("Preparing spawn area: ") + pct);
    const double delay = control.value("start_delay_s", 0.0);
    if (delay > 0) std::this_thread::sleep_for(std::chrono::duration<double>(delay));

    // The game port: accepts and closes, as a client's ping would see it.
    const int game_fd = listen_on(std::stoi(prop(props, "server-port", "25565")));
    if (game_fd >= 0)
        std::thread([game_fd] {
            for (;;) {
                const int c = ::accept4(game_fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (c >= 0) ::close(c);
            }
        }).detach();

    ostrel::MockPaperServer rcon;
    const std::string password = prop(props, "rcon.password", "");
    if (!password.empty() && ostrel::py_lower(prop(props, "enable-rcon", "false")) == "true" &&
        !control.value("never_open_rcon", false)) {
        rcon.on_command("stop", [](const std::string&, ostrel::MockWorldState&) {
            std::thread([] {
                // The reply goes out before the server ends.
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                request_stop();
            }).detach();
            return std::string("Stopping the server");
        });
        long long seed_number = 0;
        try {
            seed_number = std::stoll(seed);
        } catch (const std::exception&) {
        }
        rcon.world().with([&](ostrel::MockWorldState& w) { w.seed = seed_number; });
        // The world pool's plugin commands: the generator's role in the generator's folder.
        ostrel::mock_pool::install_pool_handlers(rcon, level == "gen_base" ? fs::current_path() : fs::path());
        // The Survival plugin's commands, for a console run against a server of the folder.
        if (control.value("survival", false)) ostrel::mock_survival::install_survival_handlers(rcon);
        if (control.value("nuke", false)) ostrel::mock_nuke::install_nuke_handlers(rcon);
        for (const Json& rule : control.value("replies", Json::array())) {
            const std::string prefix = rule.value("prefix", "");
            const std::string contains = rule.value("contains", "");
            const std::string reply = rule.value("reply", "");
            const std::string error = rule.value("error", "");
            rcon.on_prefix(prefix, [=](const std::string& command, ostrel::MockWorldState& world) {
                if (command.find(contains) == std::string::npos)
                    return ostrel::mock_game::run_command(world, command);
                return error.empty() ? reply
                                     : ostrel::MockPaperServer::command_error_reply(error, command, prefix.size());
            });
        }
        // The parkour plugin, when the folder holds its jar, as a server loads the plugins it finds.
        if (fs::exists("plugins/VelmoraParkour.jar")) ostrel::mock_parkour::install_parkour_handlers(rcon);
        rcon.start_on(std::stoi(prop(props, "rcon.port", "25575")), password);
        if (control.contains("players"))
            for (const auto& name : control["players"]) rcon.world().add_player(name.get<std::string>());
    }
    log_line("Done (1.234s)! For help, type \"help\"");

    std::thread([] {
        std::string line;
        while (std::getline(std::cin, line))
            if (line == "stop") request_stop();
    }).detach();

    std::unique_lock lock(stop_mu);
    stop_cv.wait(lock, [] { return stop_requested; });
    lock.unlock();
    log_line("Stopping server");
    log_line("Saving worlds");
    rcon.stop();
    std::cout << std::flush;
    std::_Exit(0);
}
