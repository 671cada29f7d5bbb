// The storage layer on its own: migrations, transactions and the user repository, on each backend;
// the files the service keeps its data and keys in.

#include "support/backend_param.h"
#include "support/scratch_database.h"
#include "support/server_child.h"
#include "support/temp_dir.h"

#include <store/database.h>
#include <store/migrations.h>
#include <store/migrator.h>
#include <store/store_error.h>
#include <store/user_repository.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <soci/soci.h>
#include <util/gzip.h>
#include <util/json_writer.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <sys/stat.h>
#include <zlib.h>

using namespace zorv::server;
using zorv::test::Backend;
using zorv::test::backendLabel;
using zorv::test::kBackends;
using zorv::test::ScratchDatabase;
using zorv::test::TempDir;

namespace {

int latestVersion() {
    return migrations().back().version;
}

long long schemaRows(Database& db) {
    return db.read([](soci::session& s) {
        long long n = 0;
        s << "SELECT COUNT(*) FROM schema_version", soci::into(n);
        return n;
    });
}

bool tableExists(Database& db, const std::string& table) {
    try {
        db.read([&](soci::session& s) { s << "SELECT COUNT(*) FROM " + table; });
        return true;
    } catch (const StoreError&) {
        return false;
    }
}

} // namespace

class Store : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        if (GetParam() == Backend::Postgresql && !ScratchDatabase::postgresAvailable())
            GTEST_SKIP() << "ZORV_TEST_PG_URL is not set";
        scratch.emplace(GetParam(), dir.path());
        db = Database::open(scratch->url());
    }
    void TearDown() override { db.reset(); }

    TempDir dir;
    std::optional<ScratchDatabase> scratch;
    std::unique_ptr<Database> db;
};

TEST_P(Store, MigratesToTheLatestVersionOnce) {
    EXPECT_EQ(Migrator(*db).run(migrations()), latestVersion());
    EXPECT_EQ(Migrator(*db).run(migrations()), latestVersion());
    EXPECT_EQ(schemaRows(*db), static_cast<long long>(migrations().size()));
    EXPECT_TRUE(tableExists(*db, "users"));
}

TEST_P(Store, AFailingStepLeavesTheSchemaAsItWas) {
    ASSERT_EQ(Migrator(*db).run(migrations()), latestVersion());
    auto steps = migrations();
    steps.push_back({latestVersion() + 1, "good", {"CREATE TABLE probe_one (x INTEGER)"}});
    steps.push_back(
        {latestVersion() + 2, "broken", {"CREATE TABLE probe_two (x INTEGER)", "NOT SQL AT ALL"}});

    EXPECT_THROW(Migrator(*db).run(steps), StoreError);
    EXPECT_FALSE(tableExists(*db, "probe_one"));
    EXPECT_FALSE(tableExists(*db, "probe_two"));
    EXPECT_EQ(schemaRows(*db), static_cast<long long>(migrations().size()));
}

TEST_P(Store, LaterStepsApplyOnTopOfAnExistingSchema) {
    ASSERT_EQ(Migrator(*db).run(migrations()), latestVersion());
    auto steps = migrations();
    steps.push_back({latestVersion() + 1,
                     "notes",
                     {"CREATE TABLE probe_notes (id {{ID}}, user_id BIGINT NOT NULL REFERENCES users(id),"
                      " body {{BLOB}})"}});
    EXPECT_EQ(Migrator(*db).run(steps), latestVersion() + 1);
    EXPECT_TRUE(tableExists(*db, "probe_notes"));

    // Foreign keys are enforced on both backends.
    EXPECT_THROW(
        db->write([](soci::session& s) { s << "INSERT INTO probe_notes (user_id) VALUES (424242)"; }),
        StoreError);
}

TEST_P(Store, RefusesASchemaNewerThanThisBuild) {
    ASSERT_EQ(Migrator(*db).run(migrations()), latestVersion());
    db->write([](soci::session& s) {
        s << "INSERT INTO schema_version (version, name, applied_at) VALUES (9999, 'future', 0)";
    });
    EXPECT_THROW(Migrator(*db).run(migrations()), StoreError);
}

