#include "vantor/imgui/ActivityPlot.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>

namespace vantor::imgui {

namespace {

// Below this a pixel would round to black anyway: zeroing it lets a quiet map
// go dark for good and stop costing a fade and an upload per frame.
constexpr float darkThreshold = 1.0f / 512.0f;
constexpr std::uint32_t opaqueBlack = 0xFF000000u;

std::uint32_t grey(float v)
{
    auto level = static_cast<std::uint32_t>(v * 255.0f + 0.5f);
    return opaqueBlack | level * 0x010101u; // bytes R, G, B, A in memory
}

// New plots are laid out left to right in rows, so they do not all open on
// top of each other; past the bottom the rows start again at the top, so a
// plot never opens out of sight. GUI thread only.
struct Layout {
    const ImGuiContext* context = nullptr;
    int frame = 0;
    float x = 0, y = 0, rowHeight = 0;
};
Layout layout;
constexpr float margin = 10.0f;

ImVec2 placeNewWindow(const ImVec2& size)
{
    const ImGuiContext* context = ImGui::GetCurrentContext();
    // A new context (possibly at a freed one's address) starts a new layout.
    if (layout.context != context || context->FrameCount < layout.frame)
        layout = Layout{context, 0, margin, margin, 0.0f};
    layout.frame = context->FrameCount;
    const float displayWidth = ImGui::GetIO().DisplaySize.x;
    if (layout.x > margin && layout.x + size.x > displayWidth) {
        layout.x = margin;
        layout.y += layout.rowHeight + margin;
        layout.rowHeight = 0.0f;
    }
    if (layout.y > margin && layout.y + size.y > ImGui::GetIO().DisplaySize.y) {
        layout.x = layout.y = margin;
        layout.rowHeight = 0.0f;
    }
    const ImVec2 position(layout.x, layout.y);
    layout.x += size.x + margin;
    layout.rowHeight = std::max(layout.rowHeight, size.y);
    return position;
}

void clearGlErrors()
{
    // Bounded: without a context some drivers keep reporting an error.
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
    }
}

} // namespace

ActivityPlot::ActivityPlot(int height, int width, GLFWwindow* window, std::string label)
    : height_(height), width_(width), window_(window), label_(std::move(label))
{
    if (height < 1 || width < 1 || height > maxSide || width > maxSide)
        throw std::invalid_argument("ActivityPlot: height and width must be between 1 and " +
                                    std::to_string(maxSide) + ", got " + std::to_string(height) + " and " +
                                    std::to_string(width));
    if (window == nullptr) throw std::invalid_argument("ActivityPlot: no window given");
    // ImGui aborts on a window without a name.
    if (label_.empty()) throw std::invalid_argument("ActivityPlot: empty label");
    if (glfwGetCurrentContext() != window) glfwMakeContextCurrent(window);
    if (glfwGetCurrentContext() != window)
        throw std::runtime_error("ActivityPlot: cannot make the window's OpenGL context current");

    clearGlErrors();
    GLint maxTexture = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTexture);
    if (width > maxTexture || height > maxTexture)
        throw std::invalid_argument("ActivityPlot: " + std::to_string(width) + " x " + std::to_string(height) +
                                    " exceeds the largest texture of this OpenGL context (" +
                                    std::to_string(maxTexture) + ")");

    const auto pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    activity_.assign(pixels, 0.0f);
    rgba_.assign(pixels, opaqueBlack);

    GLuint texture = 0;
    glGenTextures(1, &texture);
    if (texture == 0) throw std::runtime_error("ActivityPlot: glGenTextures failed");
    texture_ = texture;
    glBindTexture(GL_TEXTURE_2D, texture);
    // Nearest: one sensor pixel stays one crisp block however large the window.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba_.data());
    if (GLenum error = glGetError(); error != GL_NO_ERROR) {
        glDeleteTextures(1, &texture);
        texture_ = 0;
        throw std::runtime_error("ActivityPlot: creating the texture failed, OpenGL error " + std::to_string(error));
    }
    uploadedDark_ = true;
}

ActivityPlot::~ActivityPlot()
{
    // Only in the context that owns the texture; once that context is gone the
    // texture went with it.
    if (texture_ != 0 && glfwGetCurrentContext() == window_) {
        GLuint texture = texture_;
        glDeleteTextures(1, &texture);
    }
}

