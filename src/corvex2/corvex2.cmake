# Corvex2 chip family: the configuration records, their bias tables, validation and
# descriptions, the AER register contents, and the SADC channel lookup.
add_library(ostrel_corvex2 STATIC
  ${CMAKE_CURRENT_LIST_DIR}/Corvex2Parameter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Corvex2Destination.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Corvex2Synapse.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Corvex2Neuron.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Corvex2Core.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Corvex2DvsInterface.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Corvex2Bioamps.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Corvex2Chip.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Corvex2Configuration.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SadcLookup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Corvex2ConfigurationTypes.cpp
)
target_link_libraries(ostrel_corvex2 PUBLIC ostrel_util kestrum_core)
set_target_properties(ostrel_corvex2 PROPERTIES POSITION_INDEPENDENT_CODE ON)

# The device words, the chip model and the two Opal Kelly boards.
add_library(ostrel_corvex2_boards STATIC
  ${CMAKE_CURRENT_LIST_DIR}/Corvex2DeviceWords.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Corvex2Model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Corvex2BoardCommon.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Corvex2DevBoard.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Corvex2Stack.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Corvex2BoardTypes.cpp
)
target_link_libraries(ostrel_corvex2_boards PUBLIC ostrel_corvex2 ostrel_ok_board ostrel_device_info)
set_target_properties(ostrel_corvex2_boards PROPERTIES POSITION_INDEPENDENT_CODE ON)
