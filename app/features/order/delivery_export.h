#pragma once

#include "core/model/order_model.h"
#include "features/setting/sender_logic.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QObject;

// The packing desk's shipping spreadsheet, in one of several layouts: the desk's own ("기본", one row per
// line) or a courier's bulk-booking upload (one row per parcel, with the sender). Every cell but the
// quantities is written as text so leading zeros ("010…", "04524") and long order numbers survive and a
// value such as "=1+1" is never taken for a formula.
namespace delivery_export {

// One layout. Its columns live in the column table of delivery_export.cpp.
struct Profile {
    QString key;            // kept in the settings
    QString label;          // what the seller picks
    QString fileTag;        // in the suggested file name, "" for none
    bool perParcel = false; // one row per parcel (order × receiver) instead of one per line
    int itemNameLimit = 0;  // characters the courier keeps of the item name, 0 for no limit
    bool needsSender = false;
};

// In the table's order; the first is the desk's own layout.
QList<Profile> profiles();
QString basicKey();
// An unknown key reads as the desk's own layout.
Profile profile(const QString& key);

// The layout chosen last; the desk's own when none was, or what is kept is no layout.
QString rememberedProfile();
void rememberProfile(const QString& key);

QStringList header(const QString& profileKey = basicKey());
// In the summary's order: lines grouped by order number, groups in order of their first line.
QList<OrderItem> summaryOrder(const QList<OrderItem>& lines);
// The lines of each parcel: one order's lines to one receiver at one address; parcels in the summary's
// order (an order's parcels together, orders in order of their first line).
QList<QList<OrderItem>> parcels(const QList<OrderItem>& lines);
// "상품명 옵션 외 n건" of a parcel, cut to `limit` characters (0: uncut) with "외 n건" kept whole.
QString itemName(const QList<OrderItem>& parcel, int limit);
// "주문번호,상품주문번호,상품주문번호…": the order number first, then the number of each line of the parcel
// that has one. The courier's result file carries it back; a reader splits it at ",".
QString reference(const QList<OrderItem>& parcel);
// A sender missing any detail the courier prints on the label.
bool senderIncomplete(const Sender& sender);
QList<QStringList> rows(const QList<OrderItem>& lines, const QString& profileKey = basicKey(),
                        const Sender& sender = {});
// The workbook's bytes. Blocks on the writer's child program: call it on a worker. Throws when the
// workbook cannot be built.
QByteArray encode(const QList<OrderItem>& lines, const QString& profileKey = basicKey(),
                  const Sender& sender = {});
// Encodes and writes `path`; an empty text on success, else what failed. For a worker.
QString write(const QList<OrderItem>& lines, const QString& path, const QString& profileKey = basicKey(),
              const Sender& sender = {});
// "배송정보_yyyyMMdd_HHmm.xlsx" of `moment`; a courier's layout adds its name: "배송정보_우체국_…".
QString suggestedFileName(const QDateTime& moment, const QString& profileKey = basicKey());

// Where to save: a native save dialog opening at saveStartFolder() with the suggested name; an empty text
// when the user cancels.
using SavePrompt = std::function<QString(QObject* context, const QString& suggestedPath)>;
QString askSavePath(QObject* context, const QString& suggestedName);
// Tests answer the dialog themselves; an empty prompt brings the dialog back.
void setSavePrompt(SavePrompt prompt);

} // namespace delivery_export
