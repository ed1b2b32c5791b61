# The Python binding layer shared by both modules.
add_library(kestrum_python STATIC
  ${CMAKE_CURRENT_LIST_DIR}/python/Binder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/python/Local.cpp
  ${CMAKE_CURRENT_LIST_DIR}/python/Module.cpp
  ${CMAKE_CURRENT_LIST_DIR}/python/Names.cpp
  ${CMAKE_CURRENT_LIST_DIR}/python/PythonNode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/python/Remote.cpp
  ${CMAKE_CURRENT_LIST_DIR}/python/Views.cpp
)
# Linked into ostrel only: ostrelgui has no proxy layer.
target_link_libraries(kestrum_python PUBLIC pybind11::headers pybind11::pybind11 kestrum_core kestrum_remote)
set_target_properties(kestrum_python PROPERTIES POSITION_INDEPENDENT_CODE ON CXX_VISIBILITY_PRESET hidden)
