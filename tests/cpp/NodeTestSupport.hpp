#pragma once
// Helpers of the node tests: free ports, a forwarder that records, waiting with a
// deadline, and the test server as a separate process.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include <zmq.hpp>

#include "ErrorText.hpp"
#include "ProcessState.hpp"
#include "kestrum/node/KestrumNode.hpp"
#include "kestrum/wire/MessageSerialization.hpp"
#include "kestrum/wire/Messages.hpp"
#include "kestrum/node/RemoteCall.hpp"
#include "kestrum/remote/Element.hpp"
#include "kestrum/remote/RPCFuture.hpp"

namespace nodetest {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// An endpoint on 127.0.0.1 where nothing listens, for as long as this lives: its port is held
// by a socket that is bound but never listens, so that no other process (tests run beside
// each other) binds it meanwhile, and a connection made to it is refused.
class UnusedEndpoint {
public:
    UnusedEndpoint() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            if (fd_ >= 0) ::close(fd_);
            throw std::runtime_error("no free port");
        }
        endpoint = "tcp://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    }
    ~UnusedEndpoint() { ::close(fd_); }
    UnusedEndpoint(const UnusedEndpoint&) = delete;
    UnusedEndpoint& operator=(const UnusedEndpoint&) = delete;

    std::string endpoint;

private:
    int fd_;
};

// A local endpoint on a port the system picks when it binds.
inline const std::string anyPort = "tcp://127.0.0.1:*";

inline bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        if (done()) return true;
        std::this_thread::sleep_for(1ms);
    }
    return done();
}

// Records what a dispatcher forwards. It reaches every node unless told which it reaches,
// and takes ids for shared by processes as told.
class RecordingForwarder : public kestrum::MessageForwarderInterface {
public:
    bool forward(std::uint64_t destination, kestrum::messages::Message&& message) override
    {
        std::lock_guard lock(mutex_);
        sent_.emplace_back(destination, std::move(message));
        changed_.notify_all();
        return true;
    }
    bool reaches(std::uint64_t id) override
    {
        std::lock_guard lock(mutex_);
        return !reached_ || reached_->count(id) != 0;
    }
    bool shared(std::uint64_t id) override
    {
        std::lock_guard lock(mutex_);
        return shared_.count(id) != 0;
    }
    void reachOnly(std::unordered_set<std::uint64_t> ids)
    {
        std::lock_guard lock(mutex_);
        reached_ = std::move(ids);
    }
    void share(std::unordered_set<std::uint64_t> ids)
    {
        std::lock_guard lock(mutex_);
        shared_ = std::move(ids);
    }
    // Waits until `count` messages were forwarded.
    bool waitFor(std::size_t count, std::chrono::milliseconds timeout = 2000ms)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return sent_.size() >= count; });
    }
    std::vector<std::pair<std::uint64_t, kestrum::messages::Message>> take()
    {
        std::lock_guard lock(mutex_);
        return std::move(sent_);
    }
    std::size_t size()
    {
        std::lock_guard lock(mutex_);
        return sent_.size();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::pair<std::uint64_t, kestrum::messages::Message>> sent_;
    std::optional<std::unordered_set<std::uint64_t>> reached_;
    std::unordered_set<std::uint64_t> shared_;
};

// Asks a store for its content until the answer comes: a fresh client's subscription
// needs a moment to reach the server.
template <class Node>
std::optional<std::vector<kestrum::ElementDescription>> requestContent(Node& node, std::uint64_t storeId,
                                                                       std::chrono::milliseconds timeout = 5000ms)
{
    const auto giveUp = Clock::now() + timeout;
    while (Clock::now() < giveUp) {
        auto call = kestrum::makeReportCall(storeId);
        kestrum::RPCFuture<std::vector<kestrum::ElementDescription>> answer(200ms);
        answer.attachTo(call);
        node.channel().push(std::move(call));
        try {
            return answer.get();
        } catch (const kestrum::RemoteError&) {
        }
    }
    return std::nullopt;
}

