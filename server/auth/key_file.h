#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace zorv::server {

// Secrets kept in files: read one that exists, or create a random one readable by the owner only.
class KeyFile {
public:
    // The contents of `path`, trailing line breaks removed; throws when missing, unreadable or shorter
    // than minSize bytes.
    static std::string load(const std::filesystem::path& path, std::size_t minSize);

    // The key stored at `path`; when there is none, `size` random bytes written as 2 * size hex
    // characters with mode 0600.
    // Safe when two processes start together: exactly one file wins and both use it.
    static std::string loadOrCreate(const std::filesystem::path& path, std::size_t size);

    // Creates `dir` (and missing parents) with mode 0700 when it does not exist.
    static void ensurePrivateDirectory(const std::filesystem::path& dir);
};

} // namespace zorv::server
