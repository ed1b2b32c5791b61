# Fennic chip family: the mirel design under other names (src/mireldesign): event records
# with every member reflected, their word codec and the dev kit's power measurements; the
# configuration records, their validation, register words and translation into events.
add_library(fennic STATIC
  ${CMAKE_CURRENT_LIST_DIR}/Configuration.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ConfigurationTranslation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EventCodec.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FennicConfigurationTypes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FennicEventTypes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FennicLayerTypes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MonitorData.cpp
)
target_link_libraries(fennic PUBLIC
  kestrum_core
  mireldesign
  ostrel_tolvane
  ostrel_util
)
set_target_properties(fennic PROPERTIES POSITION_INDEPENDENT_CODE ON)
