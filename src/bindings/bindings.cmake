# The ostrel module and its binding units, one per type list. The units are an
# object library, linked whole into the module (their static initialisers file the
# binders, which a static archive would let the linker drop) and into the tests
# that check every listed type against the module.
add_library(ostrel_bindings OBJECT
  ${CMAKE_CURRENT_LIST_DIR}/Kestrum.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KestrumUtil.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KestrumDevice.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KestrumCamera.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KestrumCorvex1.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KestrumGraph.cpp
)
target_link_libraries(ostrel_bindings PUBLIC kestrum_python kestrum_remote ostrel_util ostrel_device ostrel_graph
  ostrel_camera ostrel_corvex1)
set_target_properties(ostrel_bindings PROPERTIES
  POSITION_INDEPENDENT_CODE ON CXX_VISIBILITY_PRESET hidden JOB_POOL_COMPILE binding_units)
if(OSTREL_BUILD_TESTS)
  target_sources(ostrel_bindings PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/KestrumTestFixtures.cpp
    ${CMAKE_CURRENT_LIST_DIR}/KestrumServerFixtures.cpp)
  target_link_libraries(ostrel_bindings PUBLIC ostrel_fixtures)
endif()

pybind11_add_module(ostrel MODULE ${CMAKE_CURRENT_LIST_DIR}/OstrelModule.cpp)
target_link_libraries(ostrel PRIVATE ostrel_bindings)
target_compile_definitions(ostrel PRIVATE
  OSTREL_PYTHON_VERSION="${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}")
set_target_properties(ostrel PROPERTIES
  LIBRARY_OUTPUT_DIRECTORY ${OSTREL_MODULE_DIR}
  JOB_POOL_COMPILE binding_units)
install(TARGETS ostrel LIBRARY DESTINATION .)
