# Opal Kelly FPGA modules over raw USB, and the board link over their pipes.
add_library(ostrel_opalkelly STATIC
  ${CMAKE_CURRENT_LIST_DIR}/OpalKellyDevice.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../tolvane/OkReaderWriter.cpp
)
target_link_libraries(ostrel_opalkelly PUBLIC ostrel_usb ostrel_tolvane)
target_link_libraries(ostrel PRIVATE ostrel_opalkelly)
