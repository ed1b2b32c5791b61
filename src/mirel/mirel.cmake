# Mirel chip family: event records and their word codec, the configuration records, their
# validation, register words and translation into events, on the mirel design (src/mireldesign).
add_library(mirel STATIC
  ${CMAKE_CURRENT_LIST_DIR}/Configuration.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ConfigurationTranslation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EventCodec.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MirelConfigurationTypes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MirelEventTypes.cpp
)
target_link_libraries(mirel PUBLIC
  kestrum_core
  mireldesign
  ostrel_util
)
set_target_properties(mirel PROPERTIES POSITION_INDEPENDENT_CODE ON)
