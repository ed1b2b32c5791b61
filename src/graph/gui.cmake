# The GUI window of the visualiser: GLFW, OpenGL 3.3 core, GLEW and Dear ImGui.
find_package(GLEW REQUIRED)

add_library(ostrel_gui STATIC ${CMAKE_CURRENT_LIST_DIR}/GUIWindow.cpp)
target_include_directories(ostrel_gui PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(ostrel_gui PUBLIC vantor imgui::imgui glfw OpenGL::GL GLEW::GLEW Threads::Threads)
