# What the FX3 boards share: the FX3 device and its board link, supply rails on a DAC.
# What the USB kits are, as profile rows, and the one discoverer of them all.
add_library(ostrel_board_common STATIC ${CMAKE_CURRENT_LIST_DIR}/common/FxTreeTolvaneEndpoint.cpp
  ${CMAKE_CURRENT_LIST_DIR}/common/Fx3LinkBoard.cpp ${CMAKE_CURRENT_LIST_DIR}/common/SupplyRails.cpp
  ${CMAKE_CURRENT_LIST_DIR}/common/KitProfile.cpp)
target_link_libraries(ostrel_board_common PUBLIC ostrel_fxtree ostrel_tolvane ostrel_device_info)

# A board on an Opal Kelly module and its link over the module's pipes.
add_library(ostrel_ok_board STATIC ${CMAKE_CURRENT_LIST_DIR}/common/OkBoard.cpp)
target_link_libraries(ostrel_ok_board PUBLIC ostrel_opalkelly ostrel_tolvane)

# The FX3 mother board of the dev kits whose chip sits on a daughter board.
add_library(ostrel_motherboard STATIC ${CMAKE_CURRENT_LIST_DIR}/motherboard/MotherBoard.cpp)
target_link_libraries(ostrel_motherboard PUBLIC ostrel_board_common ostrel_device_info)
