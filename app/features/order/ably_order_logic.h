#pragma once

#include "core/global/api_client.h"
#include "core/xlsx/ably_excel.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <memory>

class OrderLogic;
class QObject;

// The Ably spreadsheet import: parsing on a worker and the upload of the records.
namespace ably {

// Repairs and reads the file on a worker; throws std::runtime_error with the message for the user.
// `control` (optional) carries the progress and lets the screen give up on the result.
QCoro::Task<QList<AblyOrderRecord>> parseAblyExcelBytes(QByteArray bytes,
                                                        std::shared_ptr<ParseControl> control = {});

// Storing a large import takes longer than the default time-out (as long as the orders read).
inline constexpr int uploadTimeoutMs = 180000;

// Posts the records under the loading overlay; true on 200/201. Bars are shown only while `context` exists.
// One upload at a time: a second one while it runs sends nothing and returns false. Without an answer the
// orders of `orders` are read again and the outcome is said to be unknown; the same records sent again
// then carry the same Idempotency-Key.
QCoro::Task<bool> uploadAblyOrders(QObject* context, QList<AblyOrderRecord> records,
                                   RequestOptions options = {10000, uploadTimeoutMs},
                                   OrderLogic* orders = nullptr);

} // namespace ably
