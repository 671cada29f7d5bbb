#include "support/server_child.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <regex>
#include <spawn.h>
#include <stdexcept>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace zorv::test {

ServerChild::ServerChild(const std::vector<std::string>& args, const std::filesystem::path& stderrFile) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, stderrFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);

    std::vector<std::string> argv = {ZORV_SERVER_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    for (auto& a : argv)
        cargv.push_back(a.data());
    cargv.push_back(nullptr);

    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::string_view(*e).rfind("ZORV_", 0) != 0)
            env.emplace_back(*e);
    std::vector<char*> cenv;
    for (auto& e : env)
        cenv.push_back(e.data());
    cenv.push_back(nullptr);

    const int rc = posix_spawn(&pid_, ZORV_SERVER_BINARY, &actions, nullptr, cargv.data(), cenv.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
        ::close(out[0]);
        throw std::runtime_error("cannot start " ZORV_SERVER_BINARY);
    }
    stdout_ = out[0];
}

ServerChild::~ServerChild() {
    kill();
    if (stdout_ >= 0)
        ::close(stdout_);
}

std::optional<std::string> ServerChild::readLine() {
    std::string line;
    char c;
    while (true) {
        const ssize_t n = ::read(stdout_, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return line.empty() ? std::nullopt : std::optional(line);
        if (c == '\n')
            return line;
        line += c;
    }
}

std::string ServerChild::readRest() {
    std::string rest;
    while (auto line = readLine())
        rest += *line + "\n";
    return rest;
}

void ServerChild::signal(int sig) {
    if (pid_ > 0)
        ::kill(pid_, sig);
}

int ServerChild::wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

void ServerChild::kill() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

int portFromListeningLine(const std::string& line, const std::string& scheme) {
    std::smatch m;
    if (!std::regex_match(line, m, std::regex("listening on " + scheme + R"(://127\.0\.0\.1:(\d+))")))
        return 0;
    return std::stoi(m[1]);
}

} // namespace zorv::test
