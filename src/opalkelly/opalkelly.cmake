# Opal Kelly FPGA modules over raw USB.
add_library(ostrel_opalkelly STATIC ${CMAKE_CURRENT_LIST_DIR}/OpalKellyDevice.cpp)
target_link_libraries(ostrel_opalkelly PUBLIC ostrel_usb PRIVATE ostrel_util)
