#pragma once

#include "store/pieces.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

namespace soci {
class session;
}

namespace zorv::server {

// A pool of SOCI sessions on one database. Every unit of work runs in one transaction on one leased
// session; SQLite writers are serialised in-process so they never fail on a busy lock.
// Do not nest read() or write() calls: each one leases its own session.
class Database {
public:
    using Work = std::function<void(soci::session&)>;

    // url: "sqlite:/path/file.db", "postgresql://host=... dbname=..." or "postgresql://user@host/db".
    static std::unique_ptr<Database> open(const std::string& url, std::size_t poolSize = 0);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    Dialect dialect() const;

    // Runs f(session) in a read-only transaction and returns what f returns.
    template <class F> auto read(F&& f) -> std::invoke_result_t<F, soci::session&> {
        return run<&Database::runRead>(std::forward<F>(f));
    }
    // Runs f(session) in one write transaction: committed when f returns, rolled back when it throws.
    // For writes that belong to no user (accounts, consents, migrations); a user's data goes through
    // writeFor.
    template <class F> auto write(F&& f) -> std::invoke_result_t<F, soci::session&> {
        return run<&Database::runWrite>(std::forward<F>(f));
    }

    // The one way to change a user's data: takes the user's row lock, runs f(session) in one
    // transaction and, when the repositories it called marked pieces as changed (rows::changed),
    // raises the user's data version and those pieces' versions once, in the same transaction.
    // After the commit the listener hears which pieces moved.
    template <class F> auto writeFor(std::int64_t user, F&& f) -> std::invoke_result_t<F, soci::session&> {
        using R = std::invoke_result_t<F, soci::session&>;
        if constexpr (std::is_void_v<R>) {
            runWriteFor(user, Work([&](soci::session& s) { f(s); }));
        } else {
            std::optional<R> result;
            runWriteFor(user, Work([&](soci::session& s) { result.emplace(f(s)); }));
            return std::move(*result);
        }
    }

    // Called on the writing thread after each writeFor that changed pieces has committed.
    using CommitListener = std::function<void(std::int64_t user, unsigned pieces)>;
    void setCommitListener(CommitListener listener);

private:
    struct Impl;
    explicit Database(std::unique_ptr<Impl> impl);
    void runRead(const Work& work);
    void runWrite(const Work& work);
    void runWriteFor(std::int64_t user, const Work& work);

    template <void (Database::*Run)(const Work&), class F> auto run(F&& f) {
        using R = std::invoke_result_t<F, soci::session&>;
        if constexpr (std::is_void_v<R>) {
            (this->*Run)(Work([&](soci::session& s) { f(s); }));
        } else {
            std::optional<R> result;
            (this->*Run)(Work([&](soci::session& s) { result.emplace(f(s)); }));
            return std::move(*result);
        }
    }

    std::unique_ptr<Impl> impl_;
};

} // namespace zorv::server
