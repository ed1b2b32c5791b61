# Mirel2b chip family: event records and their word codec.
add_library(mirel2b STATIC
  ${CMAKE_CURRENT_LIST_DIR}/Event.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EventCodec.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Mirel2bEventTypes.cpp
)
target_link_libraries(mirel2b PUBLIC
  kestrum_core
  ostrel_chip
  ostrel_util
)
set_target_properties(mirel2b PROPERTIES POSITION_INDEPENDENT_CODE ON)
