# The FX3 boot loader, the MD5 digest and the firmware flasher, and their Python functions.
add_library(ostrel_flasher STATIC
  ${CMAKE_CURRENT_LIST_DIR}/../fxtree/Fx3Boot.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MD5.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Flasher.cpp
)
target_link_libraries(ostrel_flasher PUBLIC ostrel_usb)
target_link_libraries(ostrel PRIVATE ostrel_flasher)
target_sources(ostrel PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../bindings/KestrumFlasher.cpp)
