/*
 * Takes the process from main's arguments to the running window and back to an exit code.
 * program_entry prepares the process and the crash log, then calls window_main, which hands
 * command-line words to the cli, or parses the window options, takes the instance lock, loads the
 * configuration and runs the Qt window. Results travel as cli::ExitRequest exceptions, even for a
 * normal end, and program_entry turns them into the return value. Any other exception is a failed
 * start and goes to report_crash.
 */
#include "ostrel/qtui/entry/program.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <QMessageBox>
#include <QString>
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "ostrel/bridge/backend.hpp"
#include "ostrel/cli/cli.hpp"
#include "ostrel/config/config.hpp"
#include "ostrel/config/modes.hpp"
#include "ostrel/platform/process.hpp"
#include "ostrel/qtui/actions/mode_actions.hpp"
#include "ostrel/qtui/entry/start.hpp"
#include "ostrel/qtui/entry/updater.hpp"
#include "ostrel/qtui/kit/dialogs/ask.hpp"
#include "ostrel/qtui/kit/look/theme.hpp"
#include "ostrel/util/fault.hpp"
#include "ostrel/util/log.hpp"
#include "ostrel/util/paths.hpp"

namespace fs = std::filesystem;

namespace ostrel::qtui {

namespace {

// Built on first use, so it does not depend on the order of static initialisation.
const log::Logger& main_log() {
    static const log::Logger log("main");
    return log;
}

// Writes the bytes as they are, so a percent sign in a message is harmless, and flushes so the
// text is out before the process ends.
void print(std::FILE* stream, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

const std::vector<std::string> GAME_MODES{"survival", "parkour", "horror",   "blocks",
                                          "replace",  "dropper", "playrooms"};

struct Option {
    std::string_view name;
    bool takes_value;
};
// --wait-pid is hidden from the help, not from the parser.
constexpr Option OPTIONS[] = {{"--help", false},  {"--simulate", false}, {"--no-server", false},
                              {"--config", true}, {"--mode", true},      {"--wait-pid", true},
                              {"--debug", false}};

// An exact name wins, then an unambiguous prefix: "--sim" finds --simulate, and "--w" reaches the
// hidden --wait-pid. The returned reference points into the static table and stays valid.
const Option& find_option(const std::string& word) {
    for (const Option& o : OPTIONS)
        if (word == o.name) return o;
    std::vector<const Option*> hits;
    // A bare "--", as left over from "--=x", is a prefix of every option and must not match them.
    if (word.size() > 2)
        for (const Option& o : OPTIONS)
            if (o.name.starts_with(word)) hits.push_back(&o);
    if (hits.size() == 1) return *hits.front();
    if (hits.size() > 1) {
        std::string names;
        for (const Option* o : hits) names += (names.empty() ? "" : ", ") + std::string(o->name);
        throw cli::UsageError("ambiguous option: " + word + " could match " + names);
    }
    throw cli::UsageError("unrecognized arguments: " + word);
}

// The whole rest after the minus must parse: "-5" and "-1.5e3" count, "-5x" and a lone "-" do not.
// The parser uses this to tell values from options.
bool looks_negative_number(const std::string& s) {
    if (s.size() < 2 || s[0] != '-') return false;
    double v = 0;
    const auto r = std::from_chars(s.data() + 1, s.data() + s.size(), v);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

long long parse_int(const std::string& option, const std::string& text) {
    std::string_view s = text;
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n')) s.remove_suffix(1);
    // from_chars refuses a leading plus, so it is removed here: " +42" gives 42.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    long long v = 0;
    // Trailing characters ("12a") fail the end-pointer check and an overflow fails the error code;
    // both are usage errors that quote the untrimmed text.
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size())
        throw cli::UsageError("argument " + option + ": invalid int value: '" + text + "'");
    return v;
}

std::string quoted_list(const std::vector<std::string>& words) {
    std::string s;
    for (const auto& w : words) s += (s.empty() ? "'" : ", '") + w + "'";
    return s;
}

std::string local_time_text() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&t, &tm);
    char buf[32];
    // The text takes 19 characters and its terminator, well within the buffer.
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

}  // namespace

// The indent is 7 for "usage: ", the name's length and 1 for the blank: a six-character name gives
// 14 spaces.
std::string window_usage_text() {
    const std::string& prog = cli::program_name();
    // The lines after the first stand under its first option, as the parser's usage does.
    const std::string indent(7 + prog.size() + 1, ' ');
    return "usage: " + prog + " [-h] [--simulate] [--no-server] [--config CONFIG]\n" + indent +
           "[--mode {survival,parkour,horror,blocks,replace,dropper,playrooms}]\n" + indent + "[--debug]\n" +
           indent + "[{gui}]\n";
}

std::string window_help_text() {
    return window_usage_text() +
           "\n"
           "Velmora\n"
           "\n"
           "positional arguments:\n"
           "  {gui}\n"
           "\n"
           "options:\n"
           "  -h, --help            show this help message and exit\n"
           "  --simulate            simulated TikTok instead of the real one (testing)\n"
           "  --no-server           don't start the Minecraft server\n"
           "  --config CONFIG\n"
           "  --mode {survival,parkour,horror,blocks,replace,dropper,playrooms}\n"
           "                        game mode (default: the last one)\n"
           "  --debug\n"
           "\n"
           "The command-line words (run, test, selftest, livetest, restore-world, java-check, update,\n"
           "sound-check) and their options: " +
           cli::program_name() + " run --help\n";
}

// Reads the words from left to right and throws at the first bad one, so "--help" wins over
// mistakes after it but not over those before it. Surplus positional words are the exception: they
// are reported after the loop.
WindowArgs parse_window_args(const std::vector<std::string>& argv) {
    WindowArgs a;
    bool have_mode = false;
    bool only_positional = false;
    std::vector<std::string> extra;
    for (std::size_t i = 0; i < argv.size(); ++i) {
        const std::string& arg = argv[i];
        // After "--" each word is positional; before it, so are an empty word, a lone "-" and
        // negative numbers.
        if (only_positional || arg.size() < 2 || arg[0] != '-' || looks_negative_number(arg)) {
            if (have_mode) {
                // Collected instead of thrown, so a later "--help" or a bad option still takes
                // precedence.
                extra.push_back(arg);
                continue;
            }
            if (arg != "gui")
                throw cli::UsageError("argument mode: invalid choice: '" + arg + "' (choose from 'gui')");
            a.mode = arg;
            have_mode = true;
            continue;
        }
        if (arg == "--") {
            only_positional = true;
            continue;
        }
        if (arg == "-h") throw cli::HelpRequested{};
        if (arg[1] != '-') throw cli::UsageError("unrecognized arguments: " + arg);
        // Splits at the first "=", so "--config=a=b" gives the value "a=b". Without one, npos
        // makes substr return the whole word.
        const auto eq = arg.find('=');
        const Option& opt = find_option(arg.substr(0, eq));
        const std::string name(opt.name);
        if (name == "--help") throw cli::HelpRequested{};
        if (!opt.takes_value) {
            // "--debug=" is refused too: the sign itself counts, not the text after it.
            if (eq != std::string::npos)
                throw cli::UsageError("argument " + name + ": ignored explicit argument '" +
                                      arg.substr(eq + 1) + "'");
            if (name == "--simulate") a.simulate = true;
            if (name == "--no-server") a.no_server = true;
            if (name == "--debug") a.debug = true;
            continue;
        }
        std::string value;
        if (eq != std::string::npos) {
            value = arg.substr(eq + 1);
        } else {
            // The next word is taken as the value unless it looks like an option, so "--mode
            // --debug" fails while "--wait-pid -5" passes this check. The "=" form skips the check
            // and accepts an empty value.
            if (i + 1 >= argv.size() ||
                (argv[i + 1].size() > 1 && argv[i + 1][0] == '-' && !looks_negative_number(argv[i + 1])))
                throw cli::UsageError("argument " + name + ": expected one argument");
            value = argv[++i];
        }
        if (name == "--config") {
            a.config = value;
        } else if (name == "--mode") {
            if (std::find(GAME_MODES.begin(), GAME_MODES.end(), value) == GAME_MODES.end())
                throw cli::UsageError("argument --mode: invalid choice: '" + value + "' (choose from " +
                                      quoted_list(GAME_MODES) + ")");
            a.game_mode = value;
        } else {
            // --wait-pid is the one option with a value left at this point; a new one in the table
            // needs its own branch above.
            a.wait_pid = parse_int(name, value);
        }
    }
    if (!extra.empty()) {
        std::string words;
        for (const auto& w : extra) words += (words.empty() ? "" : " ") + w;
        throw cli::UsageError("unrecognized arguments: " + words);
    }
    return a;
}

// Creates the folder when needed and throws when it cannot; both callers here catch that.
fs::path logs_dir() {
    const fs::path dir = ROOT() / "logs";
    fs::create_directories(dir);
    return dir;
}

// Failures are swallowed: without a writable crash.log the program still starts, just without the
// fault handler.
void crash_log_native() {
    try {
        const fs::path file = logs_dir() / "crash.log";
        const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) return;
        fault::install_fault_handler(fd);  // the descriptor stays open for the life of the process
    } catch (...) {
    }
}

