# Corvex1 chip family: the configuration and bias records, the bias currents, the
# events and their named graph nodes.
add_library(ostrel_corvex1 STATIC
  ${CMAKE_CURRENT_LIST_DIR}/Corvex1Configuration.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Corvex1Parameter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LinearBias.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Corvex1Nodes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Corvex1Types.cpp
)
target_link_libraries(ostrel_corvex1 PUBLIC ostrel_graph)
set_target_properties(ostrel_corvex1 PROPERTIES POSITION_INDEPENDENT_CODE ON)
# The bias table's currents are single-precision steps taken one at a time.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/LinearBias.cpp PROPERTIES COMPILE_OPTIONS -ffp-contract=off)
