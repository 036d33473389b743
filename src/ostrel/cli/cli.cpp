#include "ostrel/cli/cli.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <ostream>
#include <sstream>
#include <thread>

#include "ostrel/cli/console.hpp"
#include "ostrel/config/config.hpp"
#include "ostrel/config/setup_advice.hpp"
#include "ostrel/platform/instance_lock.hpp"
#include "ostrel/server/server_proc.hpp"
#include "ostrel/sound/sounds.hpp"
#include "ostrel/updater/cli.hpp"
#include "ostrel/util/fault.hpp"
#include "ostrel/util/json.hpp"
#include "ostrel/util/log.hpp"
#include "ostrel/util/paths.hpp"
#include "ostrel/util/process_exit.hpp"
#include "ostrel/world/world_change.hpp"
#include "ostrel/world/world_reset.hpp"

namespace fs = std::filesystem;

namespace ostrel::cli {

namespace {

const std::vector<std::string> MODES{"gui", "run", "test", "selftest", "livetest", "restore-world"};

struct Option {
    std::string_view name;
    bool takes_value;
};
// In the order of the help.
constexpr Option OPTIONS[] = {{"--help", false},      {"--mock", false},  {"--simulate", false},
                              {"--no-server", false}, {"--backup", true}, {"--quick", false},
                              {"--yes", false},       {"--config", true}, {"--debug", false}};

void set_flag(Args& a, std::string_view name) {
    if (name == "--mock") a.mock = true;
    if (name == "--simulate") a.simulate = true;
    if (name == "--no-server") a.no_server = true;
    if (name == "--quick") a.quick = true;
    if (name == "--yes") a.yes = true;
    if (name == "--debug") a.debug = true;
}

// The option that `word` (without any "=value") names: exact, else the one option it begins.
const Option& find_option(const std::string& word) {
    for (const Option& o : OPTIONS)
        if (word == o.name) return o;
    std::vector<const Option*> hits;
    if (word.size() > 2)
        for (const Option& o : OPTIONS)
            if (o.name.starts_with(word)) hits.push_back(&o);
    if (hits.size() == 1) return *hits.front();
    if (hits.size() > 1) {
        std::string names;
        for (const Option* o : hits) names += (names.empty() ? "" : ", ") + std::string(o->name);
        throw UsageError("ambiguous option: " + word + " could match " + names);
    }
    throw UsageError("unrecognized arguments: " + word);
}

std::string choices_text() {
    std::string s;
    for (const auto& m : MODES) s += (s.empty() ? "'" : ", '") + m + "'";
    return s;
}

void print(std::FILE* stream, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

const log::Logger& main_log() {
    static const log::Logger log("main");
    return log;
}

// Where an error that escapes the entry can be shown: once logging is set up it goes to the log
// file, and to the console too when the log has a console handler.
struct LogState {
    bool file = false;
    bool console = false;
};
LogState log_state;
GuiRunner gui_runner;

void set_up_logging(bool debug, const std::string& logfile) {
    const bool console = has_stdout();
    log::setup_logging(debug, console, logfile);
    log_state = {true, console};
}

bool stdout_closed_at_start = false;

// A standard stream that is closed at start gets /dev/null: otherwise the next file opened (the
// lock, a log file) takes its number and receives what is meant for the console.
void fill_closed_standard_streams() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        if (fd == STDOUT_FILENO) stdout_closed_at_start = true;
        const int null_fd = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (null_fd >= 0 && null_fd != fd) {
            ::dup2(null_fd, fd);
            ::close(null_fd);
        }
    }
}

// Set once the console mode's set-up is done; an error after that ends a running program.
std::atomic<bool> running{false};

// The configuration file whose lock a "run" or "gui" takes: the one it is about to load.
fs::path config_path_of(const Args& args) {
    if (args.config && !args.config->empty()) return fs::path(*args.config);
    return ROOT() / CONFIG_FILE;
}

// restore-world's close: the first SIGINT or SIGTERM ends its waits (for another program's world
// change, for a server's stop), and the restore then fails with words saying what it stopped waiting for and that nothing
// was changed; the second leaves at once, and the next start settles what a move cut short. A
// handler may only write: a thread of its own does the rest.
int close_signal_pipe[2] = {-1, -1};

void on_close_signal(int sig) {
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(sig);
    if (::write(close_signal_pipe[1], &byte, 1) < 0) {
        // Nothing can be done in a handler: the signal is lost.
    }
    errno = saved;
}

void end_waits_on_close_signals() {
    if (::pipe2(close_signal_pipe, O_CLOEXEC) != 0) return;  // the signals' default: the process ends
    std::thread([] {
        int signals = 0;
        for (;;) {
            unsigned char sig = 0;
            const ssize_t n = ::read(close_signal_pipe[0], &sig, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n != 1) return;
            if (++signals > 1) exit_process(128 + sig);
            main_log().warning("Interrupted: the restore stops waiting for another program's world change or "
                               "for the server's stop, should it wait; a world already moving is finished first "
                               "(press Ctrl+C again to leave at once)");
            world::end_change_waits();
        }
    }).detach();
    struct sigaction sa {};
    sa.sa_handler = on_close_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
}

int restore_world(const Args& args) {
    end_waits_on_close_signals();
    try {
        if (!args.backup || args.backup->empty())
            throw world::ResetError("give the backup folder: " + program_name() + " restore-world --backup <backup folder>");
        const Json cfg = load_config(args.config ? fs::path(*args.config) : fs::path());
        // No progress of its own: every step's log line already reaches the terminal.
        world::restore_backup(cfg, fs::path(*args.backup), {});
        print(stdout, "Restored. Open Velmora and join localhost as usual.\n");
        return 0;
    } catch (const std::exception& e) {
        // ResetError, ConfigError and the system's errors are the expected ones; anything else
        // ends the command the same way.
        print(stdout, std::string("Restore failed: ") + e.what() + "\n");
        return 1;
    }
}

}  // namespace

