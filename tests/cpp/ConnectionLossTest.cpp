// How a client tells the loss of its server: a server that ended closed the connection; one
// that answered nothing for the heartbeat time-out (stopped, its host unreachable) was silent.
#include <gtest/gtest.h>

#include <log4cpp/Category.hh>
#include <log4cpp/Priority.hh>

#include "LogCapture.hpp"
#include "NodeTestSupport.hpp"
#include "kestrum/KestrumNode.hpp"

using namespace kestrum;
using namespace std::chrono_literals;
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

TEST(ConnectionLoss, AStoppedServerIsToldAsSilentAndAnEndedOneAsClosed)
{
    const InfoLevel infoLevel;
    NodeSettings settings;
    // Long enough that a killed server is not taken for a silent one on a loaded machine.
    settings.heartbeats = Heartbeats{200ms, 3000ms};
    for (const bool stop : {true, false}) {
        SCOPED_TRACE(stop ? "stopped" : "killed");
        auto server = TestServerProcess::start(1);
        ClientNode client(server->pull, server->pub, 2, settings);
        ASSERT_TRUE(requestContent(client, 1));
        testsupport::LogCapture log("kestrum::Dispatcher");
        if (stop) ASSERT_TRUE(server->freeze());
        else server->kill();
        ASSERT_TRUE(waitUntil([&] { return !lossLines(log).empty(); }, 30000ms));
        const auto lines = lossLines(log);
        ASSERT_EQ(lines.size(), 1u);
        const std::string told = "node 2: the server at " + server->pub +
                                 (stop ? " sent nothing for the heartbeat time-out (3000 ms)" : " closed the connection");
        EXPECT_EQ(lines[0].substr(0, told.size()), told);
        if (stop) ASSERT_TRUE(server->resume());
    }
}
