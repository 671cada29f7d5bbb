#pragma once

// The two sample inquiries and reviews as the service would send them, for the tests with and without
// the window.
#include "fake_backend.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>

namespace inquiry_review_samples {
inline QJsonObject envelope(const QJsonArray& data) {
    return QJsonObject{{"result", true}, {"data", data}};
}

// Times are given in local time.
inline QString utc(const char* local) {
    return QDateTime::fromString(QString::fromLatin1(local), QStringLiteral("yyyy-MM-dd HH:mm"))
        .toUTC()
        .toString(Qt::ISODate);
}

inline QJsonArray inquiries() {
    return QJsonArray{
        QJsonObject{{"id", 1},
                    {"platform", "naver"},
                    {"title", "배송 지연"},
                    {"content", "일주일째 오지 않아요."},
                    {"product_name", "마우스"},
                    {"customer_name", "김민지"},
                    {"is_answered", true},
                    {"date", utc("2026-07-02 14:30")}},
        QJsonObject{{"id", 2},
                    {"platform", "zigzag"},
                    {"title", "색상 변경"},
                    {"content", "레드 색상 변경"},
                    {"product_name", "키보드"},
                    {"customer_name", "이서준"},
                    {"is_answered", false},
                    {"date", utc("2026-07-01 09:10")}},
    };
}

inline QJsonArray reviews() {
    return QJsonArray{
        QJsonObject{{"id", 11},
                    {"platform", "naver"},
                    {"reviewer_name", "박지우"},
                    {"content", "최고예요!"},
                    {"rating", 5},
                    {"product_name", "마우스"},
                    {"is_answered", true},
                    {"date", utc("2026-07-02 10:00")}},
        QJsonObject{{"id", 12},
                    {"platform", "무신사"},
                    {"reviewer_name", "최하은"},
                    {"content", "보통입니다."},
                    {"rating", 3.5},
                    {"product_name", "후드티"},
                    {"is_answered", false},
                    {"date", utc("2026-07-01 18:20")}},
    };
}

// Both lists, for the first read and for a reload.
inline void serve(FakeBackend* backend, int delayMs = 0) {
    for (const char* path : {"/service/inquiry", "/service/inquiry/reload"})
        backend->on("GET", path, FakeBackend::Response::json(200, envelope(inquiries()), delayMs));
    for (const char* path : {"/service/review", "/service/review/reload"})
        backend->on("GET", path, FakeBackend::Response::json(200, envelope(reviews()), delayMs));
}
} // namespace inquiry_review_samples
