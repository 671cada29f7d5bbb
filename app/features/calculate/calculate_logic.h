#pragma once

#include "calculation_record.h"
#include "core/global/observable.h"

#include <QList>

// History of the price calculator, newest first; kept in memory for the life of the main window.
class CalculateLogic : public Observable {
    Q_OBJECT
public:
    explicit CalculateLogic(QObject* parent = nullptr);

    const QList<CalculationRecord>& records() const { return m_records; }

    void addRecord(const CalculationRecord& record);
    // `index` 0 is the newest; an index outside the list changes nothing.
    void deleteRecord(int index);

private:
    QList<CalculationRecord> m_records;
};
