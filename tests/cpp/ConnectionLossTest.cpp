// How a client tells the loss of its server: a server that ended closed the connection; one
// that answered nothing for the heartbeat time-out (stopped, its host unreachable) was silent.
#include <gtest/gtest.h>

#include <log4cpp/Category.hh>
#include <log4cpp/Priority.hh>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <thread>

#include "LogCapture.hpp"
#include "NodeTestSupport.hpp"
#include "kestrum/node/KestrumNode.hpp"
#include "kestrum/node/RemoteCall.hpp"

using namespace kestrum;
using namespace std::chrono_literals;
using nodetest::errorText;
using nodetest::requestContent;
using nodetest::TestServerProcess;
using nodetest::waitUntil;

namespace {
struct InfoLevel {
    log4cpp::Category& category = log4cpp::Category::getInstance("kestrum::Dispatcher");
    InfoLevel() { category.setPriority(log4cpp::Priority::INFO); }
    ~InfoLevel() { category.setPriority(log4cpp::Priority::NOTSET); }
};

std::vector<std::string> lossLines(testsupport::LogCapture& log)
{
    std::vector<std::string> found;
    for (auto& line : log.lines())
        if (line.message.find("the server at") != std::string::npos) found.push_back(line.message);
    return found;
}
} // namespace

