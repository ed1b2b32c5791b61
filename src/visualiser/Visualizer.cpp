/*
 * Runs the visualiser from start-up to teardown on the calling thread. runVisualizer builds a
 * window, a network node and, in that node's store, a receiver, a plot composer and a splitter. It
 * then alternates splitting and drawing until the window closes or a signal clears the shared
 * flag. Construction order matters, since the locals are destroyed in reverse.
 */
#include "visualiser/Visualizer.hpp"

#include <chrono>
#include <csignal>
#include <memory>
#include <thread>
#include <utility>

#include "graph/GUIWindow.hpp"
#include "graph/PlotComposerNode.hpp"
#include "graph/SplittingNode.hpp"
#include "graph/SplittingNodeReflection.hpp"
#include "graph/ZMQStreamNodes.hpp"
#include "kestrum/node/Store.hpp"
#include "vantor/Event.hpp"

std::atomic<bool> alive{true};
static_assert(std::atomic<bool>::is_always_lock_free, "written from a signal handler");

extern "C" void gracefulExit(int) { alive.store(false); }

namespace visualizer {

namespace {

constexpr int windowWidth = 1920;
constexpr int windowHeight = 1080;
constexpr const char* windowTitle = "Visualizer";
constexpr std::uint64_t nodeId = 3;
constexpr const char* pushEndpoint = "tcp://0.0.0.0:33335";
constexpr const char* subscribeEndpoint = "tcp://0.0.0.0:33336";
constexpr std::chrono::milliseconds framePause{5};

using Splitter = graph::nodes::SplittingNode<vantor::Event>;

std::unique_ptr<Splitter> makeSplitter()
{
    auto splitter = std::make_unique<Splitter>();
    splitter->setPredicate("passthrough", [](vantor::Event) { return true; });
    // Both column comparisons are strict: an event with x = 100 passes neither of them, only
    // passthrough.
    splitter->setPredicate("col_greater_100", [](vantor::Event event) { return event.x > 100; });
    splitter->setPredicate("col_lower_100", [](vantor::Event event) { return event.x < 100; });
    return splitter;
}

// Whatever ends the loop, a plot request still waiting for a frame must fail
// before the node closes: closing joins the dispatcher thread that waits.
class StopRenderingOnExit {
public:
    explicit StopRenderingOnExit(graph::nodes::PlotComposerNode& composer) : composer(composer) {}
    ~StopRenderingOnExit() { composer.stopRendering(); }
    StopRenderingOnExit(const StopRenderingOnExit&) = delete;
    StopRenderingOnExit& operator=(const StopRenderingOnExit&) = delete;

private:
    graph::nodes::PlotComposerNode& composer;
};

} // namespace

GUINode::GUINode(std::string pushEndpoint, std::string subscribeEndpoint, std::uint64_t nodeId)
    : KestrumNode(pushEndpoint, subscribeEndpoint, nodeId, pollTimeoutMs)
{
}

GUINode::~GUINode() = default;

} // namespace visualizer

int runVisualizer()
{
    using namespace visualizer;
    // Handlers belong to the whole process: under Python this one replaces the interpreter's own,
    // so Ctrl-C ends the loop instead of raising KeyboardInterrupt.
    std::signal(SIGINT, gracefulExit);
    std::signal(SIGTERM, gracefulExit);

    // Declared first, destroyed last: the node's store holds plots drawn in it.
    graph::nodes::GUIWindow window(windowWidth, windowHeight, windowTitle, 1);
    GUINode node(pushEndpoint, subscribeEndpoint, nodeId);
    kestrum::Store& store = node.store();

    store.insert("receiver", std::make_unique<graph::nodes::ZMQReceivingNode<vantor::Event>>());
    auto ownedComposer = std::make_unique<graph::nodes::PlotComposerNode>(window, store);
    // Taken before the move below, which leaves ownedComposer null; the reference is good only
    // while the store keeps the composer. The splitter is handled the same way.
    auto& composer = *ownedComposer;
    store.insert("plots", std::move(ownedComposer));
    // Declared after the node, so it is destroyed before it, also when a later insert or a frame
    // throws.
    const StopRenderingOnExit stopRendering(composer);
    auto ownedSplitter = makeSplitter();
    auto& splitter = *ownedSplitter;
    store.insert("splitter", std::move(ownedSplitter));

    while (window.windowIsOpen() && alive.load()) {
        window.prepareNewFrame();
        splitter.apply();
        composer.render();
        window.renderFrame();
        // Sleeps at least 5 ms per pass, which keeps the loop below 200 frames a second; a signal
        // is noticed at the next loop check.
        std::this_thread::sleep_for(framePause);
    }
    // stopRendering, then the node (dispatcher first, then the store with every
    // node and plot), then the window.
    return 0;
}
