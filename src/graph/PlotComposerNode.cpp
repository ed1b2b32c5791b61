#include "graph/PlotComposerNode.hpp"

#include <stdexcept>
#include <thread>

#include "graph/ChannelHandle.hpp"
#include "iris/FilterInterface.hpp"

namespace graph::nodes {

PlotComposerNode::PlotWidget::PlotWidget(std::string title, std::string kind)
    : title(std::move(title)), kind(std::move(kind)),
      input(std::make_shared<iris::Channel<Batch>>(iris::Channel<Batch>::defaultCapacity)),
      inputHandle(std::weak_ptr<iris::Channel<Batch>>(input))
{
}

PlotComposerNode::PlotWidget::~PlotWidget() { kestrum::revokeBoxedPtr(&inputHandle); }

PlotComposerNode::PlotComposerNode(GUIWindow& window, kestrum::Store& store,
                                   std::chrono::milliseconds plotRequestTimeout)
    : window(window), store(store), plotRequestTimeout(plotRequestTimeout)
{
}

std::vector<PlotComposerNode::Entry> PlotComposerNode::report() const
{
    std::lock_guard guard(mutex);
    std::vector<Entry> entries;
    entries.reserve(plots.size());
    for (const auto& [id, widget] : plots) entries.emplace_back(id, widget.title, widget.kind);
    return entries;
}

std::pair<std::uint64_t, PlotComposerNode::PlotWidget*> PlotComposerNode::addWidget(std::string title,
                                                                                      std::string kind)
{
    std::lock_guard guard(mutex);
    return addWidgetLocked(std::move(title), std::move(kind));
}

std::pair<std::uint64_t, PlotComposerNode::PlotWidget*> PlotComposerNode::addWidgetLocked(std::string title,
                                                                                            std::string kind)
{
    const auto [it, inserted] =
        plots.try_emplace(nextPlotId, std::move(title), std::move(kind));
    if (!inserted) throw std::runtime_error("Cannot add element to PlotNodeComposer!");
    return {nextPlotId++, &it->second};
}

PlotComposerNode::PlotRequest::PlotRequest(int height, int width, GLFWwindow* glfwWindow, std::string label)
{
    try {
        plot = std::make_unique<vantor::imgui::ActivityPlot>(height, width, glfwWindow, std::move(label));
    } catch (...) {
        error = std::current_exception();
    }
}

std::unique_ptr<vantor::imgui::ActivityPlot>
PlotComposerNode::waitForPlot(std::future<std::unique_ptr<PlotRequest>> future)
{
    using namespace std::chrono_literals;
    const auto deadline = std::chrono::steady_clock::now() + plotRequestTimeout;
    while (future.wait_for(10ms) != std::future_status::ready) {
        const bool stopped = renderingStopped.load();
        if (stopped || std::chrono::steady_clock::now() >= deadline) {
            // The GUI thread may still build the plot later: whatever the request
            // holds then is destroyed there, not on this thread.
            window.addToReleasePool(std::make_shared<decltype(future)>(std::move(future)));
            throw std::runtime_error(stopped ? "Cannot add plot: the window draws no more frames!"
                                             : "Cannot add plot: the window drew no frame in time!");
        }
    }
    auto request = future.get();
    if (request->error) std::rethrow_exception(request->error);
    return std::move(request->plot);
}

std::uint64_t PlotComposerNode::addActivityPlot(std::uint32_t first, std::uint32_t second, std::string title)
{
    std::lock_guard guard(mutex);
    if (renderingStopped.load()) throw std::runtime_error("Cannot add plot: the window draws no more frames!");
    auto [id, widget] = addWidgetLocked(title, "Activity Map");
    try {
        const std::string label = title + "###" + std::to_string(nextPlotId);
        auto plot = waitForPlot(window.requestWidget<PlotRequest>(
            static_cast<int>(second), static_cast<int>(first), window.getWindow(), label));
        auto* drawn = plot.get();
        try {
            widget->ref = store.insert("plot_" + std::to_string(id), plot);
        } catch (...) {
            // Still ours: built on the GUI thread, so destroyed there too.
            window.addToReleasePool(std::shared_ptr<vantor::imgui::ActivityPlot>(std::move(plot)));
            throw;
        }
        widget->draw = [drawn, input = widget->input]() {
            // What waits now, and no more than a channel may hold.
            for (std::size_t taken = 0; taken < iris::FilterInterface<Batch, void>::maxQueuedBatches; ++taken) {
                auto batch = input->tryReceive();
                if (!batch) break;
                if (*batch) drawn->addEvents(**batch);
            }
            drawn->draw();
        };
    } catch (...) {
        plots.erase(id);
        throw;
    }
    return id;
}

bool PlotComposerNode::removePlot(std::uint64_t id)
{
    std::lock_guard guard(mutex);
    const auto it = plots.find(id);
    if (it == plots.end()) return false;
    if (auto element = store.extract(it->second.ref))
        window.addToReleasePool(std::shared_ptr<kestrum::Storable>(std::move(element)));
    plots.erase(it);
    return true;
}

kestrum::BoxedPtr PlotComposerNode::getPlotInput(std::uint64_t id) const
{
    std::lock_guard guard(mutex);
    const auto it = plots.find(id);
    if (it == plots.end()) return kestrum::BoxedPtr{0, 0, ""};
    return detail::boxChannelHandle(&it->second.inputHandle);
}

void PlotComposerNode::render()
{
    std::unique_lock guard(mutex, std::try_to_lock);
    if (!guard.owns_lock()) return;
    for (auto& [id, widget] : plots) {
        // A widget added without a plot has nothing to draw.
        if (widget.draw) widget.draw();
    }
}

void PlotComposerNode::stopRendering() { renderingStopped.store(true); }

} // namespace graph::nodes
