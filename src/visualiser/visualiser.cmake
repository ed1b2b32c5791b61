# The visualiser module ostrelgui: no proxy or binding layer, only the core, the
# graph nodes and the GUI.
pybind11_add_module(ostrelgui MODULE ${CMAKE_CURRENT_LIST_DIR}/OstrelGuiModule.cpp ${CMAKE_CURRENT_LIST_DIR}/Visualizer.cpp)
target_link_libraries(ostrelgui PRIVATE ostrel_plots ostrel_stream)
target_compile_definitions(ostrelgui PRIVATE
  OSTREL_PYTHON_VERSION="${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}")
set_target_properties(ostrelgui PROPERTIES
  LIBRARY_OUTPUT_DIRECTORY ${OSTREL_MODULE_DIR}
  JOB_POOL_COMPILE binding_units)
install(TARGETS ostrelgui LIBRARY DESTINATION .)
