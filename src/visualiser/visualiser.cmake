# The plot composer and the visualiser module ostrelgui: no proxy or binding
# layer, only the core, the graph nodes and the GUI.
add_library(ostrel_plots STATIC ${CMAKE_CURRENT_LIST_DIR}/../graph/PlotComposerNode.cpp)
target_link_libraries(ostrel_plots PUBLIC kestrum_core ostrel_gui vantor)

target_sources(ostrelgui PRIVATE ${CMAKE_CURRENT_LIST_DIR}/Visualizer.cpp)
target_link_libraries(ostrelgui PRIVATE ostrel_plots ostrel_stream)
target_compile_definitions(ostrelgui PRIVATE
  OSTREL_PYTHON_VERSION="${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}")

