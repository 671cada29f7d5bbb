#pragma once

#include "api_client.h"
#include "user_feedback.h"

#include <QByteArray>
#include <QJsonObject>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <optional>

// What the models share for the writes a user starts: one run at a time per operation, the
// Idempotency-Key of an action, and what an unanswered write tells the user.

// What became of a write.
enum class WriteOutcome {
    done,    // the service took it
    failed,  // refused, or never sent: nothing was done
    unknown, // no answer although the service may have had the request (time-out, connection lost)
};

// Whether a failed request may still have been carried out by the service.
bool outcomeUnknown(const std::exception& error);

// The orange bar of an unknown outcome, shown once what the write touches has been read again.
QString unknownOutcomeText();

// The Idempotency-Key of one user action. A write asks for the key of its body: while the previous
// action's outcome is unknown, the same action (the same body) gets the same key, so the service answers
// it once more without doing it twice; any other action gets a new key. An answer ends the action.
class ActionKey {
public:
    // `fingerprint`: the request body, or a digest of a large one.
    QByteArray take(const QByteArray& fingerprint);
    // Kept only while the outcome is unknown.
    void settle(WriteOutcome outcome);

private:
    QByteArray m_fingerprint;
    QByteArray m_key;
};

// `options` with the Idempotency-Key header.
RequestOptions withIdempotencyKey(const QByteArray& key, RequestOptions options = {});

// Marks an operation as running for as long as the scope lives (its request and the re-read after it), so
// a second start meanwhile is refused. With an owner, the flag is a member of it and is left alone once
// the owner is gone.
class BusyScope {
public:
    explicit BusyScope(bool& flag, QObject* owner = nullptr)
        : m_flag(&flag)
        , m_owner(owner)
        , m_owned(owner != nullptr) {
        flag = true;
    }
    ~BusyScope() {
        if (!m_owned || m_owner)
            *m_flag = false;
    }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    bool* m_flag;
    QPointer<QObject> m_owner;
    bool m_owned;
};

// One kind of user-started write: whether one runs, and the key of its last action when it creates
// records or moves quantities (keyed).
struct WriteOperation {
    bool keyed = false;
    bool busy = false;
    ActionKey key{};
};

struct WriteRequest {
    QString path;
    QJsonObject body; // also what tells one action from another for its key
};

struct WriteTexts {
    QString success; // none when empty
    int successMs = UserFeedback::defaultMs;
    QString failure;            // a refusal without a message of its own
    bool serviceMessage = true; // a refusal shows the service's "message" when it has one
    bool replace = false;       // each bar replaces the current one at once
    // A request that failed without a refusal (an error status, no connection); none when empty.
    QString error = QStringLiteral("오류가 발생했습니다.");
};

struct WriteResult {
    WriteOutcome outcome = WriteOutcome::failed;
    ApiResponse response;
    bool told = false; // the screen that started it was still there to be told
};

// A user-started write, run one way everywhere: nothing while the same operation runs (no result); the
// window covered while it runs; the action's Idempotency-Key when the operation is keyed; `after` once
// the answer is in (or the request failed), with the outcome, while `owner` lives: it re-reads what the
// write touched (an unknown outcome re-reads too) or puts back what it changed in advance; then the
// success text, the refusal, the error text for a request that failed otherwise, or the orange
// unknown-outcome text, each only while the screen that started it is shown.
QCoro::Task<std::optional<WriteResult>> runWrite(QObject* context, QObject* owner, WriteOperation& operation,
                                                 WriteRequest request, WriteTexts texts,
                                                 std::function<QCoro::Task<>(const WriteResult&)> after = {});

// The answer's "message" when it has a non-empty one, else `fallback`.
QString messageOr(const QJsonValue& body, const QString& fallback);
