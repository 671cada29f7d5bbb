#include "demand_command.h"

#include "command_args.h"
#include "store/database.h"
#include "store/demand.h"
#include "store/migrations.h"
#include "store/migrator.h"
#include "store/user_repository.h"
#include "util/iso_time.h"
#include "util/json_writer.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>

namespace zorv::server {

namespace {

const char* const kUsage =
    "usage: zorv-server demand --user ID --out FILE [options]\n\n"
    "Writes what each option of one account sold day by day (units ordered, of those cancelled and\n"
    "returned, and whether it was in stock) as JSON, for the demand forecast.\n\n"
    "Options:\n"
    "  --user ID             the account to read (required)\n"
    "  --out FILE            where to write the JSON (required)\n"
    "  --days N              how many days, ending today (default 180)\n"
    "  --today YYYY-MM-DD    the last day, a Korean calendar day (default: today in Korea)\n"
    "  --db URL              as for the service [ZORV_DB]\n"
    "  --data-dir DIR        as for the service [ZORV_DATA_DIR]\n"
    "  --help                show this text\n";

constexpr int kDefaultDays = 180;
constexpr int kMaxDays = 3660;

int refuse(const std::string& why) {
    std::fprintf(stderr, "zorv-server demand: %s\nTry 'zorv-server demand --help'.\n", why.c_str());
    return 2;
}

// {"options": [{"id", "days": [{"date", "sold", "cancelled", "returned", "inStock"}]}]}, written as it
// goes: a large seller's file holds a million days.
std::string render(const std::vector<forecast::OptionSeries>& series) {
    std::string out = "{\"options\":[";
    for (std::size_t i = 0; i < series.size(); ++i) {
        if (i)
            out += ',';
        out += "{\"id\":";
        jsonw::string(out, series[i].id);
        out += ",\"days\":[";
        for (std::size_t k = 0; k < series[i].days.size(); ++k) {
            const forecast::DemandDay& d = series[i].days[k];
            if (k)
                out += ',';
            out += "{\"date\":";
            jsonw::string(out, isotime::format(d.day * 86'400'000LL).substr(0, 10));
            out += ",\"sold\":", jsonw::real(out, d.sold);
            out += ",\"cancelled\":", jsonw::real(out, d.cancelled);
            out += ",\"returned\":", jsonw::real(out, d.returned);
            out += ",\"inStock\":", out += d.inStock ? "true" : "false";
            out += '}';
        }
        out += "]}";
    }
    out += "]}\n";
    return out;
}

} // namespace

int demandCommand(const std::vector<std::string>& args) {
    const CommandArgs parsed =
        parseCommandArgs(args, {"--user", "--out", "--days", "--today", "--db", "--data-dir"});
    if (parsed.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (!parsed.error.empty())
        return refuse(parsed.error);
    if (!parsed.has("--user"))
        return refuse("--user is required");
    if (!parsed.has("--out"))
        return refuse("--out is required");
    int days = kDefaultDays;
    if (parsed.has("--days")) {
        const std::string text = parsed.value("--days");
        if (text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos ||
            std::stoi(text) < 1 || std::stoi(text) > kMaxDays)
            return refuse("--days must be a whole number from 1 to " + std::to_string(kMaxDays));
        days = std::stoi(text);
    }
    std::int64_t today = isotime::koreanDayNumber(isotime::nowMillis());
    if (parsed.has("--today")) {
        const auto day = parseDayArg(parsed.value("--today"));
        if (!day)
            return refuse("--today must be YYYY-MM-DD");
        today = *day;
    }

    try {
        const Config config = commandConfig(parsed);
        auto db = Database::open(config.databaseUrl);
        Migrator(*db).run(migrations());
        const std::string login = parsed.value("--user");
        const auto user = db->read([&](soci::session& s) { return UserRepository(s).findByLogin(login); });
        if (!user)
            throw std::runtime_error("account '" + login + "' does not exist");
        const auto series = db->read([&](soci::session& s) { return readDemand(s, user->id, days, today); });

        // Written beside the target and renamed over it, so a reader never sees half a file.
        const std::filesystem::path out = parsed.value("--out");
        const std::filesystem::path partial = out.string() + ".partial";
        {
            std::ofstream file(partial, std::ios::binary | std::ios::trunc);
            const std::string text = render(series);
            file.write(text.data(), static_cast<std::streamsize>(text.size()));
            file.close();
            if (!file)
                throw std::runtime_error("cannot write " + partial.string());
        }
        std::filesystem::rename(partial, out);
        std::size_t total = 0;
        for (const auto& s : series)
            total += s.days.size();
        std::printf("wrote %zu options, %zu option days of '%s' to %s\n", series.size(), total, login.c_str(),
                    out.c_str());
        return 0;
    } catch (const ConfigError& e) {
        return refuse(e.what());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zorv-server demand: %s\n", e.what());
        return 1;
    }
}

} // namespace zorv::server