// A node that takes what its server relays to it and never answers: calls to it are
// sent, and their answers never come. Ready once the server relays to it.
class SilentNode {
public:
    template <class Node>
    SilentNode(Node& client, const std::string& serverPub, std::uint64_t id) : sub_(context_, zmq::socket_type::sub)
    {
        sub_.set(zmq::sockopt::linger, 0);
        sub_.set(zmq::sockopt::rcvtimeo, 20);
        sub_.connect(serverPub);
        sub_.set(zmq::sockopt::subscribe, std::to_string(id));
        zmq::message_t frame;
        ready = waitUntil(
            [&] {
                client.channel().push(kestrum::makeSet(kestrum::StoreRef{id, 0}, 0, std::int32_t{0}));
                return sub_.recv(frame).has_value();
            },
            10000ms);
    }
    bool ready = false;

private:
    zmq::context_t context_;
    zmq::socket_t sub_;
};

// One call, waited for.
template <class R, class Node>
R callAndWait(Node& node, kestrum::messages::Call call, std::chrono::milliseconds timeout = 3000ms)
{
    kestrum::RPCFuture<R> answer(timeout);
    answer.attachTo(call);
    node.channel().push(std::move(call));
    return answer.get();
}

// The text of the RemoteError a call ends with ("" when it succeeds).
template <class R, class Node>
std::string callError(Node& node, kestrum::messages::Call call, std::chrono::milliseconds timeout = 3000ms)
{
    try {
        callAndWait<R>(node, std::move(call), timeout);
    } catch (const kestrum::RemoteError& e) {
        return e.what();
    }
    return "";
}

// One accessor hop of a hand-made nested call: function row `row` with its arguments.
using Hop = std::function<kestrum::remote::Element(const kestrum::remote::Element&)>;
template <class... Args>
Hop hop(std::uint64_t row, Args... args)
{
    return [=](const kestrum::remote::Element& parent) {
        return kestrum::remote::Element(parent, row, std::make_tuple(args...));
    };
}

// The Call a proxy on `path` from `ref` sends for a final message (command, index, payload).
inline kestrum::messages::Call makeNestedCall(const kestrum::StoreRef& ref, const std::vector<Hop>& path,
                                              kestrum::StoreCommand command, std::uint64_t index,
                                              const kestrum::Buffer& payload = {})
{
    std::optional<kestrum::remote::Element> element(std::in_place, kestrum::remote::ChannelHandle(), ref);
    for (const auto& step : path) {
        auto next = step(*element);
        element.emplace(std::move(next));
    }
    kestrum::messages::Call inner;
    inner.header = kestrum::messages::Header{0, ref.storeId, ref.objId, command, index};
    inner.buffer = payload;
    return element->internalCall().withInternalMessage(std::move(inner));
}

// kestrum-test-server as a child process, bound to ports the system chose; it
// reports them on its ready line. With `keepLog` its log (stderr) is kept for
// logContains instead of going to the test's stderr.
class TestServerProcess {
public:
    explicit TestServerProcess(std::uint64_t id, bool keepLog = false)
        : TestServerProcess("tcp://127.0.0.1:*", "tcp://127.0.0.1:*", id, keepLog)
    {
    }
    // On given endpoints: a server started again where one was.
    TestServerProcess(const std::string& pubEndpoint, const std::string& pullEndpoint, std::uint64_t id,
                      bool keepLog = false)
    {
        int out[2];
        if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
        int err[2] = {-1, -1};
        if (keepLog && ::pipe(err) != 0) throw std::runtime_error("pipe failed");
        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ == 0) {
            // A process group of its own: when the test's group is orphaned while the server is
            // stopped (the shell that ran the tests in the background exits), the kernel hangs up
            // that group, which would end a frozen server as though it had closed.
            ::setpgid(0, 0);
            // Out of the test's group no terminal signal reaches it: it ends with the test instead.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent) ::_exit(127);
            ::dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            ::close(out[1]);
            if (keepLog) {
                ::dup2(err[1], STDERR_FILENO);
                ::close(err[0]);
                ::close(err[1]);
            }
            const std::string idText = std::to_string(id);
            ::execl(KESTRUM_TEST_SERVER, KESTRUM_TEST_SERVER, pubEndpoint.c_str(), pullEndpoint.c_str(),
                    idText.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        stdout_ = out[0];
        if (keepLog) {
            ::close(err[1]);
            // Drained all along, so a talkative server never blocks on a full pipe.
            logReader_ = std::thread([this, fd = err[0]] {
                char buffer[512];
                ssize_t n = 0;
                while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
                    std::lock_guard lock(logMutex_);
                    log_.append(buffer, static_cast<std::size_t>(n));
                }
                ::close(fd);
            });
        }
        // "ready <pub> <pull>"; a loaded machine may take a while to start a process.
        std::istringstream line(readLine(60s));
        std::string word;
        ready_ = line >> word >> pub >> pull && word == "ready";
    }
    ~TestServerProcess()
    {
        if (pid_ > 0) terminate();
        if (stdout_ >= 0) ::close(stdout_);
        if (logReader_.joinable()) logReader_.join();
    }

