#pragma once

// Running a test once per database back end: the parameter, its printing and the test-name labels.

#include "support/scratch_database.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>

namespace zorv::test {

inline void PrintTo(Backend b, std::ostream* os) {
    *os << backendName(b);
}

inline const auto kBackends = ::testing::Values(Backend::Sqlite, Backend::Postgresql);

inline Backend backendOf(Backend b) {
    return b;
}
template <class T> Backend backendOf(const std::tuple<Backend, T>& p) {
    return std::get<0>(p);
}

inline std::string backendLabel(const ::testing::TestParamInfo<Backend>& info) {
    return backendName(info.param);
}

// For a table of cases run on each back end: "<backend>_<case name>".
template <class T> std::string caseLabel(const ::testing::TestParamInfo<std::tuple<Backend, T>>& info) {
    return std::string(backendName(std::get<0>(info.param))) + "_" + std::get<1>(info.param).name;
}

} // namespace zorv::test
