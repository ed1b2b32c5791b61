#pragma once
// A server whose gate element holds its waiting calls until a test opens it, for the tests of
// what waiting calls may cost the rest of a node.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ErrorText.hpp"
#include "NodeTestSupport.hpp"
#include "TestFixtures.hpp"
#include "kestrum/workers/BoardAnswers.hpp"
#include "kestrum/node/KestrumNode.hpp"
#include "kestrum/node/RemoteCall.hpp"
#include "kestrum/node/Store.hpp"
#include "kestrum/node/StoreHolder.hpp"

namespace nodetest {
using namespace kestrum;

// An element whose waiting call holds until the test opens it; every call it runs leaves
// its tag in the log. Its waiting calls tell what their board did as a board's would
// (kestrum/workers/BoardAnswers.hpp): a silent gate's each hear a time-out as they start, and a call
// that holds tells what the test has it tell.
//   rows: 0 pass(i32) -> i32, waits until opened (a negative tag then fails, as a call whose
//           board did not answer)    1 note(i32) -> i32
//         2 weigh(bytes) -> u64, logs and answers the size
//         3 stall(i32) -> i32, waits until opened like pass, but is not declared waiting:
//           it holds the dispatcher thread that runs it
class Gate {
public:
    std::int32_t pass(std::int32_t tag)
    {
        std::unique_lock lock(mutex_);
        if (silent_) kestrum::boardTimedOut(board());
        ++waiting_;
        changed_.notify_all();
        for (;;) {
            changed_.wait(lock, [&] { return open_ || tell_.has_value() || let_ > 0; });
            if (!tell_) {
                if (!open_) --let_;
                break;
            }
            *tell_ ? kestrum::boardAnswered(board()) : kestrum::boardTimedOut(board());
            tell_.reset();
            ++told_;
            changed_.notify_all();
        }
        log_.push_back(tag);
        if (tag < 0) throw std::runtime_error("the gate's board did not answer");
        return tag;
    }
    std::int32_t note(std::int32_t tag)
    {
        std::lock_guard lock(mutex_);
        log_.push_back(tag);
        return tag;
    }
    std::uint64_t weigh(const std::vector<std::uint8_t>& bytes)
    {
        std::lock_guard lock(mutex_);
        log_.push_back(static_cast<std::int32_t>(bytes.size()));
        return bytes.size();
    }
    std::int32_t stall(std::int32_t tag) { return pass(tag); }

    bool awaitWaiting(int count, std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return waiting_ >= count; });
    }
    void open()
    {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // The call that holds here goes on, and the next holds, the gate still shut.
    void letOne()
    {
        std::lock_guard lock(mutex_);
        ++let_;
        changed_.notify_all();
    }
    // Later waiting calls hold again.
    void shut()
    {
        std::lock_guard lock(mutex_);
        open_ = false;
    }
    // From now on each waiting call hears its board time out as it starts.
    void goSilent()
    {
        std::lock_guard lock(mutex_);
        silent_ = true;
    }
    // Has the call that holds here tell that its board answered, or timed out; true once it has.
    bool tell(bool answered, std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(mutex_);
        const int before = told_;
        tell_ = answered;
        changed_.notify_all();
        return changed_.wait_for(lock, timeout, [&] { return told_ > before; });
    }
    std::vector<std::int32_t> log()
    {
        std::lock_guard lock(mutex_);
        return log_;
    }

private:
    // Its board's key: one board for each gate.
    kestrum::BoardKey board() const { return reinterpret_cast<std::uintptr_t>(this); }

    std::mutex mutex_;
    std::condition_variable changed_;
    int waiting_ = 0;
    bool open_ = false;
    bool silent_ = false;
    std::optional<bool> tell_;
    int told_ = 0;
    int let_ = 0;
    std::vector<std::int32_t> log_;
};
} // namespace nodetest

KESTRUM_METHODS(nodetest::Gate, "nodetest::Gate", (), KESTRUM_WAITING_FUNCTION(pass), KESTRUM_FUNCTION(note),
                KESTRUM_FUNCTION(weigh), KESTRUM_FUNCTION(stall));

