#pragma once
// The visualiser: a window, node 3 of the process network as a client of the
// device-server hub, and in its store the receiver, the plot composer and the
// splitter that other processes wire together by remote calls.
#include <atomic>
#include <cstdint>
#include <string>

#include "kestrum/node/KestrumNode.hpp"

#define OSTRELGUI_EXPORT __attribute__((visibility("default")))

namespace visualizer {

class GUINode : public kestrum::KestrumNode<kestrum::Subscriber, kestrum::Pusher> {
public:
    static constexpr unsigned long long pollTimeoutMs = 100;

    GUINode(std::string pushEndpoint, std::string subscribeEndpoint, std::uint64_t nodeId);
    ~GUINode() override;
};

} // namespace visualizer

// Cleared by SIGINT and SIGTERM; the render loop ends at its next frame.
extern std::atomic<bool> alive;

// Opens the window, joins the network and draws until the window is closed or
// a signal clears `alive`; returns 0. Errors of set-up or of a frame propagate
// after everything built has been torn down.
OSTRELGUI_EXPORT int runVisualizer();

// The handler of SIGINT and SIGTERM: one atomic store, nothing else.
extern "C" OSTRELGUI_EXPORT void gracefulExit(int signal);