void ActivityPlot::addEvents(const std::vector<vantor::Event>& events)
{
    // What is lit fades up to now first: fresh events start at full brightness however
    // long ago the last frame was (once per frame; later batches of it come microseconds on).
    if (!fadedSinceDraw_) {
        fadeTo(std::chrono::steady_clock::now(), nullptr);
        fadedSinceDraw_ = true;
    }
    const auto w = static_cast<std::uint64_t>(width_);
    const auto h = static_cast<std::uint64_t>(height_);
    float* activity = activity_.data();
    bool hit = false;
    for (const auto& e : events) {
        if (e.x < w && e.y < h) {
            activity[e.y * w + e.x] = 1.0f;
            hit = true;
        }
    }
    if (hit) dark_ = false;
}

void ActivityPlot::flipYAxis()
{
    bool was = flipped_.load();
    while (!flipped_.compare_exchange_weak(was, !was)) {
    }
}

void ActivityPlot::fadeTo(std::chrono::steady_clock::time_point now, std::uint32_t* rgba)
{
    const double elapsed = fadedOnce_ ? std::chrono::duration<double>(now - lastFade_).count() : 0.0;
    lastFade_ = now;
    fadedOnce_ = true;
    if (dark_) return;

    const auto factor = static_cast<float>(std::exp(-elapsed / decaySeconds));
    bool lit = false;
    const std::size_t n = activity_.size();
    float* activity = activity_.data();
    for (std::size_t i = 0; i < n; ++i) {
        float v = activity[i];
        if (v == 0.0f) {
            if (rgba) rgba[i] = opaqueBlack;
            continue;
        }
        v *= factor;
        if (v < darkThreshold) v = 0.0f;
        else lit = true;
        activity[i] = v;
        if (rgba) rgba[i] = grey(v);
    }
    dark_ = !lit;
}

void ActivityPlot::fadeAndUpload()
{
    fadeTo(std::chrono::steady_clock::now(), rgba_.data());
    fadedSinceDraw_ = false;
    if (dark_) {
        if (uploadedDark_) return;
        // It may have gone dark in a fade that wrote no colours.
        std::fill(rgba_.begin(), rgba_.end(), opaqueBlack);
    }
    glBindTexture(GL_TEXTURE_2D, texture_);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, rgba_.data());
    uploadedDark_ = dark_;
}

void ActivityPlot::draw()
{
    // ImGui asserts (and aborts) on a window begun outside a frame.
    ImGuiContext* context = ImGui::GetCurrentContext();
    if (context == nullptr || !context->WithinFrameScope)
        throw std::logic_error("ActivityPlot::draw called outside a Dear ImGui frame");

    fadeAndUpload();

    // First appearance: twice the sensor size for small sensors, so a 128 x 128
    // map is readable; afterwards the user's moving and resizing hold.
    if (!placed_) {
        const float scale = static_cast<float>(std::max(1, 256 / std::max(width_, height_)));
        const ImGuiStyle& style = ImGui::GetStyle();
        const ImVec2 size(static_cast<float>(width_) * scale + 2.0f * style.WindowPadding.x,
                          static_cast<float>(height_) * scale + 2.0f * style.WindowPadding.y + ImGui::GetFrameHeight());
        ImGui::SetNextWindowPos(placeNewWindow(size), ImGuiCond_Always);
        ImGui::SetNextWindowSize(size, ImGuiCond_Always);
        placed_ = true;
    }
    if (ImGui::Begin(label_.c_str(), nullptr, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse)) {
        const ImVec2 avail = ImGui::GetContentRegionAvail();
        const float fit = std::max(0.0f, std::min(avail.x / static_cast<float>(width_),
                                                  avail.y / static_cast<float>(height_)));
        const ImVec2 size(std::max(1.0f, static_cast<float>(width_) * fit),
                          std::max(1.0f, static_cast<float>(height_) * fit));
        // Texture row 0 holds y = 0; flipping only swaps the texture's v range.
        const bool flipped = flipped_.load();
        const ImVec2 uv0(0.0f, flipped ? 1.0f : 0.0f);
        const ImVec2 uv1(1.0f, flipped ? 0.0f : 1.0f);
        ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(texture_)), size, uv0, uv1);
    }
    ImGui::End();
}

} // namespace vantor::imgui
