# The iniVation cameras on the camera library layer.
add_library(ostrel_cameras STATIC ${CMAKE_CURRENT_LIST_DIR}/InivationCameras.cpp)
target_link_libraries(ostrel_cameras PUBLIC kestrum_core ostrel_caer ostrel_usb)
target_link_libraries(ostrel_bindings PUBLIC ostrel_cameras)
# Proxies of the cameras a device server holds.
target_sources(ostrel_bindings PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../../bindings/KestrumDavis.cpp)
# A device server's program serves the graphs its clients wire cameras into.
target_sources(ostrel_bindings PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../../bindings/KestrumServe.cpp)
