# Mirel2 chip family: event records and their word codec.
add_library(mirel2 STATIC
  ${CMAKE_CURRENT_LIST_DIR}/Event.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EventCodec.cpp
)
target_link_libraries(mirel2 PUBLIC kestrum_core)
set_target_properties(mirel2 PROPERTIES POSITION_INDEPENDENT_CODE ON)

# The binding unit: objects linked whole into ostrel, so their static initialisers run.
add_library(mirel2_bindings OBJECT ${CMAKE_CURRENT_LIST_DIR}/../bindings/KestrumMirel2Events.cpp)
target_link_libraries(mirel2_bindings PRIVATE kestrum_python mirel2)
set_target_properties(mirel2_bindings PROPERTIES CXX_VISIBILITY_PRESET hidden JOB_POOL_COMPILE binding_units)
target_link_libraries(ostrel PRIVATE mirel2_bindings mirel2)
