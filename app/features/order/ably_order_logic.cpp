#include "ably_order_logic.h"

#include "core/global/auth_service.h"
#include "core/global/user_write.h"
#include "core/global/worker.h"
#include "order_logic.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QJsonObject>
#include <QPointer>

namespace ably {

QCoro::Task<QList<AblyOrderRecord>> parseAblyExcelBytes(QByteArray bytes,
                                                        std::shared_ptr<ParseControl> control) {
    co_return co_await onWorker(
        [bytes = std::move(bytes), control]() { return parseAblyExcelBytesNow(bytes, control.get()); });
}

namespace {
bool uploading = false;
ActionKey& uploadKey() {
    static ActionKey key;
    return key;
}
} // namespace

QCoro::Task<bool> uploadAblyOrders(QObject* context, QList<AblyOrderRecord> records, RequestOptions options,
                                   OrderLogic* ordersArg) {
    if (uploading)
        co_return false;
    BusyScope busy(uploading);
    const std::unique_ptr<UserFeedback> feedback = UserFeedback::of(context);
    QPointer<OrderLogic> orders(ordersArg);
    feedback->busy(true);
    const auto hide = [&feedback] { feedback->busy(false); };
    bool unanswered = false;
    try {
        auto [json, digest] = co_await onWorker([records = std::move(records)]() {
            QByteArray body = ablyRecordsJson(records);
            QByteArray hash = QCryptographicHash::hash(body, QCryptographicHash::Sha256);
            return std::pair{std::move(body), std::move(hash)};
        });
        options = withIdempotencyKey(uploadKey().take(digest), std::move(options));
        const ApiResponse response = co_await AuthService::instance().client().postEncoded(
            QStringLiteral("/service/ably/upload-order"), std::move(json), options);
        const bool ok = response.status == 200 || response.status == 201;
        uploadKey().settle(ok ? WriteOutcome::done : WriteOutcome::failed);
        if (ok) {
            hide();
            co_return true;
        }
        feedback->error(messageOr(response.body, QStringLiteral("주문 업로드에 실패했습니다.")));
        hide();
        co_return false;
    } catch (const std::exception& error) {
        qDebug().noquote() << QString::fromUtf8("에이블리 서버 업로드 에러: ") +
                                  QString::fromUtf8(error.what());
        unanswered = outcomeUnknown(error);
        if (!unanswered) {
            uploadKey().settle(WriteOutcome::failed);
            feedback->error(QStringLiteral("주문을 서버에 반영하는 중 오류가 발생했습니다."));
        }
    }
    if (unanswered) {
        // The key stays: the same file sent again is recognised by the service.
        if (orders)
            co_await orders->loadDatas();
        feedback->warning(unknownOutcomeText());
    }
    hide();
    co_return false;
}

} // namespace ably
