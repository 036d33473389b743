#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "ostrel/sounds.hpp"

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "sound-check") == 0) {
        try {
            return ostrel::sounds::sound_check_main(std::vector<std::string>(argv + 2, argv + argc));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "sound-check failed: %s\n", e.what());
            return 1;
        }
    }
    std::printf("OSTREL %s: the console mode is not built yet.\n", OSTREL_VERSION);
    return 0;
}
