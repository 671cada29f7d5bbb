#include "store/sender_repository.h"

#include <soci/soci.h>

namespace zorv::server {

SenderRepository::SenderRepository(soci::session& s, std::int64_t userId)
    : s_(s)
    , userId_(userId) {}

SenderInfo SenderRepository::load() {
    SenderInfo info;
    s_ << "SELECT shop_name, phone, zip_code, address FROM sender_info WHERE user_id = :u",
        soci::use(userId_), soci::into(info.shopName), soci::into(info.phone), soci::into(info.zipCode),
        soci::into(info.address);
    if (!s_.got_data())
        return {};
    return info;
}

void SenderRepository::save(const SenderInfo& info) {
    s_ << "INSERT INTO sender_info (user_id, shop_name, phone, zip_code, address) VALUES (:u, :n, :p, :z, :a)"
          " ON CONFLICT (user_id) DO UPDATE SET shop_name = excluded.shop_name, phone = excluded.phone,"
          " zip_code = excluded.zip_code, address = excluded.address",
        soci::use(userId_), soci::use(info.shopName), soci::use(info.phone), soci::use(info.zipCode),
        soci::use(info.address);
}

} // namespace zorv::server
