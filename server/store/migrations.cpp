#include "store/migrations.h"

namespace zorv::server {

const std::vector<Migration>& migrations() {
    static const std::vector<Migration> steps = {
        {1,
         "users",
         {
             "CREATE TABLE users ("
             " id {{ID}},"
             " login TEXT NOT NULL UNIQUE,"
             " password_hash TEXT NOT NULL,"
             " created_at BIGINT NOT NULL)",
         }},
        {2,
         "seller data",
         {
             "ALTER TABLE users ADD COLUMN data_version BIGINT NOT NULL DEFAULT 0",
             // Products and options share one id space, so the id of a product without options can
             // stand for its single option.
             "CREATE TABLE catalog_ids (id {{ID}}, taken INTEGER NOT NULL)",
             "CREATE TABLE events ("
             " id {{ID}},"
             " user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
             " title TEXT NOT NULL,"
             " description TEXT NOT NULL,"
             " start_date TEXT NOT NULL,"
             " end_date TEXT NOT NULL,"
             " color TEXT NOT NULL)",
             "CREATE INDEX events_user ON events (user_id, start_date)",
             "CREATE TABLE todos ("
             " user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
             " category TEXT NOT NULL,"
             " memo TEXT NOT NULL,"
             " updated_at TEXT NOT NULL,"
             " PRIMARY KEY (user_id, category))",
             "CREATE TABLE products ("
             " id BIGINT PRIMARY KEY,"
             " user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
             " name TEXT NOT NULL,"
             " image_url TEXT NOT NULL,"
             " sale_price DOUBLE PRECISION NOT NULL,"
             " reg_date TEXT NOT NULL)",
             "CREATE INDEX products_user ON products (user_id)",
             "CREATE TABLE listings ("
             " id {{ID}},"
             " user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
             " product_id BIGINT NOT NULL REFERENCES products(id),"
             " platform TEXT NOT NULL,"
             " platform_no TEXT NOT NULL,"
             " product_name TEXT NOT NULL,"
             " image_url TEXT NOT NULL,"
             " sale_price DOUBLE PRECISION NOT NULL,"
             " UNIQUE (user_id, platform, platform_no),"
             " UNIQUE (product_id, platform))",
             "CREATE TABLE options ("
             " id BIGINT PRIMARY KEY,"
             " user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
             " product_id BIGINT NOT NULL REFERENCES products(id),"
             " listing_id BIGINT REFERENCES listings(id),"
             " option_config TEXT NOT NULL,"
             " option_name TEXT NOT NULL)",
             "CREATE INDEX options_user ON options (user_id)",
             "CREATE INDEX options_product ON options (product_id)",
             "CREATE INDEX options_listing ON options (listing_id, option_config)",
             "CREATE TABLE orders ("
             " id {{ID}},"
             " user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
             " platform TEXT NOT NULL,"
             " order_no TEXT NOT NULL,"
             " order_date TEXT NOT NULL,"
             " order_day TEXT NOT NULL,"
             " buyer_name TEXT NOT NULL,"
             " UNIQUE (user_id, platform, order_no))",
             "CREATE TABLE order_lines ("
             " id {{ID}},"
             " user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
             " order_id BIGINT NOT NULL REFERENCES orders(id) ON DELETE CASCADE,"
             " platform TEXT NOT NULL,"
             " product_order_no TEXT NOT NULL,"
             " option_id BIGINT NOT NULL REFERENCES options(id),"
             " status TEXT NOT NULL,"
             " claim_status TEXT,"
             " quantity INTEGER NOT NULL,"
             " remain_quantity INTEGER NOT NULL,"
             " amount DOUBLE PRECISION NOT NULL,"
             " is_wholesaler_ordered INTEGER NOT NULL DEFAULT 0,"
             " UNIQUE (user_id, platform, product_order_no))",
             "CREATE INDEX order_lines_order ON order_lines (order_id)",
             "CREATE INDEX order_lines_option ON order_lines (option_id)",
             "CREATE TABLE stock ("
             " user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
             " kind TEXT NOT NULL,"
             " option_id BIGINT NOT NULL REFERENCES options(id),"
             " quantity BIGINT NOT NULL,"
             " PRIMARY KEY (user_id, kind, option_id))",
             "CREATE INDEX stock_option ON stock (option_id)",
             "CREATE TABLE settlements ("
             " id {{ID}},"
             " user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
             " platform TEXT NOT NULL,"
             " amount DOUBLE PRECISION NOT NULL,"
             " status TEXT NOT NULL,"
             " method TEXT NOT NULL,"
             " account TEXT,"
             " scheduled_date TEXT NOT NULL,"
             " completed_date TEXT)",
             "CREATE INDEX settlements_user ON settlements (user_id)",
         }},
        {3,
         "marketplace accounts",
         {
             // Credentials are sealed with the data key; the service never stores them in clear.
             "CREATE TABLE market_accounts ("
             " user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
             " market TEXT NOT NULL,"
             " credentials TEXT NOT NULL,"
             " is_linked INTEGER NOT NULL,"
             " registered_at BIGINT NOT NULL,"
             " synced_at BIGINT,"
             " PRIMARY KEY (user_id, market))",
             // Only a hash of each consent state is kept: the state itself is a bearer secret.
             "CREATE TABLE market_consents ("
             " state_hash TEXT PRIMARY KEY,"
             " user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
             " mall_id TEXT NOT NULL,"
             " expires_at BIGINT NOT NULL,"
             " used INTEGER NOT NULL DEFAULT 0)",
             "CREATE INDEX market_consents_user ON market_consents (user_id)",
         }},
        {4,
         "synchronisation claims",
         {
             // One synchronisation per user and marketplace across every instance on this database.
             // `instance` names the service (host:port) that runs it, `owner` the run.
             "CREATE TABLE sync_claims ("
             " user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
             " market TEXT NOT NULL,"
             " instance TEXT NOT NULL,"
             " owner TEXT NOT NULL,"
             " expires_at BIGINT NOT NULL,"
             " PRIMARY KEY (user_id, market))",
         }},
        {5,
         "inquiries and reviews",
         {
             // Keyed by the marketplace's own id, so a later synchronisation updates instead of adding.
             "CREATE TABLE inquiries ("
             " id {{ID}},"
             " user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
             " platform TEXT NOT NULL,"
             " market_id TEXT NOT NULL,"
             " title TEXT NOT NULL,"
             " content TEXT NOT NULL,"
             " product_name TEXT NOT NULL,"
             " customer_name TEXT NOT NULL,"
             " is_answered INTEGER NOT NULL,"
             " created_at TEXT NOT NULL,"
             " UNIQUE (user_id, platform, market_id))",
             "CREATE INDEX inquiries_user ON inquiries (user_id, created_at)",
             "CREATE TABLE reviews ("
             " id {{ID}},"
             " user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
             " platform TEXT NOT NULL,"
             " market_id TEXT NOT NULL,"
             " reviewer_name TEXT NOT NULL,"
             " content TEXT NOT NULL,"
             " rating DOUBLE PRECISION NOT NULL,"
             " product_name TEXT NOT NULL,"
             " is_answered INTEGER NOT NULL,"
             " created_at TEXT NOT NULL,"
             " UNIQUE (user_id, platform, market_id))",
             "CREATE INDEX reviews_user ON reviews (user_id, created_at)",
         }},
        {6,
         "answer versions and the seller's own names and prices",
         {
             // One version per source of the cached answers, so a write rebuilds only what it changed.
             "ALTER TABLE users ADD COLUMN product_version BIGINT NOT NULL DEFAULT 0",
             "ALTER TABLE users ADD COLUMN order_version BIGINT NOT NULL DEFAULT 0",
             "ALTER TABLE users ADD COLUMN sale_version BIGINT NOT NULL DEFAULT 0",
             "ALTER TABLE users ADD COLUMN settlement_version BIGINT NOT NULL DEFAULT 0",
             // Whether the product's name and price are the seller's (renamed, repriced) or came from
             // a marketplace listing: linking keeps the seller's over a listing's.
             "ALTER TABLE products ADD COLUMN name_set INTEGER NOT NULL DEFAULT 0",
             "ALTER TABLE products ADD COLUMN price_set INTEGER NOT NULL DEFAULT 0",
         }},
        {7,
         "receivers of imported orders",
         {
             "ALTER TABLE orders ADD COLUMN receiver_name TEXT NOT NULL DEFAULT ''",
             "ALTER TABLE orders ADD COLUMN receiver_phone TEXT NOT NULL DEFAULT ''",
             "ALTER TABLE orders ADD COLUMN zip_code TEXT NOT NULL DEFAULT ''",
             "ALTER TABLE orders ADD COLUMN address TEXT NOT NULL DEFAULT ''",
             "ALTER TABLE orders ADD COLUMN delivery_memo TEXT NOT NULL DEFAULT ''",
         }},
        {8,
         "answers of keyed writes",
         {
             // A write sent with an Idempotency-Key keeps its answer here for a day, committed with the write
             // itself, so a retry after a lost answer gets that answer instead of booking twice.
             "CREATE TABLE request_keys ("
             " user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
             " request_key TEXT NOT NULL,"
             " request_hash TEXT NOT NULL,"
             " status INTEGER NOT NULL,"
             " answer TEXT NOT NULL,"
             " created_at BIGINT NOT NULL,"
             " PRIMARY KEY (user_id, request_key))",
             "CREATE INDEX request_keys_created ON request_keys (user_id, created_at)",
         }},
        {9,
         "versions of the stock, inquiry and review answers",
         {
             "ALTER TABLE users ADD COLUMN stock_version BIGINT NOT NULL DEFAULT 0",
             "ALTER TABLE users ADD COLUMN inquiry_version BIGINT NOT NULL DEFAULT 0",
             "ALTER TABLE users ADD COLUMN review_version BIGINT NOT NULL DEFAULT 0",
         }},
        {10,
         "marketplaces' own option ids and second listing numbers",
         {
             // The option text a marketplace shows on an order can differ from its catalogue's; its option id
             // does not. Kept beside the options (not on them) so that linking, which merges options of
             // equal text, leaves every marketplace's id pointing at the text that stayed.
             "CREATE TABLE market_option_ids ("
             " user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
             " platform TEXT NOT NULL,"
             " platform_no TEXT NOT NULL,"
             " platform_option_id TEXT NOT NULL,"
             " option_config TEXT NOT NULL,"
             " PRIMARY KEY (user_id, platform, platform_no, platform_option_id))",
             "ALTER TABLE listings ADD COLUMN platform_sub_no TEXT NOT NULL DEFAULT ''",
         }},
        {11,
         "stock history",
         {
             // One row per change of an option's inventory or backorder count, written in the change's own
             // transaction. `at` is UTC milliseconds; `actor` is what the seller reads as "who".
             "CREATE TABLE stock_history ("
             " id {{ID}},"
             " user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
             " option_id BIGINT NOT NULL REFERENCES options(id),"
             " kind TEXT NOT NULL,"
             " before BIGINT NOT NULL,"
             " after BIGINT NOT NULL,"
             " reason TEXT NOT NULL,"
             " actor TEXT NOT NULL,"
             " at BIGINT NOT NULL)",
             "CREATE INDEX stock_history_option ON stock_history (user_id, option_id, id DESC)",
         }},
        {12,
         "the seller's sender details for the courier's booking file",
         {
             "CREATE TABLE sender_info ("
             " user_id BIGINT PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,"
             " shop_name TEXT NOT NULL,"
             " phone TEXT NOT NULL,"
             " zip_code TEXT NOT NULL,"
             " address TEXT NOT NULL)",
         }},
        {13,
         "carriers and tracking numbers of shipped lines",
         {
             // Set when the marketplace took the tracking number (or, where it has no API, when the seller
             // entered it); null until then.
             "ALTER TABLE order_lines ADD COLUMN courier TEXT",
             "ALTER TABLE order_lines ADD COLUMN tracking_no TEXT",
             // Packed at the desk and not yet given a tracking number: the lines the seller still sends.
             "ALTER TABLE order_lines ADD COLUMN awaiting_tracking INTEGER NOT NULL DEFAULT 0",
         }},
    };
    return steps;
}

} // namespace zorv::server