namespace {
std::string& program_name_store() {
    static std::string name = "OSTREL";
    return name;
}
}  // namespace

void set_program_name(std::string_view argv0) {
    const std::string name = fs::path(argv0).filename().string();
    if (!name.empty()) program_name_store() = name;
}

const std::string& program_name() { return program_name_store(); }

std::string usage_text() {
    const std::string& prog = program_name();
    // The lines after the first stand under its first option, as the parser's usage does.
    const std::string indent(7 + prog.size() + 1, ' ');
    return "usage: " + prog + " [-h] [--mock] [--simulate] [--no-server] [--backup BACKUP]\n" + indent +
           "[--quick] [--yes] [--config CONFIG] [--debug]\n" + indent +
           "[{gui,run,test,selftest,livetest,restore-world}]\n";
}

std::string help_text() {
    return usage_text() +
           "\n"
           "TikTok LIVE -> Minecraft controller\n"
           "\n"
           "positional arguments:\n"
           "  {gui,run,test,selftest,livetest,restore-world}\n"
           "\n"
           "options:\n"
           "  -h, --help            show this help message and exit\n"
           "  --mock                use the built-in simulated server (for development)\n"
           "  --simulate            simulated TikTok instead of the real one (testing)\n"
           "  --no-server           gui: don't start the Minecraft server\n"
           "  --backup BACKUP       restore-world: the backup folder to restore\n"
           "  --quick               shorter high-traffic test\n"
           "  --yes                 don't ask before test mode spawns bosses\n"
           "  --config CONFIG\n"
           "  --debug\n"
           "\n"
           "words with arguments of their own (first, instead of the above):\n"
           "  java-check            every place a Java may live, and the one chosen\n"
           "  update [install]      look for a newer release, or install it\n"
           "  sound-check FILE      play a .wav or .mp3 file on the sound output\n";
}

Args parse_args(const std::vector<std::string>& argv) {
    Args a;
    bool have_mode = false;
    bool only_positional = false;
    std::vector<std::string> extra;
    for (std::size_t i = 0; i < argv.size(); ++i) {
        const std::string& arg = argv[i];
        if (only_positional || arg.size() < 2 || arg[0] != '-') {
            if (have_mode) {
                extra.push_back(arg);
                continue;
            }
            bool known = false;
            for (const auto& m : MODES) known = known || m == arg;
            if (!known)
                throw UsageError("argument mode: invalid choice: '" + arg + "' (choose from " +
                                 choices_text() + ")");
            a.mode = arg;
            have_mode = true;
            continue;
        }
        if (arg == "--") {
            only_positional = true;
            continue;
        }
        if (arg == "-h") throw HelpRequested{};
        if (arg[1] != '-') throw UsageError("unrecognized arguments: " + arg);
        const auto eq = arg.find('=');
        const std::string word = arg.substr(0, eq);
        const Option& opt = find_option(word);
        if (opt.name == "--help") throw HelpRequested{};
        if (!opt.takes_value) {
            if (eq != std::string::npos)
                throw UsageError("argument " + std::string(opt.name) + ": ignored explicit argument '" +
                                 arg.substr(eq + 1) + "'");
            set_flag(a, opt.name);
            continue;
        }
        std::string value;
        if (eq != std::string::npos) {
            value = arg.substr(eq + 1);
        } else {
            if (i + 1 >= argv.size() || (argv[i + 1].size() > 1 && argv[i + 1][0] == '-'))
                throw UsageError("argument " + std::string(opt.name) + ": expected one argument");
            value = argv[++i];
        }
        (opt.name == "--config" ? a.config : a.backup) = value;
    }
    if (!extra.empty()) {
        std::string words;
        for (const auto& w : extra) words += (words.empty() ? "" : " ") + w;
        throw UsageError("unrecognized arguments: " + words);
    }
    return a;
}

