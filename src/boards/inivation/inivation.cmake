# The iniVation cameras on the camera library layer.
add_library(ostrel_cameras STATIC ${CMAKE_CURRENT_LIST_DIR}/InivationCameras.cpp
  ${CMAKE_CURRENT_LIST_DIR}/InivationTypes.cpp)
target_link_libraries(ostrel_cameras PUBLIC kestrum_core ostrel_caer ostrel_usb PRIVATE ostrel_util)

# The cameras' registration, compiled into the module's binding units.
set_property(GLOBAL APPEND PROPERTY OSTREL_REGISTRATION_UNITS ${CMAKE_CURRENT_LIST_DIR}/InivationRegistration.cpp)
