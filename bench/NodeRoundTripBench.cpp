// Round trip of a small call between two nodes in two processes, beside a bare
// ZeroMQ round trip over the same socket pattern (PUSH/PULL out, PUB/SUB back),
// all on 127.0.0.1 in the same run: the call as a hand-made message and as a method
// call through a remote::Class proxy. Prints p50 and p99 of each, calls per second,
// the CPU time per call of both processes together (getrusage of each), the ratios
// of the node's figures to bare ZeroMQ's, the context switches per call of each process (all
// its threads, voluntary and not, from /proc), and what an idle client and server node cost.
//
//   node_roundtrip_bench [calls]            (default 20000)
//
// The servers are this program started again as a child process; on SIGUSR1 a server
// writes its own CPU time to the pipe it was started with.
#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <vector>

#include <zmq.hpp>

#include "kestrum/node/KestrumNode.hpp"
#include "kestrum/node/RemoteCall.hpp"
#include "kestrum/remote/Class.hpp"
#include "kestrum/remote/RPCFuture.hpp"
#include "kestrum/node/Store.hpp"

namespace bench {
struct Adder {
    std::uint32_t add(std::uint32_t a, std::uint32_t b) const { return a + b; }
};
} // namespace bench

KESTRUM_METHODS(bench::Adder, "bench::Adder", (), KESTRUM_FUNCTION(add, "a", "b"));

namespace {
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::uint64_t serverId = 1;
constexpr std::uint64_t clientId = 2;

int freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

std::string endpoint(int port) { return "tcp://127.0.0.1:" + std::to_string(port); }

// CPU time (user and system) of this process, all threads, in microseconds.
double cpuMicros()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e6 + usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
}

// Context switches of this process so far, all threads (those that ended are not counted: none
// of the measured threads ends during a measurement): voluntary ones (a thread slept) and all.
struct Switches {
    double voluntary = 0, all = 0;
    Switches operator-(const Switches& before) const { return {voluntary - before.voluntary, all - before.all}; }
};

Switches contextSwitches()
{
    Switches total;
    DIR* tasks = ::opendir("/proc/self/task");
    if (!tasks) return total;
    while (const dirent* task = ::readdir(tasks)) {
        if (task->d_name[0] == '.') continue;
        std::FILE* status = std::fopen(("/proc/self/task/" + std::string(task->d_name) + "/status").c_str(), "r");
        if (!status) continue;
        char line[256];
        while (std::fgets(line, sizeof line, status)) {
            unsigned long long count = 0;
            if (std::sscanf(line, "voluntary_ctxt_switches: %llu", &count) == 1) {
                total.voluntary += static_cast<double>(count);
                total.all += static_cast<double>(count);
            } else if (std::sscanf(line, "nonvoluntary_ctxt_switches: %llu", &count) == 1) {
                total.all += static_cast<double>(count);
            }
        }
        std::fclose(status);
    }
    ::closedir(tasks);
    return total;
}

sigset_t serverSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGUSR1);
    return signals;
}

