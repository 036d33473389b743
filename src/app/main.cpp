#include <cstdio>

int main(int argc, char** argv) {
    (void)argc;
    (void)argv;
    std::printf("OSTREL %s: the console mode is not built yet.\n", OSTREL_VERSION);
    return 0;
}
