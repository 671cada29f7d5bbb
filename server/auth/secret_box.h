#pragma once

#include <filesystem>
#include <string>

namespace zorv::server {

// Authenticated encryption of small secrets at rest (libsodium secretbox, XSalsa20-Poly1305).
// A sealed value is a random nonce followed by the ciphertext; opening fails on any tampering.
class SecretBox {
public:
    static constexpr std::size_t kKeyBytes = 32;

    explicit SecretBox(std::string key); // throws std::invalid_argument unless kKeyBytes long
    ~SecretBox();
    SecretBox(const SecretBox&) = delete;
    SecretBox& operator=(const SecretBox&) = delete;

    // A key from a key file (any length of at least 32 bytes, hashed down to kKeyBytes); with
    // createWhenMissing, a random one is written first, readable by the owner only.
    static std::string keyFromFile(const std::filesystem::path& path, bool createWhenMissing);

    std::string seal(const std::string& plain) const;
    // Throws std::runtime_error when the value was not sealed with this key or was altered.
    std::string open(const std::string& sealed) const;

private:
    std::string key_;
};

} // namespace zorv::server