TEST_P(Store, AWriteThatThrowsIsRolledBack) {
    ASSERT_EQ(Migrator(*db).run(migrations()), latestVersion());
    EXPECT_THROW(db->write([](soci::session& s) {
        UserRepository(s).create("seller01", "hash", 1);
        throw std::runtime_error("handler failed after the insert");
    }),
                 std::runtime_error);
    EXPECT_EQ(db->read([](soci::session& s) { return UserRepository(s).count(); }), 0);
}

TEST_P(Store, UserRepositoryRoundTrip) {
    ASSERT_EQ(Migrator(*db).run(migrations()), latestVersion());
    const auto id =
        db->write([](soci::session& s) { return UserRepository(s).create("seller01", "h1", 1700000000); });
    ASSERT_TRUE(id.has_value());
    EXPECT_FALSE(db->write([](soci::session& s) { return UserRepository(s).create("seller01", "h2", 1); }));
    const auto second =
        db->write([](soci::session& s) { return UserRepository(s).create("seller02", "h3", 2); });
    ASSERT_TRUE(second.has_value());
    EXPECT_NE(*id, *second);

    const auto byLogin = db->read([](soci::session& s) { return UserRepository(s).findByLogin("seller01"); });
    ASSERT_TRUE(byLogin.has_value());
    EXPECT_EQ(byLogin->id, *id);
    EXPECT_EQ(byLogin->passwordHash, "h1");
    EXPECT_EQ(byLogin->createdAt, 1700000000);

    const auto byId = db->read([&](soci::session& s) { return UserRepository(s).findById(*id); });
    ASSERT_TRUE(byId.has_value());
    EXPECT_EQ(byId->login, "seller01");

    EXPECT_FALSE(db->read([](soci::session& s) { return UserRepository(s).findByLogin("nobody"); }));
    EXPECT_FALSE(db->read([](soci::session& s) { return UserRepository(s).findById(987654); }));
    EXPECT_EQ(db->read([](soci::session& s) { return UserRepository(s).count(); }), 2);
}

TEST_P(Store, ValuesAreBoundNotSpliced) {
    ASSERT_EQ(Migrator(*db).run(migrations()), latestVersion());
    const std::string hostile = "x'); DROP TABLE users; --";
    ASSERT_TRUE(db->write([&](soci::session& s) { return UserRepository(s).create(hostile, "h", 1); }));
    const auto found = db->read([&](soci::session& s) { return UserRepository(s).findByLogin(hostile); });
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->login, hostile);
    EXPECT_TRUE(tableExists(*db, "users"));
}

INSTANTIATE_TEST_SUITE_P(Backends, Store, kBackends, backendLabel);

TEST(SqliteStore, RunsInWalModeWithForeignKeys) {
    TempDir dir;
    auto db = Database::open("sqlite:" + (dir.path() / "z.db").string());
    db->read([](soci::session& s) {
        std::string mode;
        int foreignKeys = 0;
        s << "PRAGMA journal_mode", soci::into(mode);
        s << "PRAGMA foreign_keys", soci::into(foreignKeys);
        EXPECT_EQ(mode, "wal");
        EXPECT_EQ(foreignKeys, 1);
    });
}

TEST(SqliteStore, CreatesAMissingParentDirectory) {
    TempDir dir;
    const auto file = dir.path() / "nested" / "deeper" / "z.db";
    auto db = Database::open("sqlite:" + file.string());
    EXPECT_EQ(Migrator(*db).run(migrations()), latestVersion());
    EXPECT_TRUE(std::filesystem::exists(file));
}

// The database holds the seller's data: its file and SQLite's -wal and -shm beside it are the
// owner's alone, whatever the folder allows and whatever the umask.
class SqliteFileModes : public ::testing::TestWithParam<std::pair<mode_t, mode_t>> {};

