// The five memo cards of HomeLogic.
#include "home_logic.h"

#include "core/global/auth_service.h"
#include "core/model/json_error.h"
#include "home_write.h"

#include <QDebug>
#include <QJsonArray>

namespace {
const QString kTodoPath = QStringLiteral("/service/todo");
const QString kTodoReloadPath = QStringLiteral("/service/todo/reload");
const QString kTodoUpdatePath = QStringLiteral("/service/todo/update");
const QString kLoadError = QStringLiteral("Error fetching todo data: ");
const QString kSaveError = QStringLiteral("Todo 저장 에러: ");
const QString kSaveFailed = QStringLiteral("메모 저장에 실패했습니다.");
// The service keeps memos of up to 10,000 characters (code points).
constexpr qsizetype kMemoLimit = 10000;
const QString kMemoTooLong = QStringLiteral("메모는 10,000자까지 저장할 수 있습니다.");

// The service names the field it refuses ("'memo' 값이 너무 깁니다."); the user is told in words.
QString refusalText(const QString& message) {
    // Only this exact sentence is swapped for the Korean explanation; any other message, such as
    // the kSaveFailed fallback, passes through unchanged.
    if (message == QStringLiteral("'memo' 값이 너무 깁니다."))
        return kMemoTooLong;
    return message;
}

// "data" of a memo answer → the map; throws JsonError for any other shape.
QHash<QString, HomeLogic::TodoRecord> todosFrom(const QJsonValue& data) {
    // The result is built apart from the model, so a bad third item throws without leaving the
    // first two in m_todos.
    QHash<QString, HomeLogic::TodoRecord> todos;
    // A missing or null "data" counts as an empty list, not as an error.
    if (data.isUndefined() || data.isNull())
        return todos;
    if (!data.isArray())
        throw JsonError("'data' is not a list");
    for (const QJsonValue& item : data.toArray()) {
        const QJsonObject o = item.toObject();
        const QJsonValue category = o.value(QStringLiteral("category"));
        const QJsonValue memo = o.value(QStringLiteral("memo"));
        const QJsonValue updatedAt = o.value(QStringLiteral("updated_at"));
        // toObject() gives an empty object for a non-object item, so the reads above cannot fail
        // and the kind is checked here.
        if (!item.isObject() || !category.isString())
            throw JsonError("a memo has no category");
        if (!memo.isString() && !memo.isNull() && !memo.isUndefined())
            throw JsonError("'memo' is not text");
        if (!updatedAt.isString() && !updatedAt.isNull() && !updatedAt.isUndefined())
            throw JsonError("'updated_at' is not text");
        // A category that comes twice keeps its later record. A null or missing memo becomes empty
        // text.
        todos.insert(category.toString(),
                     {memo.toString(), updatedAt.isString() ? updatedAt.toString() : QString()});
    }
    return todos;
}
} // namespace

// Replaces the whole map rather than merging into it; `reload` only selects the path. A refused or
// unreadable answer leaves the map empty.
QCoro::Task<> HomeLogic::loadTodoDatas(bool reload) {
    // The model can be destroyed while the request is under way, so members are touched after the
    // await only when this pointer still holds.
    QPointer<HomeLogic> self(this);
    try {
        const ApiResponse response =
            co_await AuthService::instance().client().get(reload ? kTodoReloadPath : kTodoPath);
        if (!self)
            co_return;
        if (!home_write::succeeded(response)) {
            m_todos.clear();
            notify();
            co_return;
        }
        m_todos = todosFrom(response.body.toObject().value(QStringLiteral("data")));
        notify();
    } catch (const std::exception& error) {
        qDebug().noquote() << kLoadError + QString::fromUtf8(error.what());
        if (self)
            m_todos.clear();
    }
}

QCoro::Task<> HomeLogic::saveTodo(QObject* screen, QString category, QString memo) {
    // Nothing suspends between this test and the insert below, so two quick clicks on one card
    // cannot both get through. Other categories can save meanwhile.
    if (m_savingTodos.contains(category))
        co_return;
    m_savingTodos.insert(category);
    const std::unique_ptr<UserFeedback> feedback = UserFeedback::of(screen);
    feedback->busy(true);
    QPointer<HomeLogic> self(this);
    // Shown at once; a refused save keeps it so the typed text is there for a retry.
    m_todos.insert(category, {memo, QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)});
    notify();
    // toUcs4() counts code points, where QString::size() counts UTF-16 units: 10,000 emoji outside
    // the basic plane have a size() of 20,000 and still pass.
    if (memo.toUcs4().size() > kMemoLimit) {
        home_write::tellFailure(*feedback, kMemoTooLong);
        feedback->busy(false);
        // This early exit skips the cleanup at the end, so it lifts the card's mark itself;
        // otherwise the card could never be saved again.
        m_savingTodos.remove(category);
        notify();
        co_return;
    }
    try {
        const QJsonObject body{{QStringLiteral("category"), category}, {QStringLiteral("memo"), memo}};
        const ApiResponse response = co_await AuthService::instance().client().post(kTodoUpdatePath, body);
        if (home_write::succeeded(response)) {
            if (self) {
                try {
                    // The answer holds the full list, so it replaces all cards, including the
                    // entry stamped with the local time above.
                    m_todos = todosFrom(response.body.toObject().value(QStringLiteral("data")));
                } catch (const std::exception& error) {
                    // Saved; only the returned list was unreadable. The next load shows it.
                    qDebug().noquote() << kSaveError + QString::fromUtf8(error.what());
                }
            }
        } else {
            qDebug().noquote() << kSaveError + QStringLiteral("status %1").arg(response.status);
            home_write::tellFailure(*feedback, refusalText(messageOr(response.body, kSaveFailed)));
        }
    } catch (const std::exception& error) {
        qDebug().noquote() << kSaveError + QString::fromUtf8(error.what());
        home_write::tellFailure(*feedback, refusalText(home_write::messageOf(error, kSaveFailed)));
    }
    // The feedback belongs to this coroutine and is ended even when the model has gone; the
    // members below need the model alive.
    feedback->busy(false);
    if (self) {
        m_savingTodos.remove(category);
        notify();
    }
}
