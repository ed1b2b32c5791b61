# Event batches between processes over ZeroMQ (header only).
add_library(ostrel_stream INTERFACE)
target_link_libraries(ostrel_stream INTERFACE kestrum_core vantor_event)
