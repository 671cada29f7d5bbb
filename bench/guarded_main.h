#pragma once

#include <cstdio>
#include <exception>

// The body of a benchmark program's main(): whatever it throws is printed and ends the program with 1,
// not with std::terminate and no word of why.
template <typename Run> int guardedMain(Run run, int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
    } catch (...) {
        std::fprintf(stderr, "an unknown exception ended the benchmark\n");
    }
    return 1;
}
