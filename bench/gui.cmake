# Frame time of the GUI window with two activity plots under an event stream.
# Needs an X display; without DISPLAY it starts a private Xvfb.
add_executable(gui_bench ${CMAKE_CURRENT_LIST_DIR}/GuiBench.cpp)
target_include_directories(gui_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
target_link_libraries(gui_bench PRIVATE ostrel_gui vantor benchmark::benchmark benchmark::benchmark_main)
