#pragma once
// The plots of the visualiser's window. Remote calls add and remove plots on
// the node's dispatcher thread; the GUI thread creates, feeds, draws and
// destroys them. Each plot has an input channel of its own, which callers wire
// to a node's destinations, and lives in the node's store as "plot_<id>" so
// that it can be called remotely itself.
#include <any>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <future>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "graph/GUIWindow.hpp"
#include "graph/SinkNode.hpp"
#include "channel/Channel.hpp"
#include "kestrum/wire/BoxedPtr.hpp"
#include "kestrum/meta/Meta.hpp"
#include "kestrum/node/Store.hpp"
#include "kestrum/wire/StoreRef.hpp"
#include "vantor/Event.hpp"
#include "vantor/imgui/ActivityPlot.hpp"

KESTRUM_METHODS(vantor::imgui::ActivityPlot, "vantor::imgui::ActivityPlot", (),
                KESTRUM_FUNCTION(flipYAxis)
                    .documented("Turns the plot upside down: y = 0 becomes the bottom row, or the top one again."));

namespace graph::nodes {

class PlotComposerNode : public SinkNode<std::shared_ptr<std::vector<vantor::Event>>> {
public:
    using Batch = std::shared_ptr<std::vector<vantor::Event>>;
    using Entry = std::tuple<std::uint64_t, std::string, std::string>;

    // The longest a plot request waits for the GUI thread to build its plot.
    static constexpr std::chrono::milliseconds defaultPlotRequestTimeout{10000};

    struct PlotWidget {
        PlotWidget(std::string title, std::string kind);
        // The boxed input handle goes stale with the widget.
        ~PlotWidget();
        PlotWidget(const PlotWidget&) = delete;
        PlotWidget& operator=(const PlotWidget&) = delete;

        kestrum::StoreRef ref{};
        std::string title;
        std::string kind;
        std::shared_ptr<iris::Channel<Batch>> input;
        std::any inputHandle;
        std::function<void()> draw;
    };

    PlotComposerNode(GUIWindow& window, kestrum::Store& store,
                     std::chrono::milliseconds plotRequestTimeout = defaultPlotRequestTimeout);

    // (id, title, kind) per plot, ascending id.
    std::vector<Entry> report() const;

    // Has the GUI thread build the plot (sizes passed second first) and waits for
    // it, at most the request timeout and never past stopRendering(); then stores
    // it as "plot_<id>". Ids are never reused, also when a request fails.
    std::uint64_t addActivityPlot(std::uint32_t first, std::uint32_t second, std::string title);

    // Takes the plot out of the store and hands it to the window's release pool,
    // so that it is destroyed on the GUI thread.
    bool removePlot(std::uint64_t id);

    // The plot's boxed input handle; all-empty for an unknown id.
    kestrum::BoxedPtr getPlotInput(std::uint64_t id) const;

    // Adds a widget without a plot under the next id. Throws std::runtime_error
    // "Cannot add element to PlotNodeComposer!" when that id is taken.
    std::pair<std::uint64_t, PlotWidget*> addWidget(std::string title, std::string kind);

    // GUI thread, once per frame between prepareNewFrame and renderFrame. Skips the
    // frame when a call holds the lock (a plot request waits for this very thread).
    void render();

    // Called when no more frames will be drawn: a plot request waiting for one
    // fails at once, and so does every later one.
    void stopRendering();

private:
    std::pair<std::uint64_t, PlotWidget*> addWidgetLocked(std::string title, std::string kind);
    // Built on the GUI thread; a plot that cannot be built leaves its error here
    // for the caller instead of ending the GUI loop.
    struct PlotRequest {
        PlotRequest(int height, int width, GLFWwindow* glfwWindow, std::string label);
        std::unique_ptr<vantor::imgui::ActivityPlot> plot;
        std::exception_ptr error;
    };
    std::unique_ptr<vantor::imgui::ActivityPlot> waitForPlot(std::future<std::unique_ptr<PlotRequest>> future);

    GUIWindow& window;
    kestrum::Store& store;
    std::uint64_t nextPlotId = 0;
    mutable std::mutex mutex;
    std::map<std::uint64_t, PlotWidget> plots;
    std::chrono::milliseconds plotRequestTimeout;
    std::atomic<bool> renderingStopped{false};
};

} // namespace graph::nodes

KESTRUM_METHODS(graph::nodes::PlotComposerNode, "graph::nodes::PlotComposerNode", (), KESTRUM_FUNCTION(report),
                KESTRUM_FUNCTION(addActivityPlot, "width", "height", "title")
                    .documented("Adds an activity plot of width x height pixels titled title to the window; answers "
                                "its id."),
                KESTRUM_FUNCTION(removePlot, "plot_id"),
                KESTRUM_FUNCTION(getPlotInput, "plot_id")
                    .documented("The input of plot plot_id, to pass to a receiver's or splitter's add_destination."));
