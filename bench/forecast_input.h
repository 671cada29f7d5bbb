#pragma once

#include <forecast/series_file.h>

#include <cstdio>
#include <optional>
#include <vector>

// The series of a file named on the command line, or nothing after its reason is printed: the caller
// then ends with exit code 2.
inline std::optional<std::vector<zorv::forecast::OptionSeries>> readSeriesArgument(const char* path) {
    try {
        return zorv::forecast::readSeriesFile(path);
    } catch (const zorv::forecast::SeriesFileError& error) {
        std::fprintf(stderr, "%s: %s\n", path, error.what());
        return std::nullopt;
    }
}