std::string crash_report(const std::exception_ptr& e) { return error_text(e); }

// The file and the message have separate try blocks, so a failure to record does not stop the
// message. Nothing may escape, since this runs in program_entry's last handler.
void report_crash(const std::exception_ptr& e) {
    const std::string report = crash_report(e);
    bool recorded = false;
    try {
        const fs::path file = logs_dir() / "crash.log";
        std::ofstream out(file, std::ios::binary | std::ios::app);
        out << "\n===== " << local_time_text() << " Velmora could not start =====\n" << report << "\n";
        // Closing flushes the buffer, so a write that fails only then is still seen by the check
        // below.
        out.close();
        if (!out) throw std::runtime_error("crash.log not written");
        // Set before the log call: if logging throws, the report is in the file all the same.
        recorded = true;
        main_log().critical("Velmora could not start:\n%s", report);
    } catch (...) {
    }
    try {
        // crash.log is named only when it holds the report: an unwritable logs folder has none.
        std::string text = "Velmora could not start.\n\n" + report;
        if (recorded)
            text +=
                "\n\nDetails are in the logs folder (crash.log) inside the Velmora folder. "
                "Please send that file to your agency.";
        print(stderr, text + "\n");
        if (real_display())
            QMessageBox::critical(nullptr, QString::fromUtf8(theme::PRODUCT_NAME.data(), 7),
                                  QString::fromStdString(text));
    } catch (...) {
    }
}

