/*
 * Edits the record list first and calls notify afterwards, so listeners read the new state; a
 * rejected index notifies nobody.
 */
#include "calculate_logic.h"

CalculateLogic::CalculateLogic(QObject* parent)
    : Observable(parent) {}

void CalculateLogic::addRecord(const CalculationRecord& record) {
    m_records.prepend(record);
    notify();
}

void CalculateLogic::deleteRecord(int index) {
    if (index < 0 || index >= m_records.size())
        return;
    m_records.removeAt(index);
    notify();
}