TEST_P(SqliteFileModes, AreOwnerOnly) {
    const auto [folderMode, mask] = GetParam();
    TempDir dir;
    const auto folder = dir.path() / "shared";
    std::filesystem::create_directory(folder);
    ASSERT_EQ(::chmod(folder.c_str(), folderMode), 0);
    const mode_t previous = ::umask(mask);
    {
        auto db = Database::open("sqlite:" + (folder / "z.db").string());
        Migrator(*db).run(migrations());
        db->write([](soci::session& s) { s << "INSERT INTO catalog_ids (taken) VALUES (1)"; });
        for (const char* name : {"z.db", "z.db-wal", "z.db-shm"}) {
            struct stat info{};
            ASSERT_EQ(::stat((folder / name).c_str(), &info), 0) << name;
            EXPECT_EQ(info.st_mode & 0777, 0600u) << name;
        }
    }
    ::umask(previous);
}

INSTANTIATE_TEST_SUITE_P(Table, SqliteFileModes,
                         ::testing::Values(std::make_pair(mode_t(0755), mode_t(022)),
                                           std::make_pair(mode_t(0777), mode_t(0)),
                                           std::make_pair(mode_t(0700), mode_t(077))),
                         [](const auto& info) {
                             char name[32];
                             std::snprintf(name, sizeof name, "Folder%03o_Umask%03o", info.param.first,
                                           info.param.second);
                             return std::string(name);
                         });

// A key path that names a folder stops the start with a message that says so.
class KeyPathIsAFolder : public ::testing::TestWithParam<const char*> {};

