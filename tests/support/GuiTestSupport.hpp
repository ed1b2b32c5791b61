#pragma once
// What the GUI tests share: one X display per test process, frames driven the
// way the visualiser's loop drives them, and reading a frame back.
#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "graph/GUIWindow.hpp"
#include "XvfbServer.hpp"

namespace ostrel::testing {

inline XvfbServer& testDisplay()
{
    static XvfbServer server("1280x1024x24");
    return server;
}

inline void drawFrame(graph::nodes::GUIWindow& window, const std::function<void()>& widgets = {})
{
    window.prepareNewFrame();
    if (widgets) widgets();
    window.renderFrame();
}

struct Frame {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb; // top row first

    const std::uint8_t* at(int x, int y) const { return &rgb[(static_cast<std::size_t>(y) * width + x) * 3]; }
};

// The frame just shown. Mesa's software rasteriser swaps by copying the back
// buffer to the window and keeps it, while its front buffer reads back empty;
// so the back buffer after the swap is the frame on screen.
inline Frame readShownFrame(graph::nodes::GUIWindow& window)
{
    Frame frame;
    glfwGetFramebufferSize(window.getWindow(), &frame.width, &frame.height);
    std::vector<std::uint8_t> bottomUp(static_cast<std::size_t>(frame.width) * frame.height * 3);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, frame.width, frame.height, GL_RGB, GL_UNSIGNED_BYTE, bottomUp.data());
    const std::size_t stride = static_cast<std::size_t>(frame.width) * 3;
    frame.rgb.resize(bottomUp.size());
    for (int y = 0; y < frame.height; ++y)
        std::copy_n(bottomUp.begin() + (frame.height - 1 - y) * stride, stride, frame.rgb.begin() + y * stride);
    return frame;
}

} // namespace ostrel::testing
