# The Python binding layer shared by both modules.
add_library(kestrum_python STATIC
  ${CMAKE_CURRENT_LIST_DIR}/python/Binder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/python/Local.cpp
  ${CMAKE_CURRENT_LIST_DIR}/python/Module.cpp
  ${CMAKE_CURRENT_LIST_DIR}/python/Names.cpp
  ${CMAKE_CURRENT_LIST_DIR}/python/PythonNode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/python/Remote.cpp
)
# Linked into ostrel only: ostrelgui has no proxy layer.
target_link_libraries(kestrum_python PUBLIC pybind11::headers pybind11::pybind11 kestrum_core kestrum_remote)
set_target_properties(kestrum_python PROPERTIES POSITION_INDEPENDENT_CODE ON CXX_VISIBILITY_PRESET hidden)

# Binding units are compiled into the module itself: their static initialisers file
# the binders, and a static archive would let the linker drop them.
target_sources(ostrel PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/../bindings/Kestrum.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../bindings/KestrumDevice.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../bindings/KestrumCorvex1.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../bindings/KestrumEvents.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../bindings/KestrumGraph.cpp
)
target_link_libraries(ostrel PRIVATE kestrum_python)

if(OSTREL_BUILD_TESTS)
  target_sources(ostrel PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../bindings/KestrumTestFixtures.cpp)
  target_include_directories(ostrel PRIVATE ${PROJECT_SOURCE_DIR}/tests/fixtures)
endif()
