# Our stand-in for the maker's visualisation library: the event record
# (header only, what the main module needs) and the activity plot.
find_package(glfw3 3.3 REQUIRED)
find_package(OpenGL REQUIRED)

# Debian ships Dear ImGui as one static archive with its GLFW and OpenGL 3
# back ends inside, and with its font code calling Debian's libstb; its
# pkg-config file names both. The target's interface adds glfw, GL and dl, or
# --as-needed drops libglfw from a shared module that only reaches GLFW through
# ImGui.
if(NOT TARGET imgui::imgui)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(IMGUI REQUIRED IMPORTED_TARGET imgui)
  find_path(IMGUI_INCLUDE_DIR imgui.h HINTS ${IMGUI_INCLUDE_DIRS} PATH_SUFFIXES imgui REQUIRED)
  add_library(imgui::imgui INTERFACE IMPORTED)
  set_target_properties(imgui::imgui PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${IMGUI_INCLUDE_DIR};${IMGUI_INCLUDE_DIR}/backends"
    INTERFACE_LINK_LIBRARIES "PkgConfig::IMGUI;glfw;OpenGL::GL;${CMAKE_DL_LIBS}")
endif()

add_library(vantor_event INTERFACE)
add_library(vantor::event ALIAS vantor_event)
target_include_directories(vantor_event INTERFACE ${CMAKE_CURRENT_LIST_DIR}/..)

add_library(vantor STATIC ${CMAKE_CURRENT_LIST_DIR}/imgui/ActivityPlot.cpp)
target_link_libraries(vantor PUBLIC vantor_event imgui::imgui glfw OpenGL::GL)
