#include "whole_order_logic.h"

#include "core/ui/notification_bar.h"

// Until the service takes shipments, neither action pretends to have done anything.
QCoro::Task<bool> WholeOrderLogic::completeDelivery(QWidget* context, QList<OrderItem> lines)
{
    if (!lines.isEmpty() && context)
        NotificationBar::error(context, QStringLiteral("배송 처리에 실패했습니다."));
    co_return false;
}

QCoro::Task<> WholeOrderLogic::exportToExcel(QWidget* context, QList<OrderItem> lines)
{
    if (!lines.isEmpty() && context)
        NotificationBar::error(context, QStringLiteral("엑셀 파일 저장에 실패했습니다."));
    co_return;
}
