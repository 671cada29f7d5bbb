#pragma once

#include "core/global/auth_service.h"
#include "fake_backend.h"
#include "test_app.h"

#include <QApplication>
#include <QJsonObject>
#include <QStringList>
#include <benchmark/benchmark.h>

// The set-up every painting benchmark shares: an offscreen application with the tests' locale and theme,
// the one client pointed at a fake backend, and Google Benchmark run over the page once it is ready.
class BenchApp {
public:
    BenchApp(int& argc, char** argv)
        : m_argc(argc)
        , m_argv(argv)
        , m_app(offscreen(argc), argv) {
        test_app::prepare();
    }

    // Sends the client's requests to `backend`.
    static void use(const FakeBackend& backend) {
        AuthService::instance().client().setBaseUrl(backend.baseUrl());
    }

    // "/api/status" with these marketplaces linked and synchronised.
    static FakeBackend::Response syncedStatus(const QStringList& markets) {
        const QJsonObject synced{{"isLinked", true}, {"isSynced", true}};
        QJsonObject linked;
        for (const QString& key : markets)
            linked.insert(key, synced);
        return FakeBackend::Response::json(200, QJsonObject{{"linkedMarkets", linked}});
    }

    int runBenchmarks() {
        benchmark::Initialize(&m_argc, m_argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        return 0;
    }

private:
    // The platform is chosen before the application exists.
    static int& offscreen(int& argc) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return argc;
    }

    int& m_argc;
    char** m_argv;
    QApplication m_app;
};
