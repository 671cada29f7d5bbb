#include "seed/fixture.h"

#include "auth/key_file.h"
#include "auth/password_hasher.h"
#include "command_args.h"
#include "config.h"
#include "market/demo_pictures.h"
#include "store/database.h"
#include "store/migrations.h"
#include "store/migrator.h"
#include "store/user_repository.h"
#include "util/iso_time.h"

#include <soci/soci.h>

#include <cstdio>
#include <exception>
#include <map>

namespace zorv::server {

namespace {

const char* const kUsage =
    "usage: zorv-server seed --user ID [options]\n\n"
    "Fills one account with a generated Korean fashion catalogue, orders over 180 days, stock and its\n"
    "history, settlements, events and memos. The account is created when it does not exist yet.\n\n"
    "Options:\n"
    "  --user ID             the account to fill (required)\n"
    "  --password PASSWORD   password for a new account (required when it does not exist)\n"
    "  --profile NAME        small (40 products, 600 orders; default) or large (2000 products, 20000 "
    "orders)\n"
    "  --seed N              generator seed (default 1); the same seed and day give the same data\n"
    "  --today YYYY-MM-DD    the last day of the order history (default: today, UTC)\n"
    "  --db URL              as for the service [ZORV_DB]\n"
    "  --data-dir DIR        as for the service [ZORV_DATA_DIR]\n"
    "  --public-url URL      where the service will be reached, for the product pictures it serves\n"
    "                        (default http://127.0.0.1:8080) [ZORV_PUBLIC_URL]\n"
    "  --help                show this text\n";

int refuse(const std::string& why) {
    std::fprintf(stderr, "zorv-server seed: %s\nTry 'zorv-server seed --help'.\n", why.c_str());
    return 2;
}

} // namespace

int seedCommand(const std::vector<std::string>& args) {
    const CommandArgs parsed = parseCommandArgs(args, {"--user", "--password", "--profile", "--seed",
                                                       "--today", "--db", "--data-dir", "--public-url"});
    if (parsed.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (!parsed.error.empty())
        return refuse(parsed.error);
    std::map<std::string, std::string> given = parsed.given;
    if (!given.count("--user"))
        return refuse("--user is required");
    const std::string profileName = given.count("--profile") ? given["--profile"] : "small";
    if (profileName != "small" && profileName != "large")
        return refuse("--profile must be small or large");
    const FixtureProfile profile = profileName == "small" ? FixtureProfile::small() : FixtureProfile::large();
    std::uint64_t seed = 1;
    if (given.count("--seed")) {
        const std::string& text = given["--seed"];
        if (text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos)
            return refuse("--seed must be a whole number");
        seed = std::stoull(text);
    }
    std::int64_t today = isotime::nowMillis() / 86'400'000;
    if (given.count("--today")) {
        const auto day = parseDayArg(given["--today"]);
        if (!day)
            return refuse("--today must be YYYY-MM-DD");
        today = *day;
    }

    try {
        const Config config = commandConfig(parsed);
        KeyFile::ensurePrivateDirectory(config.dataDir);
        demo::writePictures(config.dataDir);
        auto db = Database::open(config.databaseUrl);
        Migrator(*db).run(migrations());

        const std::string login = given["--user"];
        auto user = db->read([&](soci::session& s) { return UserRepository(s).findByLogin(login); });
        std::int64_t userId = 0;
        if (user) {
            userId = user->id;
        } else {
            if (!given.count("--password"))
                return refuse("account '" + login + "' does not exist; give --password to create it");
            const std::string hash = PasswordHasher(1).hash(given["--password"]);
            const auto id = db->write([&](soci::session& s) {
                return UserRepository(s).create(login, hash, isotime::nowMillis() / 1000);
            });
            if (!id)
                throw std::runtime_error("account '" + login + "' appeared meanwhile; run again");
            userId = *id;
        }

        const FixtureCounts counts = db->writeFor(userId, [&](soci::session& s) {
            long long existing = 0;
            const long long id = userId;
            s << "SELECT COUNT(*) FROM products WHERE user_id = :u", soci::use(id), soci::into(existing);
            if (existing > 0)
                throw std::runtime_error("account '" + login +
                                         "' already has data; seed only fills an empty account");
            return writeFixture(s, userId, profile, seed, today,
                                config.publicUrl.value_or(kDefaultPublicUrl));
        });
        std::printf(
            "seeded '%s' (%s, seed %llu): %lld products, %lld options, %lld orders, %lld order lines, "
            "%lld settlements, %lld stock history rows\n",
            login.c_str(), profileName.c_str(), static_cast<unsigned long long>(seed),
            static_cast<long long>(counts.products), static_cast<long long>(counts.options),
            static_cast<long long>(counts.orders), static_cast<long long>(counts.lines),
            static_cast<long long>(counts.settlements), static_cast<long long>(counts.historyRows));
        return 0;
    } catch (const ConfigError& e) {
        return refuse(e.what());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zorv-server seed: %s\n", e.what());
        return 1;
    }
}

} // namespace zorv::server
