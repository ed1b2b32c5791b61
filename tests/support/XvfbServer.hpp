#pragma once
// Gives a test program an X display: the one in DISPLAY, or a private Xvfb
// started here and stopped on destruction. Xvfb picks a free display number
// itself (-displayfd), so parallel test processes never collide.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace ostrel::testing {

class XvfbServer {
public:
    explicit XvfbServer(const std::string& screen = "1280x1024x24")
    {
        if (const char* display = std::getenv("DISPLAY"); display != nullptr && *display != '\0') {
            available_ = true;
            return;
        }
        int fds[2];
        if (pipe(fds) != 0) {
            error_ = "pipe() failed";
            return;
        }
        pid_ = fork();
        if (pid_ < 0) {
            error_ = "fork() failed";
            close(fds[0]);
            close(fds[1]);
            return;
        }
        if (pid_ == 0) {
            // Dies with the test process, even when that one crashes.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            close(fds[0]);
            int null = open("/dev/null", O_RDWR);
            if (null >= 0) {
                dup2(null, STDIN_FILENO);
                dup2(null, STDOUT_FILENO);
                dup2(null, STDERR_FILENO);
            }
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd p{fds[0], POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char buffer[16];
            const ssize_t n = read(fds[0], buffer, sizeof buffer);
            if (n <= 0) break;
            number.append(buffer, static_cast<std::size_t>(n));
        }
        close(fds[0]);
        if (number.empty() || number.find('\n') == std::string::npos) {
            error_ = "Xvfb did not start (is it installed?)";
            stop();
            return;
        }
        number.erase(number.find('\n'));
        setenv("DISPLAY", (":" + number).c_str(), 1);
        startedDisplay_ = true;
        available_ = true;
    }

    ~XvfbServer() { stop(); }

    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    bool available() const { return available_; }
    const std::string& error() const { return error_; }

private:
    void stop()
    {
        if (startedDisplay_) unsetenv("DISPLAY");
        startedDisplay_ = false;
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (waitpid(pid_, nullptr, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        pid_ = -1;
    }

    pid_t pid_ = -1;
    bool available_ = false;
    bool startedDisplay_ = false;
    std::string error_;
};

} // namespace ostrel::testing
