# The GUI window of the visualiser: GLFW, OpenGL 3.3 core, GLEW and Dear ImGui.
find_package(GLEW REQUIRED)

add_library(ostrel_gui STATIC ${CMAKE_CURRENT_LIST_DIR}/GUIWindow.cpp)
target_include_directories(ostrel_gui PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(ostrel_gui PUBLIC ostrel_channel vantor imgui::imgui glfw OpenGL::GL GLEW::GLEW Threads::Threads)

# The plot composer of the visualiser: its plots, window and GUI libraries.
add_library(ostrel_plots STATIC ${CMAKE_CURRENT_LIST_DIR}/PlotComposerNode.cpp)
target_link_libraries(ostrel_plots PUBLIC ostrel_graph ostrel_gui vantor)
