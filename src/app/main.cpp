#include <cstdio>
#include <cstdlib>

#include "ostrel/cli/cli.hpp"

int main(int argc, char** argv) {
    const int code = ostrel::cli::program_main(argc, argv);
    // Threads may still be blocked (the console's stdin reader, a worker in a long call): end the
    // process without running static destructors under them. Every log record is already flushed.
    std::fflush(nullptr);
    std::_Exit(code);
}
