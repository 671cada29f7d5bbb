// Included ahead of every source when the standard library needs it (cmake/ZorvWarnings.cmake): libstdc++
// 12's std::stable_sort calls its own deprecated std::get_temporary_buffer, and clang reports that inside the
// library's header whenever our code sorts. libstdc++ 13 silences it in the header itself; this does the same
// for that one header, so the deprecation warning stays on for everything else.
#pragma once
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wdeprecated-declarations"
#include <bits/stl_tempbuf.h>
#pragma clang diagnostic pop
