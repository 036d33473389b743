// ostrel-cli: the command-line entry as a program of its own, linking no Qt. Every word works as it
// does behind OSTREL; "gui" (also no word at all) opens the legacy Tk control window.

#include <filesystem>
#include <string>
#include <vector>

#include "ostrel/cli/cli.hpp"
#include "ostrel/tk/control_window.hpp"
#include "ostrel/tk/tk.hpp"
#include "ostrel/util/process_exit.hpp"

int main(int argc, char** argv) {
    ostrel::cli::prepare_process();
    if (argc > 0) ostrel::cli::set_program_name(argv[0]);
    ostrel::cli::set_gui_runner(
        {[](const std::filesystem::path& cfg_path) { return ostrel::tk::hold_instance_lock(cfg_path); },
         [](const ostrel::Json& cfg, bool simulate, bool start_server) {
             return ostrel::tk::run_gui(cfg, simulate, start_server);
         },
         [](const std::string& title, const std::string& text) {
             ostrel::tk::box_alone({"", title, text, "error", "ok", {}});
         }});
    const std::vector<std::string> args(argv + 1, argv + argc);
    ostrel::exit_process(ostrel::cli::command_line_main(args));
}
