# Mirel2b chip family.

# The configuration records, their validation and their register values.
add_library(mirel2b_config STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ConfigToRegisterDvsDetail.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ConfigToRegisterLCDetail.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Configuration.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Mirel2bConfigurationTypes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Validation.cpp
)
target_link_libraries(mirel2b_config PUBLIC ostrel_util kestrum_core ostrel_chip)
set_target_properties(mirel2b_config PROPERTIES POSITION_INDEPENDENT_CODE ON)
