#include "auth/key_file.h"

#include <sodium.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace zorv::server {

namespace {

std::runtime_error fileError(const std::string& what, const std::filesystem::path& path) {
    return std::runtime_error(what + " " + path.string() + ": " + std::strerror(errno));
}

void writeAll(int fd, const std::string& bytes, const std::filesystem::path& path) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw fileError("cannot write", path);
        done += static_cast<std::size_t>(n);
    }
}

} // namespace

std::string KeyFile::load(const std::filesystem::path& path, std::size_t minSize) {
    // A folder opens like a file and only fails on the first read, with a message of the C++
    // library's that names neither the file nor the cause.
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec))
        throw std::runtime_error("key file " + path.string() + " is a folder; give the path of a file");
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw fileError("cannot read", path);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    while (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r'))
        bytes.pop_back();
    if (bytes.size() < minSize)
        throw std::runtime_error("key file " + path.string() + " holds fewer than " +
                                 std::to_string(minSize) + " bytes");
    return bytes;
}

std::string KeyFile::loadOrCreate(const std::filesystem::path& path, std::size_t size) {
    if (std::filesystem::exists(path))
        return load(path, size);

    if (sodium_init() < 0)
        throw std::runtime_error("libsodium failed to initialise");
    // Stored as hex text: raw random bytes may end in a line break, which load() trims, and the key
    // would then come back shorter (or be refused) at the next start.
    std::string random(size, '\0');
    randombytes_buf(random.data(), random.size());
    static const char* const hex = "0123456789abcdef";
    std::string key;
    for (const char c : random) {
        key += hex[static_cast<unsigned char>(c) >> 4];
        key += hex[static_cast<unsigned char>(c) & 15];
    }
    sodium_memzero(random.data(), random.size());

    // Write a private temporary file completely, then link it into place: link() never replaces an
    // existing file, so a concurrent start either wins or reads the winner's complete key.
    std::filesystem::path tmp = path;
    tmp += ".tmp." + std::to_string(::getpid());
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        throw fileError("cannot create", tmp);
    try {
        writeAll(fd, key, tmp);
        if (::fsync(fd) != 0)
            throw fileError("cannot sync", tmp);
    } catch (...) {
        ::close(fd);
        ::unlink(tmp.c_str());
        throw;
    }
    ::close(fd);
    const int linked = ::link(tmp.c_str(), path.c_str());
    const int linkErrno = errno;
    ::unlink(tmp.c_str());
    if (linked != 0) {
        errno = linkErrno;
        if (linkErrno == EEXIST)
            return load(path, size);
        throw fileError("cannot create", path);
    }
    return key;
}

void KeyFile::ensurePrivateDirectory(const std::filesystem::path& dir) {
    if (std::filesystem::is_directory(dir))
        return;
    if (dir.has_parent_path() && dir.parent_path() != dir)
        ensurePrivateDirectory(dir.parent_path());
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        throw fileError("cannot create directory", dir);
}

} // namespace zorv::server
