#pragma once

#include "core/model/order_model.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QObject;

// The packing desk's shipping spreadsheet: one row per line, every cell but the quantity written as text so
// leading zeros ("010…", "04524") survive and a value such as "=1+1" is never taken for a formula.
namespace delivery_export {

QStringList header();
// In the summary's order: lines grouped by order number, groups in order of their first line.
QList<OrderItem> summaryOrder(const QList<OrderItem>& lines);
QList<QStringList> rows(const QList<OrderItem>& lines);
// The workbook's bytes. Blocks on the writer's child program: call it on a worker. Throws when the
// workbook cannot be built.
QByteArray encode(const QList<OrderItem>& lines);
// Encodes and writes `path`; an empty text on success, else what failed. For a worker.
QString write(const QList<OrderItem>& lines, const QString& path);
// "배송정보_yyyyMMdd_HHmm.xlsx" of `moment`.
QString suggestedFileName(const QDateTime& moment);

// Where to save: a native save dialog opening at saveStartFolder() with the suggested name; an empty text
// when the user cancels.
using SavePrompt = std::function<QString(QObject* context, const QString& suggestedPath)>;
QString askSavePath(QObject* context, const QString& suggestedName);
// Tests answer the dialog themselves; an empty prompt brings the dialog back.
void setSavePrompt(SavePrompt prompt);

} // namespace delivery_export
