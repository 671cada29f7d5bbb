#pragma once

#include "store/migration.h"

#include <vector>

namespace zorv::server {

// Every schema step in order. Append new steps at the end with the next version number; never edit
// or reorder a step that has shipped.
const std::vector<Migration>& migrations();

} // namespace zorv::server
