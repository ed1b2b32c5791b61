# The FX3 tree device (vendor requests of the FX3 boards' firmware) and the FX3 boot
# loader's host side, over the USB layer.
add_library(ostrel_fxtree STATIC ${CMAKE_CURRENT_LIST_DIR}/FxTreeDevice.cpp ${CMAKE_CURRENT_LIST_DIR}/Fx3Boot.cpp)
target_link_libraries(ostrel_fxtree PUBLIC ostrel_usb PRIVATE ostrel_util)
