#pragma once

#include <string>

namespace zorv::server {

// The gzip file format of `data` (for Content-Encoding: gzip).
std::string gzipCompress(const std::string& data);

} // namespace zorv::server
