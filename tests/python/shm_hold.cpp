// A writer that keeps its arrays busy, for the Python module's test of quarvel.ShmBusy:
//   shm_hold VERSION
// publishes VERSION's array HELD (4 x 4 integers) and environment HELD_ENV, opens a write on
// both and never ends it, says "ready" on standard output, and waits until standard input
// closes. The arrays are removed when it ends.
#include <cstdio>
#include <iostream>
#include <string>

#include "sps/writer.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: shm_hold VERSION\n");
        return 2;
    }
    sps::SharedArray data(argv[1], "HELD", 4, 4, sps::LONG);
    sps::SharedEnv env(argv[1], "HELD_ENV", 4, 64);
    env.setenv("title", "held");
    data.begin_write();
    env.begin_write();
    std::cout << "ready" << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    env.end_write();
    data.end_write();
    return 0;
}
