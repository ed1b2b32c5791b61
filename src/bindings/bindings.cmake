# The ostrel module and its binding units, one per type list (a larger family has
# several), with the libraries they bind. The units are an object library, linked whole
# into the module (their static initialisers file the binders, which a static archive
# would let the linker drop) and into the tests that check every listed type against
# the module. The registration units (the cameras', the families') are here for the
# same reason: nothing refers to their registrar objects.
add_library(ostrel_bindings OBJECT
  ${CMAKE_CURRENT_LIST_DIR}/Kestrum.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KestrumUtil.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KestrumDevice.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KestrumCamera.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KestrumGraph.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KestrumTolvane.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KestrumFpgaModules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KestrumDavis.cpp
  # A device server's program serves the graphs its clients wire cameras into.
  ${CMAKE_CURRENT_LIST_DIR}/KestrumServe.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KestrumFlasher.cpp
)
target_link_libraries(ostrel_bindings PUBLIC kestrum_python kestrum_remote ostrel_util ostrel_device ostrel_graph
  ostrel_camera ostrel_tolvane ostrel_fpga_modules ostrel_cameras ostrel_flasher)
# What the families bring (ostrel_add_family): their binding and registration units and
# libraries; and the other boards' registration units.
get_property(family_units GLOBAL PROPERTY OSTREL_FAMILY_UNITS)
get_property(family_libraries GLOBAL PROPERTY OSTREL_FAMILY_LIBRARIES)
get_property(registration_units GLOBAL PROPERTY OSTREL_REGISTRATION_UNITS)
target_sources(ostrel_bindings PRIVATE ${family_units} ${registration_units})
target_link_libraries(ostrel_bindings PUBLIC ${family_libraries})
set_target_properties(ostrel_bindings PROPERTIES
  POSITION_INDEPENDENT_CODE ON CXX_VISIBILITY_PRESET hidden JOB_POOL_COMPILE binding_units)
if(OSTREL_EMULATION)
  # The private submodule ostrel._emulation.
  target_sources(ostrel_bindings PRIVATE ${CMAKE_CURRENT_LIST_DIR}/KestrumEmulation.cpp)
  target_link_libraries(ostrel_bindings PUBLIC ostrel_emulation)
endif()
if(OSTREL_BUILD_TESTS)
  # The fixture types, and the test build's boards: its board type, so that boards are
  # listed, opened and served end to end, and the boards the test servers hold.
  target_sources(ostrel_bindings PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/KestrumTestFixtures.cpp
    ${CMAKE_CURRENT_LIST_DIR}/KestrumServerFixtures.cpp
    ${CMAKE_CURRENT_LIST_DIR}/KestrumBoardFixtures.cpp
    ${PROJECT_SOURCE_DIR}/tests/fixtures/TestBoard.cpp)
  target_link_libraries(ostrel_bindings PUBLIC ostrel_fixtures ostrel_board_fixtures)
  if(OSTREL_EMULATION)
    target_sources(ostrel_bindings PRIVATE ${CMAKE_CURRENT_LIST_DIR}/KestrumEmulatedBoardFixtures.cpp)
    target_link_libraries(ostrel_bindings PUBLIC ostrel_emulated_board_fixtures)
  endif()
endif()

pybind11_add_module(ostrel MODULE ${CMAKE_CURRENT_LIST_DIR}/OstrelModule.cpp)
target_link_libraries(ostrel PRIVATE ostrel_bindings)
target_compile_definitions(ostrel PRIVATE
  OSTREL_PYTHON_VERSION="${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}")
set_target_properties(ostrel PROPERTIES
  LIBRARY_OUTPUT_DIRECTORY ${OSTREL_MODULE_DIR}
  JOB_POOL_COMPILE binding_units)
install(TARGETS ostrel LIBRARY DESTINATION .)
