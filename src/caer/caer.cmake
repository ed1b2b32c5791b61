# Our own layer with the camera library's calls that the camera drivers and the corvex boards use. It opens
# cameras through the back end this build has (the emulated cameras with
# OSTREL_EMULATION); without one it finds none.
add_library(ostrel_caer STATIC
  ${CMAKE_CURRENT_LIST_DIR}/CaerEvents.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CaerBias.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CaerCorvex.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CaerDevices.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CameraBackend.cpp
)
target_include_directories(ostrel_caer PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(ostrel_caer PUBLIC Threads::Threads)
