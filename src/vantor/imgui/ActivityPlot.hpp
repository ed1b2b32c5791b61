#pragma once
// An activity map: every pixel lights up when an event hits it and fades out
// over time. Drawn as one Dear ImGui window holding one OpenGL texture.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "vantor/Event.hpp"

struct GLFWwindow;

namespace vantor::imgui {

class ActivityPlot {
public:
    // Largest side accepted, far above any sensor, so a bad size fails here
    // instead of as a huge allocation or a texture the driver refuses.
    static constexpr int maxSide = 4096;
    // Time for a pixel's brightness to fall to 1/e of its value.
    static constexpr double decaySeconds = 0.15;

    // Height first (rows, the events' y), then width (columns, x). Runs on the
    // thread whose current OpenGL context is `window`'s: it makes that
    // context current and creates the texture there. The label is the ImGui
    // window name; the part after "###" is hidden and only keeps it unique.
    ActivityPlot(int height, int width, GLFWwindow* window, std::string label);
    virtual ~ActivityPlot();

    ActivityPlot(const ActivityPlot&) = delete;
    ActivityPlot& operator=(const ActivityPlot&) = delete;

    // Marks the pixels hit by the batch; events outside the plot are ignored.
    virtual void addEvents(const std::vector<vantor::Event>& events);
    // Fades the map by the time since the last draw and draws it; call once
    // per frame, between ImGui::NewFrame and ImGui::Render.
    virtual void draw();

    // Toggles whether y = 0 is the top row (the default) or the bottom one.
    // Callable from any thread: remote calls reach it off the GUI thread.
    void flipYAxis();

    int height() const { return height_; }
    int width() const { return width_; }
    bool yAxisFlipped() const { return flipped_.load(); }
    const std::string& label() const { return label_; }

private:
    // Fades the map by the time since the last fade; with rgba, also writes the pixels' colours.
    void fadeTo(std::chrono::steady_clock::time_point now, std::uint32_t* rgba);
    void fadeAndUpload();

    int height_;
    int width_;
    GLFWwindow* window_;
    std::string label_;
    std::atomic<bool> flipped_{false};
    // Brightness per pixel in [0, 1], row-major by y.
    std::vector<float> activity_;
    std::vector<std::uint32_t> rgba_;
    // Skips the fade and upload while the map is dark and already uploaded.
    bool dark_ = true;
    bool uploadedDark_ = false;
    unsigned int texture_ = 0;
    std::chrono::steady_clock::time_point lastFade_;
    bool fadedOnce_ = false;
    bool fadedSinceDraw_ = false;
    bool placed_ = false;
};

} // namespace vantor::imgui
