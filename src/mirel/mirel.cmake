# Mirel chip family: event records and their word codec on the mirel design.
add_library(mirel STATIC
  ${CMAKE_CURRENT_LIST_DIR}/EventCodec.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MirelEventTypes.cpp
)
target_link_libraries(mirel PUBLIC
  kestrum_core
  mireldesign
  ostrel_util
)
set_target_properties(mirel PROPERTIES POSITION_INDEPENDENT_CODE ON)