    static std::unique_ptr<TestServerProcess> start(std::uint64_t id, bool keepLog = false)
    {
        auto server = std::make_unique<TestServerProcess>(id, keepLog);
        if (!server->ready()) throw std::runtime_error("the test server did not start");
        return server;
    }

    bool ready() const { return ready_; }

    // Whether the server writes a line equal to `line` to its standard output in time.
    bool writesLine(const std::string& line, std::chrono::milliseconds timeout = 5000ms)
    {
        const auto deadline = Clock::now() + timeout;
        while (Clock::now() < deadline) {
            if (readLine(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())) == line)
                return true;
        }
        return false;
    }

    // Whether the kept log shows `text` within the timeout.
    bool logContains(const std::string& text, std::chrono::milliseconds timeout = 2000ms)
    {
        return waitUntil(
            [&] {
                std::lock_guard lock(logMutex_);
                return log_.find(text) != std::string::npos;
            },
            timeout);
    }
    std::string log()
    {
        std::lock_guard lock(logMutex_);
        return log_;
    }

    // SIGTERM, then the exit status (-1 when it had to be killed).
    int terminate(std::chrono::milliseconds timeout = 5000ms)
    {
        if (pid_ <= 0) return status_;
        ::kill(pid_, SIGTERM);
        const auto deadline = Clock::now() + timeout;
        int status = 0;
        while (Clock::now() < deadline) {
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                return status_;
            }
            std::this_thread::sleep_for(5ms);
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        status_ = -1;
        return status_;
    }

    // Freezes it (SIGSTOP), returning once it has stopped, and lets it go on (SIGCONT).
    bool freeze()
    {
        int status = 0;
        return pid_ > 0 && ::kill(pid_, SIGSTOP) == 0 && ::waitpid(pid_, &status, WUNTRACED) == pid_ &&
               WIFSTOPPED(status);
    }
    bool resume() { return pid_ > 0 && ::kill(pid_, SIGCONT) == 0; }
    // Whether it is stopped still as freeze left it: neither let go on nor ended since.
    bool stopped()
    {
        if (pid_ <= 0) return false;
        int status = 0;
        const pid_t changed = ::waitpid(pid_, &status, WNOHANG | WCONTINUED);
        if (changed == pid_ && !WIFCONTINUED(status)) {
            pid_ = -1;
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (changed != 0) return false;
        // Nothing to tell yet may also be a hang-up under way: the kernel's own word on its state.
        return testsupport::processState("/proc/" + std::to_string(pid_) + "/stat") == 'T';
    }

    // Ends it without letting it close (as a crash would).
    void kill()
    {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

    // Its endpoints as bound.
    std::string pub;
    std::string pull;

private:
    std::string readLine(std::chrono::milliseconds timeout)
    {
        std::string line;
        const auto deadline = Clock::now() + timeout;
        while (Clock::now() < deadline) {
            pollfd item{stdout_, POLLIN, 0};
            if (::poll(&item, 1, 50) <= 0) continue;
            char c = 0;
            if (::read(stdout_, &c, 1) != 1) break;
            if (c == '\n') return line;
            line += c;
        }
        return line;
    }

    pid_t pid_ = -1;
    int stdout_ = -1;
    int status_ = -1;
    bool ready_ = false;
    std::mutex logMutex_;
    std::string log_;
    std::thread logReader_;
};

// The text of what an operation throws, or "no error".
using testsupport::errorText;

} // namespace nodetest
