#pragma once

#include <QString>

// One kept result of the calculator: the inputs of the tab it was made on and the three prices.
// Amounts are won, rates fractions (18 % is 0.18), real margins percent.
class CalculationRecord {
public:
    CalculationRecord(QString currency, double inputCost, double exchangeRate, double costKrw,
                      double couponRate, double targetMargin, double extraMargin, double minPrice,
                      double recommendedPrice, double extraPrice, double minRealMargin,
                      double recommendedRealMargin, double extraRealMargin);

    // "KRW" or "CNY".
    const QString& currency() const { return m_currency; }
    // Won on the KRW tab, yuan on the CNY tab.
    double inputCost() const { return m_inputCost; }
    // Won per yuan; 1 on the KRW tab.
    double exchangeRate() const { return m_exchangeRate; }
    double costKrw() const { return m_costKrw; }
    double couponRate() const { return m_couponRate; }
    double targetMargin() const { return m_targetMargin; }
    double extraMargin() const { return m_extraMargin; }
    double minPrice() const { return m_minPrice; }
    double recommendedPrice() const { return m_recommendedPrice; }
    double extraPrice() const { return m_extraPrice; }
    double minRealMargin() const { return m_minRealMargin; }
    double recommendedRealMargin() const { return m_recommendedRealMargin; }
    double extraRealMargin() const { return m_extraRealMargin; }

private:
    QString m_currency;
    double m_inputCost;
    double m_exchangeRate;
    double m_costKrw;
    double m_couponRate;
    double m_targetMargin;
    double m_extraMargin;
    double m_minPrice;
    double m_recommendedPrice;
    double m_extraPrice;
    double m_minRealMargin;
    double m_recommendedRealMargin;
    double m_extraRealMargin;
};
