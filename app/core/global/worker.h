#pragma once

#include "api_client.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#ifdef __linux__
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

// The pool our decodes, builds and releases run on. Not Qt's global pool: Qt's raster painting splits large
// fills over that one and waits for them, so a long decode queued there froze a paint for 160 ms.
inline QThreadPool* workerPool() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool();
        p->setMaxThreadCount(qMax(2, QThread::idealThreadCount()));
        return p;
    }();
    return pool;
}

// Pool threads run below the UI thread: with two cores and several decodes at once, a decode must not
// take the turn of the UI thread's next frame. Once per thread, from the first task it runs.
inline void yieldToUi() {
#ifdef __linux__
    thread_local const bool lowered = [] {
        // Relative to the main thread's (Linux keeps a nice value per thread; a new thread inherits its
        // creator's, which may already be a pool thread).
        errno = 0;
        const int target = getpriority(PRIO_PROCESS, static_cast<id_t>(::getpid())) + 5;
        const id_t self = static_cast<id_t>(::gettid());
        const int current = getpriority(PRIO_PROCESS, self);
        return errno == 0 && (current >= target || setpriority(PRIO_PROCESS, self, target) == 0);
    }();
    (void)lowered;
#endif
}

// Runs `fn` on a pool thread and resumes the caller on its own thread with the result. What `fn`
// throws is rethrown here unchanged, so a worker decode fails exactly like one on the UI thread.
// `fn` gets plain values and returns plain values: no QObject, model or widget crosses over.
template <typename Fn> QCoro::Task<std::invoke_result_t<Fn>> onWorker(Fn fn) {
    using T = std::invoke_result_t<Fn>;
    struct Outcome {
        std::optional<T> value;
        std::exception_ptr error;
    };
    Outcome outcome = co_await QtConcurrent::run(workerPool(), [work = std::move(fn)]() mutable {
        yieldToUi();
        Outcome out;
        try {
            out.value.emplace(work());
        } catch (...) {
            out.error = std::current_exception();
        }
        return out;
    });
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    co_return std::move(*outcome.value);
}

// Drops `values` on a pool thread. A replaced answer of 50,000 lines takes a frame or more to free; its
// holders each hand their reference over here, so whichever lets go last frees it off the UI thread.
template <typename... T> void releaseOnWorker(T&&... values) {
    // The captures go with the runnable, which the pool deletes on its own thread after running it.
    workerPool()->start([... held = std::forward<T>(values)] { yieldToUi(); });
}

template <typename T> struct DecodedResponse {
    int status = 0;
    T value;
};

// GET through the shared client (same interceptors, errors and 401 handling), then `decode` turns the
// 2xx body's bytes into records on a worker. For answers too large to decode on the UI thread.
template <typename Decode>
// `client` is only used before the first suspension, and it is the program-long shared client.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters)
auto getOnWorker(ApiClient& client, QString path, Decode decode, RequestOptions options = {})
    -> QCoro::Task<DecodedResponse<std::invoke_result_t<Decode, const QByteArray&>>> {
    using T = std::invoke_result_t<Decode, const QByteArray&>;
    options.keepCompressed = true; // inflating a large answer is work for the worker too
    RawResponse raw = co_await client.getBytes(path, options);
    T value = co_await onWorker(
        [decode = std::move(decode), bytes = std::move(raw.bytes), gzipped = raw.gzipped,
         path = std::move(path)]() { return decode(gzipped ? inflateAnswer(bytes, path) : bytes); });
    co_return DecodedResponse<T>{raw.status, std::move(value)};
}
