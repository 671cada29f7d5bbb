#include "auth/secret_box.h"

#include "auth/key_file.h"

#include <sodium.h>

#include <stdexcept>

namespace zorv::server {

static_assert(SecretBox::kKeyBytes == crypto_secretbox_KEYBYTES);

SecretBox::SecretBox(std::string key)
    : key_(std::move(key)) {
    if (key_.size() != kKeyBytes)
        throw std::invalid_argument("the data key must be 32 bytes");
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium cannot start");
}

SecretBox::~SecretBox() {
    sodium_memzero(key_.data(), key_.size());
}

std::string SecretBox::keyFromFile(const std::filesystem::path& path, bool createWhenMissing) {
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium cannot start");
    if (createWhenMissing && !std::filesystem::exists(path))
        KeyFile::loadOrCreate(path, 48);
    // Always read back: the loader trims trailing line breaks, so a freshly made key and the same key
    // read at the next start must go through the same path.
    const std::string material = KeyFile::load(path, createWhenMissing ? 16 : 32);
    std::string key(kKeyBytes, '\0');
    crypto_generichash(reinterpret_cast<unsigned char*>(key.data()), key.size(),
                       reinterpret_cast<const unsigned char*>(material.data()), material.size(), nullptr, 0);
    return key;
}

std::string SecretBox::seal(const std::string& plain) const {
    std::string out(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), '\0');
    auto* nonce = reinterpret_cast<unsigned char*>(out.data());
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), nonce,
                          reinterpret_cast<const unsigned char*>(key_.data()));
    return out;
}

std::string SecretBox::open(const std::string& sealed) const {
    constexpr std::size_t overhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
    if (sealed.size() < overhead)
        throw std::runtime_error("sealed value too short");
    std::string plain(sealed.size() - overhead, '\0');
    const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.data());
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                   nonce + crypto_secretbox_NONCEBYTES,
                                   sealed.size() - crypto_secretbox_NONCEBYTES, nonce,
                                   reinterpret_cast<const unsigned char*>(key_.data())) != 0)
        throw std::runtime_error("sealed value does not open with this key");
    return plain;
}

} // namespace zorv::server
