#pragma once

#include "api_client.h"

#include <QByteArray>
#include <QPointer>
#include <QString>

#include <exception>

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
        , m_owned(owner != nullptr)
    {
        flag = true;
    }
    ~BusyScope()
    {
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