namespace nodetest {
// An element that reaches a gate through an accessor and has a member and quick rows of its own.
//   member 0 value (i32)    rows: 0 gate() -> Gate&    1 self() -> GateHolder&
//                                 2 record(i32) -> i32, logs tag + 10 x value into the gate's log
struct GateHolder {
    std::int32_t value = 0;
    std::shared_ptr<Gate> gatePtr;
    Gate& gate() { return *gatePtr; }
    GateHolder& self() { return *this; }
    std::int32_t record(std::int32_t tag) { return gatePtr->note(tag + 10 * value); }
};
} // namespace nodetest

KESTRUM_MEMBERS_EXCEPT(nodetest::GateHolder, "nodetest::GateHolder", (KESTRUM_MEMBER(value)), (),
                       (KESTRUM_LEFT_OUT(gatePtr)));
KESTRUM_FUNCTIONS(nodetest::GateHolder, KESTRUM_FUNCTION(gate), KESTRUM_FUNCTION(self), KESTRUM_FUNCTION(record));

namespace nodetest {
// A server with the fixture elements ("widget" 0, "registry" 1) and a gate (2) it holds
// shared with the test, and a client of it that has its content.
struct GatedServer {
    explicit GatedServer(const NodeSettings& serverSettings = {}, std::uint64_t clientId = 2)
        : server(anyPort, anyPort, 1, serverSettings)
    {
        fixtures::populate(server.store());
        gateRef = server.store().insertShared("gate", gate);
        client = std::make_unique<ClientNode>(server.receiverEndpoint(), server.senderEndpoint(), clientId);
        ready = requestContent(*client, 1).has_value();
    }
    // A test that failed with the gate shut: what holds there ends, so the server can close.
    ~GatedServer()
    {
        if (gate) gate->open();
    }

    template <class R>
    RPCFuture<R> send(messages::Call call, std::chrono::milliseconds timeout = 20s)
    {
        RPCFuture<R> answer(timeout);
        answer.attachTo(call);
        client->channel().push(std::move(call));
        return answer;
    }

    // Sends the gate's waiting call (tag 1) and returns once it holds there.
    RPCFuture<std::int32_t> hold()
    {
        auto held = send<std::int32_t>(makeCall(gateRef, 0, std::int32_t{1}));
        holding = gate->awaitWaiting(1, 10s);
        return held;
    }
    RPCFuture<std::int32_t> note(std::int32_t tag) { return send<std::int32_t>(makeCall(gateRef, 1, tag)); }

    // A holder of the gate in the store, "holder": the gate reached through hops.
    StoreRef insertHolder()
    {
        auto holder = std::make_shared<nodetest::GateHolder>();
        holder->gatePtr = gate;
        return server.store().insertShared("holder", holder);
    }

    ServerNode server;
    bool holding = false;
    std::shared_ptr<nodetest::Gate> gate = std::make_shared<nodetest::Gate>();
    StoreRef gateRef;
    std::unique_ptr<ClientNode> client;
    bool ready = false;
};

const StoreRef widgetRef{1, 0};
const StoreRef registryRef{1, 1};
} // namespace

namespace nodetest {
// Gates of their own beside a GatedServer's, each served under a name of its own.
struct MoreGates {
    GatedServer& s;
    std::vector<std::shared_ptr<nodetest::Gate>> gates;
    std::vector<StoreRef> refs;

    MoreGates(GatedServer& server, std::size_t count) : s(server)
    {
        for (std::size_t i = 0; i < count; ++i) {
            gates.push_back(std::make_shared<nodetest::Gate>());
            refs.push_back(s.server.store().insertShared("gate " + std::to_string(i), gates.back()));
        }
    }
    ~MoreGates() { openAll(); }
    RPCFuture<std::int32_t> pass(std::size_t i, std::int32_t tag, std::chrono::milliseconds timeout = 20s)
    {
        return s.send<std::int32_t>(makeCall(refs[i], 0, tag), timeout);
    }
    // One call into each of the first `count` gates, each waiting there once this returns
    // true; the calls go to `held`.
    bool holdFirst(std::size_t count, std::vector<RPCFuture<std::int32_t>>& held)
    {
        for (std::size_t i = 0; i < count; ++i) held.push_back(pass(i, 1));
        for (std::size_t i = 0; i < count; ++i)
            if (!gates[i]->awaitWaiting(1, 10s)) return false;
        return true;
    }
    void openAll()
    {
        for (auto& gate : gates) gate->open();
    }
};

template <class T>
std::string errorOf(RPCFuture<T>& answer)
{
    return testsupport::errorText<RemoteError>([&] { answer.get(); }, "answered");
}
} // namespace
