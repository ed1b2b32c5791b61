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

# The configuration records, their validation, register values and translation into
# events, and the collection of the requests the chip answers.
add_library(mirel2b_config STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ConfigToEventTranslator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ConfigToRegisterDvsDetail.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Configuration.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Mirel2bConfigurationTypes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Validation.cpp
)
target_link_libraries(mirel2b_config PUBLIC
  kestrum_core
  mirel2b
  ostrel_chip
  ostrel_util
)
set_target_properties(mirel2b_config PROPERTIES POSITION_INDEPENDENT_CODE ON)
