#include "graph/GUIWindow.hpp"

// GLEW must come before any other OpenGL header.
#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>
#include <imgui_internal.h>

#include <atomic>
#include <stdexcept>

namespace graph::nodes {

namespace {

// GLFW and Dear ImGui are process-wide: a second window would share the ImGui
// back ends (which refuse a second initialisation) and its destruction would
// terminate GLFW under the first. So one window at a time.
std::atomic<bool> windowExists{false};

[[noreturn]] void throwGlfwError(const std::string& what)
{
    const char* description = nullptr;
    const int code = glfwGetError(&description);
    throw std::runtime_error(what + " Error code: " + std::to_string(code) +
                             " description: " + (description != nullptr ? description : "") + "\n");
}

bool withinImGuiFrame()
{
    const ImGuiContext* context = ImGui::GetCurrentContext();
    return context != nullptr && context->WithinFrameScope;
}

} // namespace

GUIWindow::GUIWindow(int width, int height, std::string title, int visible)
{
    if (windowExists.exchange(true)) throw std::runtime_error("Only one GUIWindow may exist at a time");
    try {
        glfwGetError(nullptr); // forget errors from before: they are not ours
        if (glfwInit() != GLFW_TRUE) throwGlfwError("glfwInit() failed!");
        glfwStarted = true;

        glfwDefaultWindowHints();
        glfwWindowHint(GLFW_VISIBLE, visible);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
        glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
        glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);

        // GLFW asserts on negative sizes instead of reporting them, and X
        // aborts when swapping buffers of gigabytes: refuse such sizes here
        // the way GLFW reports a zero size.
        if (width <= 0 || height <= 0 || width > maxSide || height > maxSide)
            throw std::runtime_error("glfwCreateWindow(...) failed! Error code: " + std::to_string(GLFW_INVALID_VALUE) +
                                     " description: Invalid window size " + std::to_string(width) + "x" +
                                     std::to_string(height) + "\n");
        window = glfwCreateWindow(width, height, title.c_str(), nullptr, nullptr);
        if (window == nullptr) throwGlfwError("glfwCreateWindow(...) failed!");

        glfwMakeContextCurrent(window);
        if (glfwGetCurrentContext() != window) throwGlfwError("glfwMakeContextCurrent() failed!");

        // A core profile hides the extension string GLEW reads by default.
        glewExperimental = GL_TRUE;
        const GLenum glewResult = glewInit();
        if (glewResult != GLEW_OK)
            throw std::runtime_error("glewInit() failed! Error code: " + std::to_string(glewResult) +
                                     " description: " +
                                     reinterpret_cast<const char*>(glewGetErrorString(glewResult)) + "\n");
        // glewInit leaves GL_INVALID_ENUM behind on core profiles.
        for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
        }

        IMGUI_CHECKVERSION();
        ImGui::CreateContext();
        imguiStarted = true;
        // Keep no imgui.ini in whatever directory the program runs from.
        ImGui::GetIO().IniFilename = nullptr;
        if (!ImGui_ImplGlfw_InitForOpenGL(window, true))
            throw std::runtime_error("ImGui_ImplGlfw_InitForOpenGL() failed!");
        glfwBackendStarted = true;
        if (!ImGui_ImplOpenGL3_Init("#version 330 core"))
            throw std::runtime_error("ImGui_ImplOpenGL3_Init() failed!");
        openGlBackendStarted = true;
    } catch (...) {
        tearDown();
        windowExists = false;
        throw;
    }
}

GUIWindow::~GUIWindow()
{
    tearDown();
    windowExists = false;
    // The members go next: pooled objects still held elsewhere are let go, and
    // the queued tasks are dropped, which breaks their promises.
}

void GUIWindow::tearDown()
{
    if (window != nullptr) glfwMakeContextCurrent(window);
    flushReleasePool();
    if (openGlBackendStarted) ImGui_ImplOpenGL3_Shutdown();
    if (glfwBackendStarted) ImGui_ImplGlfw_Shutdown();
    if (imguiStarted) ImGui::DestroyContext();
    if (window != nullptr) glfwDestroyWindow(window);
    if (glfwStarted) glfwTerminate();
    openGlBackendStarted = glfwBackendStarted = imguiStarted = glfwStarted = false;
    window = nullptr;
}

bool GUIWindow::windowIsOpen() const { return glfwWindowShouldClose(window) == GLFW_FALSE; }

void GUIWindow::prepareNewFrame()
{
    glfwPollEvents();
    // A frame left open would trip ImGui's own checks: end it unseen.
    if (withinImGuiFrame()) ImGui::EndFrame();
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
}

void GUIWindow::renderFrame()
{
    // Without a started frame there is nothing of ImGui's to draw.
    const bool imguiFrame = withinImGuiFrame();
    if (imguiFrame) ImGui::Render();
    glClearColor(0.5f, 0.5f, 0.5f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (imguiFrame) ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    glfwMakeContextCurrent(window);
    glfwSwapBuffers(window);

    // Tasks queued by the tasks themselves come out of the same channel, so
    // they run in this step too.
    while (auto task = tasks.tryReceive()) (*task)();

    flushReleasePool();
}

GLFWwindow* GUIWindow::getWindow() const { return window; }

void GUIWindow::addToReleasePool(std::shared_ptr<void> object)
{
    std::lock_guard lock(releasePoolMutex);
    releasePool.push_back(std::move(object));
}

void GUIWindow::flushReleasePool()
{
    std::vector<std::shared_ptr<void>> released;
    {
        std::lock_guard lock(releasePoolMutex);
        std::vector<std::shared_ptr<void>> kept;
        kept.reserve(releasePool.size());
        for (auto& entry : releasePool) {
            if (!entry) continue;
            if (entry.use_count() == 1) released.push_back(std::move(entry));
            else kept.push_back(std::move(entry));
        }
        releasePool.swap(kept);
    }
    // Destroyed outside the lock: a destructor may hand objects to the pool.
}

} // namespace graph::nodes