std::string java_check_text(const std::optional<std::string>& java,
                            const std::vector<std::string>& looked_at) {
    Json report = Json::object();
    report["ok"] = java.has_value() && !java->empty();
    report["java"] = java ? Json(*java) : Json(nullptr);
    report["looked_at"] = Json::array();
    for (const auto& line : looked_at) report["looked_at"].push_back(line);
    return dump_indented(report, 1) + "\n";
}

int java_check(std::ostream& out, const java_finder::Places& places) {
    std::vector<std::string> report;
    const auto java = server_proc::find_java(&report, places);
    out << java_check_text(java, report);
    return java && !java->empty() ? 0 : 1;
}

bool has_stdout() { return !stdout_closed_at_start && ::fcntl(STDOUT_FILENO, F_GETFL) != -1; }

int cli_main(const std::vector<std::string>& argv) {
    try {
        const std::string first = argv.empty() ? std::string() : argv.front();
        if (first == "sound-check")
            return sounds::sound_check_main(std::vector<std::string>(argv.begin() + 1, argv.end()));
        if (first == "java-check") {
            std::ostringstream out;
            const int code = java_check(out);
            print(stdout, out.str());
            return code;
        }
        if (first == "update") {
            log::setup_logging(false, false, "update.log");
            log_state = {true, false};
            return updater::cli(std::vector<std::string>(argv.begin() + 1, argv.end()));
        }

        Args args;
        try {
            args = parse_args(argv);
        } catch (const UsageError& e) {
            print(stderr, usage_text() + program_name() + ": error: " + e.what() + "\n");
            return 2;
        } catch (const HelpRequested&) {
            print(stdout, help_text());
            return 0;
        }

        if (args.mode == "gui") {
            if (!gui_runner.run) {
                print(stderr,
                      "OSTREL: the window is not part of this build; use 'OSTREL run' (see README.md)\n");
                return 1;
            }
            // The window has no console: its log is app.log alone.
            log::setup_logging(args.debug, false, "app.log");
            log_state = {true, false};
            // The lock first, as the Qt window's start takes it: a second start brings the running
            // window forward whatever the configuration holds.
            if (gui_runner.hold)
                if (const int refused = gui_runner.hold(config_path_of(args))) return refused;
            const auto config_problem = [](const std::string& what) {
                main_log().error("Config problem: %s", what);
                if (gui_runner.error_box)
                    gui_runner.error_box("TikTok LIVE -> Minecraft", "Config problem: " + what);
                return 2;
            };
            Json cfg;
            try {
                cfg = load_config(args.config ? fs::path(*args.config) : fs::path());
            } catch (const std::runtime_error& e) {
                // A failed check, or a file that cannot be read or decoded (ConfigError, in the
                // reader's text naming the file). The window has no console to say it on.
                return config_problem(e.what());
            }
            try {
                return gui_runner.run(cfg, args.simulate, !args.no_server);
            } catch (const ConfigError& e) {
                return config_problem(e.what());
            }
        }
        if (args.mode == "run") {
            bool first = false;
            try {
                first = platform::acquire_single_instance(config_path_of(args));
            } catch (const platform::InstanceLockError& e) {
                print(stderr, std::string(e.what()) + "\n");
                return 3;
            }
            if (!first) {
                print(stderr, "OSTREL is already running with " + config_path_of(args).string() +
                                  " (one 'run' per configuration file); stop it first.\n");
                return 3;
            }
        }

        // The console words have no setup guide to send the streamer to.
        setup_advice::set_front(setup_advice::Front::console);
        set_up_logging(args.debug, args.mode == "run" ? "app.log" : args.mode + ".log");

        if (args.mode == "restore-world") return restore_world(args);
        try {
            return console::console_main(args);
        } catch (const ConfigError& e) {
            main_log().error("Config problem: %s", std::string(e.what()));
            return 2;
        }
    } catch (const ExitRequest& r) {
        return r.code;
    }
}

void set_gui_runner(GuiRunner runner) { gui_runner = std::move(runner); }

void prepare_process() {
    fill_closed_standard_streams();
    ::signal(SIGPIPE, SIG_IGN);
    // Under a test run a crash of the program leaves its stacks where the run collects them.
    fault::report_faults_where_asked();
    // Every server start of this process, from any window or command, settles its folder's world.
    server_proc::set_before_start([](const fs::path& dir) { world::settle_world_change(dir); });
}

bool is_command_line(const std::vector<std::string>& args) {
    return !args.empty() && !args.front().empty() && args.front()[0] != '-' && args.front() != "gui";
}

int command_line_main(const std::vector<std::string>& args) {
    try {
        return cli_main(args);
    } catch (const ExitRequest& r) {
        return r.code;
    } catch (const std::exception& e) {
        const std::string message =
            (running ? "OSTREL stopped: " : "OSTREL could not start: ") + std::string(e.what());
        if (log_state.file) {
            try {
                main_log().critical(message);
            } catch (...) {
            }
        }
        // Shown once: on the log's console handler when there is one, else on standard error.
        if (!log_state.console) print(stderr, message + "\n");
        return 1;
    }
}

void mark_running() { running = true; }

}  // namespace ostrel::cli
