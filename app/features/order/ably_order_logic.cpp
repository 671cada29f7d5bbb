#include "ably_order_logic.h"

#include "core/global/auth_service.h"
#include "core/global/global_loading.h"
#include "core/global/worker.h"
#include "core/ui/notification_bar.h"

#include <QDebug>
#include <QJsonObject>
#include <QPointer>
#include <QWidget>

namespace ably {

QCoro::Task<QList<AblyOrderRecord>> parseAblyExcelBytes(QByteArray bytes, std::shared_ptr<ParseControl> control)
{
    co_return co_await onWorker([bytes = std::move(bytes), control]() {
        return parseAblyExcelBytesNow(bytes, control.get());
    });
}

QCoro::Task<bool> uploadAblyOrders(QWidget* context, QList<AblyOrderRecord> records, RequestOptions options)
{
    QPointer<QWidget> screen(context);
    QPointer<GlobalLoading> loading(GlobalLoading::of(context));
    if (loading)
        loading->show();
    const auto hide = [&loading] {
        if (loading)
            loading->hide();
    };
    try {
        QByteArray json = co_await onWorker([records = std::move(records)]() { return ablyRecordsJson(records); });
        const ApiResponse response = co_await AuthService::instance().client().postEncoded(
            QStringLiteral("/service/ably/upload-order"), std::move(json), options);
        if (response.status == 200 || response.status == 201) {
            hide();
            co_return true;
        }
        if (screen) {
            const QString message = response.body.toObject().value(QStringLiteral("message")).toString();
            NotificationBar::error(screen, message.isEmpty() ? QString::fromUtf8("주문 업로드에 실패했습니다.") : message);
        }
        hide();
        co_return false;
    } catch (const std::exception& error) {
        qDebug().noquote() << QString::fromUtf8("에이블리 서버 업로드 에러: ") + QString::fromUtf8(error.what());
        if (screen)
            NotificationBar::error(screen, QString::fromUtf8("주문을 서버에 반영하는 중 오류가 발생했습니다."));
        hide();
        co_return false;
    }
}

} // namespace ably
