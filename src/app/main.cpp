#include "ostrel/cli/cli.hpp"
#include "ostrel/util/process_exit.hpp"

int main(int argc, char** argv) {
    // Threads may still be blocked (the console's stdin reader, a worker in a long call): the exit
    // helper ends the process without running static destructors under them.
    ostrel::exit_process(ostrel::cli::program_main(argc, argv));
}
