#pragma once

#include <QTest>

// The models' tests run without widgets.
#ifdef QT_WIDGETS_LIB
#include <QApplication>
using ZorvTestApplication = QApplication;
#else
#include <QGuiApplication>
using ZorvTestApplication = QGuiApplication;
#endif

#include <ctime>

// main() for tests whose rows are written in Seoul's local time, whatever the machine's zone.
#define ZORV_SEOUL_TEST_MAIN(TestClass)                                                                      \
    int main(int argc, char** argv) {                                                                        \
        qputenv("TZ", "Asia/Seoul");                                                                         \
        tzset();                                                                                             \
        ZorvTestApplication app(argc, argv);                                                                 \
        TestClass test;                                                                                      \
        return QTest::qExec(&test, argc, argv);                                                              \
    }
