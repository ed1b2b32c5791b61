#pragma once
// Gives a test program an X display: the one in DISPLAY, or a private Xvfb
// started here on a free display number and stopped on destruction.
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
        // Xvfb's own choice (-displayfd alone) always starts at :0 and so
        // reuses a number another test process has just let go, whose
        // server may still be tidying up its socket. Numbers spread by
        // process id, skipping taken ones, avoid that.
        const int base = 100 + static_cast<int>(getpid() % 700);
        for (int attempt = 0; attempt < 40 && !available_; ++attempt) {
            const int number = base + attempt * 13 % 700;
            if (access(("/tmp/.X" + std::to_string(number) + "-lock").c_str(), F_OK) == 0) continue;
            start(number, screen);
        }
        if (!available_ && error_.empty()) error_ = "no free display for Xvfb";
    }

    ~XvfbServer() { stop(); }

    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    bool available() const { return available_; }
    const std::string& error() const { return error_; }

private:
    void start(int number, const std::string& screen)
    {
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
            const std::string display = ":" + std::to_string(number);
            const std::string fd = std::to_string(fds[1]);
            // -displayfd: Xvfb writes the number once it accepts clients.
            execlp("Xvfb", "Xvfb", display.c_str(), "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
                   "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        // The pipe stays open while the server runs: Xvfb ends itself when it cannot write there.
        numberPipe_ = fds[0];
        std::string reported;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (reported.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd p{fds[0], POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char buffer[16];
            const ssize_t n = read(fds[0], buffer, sizeof buffer);
            if (n <= 0) break; // Xvfb gave up, typically: display taken
            reported.append(buffer, static_cast<std::size_t>(n));
        }
        if (reported != std::to_string(number) + "\n") {
            error_ = reported.empty() ? "Xvfb did not start (is it installed?)" : "Xvfb reported " + reported;
            stop();
            return;
        }
        error_.clear();
        setenv("DISPLAY", (":" + std::to_string(number)).c_str(), 1);
        startedDisplay_ = true;
        available_ = true;
    }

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
        if (numberPipe_ >= 0) close(numberPipe_);
        numberPipe_ = -1;
    }

    pid_t pid_ = -1;
    int numberPipe_ = -1;
    bool available_ = false;
    bool startedDisplay_ = false;
    std::string error_;
};

} // namespace ostrel::testing
