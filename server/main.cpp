#include "config.h"
#include "demand_command.h"
#include "seed/fixture.h"
#include "service.h"

#include <csignal>
#include <cstdio>
#include <exception>
#include <pthread.h>
#include <thread>

using zorv::server::Config;
using zorv::server::ConfigError;
using zorv::server::Service;

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "seed")
        return zorv::server::seedCommand(std::vector<std::string>(argv + 2, argv + argc));
    if (argc > 1 && std::string(argv[1]) == "demand")
        return zorv::server::demandCommand(std::vector<std::string>(argv + 2, argv + argc));

    Config config;
    try {
        config = Config::parse(std::vector<std::string>(argv + 1, argv + argc), Config::processEnvironment());
    } catch (const ConfigError& e) {
        std::fprintf(stderr, "zorv-server: %s\nTry 'zorv-server --help'.\n", e.what());
        return 2;
    }
    if (config.showHelp) {
        std::fputs(Config::usage().c_str(), stdout);
        return 0;
    }

    // Termination signals are taken by one thread with sigwait; every other thread (the HTTP workers
    // inherit this mask) leaves them alone.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    try {
        Service service(config);
        service.bind();
        std::thread([&service, stopSignals] {
            int signal = 0;
            sigwait(&stopSignals, &signal);
            service.stop();
        }).detach();
        std::printf("listening on %s\n", service.url().c_str());
        std::fflush(stdout);
        service.run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zorv-server: %s\n", e.what());
        return 1;
    }
    return 0;
}