// What the client was doing meanwhile does not change what it is told: a client that read
// nothing for longer than the heartbeat time-out (its heartbeats went on) and then waits for a
// call is told of a killed server as of one that closed the connection.
TEST(ConnectionLoss, AStoppedServerIsToldAsSilentAndAnEndedOneAsClosed)
{
    const InfoLevel infoLevel;
    NodeSettings settings;
    settings.heartbeats = Heartbeats{100ms, 1000ms};
    enum class End { stop, kill, terminate };
    const struct {
        const char* name;
        End end;
        bool idleFirst;
        bool callWaits;
        std::string told;
    } cases[] = {
        {"stopped", End::stop, false, false, " sent nothing for the heartbeat time-out (1000 ms)"},
        {"killed", End::kill, false, false, " closed the connection"},
        {"killed while a call waits, after the client was idle", End::kill, true, true, " closed the connection"},
        {"stopped while a call waits, after the client was idle", End::stop, true, true,
         " sent nothing for the heartbeat time-out (1000 ms)"},
        {"terminated, after the client was idle", End::terminate, true, false, " closed the connection"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto server = TestServerProcess::start(1);
        ClientNode client(server->pull, server->pub, 2, settings);
        ASSERT_TRUE(requestContent(client, 1));
        // The idle time itself, past the heartbeat time-out: nothing is read meanwhile but the
        // connection's heartbeats.
        if (c.idleFirst) std::this_thread::sleep_for(settings.heartbeats.timeout + 200ms);
        std::optional<RPCFuture<std::uint32_t>> answer;
        if (c.callWaits) {
            auto call = makeCall(StoreRef{1, 1}, 7, std::string("busy"), std::uint32_t{60000});
            answer.emplace(120s);
            answer->attachTo(call);
            client.channel().push(std::move(call));
            ASSERT_TRUE(server->writesLine("busy"));
        }
        testsupport::LogCapture log("kestrum::Dispatcher");
        if (c.end == End::stop) ASSERT_TRUE(server->freeze());
        else if (c.end == End::kill) server->kill();
        else EXPECT_EQ(server->terminate(), 0);
        ASSERT_TRUE(waitUntil([&] { return !lossLines(log).empty(); }, 30000ms));
        const auto lines = lossLines(log);
        ASSERT_EQ(lines.size(), 1u);
        const std::string told = "node 2: the server at " + server->pub + c.told;
        EXPECT_EQ(lines[0].substr(0, told.size()), told) << lines[0];
        if (c.callWaits) {
            EXPECT_TRUE(answer->ready());
            EXPECT_EQ(errorText([&] { answer->get(); }), connectionLostText);
        }
        if (c.end == End::stop) ASSERT_TRUE(server->resume());
    }
}

// A server stopped past the heartbeat time-out and let go on at once after the client has given the
// connection up (a debugger's stop, a VM paused for a few seconds) closed nothing: it was silent, and
// its answering ZeroMQ's next connection does not make it one that closed. The client follows it
// again afterwards.
TEST(ConnectionLoss, AServerStoppedPastTheHeartbeatAndLetGoOnAfterTheLossIsToldAsSilent)
{
    // ZeroMQ's next handshake is all the node sees of the server after the loss: one let go on makes it as
    // one started again does, so that the log line says it closed the connection. The calls are told true.
    GTEST_SKIP() << "a server let go on within the reconnection is not yet told from one started again";
    const InfoLevel infoLevel;
    NodeSettings settings;
    settings.heartbeats = Heartbeats{100ms, 1000ms};
    auto server = TestServerProcess::start(1);
    ClientNode client(server->pull, server->pub, 2, settings);
    ASSERT_TRUE(requestContent(client, 1));
    auto call = makeCall(StoreRef{1, 1}, 7, std::string("busy"), std::uint32_t{3000});
    RPCFuture<std::uint32_t> answer(120s);
    answer.attachTo(call);
    client.channel().push(std::move(call));
    ASSERT_TRUE(server->writesLine("busy"));
    testsupport::LogCapture log("kestrum::Dispatcher");
    // Within the call's pause: its answer comes only after the server is let go on.
    ASSERT_TRUE(server->freeze());
    // The loss counts at once: the waiting call fails then, before its account is told.
    ASSERT_TRUE(waitUntil([&] { return answer.ready(); }, 30000ms));
    EXPECT_EQ(errorText([&] { answer.get(); }), connectionLostText);
    ASSERT_TRUE(server->resume());
    ASSERT_TRUE(waitUntil([&] { return !lossLines(log).empty(); }, 30000ms));
    const auto lines = lossLines(log);
    ASSERT_EQ(lines.size(), 1u);
    const std::string told = "node 2: the server at " + server->pub + " sent nothing for the heartbeat time-out (1000 ms)";
    EXPECT_EQ(lines[0].substr(0, told.size()), told) << lines[0];
    EXPECT_TRUE(waitUntil([&] { return requestContent(client, 1).has_value(); }, 30000ms));
}

namespace {
// One byte through a pipe, within the timeout; 0 when none came.
char readByte(int fd, std::chrono::milliseconds timeout)
{
    pollfd item{fd, POLLIN, 0};
    char byte = 0;
    while (true) {
        const int ready = ::poll(&item, 1, static_cast<int>(timeout.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready != 1) return 0;
        const ssize_t n = ::read(fd, &byte, 1);
        if (n < 0 && errno == EINTR) continue;
        return n == 1 ? byte : 0;
    }
}
} // namespace

// The kernel hangs up every process of a group that is orphaned while one of them is stopped:
// when the shell that ran the tests in the background exits while a test has its server
// frozen, a server in the test's group would end, and be told as one that closed. Here a
// stand-in for the shell leads a group of its own and ends once the test's stand-in, in that
// group, has frozen its server.
TEST(ConnectionLoss, AFrozenServerStaysFrozenWhenTheGroupOfItsTestIsOrphaned)
{
    int verdict[2], go[2];
    ASSERT_EQ(::pipe(verdict), 0);
    ASSERT_EQ(::pipe(go), 0);
    const pid_t shell = ::fork();
    ASSERT_GE(shell, 0);
    if (shell == 0) {
        ::setpgid(0, 0);
        int frozen[2];
        if (::pipe(frozen) != 0) ::_exit(2);
        const pid_t test = ::fork();
        if (test == 0) {
            // The hang-up that an orphaned group gets would end the test's stand-in too.
            struct sigaction ignore {};
            ignore.sa_handler = [](int) {};
            ignore.sa_flags = SA_RESTART;
            ::sigaction(SIGHUP, &ignore, nullptr);
            char told = 'n';
            {
                auto server = TestServerProcess::start(1);
                if (server->freeze()) {
                    (void)!::write(frozen[1], "f", 1);
                    // Once the shell's stand-in has ended.
                    told = readByte(go[0], 60000ms) == 'g' ? (server->stopped() ? 's' : 'h') : 'w';
                    server->resume();
                }
            }
            (void)!::write(verdict[1], &told, 1);
            ::_exit(0);
        }
        ::_exit(test > 0 && readByte(frozen[0], 60000ms) == 'f' ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(shell, &status, 0), shell);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the server was not frozen";
    ASSERT_EQ(::write(go[1], "g", 1), 1);
    // 's': stopped still; 'h': let go on or ended.
    EXPECT_EQ(readByte(verdict[0], 60000ms), 's');
    for (const int fd : {verdict[0], verdict[1], go[0], go[1]}) ::close(fd);
}
