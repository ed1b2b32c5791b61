# Fennic chip family: the configuration records, their validation, register words and
# translation into events, on the mirel design (src/mireldesign).
add_library(fennic STATIC
  ${CMAKE_CURRENT_LIST_DIR}/Configuration.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FennicConfigurationTypes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FennicLayerTypes.cpp
)
target_link_libraries(fennic PUBLIC
  kestrum_core
  mireldesign
  ostrel_util
)
set_target_properties(fennic PROPERTIES POSITION_INDEPENDENT_CODE ON)