// Blocked before any thread starts, so the threads inherit the mask and this one takes them.
void blockSignals()
{
    const sigset_t signals = serverSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

// Until SIGTERM; each SIGUSR1 is answered with a line holding this process's CPU time and its
// context switches.
void serveSignals()
{
    const sigset_t signals = serverSignals();
    for (;;) {
        int received = 0;
        sigwait(&signals, &received);
        if (received == SIGTERM) return;
        const Switches switches = contextSwitches();
        std::printf("%.0f %.0f %.0f\n", cpuMicros(), switches.voluntary, switches.all);
        std::fflush(stdout);
    }
}

int nodeServer(const std::string& pub, const std::string& pull)
{
    blockSignals();
    kestrum::ServerNode node(pub, pull, serverId);
    node.store().insert("adder", std::make_unique<bench::Adder>());
    std::cout << "ready" << std::endl;
    serveSignals();
    return 0;
}

// Echoes every message back under the client's id.
int bareServer(const std::string& pub, const std::string& pull)
{
    blockSignals();
    zmq::context_t context;
    zmq::socket_t in(context, zmq::socket_type::pull);
    zmq::socket_t out(context, zmq::socket_type::pub);
    in.set(zmq::sockopt::linger, 0);
    out.set(zmq::sockopt::linger, 0);
    in.bind(pull);
    out.bind(pub);
    std::cout << "ready" << std::endl;
    std::thread echo([&] {
        std::vector<zmq::pollitem_t> items{{in.handle(), 0, ZMQ_POLLIN, 0}};
        const std::string topic = std::to_string(clientId);
        while (true) {
            try {
                if (zmq::poll(items, 100ms) <= 0) continue;
                zmq::message_t head, body;
                if (!in.recv(head, zmq::recv_flags::dontwait)) continue;
                if (head.more()) (void)in.recv(body);
                out.send(zmq::buffer(topic), zmq::send_flags::sndmore);
                out.send(body, zmq::send_flags::none);
            } catch (const zmq::error_t&) {
                return;
            }
        }
    });
    serveSignals();
    context.shutdown();
    echo.join();
    return 0;
}

struct Child {
    pid_t pid = -1;
    std::string pub, pull;
    int out = -1; // the child's standard output

    std::string readLine() const
    {
        std::string line;
        char c = 0;
        while (::read(out, &c, 1) == 1 && c != '\n') line += c;
        return line;
    }
    struct Usage {
        double cpuMicros = 0;
        Switches switches;
    };
    // The child's CPU time in microseconds and its context switches, as it reports them.
    Usage usage() const
    {
        ::kill(pid, SIGUSR1);
        Usage out;
        if (std::sscanf(readLine().c_str(), "%lf %lf %lf", &out.cpuMicros, &out.switches.voluntary,
                        &out.switches.all) != 3)
            throw std::runtime_error("the server's usage line is unreadable");
        return out;
    }
    double cpuMicros() const { return usage().cpuMicros; }
};

Child spawn(const char* mode)
{
    Child child{-1, endpoint(freePort()), endpoint(freePort())};
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe");
    child.pid = ::fork();
    if (child.pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        ::execl("/proc/self/exe", "node_roundtrip_bench", mode, child.pub.c_str(), child.pull.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    child.out = out[0];
    if (child.readLine() != "ready") throw std::runtime_error(std::string("server ") + mode + " did not start");
    return child;
}

void stop(const Child& child)
{
    ::kill(child.pid, SIGTERM);
    int status = 0;
    ::waitpid(child.pid, &status, 0);
    ::close(child.out);
}

struct Stats {
    double p50, p99, mean, perSecond;
    double cpuPerCall; // microseconds, both processes together
    Switches clientSwitches, serverSwitches; // per call
};

Stats summarize(std::vector<double> micros, double seconds, double cpuMicros, Switches clientSwitches,
                Switches serverSwitches)
{
    std::sort(micros.begin(), micros.end());
    double sum = 0;
    for (double m : micros) sum += m;
    const auto at = [&](double q) { return micros[static_cast<std::size_t>(q * (micros.size() - 1))]; };
    const double n = static_cast<double>(micros.size());
    const auto perCall = [n](Switches s) { return Switches{s.voluntary / n, s.all / n}; };
    return {at(0.50), at(0.99), sum / n, n / seconds, cpuMicros / n, perCall(clientSwitches), perCall(serverSwitches)};
}

// calls / 10 unmeasured round trips, then `calls` measured ones, with the CPU time both
// processes spent on them.
template <class RoundTrip>
Stats measure(const Child& server, std::size_t calls, RoundTrip&& roundTrip)
{
    for (std::size_t i = 0; i < calls / 10; ++i) roundTrip(static_cast<std::uint32_t>(i));
    std::vector<double> micros;
    micros.reserve(calls);
    const auto serverBefore = server.usage();
    const double cpuBefore = cpuMicros() + serverBefore.cpuMicros;
    const Switches switchesBefore = contextSwitches();
    const auto start = Clock::now();
    for (std::size_t i = 0; i < calls; ++i) {
        const auto t0 = Clock::now();
        roundTrip(static_cast<std::uint32_t>(i));
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const Switches clientSwitches = contextSwitches() - switchesBefore;
    const auto serverAfter = server.usage();
    const double cpu = cpuMicros() + serverAfter.cpuMicros - cpuBefore;
    return summarize(std::move(micros), seconds, cpu, clientSwitches, serverAfter.switches - serverBefore.switches);
}

// Share of one core that the client (this process) and the server spend while nothing is sent.
struct Idle {
    double client, server;
};

Idle measureIdle(const Child& server, std::chrono::milliseconds during)
{
    const double clientBefore = cpuMicros(), serverBefore = server.cpuMicros();
    const auto start = Clock::now();
    std::this_thread::sleep_for(during);
    const double wall = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    return {(cpuMicros() - clientBefore) / wall, (server.cpuMicros() - serverBefore) / wall};
}

// The hand-made call, then the same call through a remote::Class proxy (into `proxyStats`),
// then both nodes idle (into `idle`).
Stats nodeRoundTrips(std::size_t calls, Stats& proxyStats, Idle& idle)
{
    Child server = spawn("--node-server");
    Stats stats{};
    {
        kestrum::ClientNode client(server.pull, server.pub, clientId);
        const kestrum::StoreRef adder{serverId, 0};
        // Until the subscription has reached the server.
        for (bool answered = false; !answered;) {
            auto call = kestrum::makeCall(adder, 0, 1u, 2u);
            kestrum::RPCFuture<std::uint32_t> answer(200ms);
            answer.attachTo(call);
            client.channel().push(std::move(call));
            try {
                answered = answer.get() == 3u;
            } catch (const kestrum::RemoteError&) {
            }
        }
        const auto roundTrip = [&](std::uint32_t i) {
            auto call = kestrum::makeCall(adder, 0, i, 1u);
            kestrum::RPCFuture<std::uint32_t> answer(5s);
            answer.attachTo(call);
            client.channel().push(std::move(call));
            if (answer.get() != i + 1u) throw std::runtime_error("wrong answer");
        };
        stats = measure(server, calls, roundTrip);

        const kestrum::remote::Class<bench::Adder> proxy(client.channelHandle(), adder);
        const auto& add = proxy.methodMap().at("add");
        const auto proxyCall = [&](std::uint32_t i) {
            if (add.invoke<std::uint32_t, std::uint32_t, std::uint32_t>(i, 1u) != i + 1u)
                throw std::runtime_error("wrong answer");
        };
        proxyStats = measure(server, calls, proxyCall);
        idle = measureIdle(server, 2s);
    }
    stop(server);
    return stats;
}

Stats bareRoundTrips(std::size_t calls)
{
    Child server = spawn("--bare-server");
    Stats stats{};
    {
        zmq::context_t context;
        zmq::socket_t push(context, zmq::socket_type::push);
        zmq::socket_t sub(context, zmq::socket_type::sub);
        push.set(zmq::sockopt::linger, 0);
        sub.set(zmq::sockopt::linger, 0);
        push.connect(server.pull);
        sub.connect(server.pub);
        sub.set(zmq::sockopt::subscribe, std::to_string(clientId));
        // A body of the size of the node's call frame (48 + 8 + 52 bytes).
        std::vector<std::uint8_t> body(108, 0x5a);
        const std::string topic = std::to_string(serverId);
        std::vector<zmq::pollitem_t> items{{sub.handle(), 0, ZMQ_POLLIN, 0}};
        for (bool answered = false; !answered;) {
            push.send(zmq::buffer(topic), zmq::send_flags::sndmore);
            push.send(zmq::buffer(body), zmq::send_flags::none);
            answered = zmq::poll(items, 200ms) > 0;
        }
        zmq::message_t head, back;
        while (sub.recv(head, zmq::recv_flags::dontwait)) (void)sub.recv(back);
        const auto roundTrip = [&](std::uint32_t) {
            push.send(zmq::buffer(topic), zmq::send_flags::sndmore);
            push.send(zmq::buffer(body), zmq::send_flags::none);
            (void)sub.recv(head);
            (void)sub.recv(back);
        };
        stats = measure(server, calls, roundTrip);
    }
    stop(server);
    return stats;
}

void print(const char* name, const Stats& s)
{
    std::printf("%-26s p50 %7.1f us   p99 %7.1f us   mean %7.1f us   %7.0f calls/s   CPU %6.1f us/call   "
                "switches/call client %.2f (%.2f voluntary) server %.2f (%.2f voluntary)\n",
                name, s.p50, s.p99, s.mean, s.perSecond, s.cpuPerCall, s.clientSwitches.all,
                s.clientSwitches.voluntary, s.serverSwitches.all, s.serverSwitches.voluntary);
}

void printRatio(const char* name, const Stats& s, const Stats& bare)
{
    std::printf("%-26s p50 %.2fx   p99 %.2fx   CPU per call %.2fx\n", name, s.p50 / bare.p50, s.p99 / bare.p99,
                s.cpuPerCall / bare.cpuPerCall);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--node-server") == 0) return nodeServer(argv[2], argv[3]);
    if (argc == 4 && std::strcmp(argv[1], "--bare-server") == 0) return bareServer(argv[2], argv[3]);
    const std::size_t calls = argc > 1 ? std::stoul(argv[1]) : 20000;
    if (calls < 100) {
        std::cerr << "usage: " << argv[0] << " [calls >= 100]\n";
        return 2;
    }
    try {
        std::printf("%zu round trips each (after %zu warm-up), two processes on 127.0.0.1;\n"
                    "CPU: user and system time of client and server together\n",
                    calls, calls / 10);
        const Stats bare = bareRoundTrips(calls);
        Stats proxy{};
        Idle idle{};
        const Stats node = nodeRoundTrips(calls, proxy, idle);
        print("bare ZeroMQ PUSH/PUB", bare);
        print("kestrum node call", node);
        print("remote::Class proxy call", proxy);
        printRatio("ratio node / bare:", node, bare);
        printRatio("ratio proxy / bare:", proxy, bare);
        std::printf("idle nodes (2 s):          client %.3f %% of a core, server %.3f %% of a core\n",
                    idle.client * 100.0, idle.server * 100.0);
    } catch (const std::exception& e) {
        std::cerr << "node_roundtrip_bench: " << e.what() << std::endl;
        return 1;
    }
    return 0;
}
