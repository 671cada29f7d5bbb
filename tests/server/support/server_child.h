#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace zorv::test {

// The built zorv-server binary as a child process: stdout on a pipe, stderr appended to a file, and
// the environment without any ZORV_* setting of ours.
class ServerChild {
public:
    ServerChild(const std::vector<std::string>& args, const std::filesystem::path& stderrFile);
    ~ServerChild();
    ServerChild(const ServerChild&) = delete;
    ServerChild& operator=(const ServerChild&) = delete;

    // One line of stdout without its newline; nothing at end of output.
    std::optional<std::string> readLine();
    std::string readRest();

    void signal(int sig);
    // The exit code, or -signal when a signal ended it.
    int wait();
    // SIGKILL, and reaped.
    void kill();

private:
    pid_t pid_ = -1;
    int stdout_ = -1;
};

// The port of a "listening on <scheme>://127.0.0.1:<port>" line, or 0.
int portFromListeningLine(const std::string& line, const std::string& scheme = "http");

} // namespace zorv::test
