#pragma once

#include <QApplication>
#include <QTest>

#include <ctime>

// main() for tests whose rows are written in Seoul's local time, whatever the machine's zone.
#define ZORV_SEOUL_TEST_MAIN(TestClass)                                                                    \
    int main(int argc, char** argv)                                                                        \
    {                                                                                                      \
        qputenv("TZ", "Asia/Seoul");                                                                       \
        tzset();                                                                                           \
        QApplication app(argc, argv);                                                                      \
        TestClass test;                                                                                    \
        return QTest::qExec(&test, argc, argv);                                                            \
    }
