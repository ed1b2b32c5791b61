# The MD5 digest and the firmware flasher.
add_library(ostrel_flasher STATIC
  ${CMAKE_CURRENT_LIST_DIR}/MD5.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Flasher.cpp
)
target_link_libraries(ostrel_flasher PUBLIC ostrel_fxtree PRIVATE ostrel_util)
