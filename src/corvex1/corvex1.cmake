# Corvex1 chip family: the configuration and bias records, the bias currents, the
# events and their named graph nodes; the board on the camera library layer (its
# interface, the FPGA generators, the model and its discoverer).
add_library(ostrel_corvex1 STATIC
  ${CMAKE_CURRENT_LIST_DIR}/Corvex1Configuration.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Corvex1Parameter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LinearBias.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Corvex1Nodes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Corvex1Types.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Corvex1Wrapper.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FpgaGenerators.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Corvex1Model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Corvex1BoardTypes.cpp
)
target_link_libraries(ostrel_corvex1 PUBLIC ostrel_graph ostrel_caer ostrel_device_info)
set_target_properties(ostrel_corvex1 PROPERTIES POSITION_INDEPENDENT_CODE ON)
# The bias table's currents are single-precision steps taken one at a time.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/LinearBias.cpp PROPERTIES COMPILE_OPTIONS -ffp-contract=off)
