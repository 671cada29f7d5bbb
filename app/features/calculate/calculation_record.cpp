/*
 * Stores one calculator result by taking the given values straight into members, with no check or
 * conversion, so units and ranges are the caller's business.
 */
#include "calculation_record.h"

#include <utility>

// Twelve doubles follow one another, so the compiler cannot notice two swapped arguments; callers
// must keep this exact order.
CalculationRecord::CalculationRecord(QString currency, double inputCost, double exchangeRate, double costKrw,
                                     double couponRate, double targetMargin, double extraMargin,
                                     double minPrice, double recommendedPrice, double extraPrice,
                                     double minRealMargin, double recommendedRealMargin,
                                     double extraRealMargin)
    : m_currency(std::move(currency))
    , m_inputCost(inputCost)
    , m_exchangeRate(exchangeRate)
    , m_costKrw(costKrw)
    , m_couponRate(couponRate)
    , m_targetMargin(targetMargin)
    , m_extraMargin(extraMargin)
    , m_minPrice(minPrice)
    , m_recommendedPrice(recommendedPrice)
    , m_extraPrice(extraPrice)
    , m_minRealMargin(minRealMargin)
    , m_recommendedRealMargin(recommendedRealMargin)
    , m_extraRealMargin(extraRealMargin) {}
