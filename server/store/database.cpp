#include "store/database.h"

#include "store/rows.h"
#include "store/store_error.h"

#include <soci/connection-pool.h>
#include <soci/postgresql/soci-postgresql.h>
#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>

#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace zorv::server {

namespace {

struct Target {
    Dialect dialect;
    std::string connect; // what the SOCI backend receives
    std::filesystem::path sqliteFile;
};

bool startsWith(const std::string& s, std::string_view prefix) {
    return s.rfind(prefix, 0) == 0;
}

Target parseUrl(const std::string& url) {
    if (startsWith(url, "sqlite:")) {
        std::string path = url.substr(7);
        if (startsWith(path, "//"))
            path = path.substr(2);
        if (path.empty())
            throw StoreError("sqlite: needs a file path");
        // The driver's option parser quotes values but cannot escape a quote inside one.
        if (path.find('"') != std::string::npos)
            throw StoreError("the SQLite file path must not contain '\"'");
        return {Dialect::Sqlite, "db=\"" + path + "\"", path};
    }
    for (std::string_view scheme : {"postgresql://", "postgres://"}) {
        if (!startsWith(url, scheme))
            continue;
        std::string rest = url.substr(scheme.size());
        // "host=... dbname=..." is a libpq keyword list; anything else is a libpq connection URI.
        if (rest.find('=') != std::string::npos && rest.find('@') == std::string::npos &&
            rest.find('/') == std::string::npos)
            return {Dialect::Postgresql, rest, {}};
        return {Dialect::Postgresql, url, {}};
    }
    throw StoreError("unsupported database URL (use sqlite:/path/file.db or postgresql://...)");
}

void prepare(soci::session& s, Dialect dialect) {
    if (dialect == Dialect::Sqlite) {
        // The busy timeout first: switching to WAL needs a lock that another connection may hold.
        s << "PRAGMA busy_timeout=10000";
        s << "PRAGMA journal_mode=WAL";
        s << "PRAGMA synchronous=NORMAL";
        s << "PRAGMA foreign_keys=ON";
        // Large reads map the file instead of copying every page through read().
        s << "PRAGMA mmap_size=1073741824";
    } else {
        // Keeps "relation already exists, skipping" notices of idempotent DDL out of the log.
        s << "SET client_min_messages TO WARNING";
    }
}

// A pooled PostgreSQL connection that the server dropped (restart, idle timeout) is reopened before
// use, so one outage does not poison the pool for good.
void revive(soci::session& s, Dialect dialect) {
    if (dialect == Dialect::Postgresql && !s.is_connected()) {
        s.reconnect();
        prepare(s, dialect);
    }
}

// Driver messages for failed statements carry the SQL and bound values; keep only the cause.
[[noreturn]] void rethrowClean(const soci::soci_error& e) {
    throw StoreError(e.get_error_message());
}

} // namespace

struct Database::Impl {
    Target target;
    std::size_t poolSize;
    soci::connection_pool pool;
    std::mutex sqliteWriter;
    std::mutex listenerMutex;
    CommitListener listener;

    Impl(Target t, std::size_t size)
        : target(std::move(t))
        , poolSize(size)
        , pool(size) {}
};

std::unique_ptr<Database> Database::open(const std::string& url, std::size_t poolSize) {
    Target target = parseUrl(url);
    if (poolSize == 0)
        poolSize = target.dialect == Dialect::Sqlite ? 4 : 8;

    if (target.dialect == Dialect::Sqlite) {
        auto parent = target.sqliteFile.parent_path();
        if (!parent.empty() && !std::filesystem::exists(parent)) {
            std::filesystem::create_directories(parent);
            ::chmod(parent.c_str(), 0700);
        }
        // SQLite would create the file with 0644 less the umask; made here first, it is the
        // owner's alone, and SQLite gives its -wal and -shm files the database file's mode.
        const int fd = ::open(target.sqliteFile.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0)
            ::close(fd);
    }

    if (target.dialect == Dialect::Sqlite) {
        // A pooled connection serves one thread at a time, so SQLite's per-call locking is not
        // needed. Only possible before SQLite's first use in the process; later it stays as it is.
        static const int configured = sqlite_api::sqlite3_config(SQLITE_CONFIG_MULTITHREAD);
        (void)configured;
    }

    auto impl = std::make_unique<Impl>(std::move(target), poolSize);
    try {
        for (std::size_t i = 0; i < impl->poolSize; ++i) {
            soci::session& s = impl->pool.at(i);
            if (impl->target.dialect == Dialect::Sqlite)
                s.open(soci::sqlite3, impl->target.connect);
            else
                s.open(soci::postgresql, impl->target.connect);
            prepare(s, impl->target.dialect);
        }
    } catch (const soci::soci_error& e) {
        rethrowClean(e);
    }
    return std::unique_ptr<Database>(new Database(std::move(impl)));
}

Database::Database(std::unique_ptr<Impl> impl)
    : impl_(std::move(impl)) {}

Database::~Database() = default;

Dialect Database::dialect() const {
    return impl_->target.dialect;
}

void Database::runRead(const Work& work) {
    try {
        soci::session s(impl_->pool);
        revive(s, dialect());
        if (dialect() == Dialect::Sqlite)
            s << "BEGIN";
        else
            s << "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY";
        try {
            work(s);
        } catch (...) {
            try {
                s << "ROLLBACK";
            } catch (...) {
            }
            throw;
        }
        s << "COMMIT";
    } catch (const soci::soci_error& e) {
        rethrowClean(e);
    }
}

void Database::runWrite(const Work& work) {
    try {
        soci::session s(impl_->pool);
        revive(s, dialect());
        std::unique_lock<std::mutex> lock;
        if (dialect() == Dialect::Sqlite) {
            // IMMEDIATE takes the write lock up front, so other processes on the same file wait in
            // busy_timeout instead of failing when a reader upgrades.
            lock = std::unique_lock(impl_->sqliteWriter);
            s << "BEGIN IMMEDIATE";
        } else {
            s << "BEGIN";
        }
        try {
            work(s);
        } catch (...) {
            try {
                s << "ROLLBACK";
            } catch (...) {
            }
            throw;
        }
        s << "COMMIT";
    } catch (const soci::soci_error& e) {
        rethrowClean(e);
    }
}

void Database::setCommitListener(CommitListener listener) {
    std::lock_guard lock(impl_->listenerMutex);
    impl_->listener = std::move(listener);
}

void Database::runWriteFor(std::int64_t user, const Work& work) {
    unsigned pieces = 0;
    runWrite([&](soci::session& s) {
        rows::lockUser(s, user);
        rows::ChangeScope scope;
        work(s);
        pieces = scope.pieces();
        if (pieces)
            rows::raiseVersions(s, user, pieces);
    });
    if (!pieces)
        return;
    CommitListener listener;
    {
        std::lock_guard lock(impl_->listenerMutex);
        listener = impl_->listener;
    }
    if (listener)
        listener(user, pieces);
}

} // namespace zorv::server