// Zero and negative ids mean process groups to POSIX calls such as kill, so they never count as a
// running process.
bool alive(pid_t pid) { return pid > 0 && platform::pid_running(pid); }

// Polls every 300 ms and returns the seconds waited, once the process is gone or the limit is
// reached. The last sleep can overrun the limit by about one step.
double wait_for_exit(pid_t pid, double timeout_s) {
    const auto start = std::chrono::steady_clock::now();
    auto elapsed = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    while (alive(pid) && elapsed() < timeout_s) std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const double waited = elapsed();
    main_log().info("The previous window has closed (%.0f s)", waited);
    return waited;
}

void window_main(const std::vector<std::string>& args) {
    // Checked first, because the command-line words have their own options, which the window
    // parser would refuse.
    if (cli::is_command_line(args)) throw cli::ExitRequest{cli::command_line_main(args)};
    WindowArgs a;
    try {
        a = parse_window_args(args);
    } catch (const cli::UsageError& e) {
        // Logging is not set up yet, so usage errors go straight to the error output.
        print(stderr, window_usage_text() + cli::program_name() + ": error: " + e.what() + "\n");
        throw cli::ExitRequest{2};
    } catch (const cli::HelpRequested&) {
        print(stdout, window_help_text());
        throw cli::ExitRequest{0};
    }
    log::setup_logging(a.debug, false, "app.log");
    // Has to come before the lock: a previous window that is still closing may hold it, and this
    // start would be refused.
    if (a.wait_pid != 0) {
        main_log().info("Velmora restarting: waiting for the previous window to close");
        wait_for_exit(static_cast<pid_t>(a.wait_pid));
    }
    // The lock before anything is written: a refused start leaves the running window's remembered
    // mode and configuration files as they are.
    const fs::path lock_path = a.config && !a.config->empty() ? fs::path(*a.config) : ROOT() / CONFIG_FILE;
    // Zero means the lock is held and the start goes on; another value is the exit code to end
    // with.
    if (const int refused = hold_instance_lock(lock_path)) throw cli::ExitRequest{refused};
    Json cfg;
    try {
        // A configuration file given by name bypasses the modes: --mode is then neither loaded nor
        // remembered. An empty name counts as none.
        if (a.config && !a.config->empty()) {
            cfg = load_config(fs::path(*a.config));
        } else {
            const std::string mode = a.game_mode ? *a.game_mode : modes::current();
            if (a.game_mode) modes::set_current(mode);
            cfg = modes::load(mode);
        }
    } catch (const ConfigError& e) {
        main_log().error("Config problem: %s", std::string(e.what()));
        // The dialog needs the application; without a display the error output carries it alone.
        if (display_available()) make_app();
        dialogs::error(nullptr,
                       QString::fromUtf8(theme::PRODUCT_NAME.data(), qsizetype(theme::PRODUCT_NAME.size())),
                       "Config problem: " + QString::fromUtf8(e.what()));
        throw cli::ExitRequest{2};
    }
    RunQtOptions run;
    // RunQtOptions gets a bare pointer, so this shared_ptr must stay in scope until run_qt
    // returns.
    const std::shared_ptr<AppUpdater> updater = app_updater();
    run.updater = updater.get();
    run.relaunch_keep = actions::relaunch_options(a.simulate, a.no_server, a.config);
    // run_qt runs the window to its end while the operand is evaluated; the throw then carries its
    // exit code out.
    throw cli::ExitRequest{run_qt(cfg, a.simulate, !a.no_server, run)};
}

int program_entry(int argc, char** argv) {
    cli::prepare_process();
    if (argc > 0) cli::set_program_name(argv[0]);
    set_process_args(argc, argv);
    // Skips the program name; with argc 0 both ends are argv and the list is empty.
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    try {
        // Installed before window_main so that a native fault during start-up is recorded too.
        crash_log_native();
        window_main(args);
    } catch (const cli::ExitRequest& r) {
        return r.code;
    } catch (...) {
        report_crash(std::current_exception());
        return 1;
    }
}

}  // namespace ostrel::qtui
