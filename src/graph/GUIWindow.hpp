#pragma once
// The one on-screen window of the visualiser, with its OpenGL context and its
// Dear ImGui context. Everything that touches them runs on the thread that
// built the window (the GUI thread); other threads reach it only through
// requestWidget and addToReleasePool.
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "channel/Channel.hpp"

struct GLFWwindow;

namespace graph::nodes {

class GUIWindow {
public:
    // Largest width or height accepted; OpenGL drivers stop about here too.
    static constexpr int maxSide = 16384;

    // Raises std::runtime_error when GLFW, the window, its context or GLEW
    // cannot be set up; whatever was built by then is torn down.
    GUIWindow(int width, int height, std::string title, int visible);
    ~GUIWindow();

    GUIWindow(const GUIWindow&) = delete;
    GUIWindow& operator=(const GUIWindow&) = delete;

    // False once the user asked the window to close.
    bool windowIsOpen() const;
    void prepareNewFrame();
    // Draws and shows the frame, then runs the queued tasks and flushes the
    // release pool. A task that throws propagates from here.
    void renderFrame();
    GLFWwindow* getWindow() const;

    // Any thread. The widget is built on the GUI thread at the end of its next
    // frame. If the window is destroyed first the future reports
    // std::future_errc::broken_promise, so a waiter must not wait without
    // bound on a window whose loop may stop (use wait_for).
    template <class W, class... Args>
    std::future<std::unique_ptr<W>> requestWidget(Args&&... args)
    {
        auto promise = std::make_shared<std::promise<std::unique_ptr<W>>>();
        auto future = promise->get_future();
        tasks.push([promise, arguments = std::make_tuple(std::forward<Args>(args)...)]() {
            promise->set_value(std::apply(
                [](const auto&... a) { return std::make_unique<W>(a...); }, arguments));
        });
        return future;
    }

    // Any thread: how many requested tasks wait for the next frame (an estimate while
    // others request).
    std::size_t pendingTasks() const { return tasks.sizeApprox(); }

    // Any thread. The object is destroyed on the GUI thread at the end of the
    // first frame in which the pool holds its last reference.
    void addToReleasePool(std::shared_ptr<void> object);
    // GUI thread: destroys the pooled objects held nowhere else.
    void flushReleasePool();

private:
    void tearDown();

    GLFWwindow* window = nullptr;
    iris::Channel<std::function<void()>> tasks;
    std::mutex releasePoolMutex;
    std::vector<std::shared_ptr<void>> releasePool;

    bool glfwStarted = false;
    bool imguiStarted = false;
    bool glfwBackendStarted = false;
    bool openGlBackendStarted = false;
};

} // namespace graph::nodes
