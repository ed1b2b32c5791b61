# Our stand-in for the maker's visualisation library: the event record
# (header only, what the main module needs) and the activity plot.
find_package(glfw3 3.3 REQUIRED)
find_package(OpenGL REQUIRED)

# Debian ships Dear ImGui as one static archive with its GLFW and OpenGL 3
# back ends inside, and with its font code calling Debian's libstb. Its
# interface names glfw, GL, stb and dl, or --as-needed drops libglfw from a
# shared module that only reaches GLFW through ImGui.
if(NOT TARGET imgui::imgui)
  find_library(IMGUI_LIBRARY NAMES libimgui.a imgui REQUIRED)
  find_library(STB_LIBRARY NAMES stb REQUIRED)
  find_path(IMGUI_INCLUDE_DIR imgui.h PATH_SUFFIXES imgui REQUIRED)
  add_library(imgui::imgui STATIC IMPORTED)
  set_target_properties(imgui::imgui PROPERTIES
    IMPORTED_LOCATION ${IMGUI_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES "${IMGUI_INCLUDE_DIR};${IMGUI_INCLUDE_DIR}/backends"
    INTERFACE_LINK_LIBRARIES "glfw;OpenGL::GL;${STB_LIBRARY};${CMAKE_DL_LIBS}")
endif()

add_library(vantor_event INTERFACE)
add_library(vantor::event ALIAS vantor_event)
target_include_directories(vantor_event INTERFACE ${CMAKE_CURRENT_LIST_DIR}/..)

add_library(vantor STATIC ${CMAKE_CURRENT_LIST_DIR}/imgui/ActivityPlot.cpp)
target_link_libraries(vantor PUBLIC vantor_event imgui::imgui glfw OpenGL::GL)
