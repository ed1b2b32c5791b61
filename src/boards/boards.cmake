# What the FX3 boards share: the board link over the FX3 tree device's endpoints.
# What the FX3 kits are, as profile rows, and the one discoverer of them all.
add_library(ostrel_board_common STATIC ${CMAKE_CURRENT_LIST_DIR}/common/FxTreeTolvaneEndpoint.cpp
  ${CMAKE_CURRENT_LIST_DIR}/common/KitProfile.cpp)
target_link_libraries(ostrel_board_common PUBLIC ostrel_fxtree ostrel_tolvane ostrel_device_info)

# The FX3 mother board of the dev kits whose chip sits on a daughter board.
add_library(ostrel_motherboard STATIC ${CMAKE_CURRENT_LIST_DIR}/motherboard/MotherBoard.cpp)
target_link_libraries(ostrel_motherboard PUBLIC ostrel_board_common ostrel_device_info)
