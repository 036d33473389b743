#include "ostrel/qtui/entry/program.hpp"
#include "ostrel/util/process_exit.hpp"

int main(int argc, char** argv) {
    // Threads may still be blocked (the console's stdin reader, a worker in a long call, the
    // controller): the exit helper ends the process without running static destructors under them.
    ostrel::exit_process(ostrel::qtui::program_entry(argc, argv));
}
