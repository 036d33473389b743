#pragma once

// The program's command line without a window: the support commands ("sound-check",
// "java-check", "update"), the restore of a world backup and the console mode's words. The
// program entry hands a run here when its first argument is a word other than "gui".
//
//   ostrel::cli::prepare_process();                         // first thing of every main
//   if (ostrel::cli::is_command_line(args)) return ostrel::cli::command_line_main(args);

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "ostrel/server/java_finder.hpp"
#include "ostrel/util/json.hpp"

namespace ostrel::cli {

// The command line of the parser "ostrel", one field per argument.
struct Args {
    std::string mode = "gui";  // gui, run, test, selftest, livetest, restore-world
    bool mock = false;
    bool simulate = false;
    bool no_server = false;
    std::optional<std::string> backup;
    bool quick = false;
    bool yes = false;
    std::optional<std::string> config;
    bool debug = false;
    bool operator==(const Args&) const = default;
};

// A request to end the run with `code`; every layer of the entry lets it pass unchanged.
struct ExitRequest {
    int code = 0;
};

// A command line the parser refuses; what() is the message after "ostrel: error: ".
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// `-h` / `--help` was given.
struct HelpRequested {};

// The name the program was started by (the file name of argv[0]), which every usage line, help
// and usage error names, as the streamer has to type it; "OSTREL" until an entry sets it.
void set_program_name(std::string_view argv0);
const std::string& program_name();

// The parser's usage lines (with the final line break) and its whole help text, which also names
// the words that take their own arguments (java-check, update, sound-check).
std::string usage_text();
std::string help_text();

// Parses the arguments after the program's name. Throws UsageError or HelpRequested. Long options
// may be shortened to any unique beginning ("--sim"), and take their value as "--config X" or
// "--config=X".
Args parse_args(const std::vector<std::string>& argv);

// The java-check report: one item per line, indented by one space, non-ASCII as \u escapes,
// with a final line break.
std::string java_check_text(const std::optional<std::string>& java,
                            const std::vector<std::string>& looked_at);

// "java-check": searches the Java of the game servers over `places` and writes the java-check
// report to `out`. 0 when a Java was found, else 1. No logging is set up for it.
int java_check(std::ostream& out, const java_finder::Places& places = java_finder::linux_places());

// The Tk control window behind the word "gui": set by the ostrel-cli program, so that this library
// (which the window program links too) links no Tk. Unset, "gui" says the window is not part of
// the build.
struct GuiRunner {
    // The window's single-instance lock of the configuration file, taken before the configuration
    // is loaded: 0 when held, else the exit code (3) once the running window was asked forward or
    // the streamer was told.
    std::function<int(const std::filesystem::path& cfg_path)> hold;
    // run_gui: the exit code (0, 1 or 3).
    std::function<int(const Json& cfg, bool simulate, bool start_server)> run;
    // An error box without a window (a configuration problem).
    std::function<void(const std::string& title, const std::string& text)> error_box;
};
void set_gui_runner(GuiRunner runner);

// The command-line entry for `argv` (the arguments after the program's name, the first being the
// command word). Returns the exit code; an ExitRequest never leaves it.
int cli_main(const std::vector<std::string>& argv);

// The process set-up every run begins with, before it opens any file: closed standard streams
// get /dev/null (else the next file opened takes their number) and SIGPIPE is ignored (a write
// into the pipe of a child that has ended fails with EPIPE instead of ending the program).
void prepare_process();
// True when the run belongs to the command-line entry: a first argument that does not begin with
// "-" and is not "gui".
bool is_command_line(const std::vector<std::string>& args);
// cli_main with the entry's last resort: an error that escapes is logged (once logging is set up)
// or written to standard error as "OSTREL could not start: ..." ("OSTREL stopped: ..." once the
// console runs), exit code 1.
int command_line_main(const std::vector<std::string>& args);

// True when the process has a standard output to write to. One that prepare_process found closed
// (and filled with /dev/null) counts as none.
bool has_stdout();

// Called by the console mode once its set-up is done: an error that escapes the entry from then
// on is reported as "OSTREL stopped: ..." instead of "OSTREL could not start: ...".
void mark_running();

}  // namespace ostrel::cli