TEST_P(KeyPathIsAFolder, StopsTheStartAndSaysSo) {
    TempDir dir;
    const auto folder = dir.path() / "keys";
    std::filesystem::create_directory(folder);
    zorv::test::ServerChild server({"--listen", "127.0.0.1:0", "--data-dir", (dir.path() / "data").string(),
                                    GetParam(), folder.string()},
                                   dir.path() / "stderr");
    EXPECT_EQ(server.readRest(), "");
    EXPECT_EQ(server.wait(), 1);
    std::ifstream in(dir.path() / "stderr");
    const std::string errors((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(errors.find(folder.string() + " is a folder"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("underflow"), std::string::npos) << errors;
}

INSTANTIATE_TEST_SUITE_P(Flags, KeyPathIsAFolder, ::testing::Values("--jwt-secret-file", "--data-key-file"),
                         [](const auto& info) {
                             return std::string(info.param).find("jwt") != std::string::npos ? "JwtSecretFile"
                                                                                             : "DataKeyFile";
                         });

TEST(Migrator, ExpandsPlaceholdersPerDialect) {
    EXPECT_EQ(Migrator::expand("a {{ID}}, b {{BLOB}}", Dialect::Sqlite),
              "a INTEGER PRIMARY KEY AUTOINCREMENT, b BLOB");
    EXPECT_EQ(Migrator::expand("a {{ID}}, b {{BLOB}}", Dialect::Postgresql),
              "a BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, b BYTEA");
}

TEST(Migrator, StepVersionsMustIncrease) {
    EXPECT_GT(migrations().front().version, 0);
    for (std::size_t i = 1; i < migrations().size(); ++i)
        EXPECT_GT(migrations()[i].version, migrations()[i - 1].version) << migrations()[i].name;
}

class UnusableUrl : public ::testing::TestWithParam<const char*> {};

TEST_P(UnusableUrl, IsRefusedWithAStoreError) {
    EXPECT_THROW(Database::open(GetParam()), StoreError);
}

INSTANTIATE_TEST_SUITE_P(Table, UnusableUrl,
                         ::testing::Values("mysql://db/zorv", "sqlite:", "sqlite:/tmp/with\"quote.db",
                                           "zorv.db", "postgresql://host=127.0.0.1 port=1 dbname=none"));

// The one-pass writers stay byte for byte what the JSON library writes (answers are compared whole).
TEST(JsonWriter, StringsMatchTheJsonLibrary) {
    const std::string samples[] = {"plain",
                                   "따옴표 \" 역슬래시 \\",
                                   std::string("ctl \b \f \n \r \t \x01 \x1f"),
                                   "",
                                   "끝\x7f",
                                   std::string("nul\0in", 6),
                                   "broken \xC3\x28 utf-8"};
    for (const std::string& text : samples) {
        std::string dumped;
        zorv::server::jsonw::dumpString(dumped, text);
        EXPECT_EQ(dumped, nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))
            << text;
        // The older writer spells backspace and form feed out; everything else is the same.
        std::string older;
        zorv::server::jsonw::string(older, text);
        if (text.find_first_of("\b\f") == std::string::npos && text.find('\xC3') == std::string::npos)
            EXPECT_EQ(older, dumped) << text;
    }
    std::string older;
    zorv::server::jsonw::string(older, "\b\f");
    EXPECT_EQ(older, "\"\\u0008\\u000c\"");
}

// Plain stretches are skipped eight bytes at a time: a character that needs escaping is found at every
// position of a word, next to multi-byte text and in the tail.
TEST(JsonWriter, EscapesAtEveryPositionOfALongText) {
    const char specials[] = {'"', '\\', '\n', '\x01', '\x1f', ' ', '\x7f', '!', '#', '['};
    int checked = 0;
    for (const std::string& filler : {std::string("abcdefgh"), std::string("a가b나")}) {
        for (std::size_t length = 1; length <= 24; ++length)
            for (std::size_t at = 0; at < length; ++at)
                for (char special : specials) {
                    std::string text;
                    while (text.size() < length)
                        text += filler;
                    text.resize(length);
                    text[at] = special;
                    std::string expected;
                    try {
                        expected = nlohmann::json(text).dump();
                    } catch (const nlohmann::json::exception&) {
                        continue; // a multi-byte character was cut: not the stretch scan's case
                    }
                    std::string dumped;
                    zorv::server::jsonw::dumpString(dumped, text);
                    EXPECT_EQ(dumped, expected)
                        << "length " << length << ", at " << at << ", byte " << int(special);
                    ++checked;
                }
    }
    EXPECT_GT(checked, 3000);
}

// --- piecewise gzip ------------------------------------------------------------------------------------

namespace {
std::string gunzip(const std::string& gz) {
    z_stream z{};
    EXPECT_EQ(inflateInit2(&z, 16 + MAX_WBITS), Z_OK);
    std::string out;
    char buffer[1 << 16];
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
    z.avail_in = static_cast<uInt>(gz.size());
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        rc = inflate(&z, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - z.avail_out);
    }
    EXPECT_EQ(rc, Z_STREAM_END) << "not one whole gzip stream";
    EXPECT_EQ(z.avail_in, 0u) << "bytes after the stream";
    inflateEnd(&z);
    return out;
}

std::string records(int count, int changed = -1) {
    std::string text = "{\"data\":[";
    for (int i = 0; i < count; ++i) {
        if (i)
            text += ',';
        text += "{\"id\":" + std::to_string(i) + ",\"name\":\"상품 " + std::to_string(i * 7919 % 1000) +
                (i == changed ? " (바뀜)" : "") + "\",\"memo\":\"" + std::string(40 + i % 60, 'a' + i % 26) +
                "\"}";
    }
    return text + "]}";
}
} // namespace

// Large answers are compressed on two threads; small ones, and the pieces a change left alone, are not.
TEST(PiecewiseGzip, LargeAnswersInflateToThemselvesAndAChangeReusesTheOtherPieces) {
    using zorv::server::gzipPiecewise;
    const std::string before = records(40000);
    const auto first = gzipPiecewise(before, {}, {});
    ASSERT_GE(first.pieces.size(), 32u) << "too small to take the two-thread path";
    EXPECT_EQ(gunzip(first.gzip), before);
    EXPECT_LT(first.gzip.size(), before.size() / 4);

    const std::string after = records(40000, 20000);
    const auto second = gzipPiecewise(after, before, first.pieces);
    EXPECT_EQ(gunzip(second.gzip), after);
    std::size_t reused = 0;
    for (const auto& p : second.pieces)
        for (const auto& q : first.pieces)
            if (p.size == q.size && p.crc == q.crc && p.deflated == q.deflated) {
                ++reused;
                break;
            }
    EXPECT_GE(reused + 2, second.pieces.size())
        << "a one-record change compressed more than its neighbourhood";

    for (const std::string& small : {std::string(), std::string("{}"), records(20)})
        EXPECT_EQ(gunzip(gzipPiecewise(small, {}, {}).gzip), small);
}
