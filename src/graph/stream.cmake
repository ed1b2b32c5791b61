# Event batches between processes over ZeroMQ: the stream nodes and their publisher (headers), and
# what the kernel tells of the publisher's readers.
add_library(ostrel_stream STATIC ${CMAKE_CURRENT_LIST_DIR}/AcceptedLinks.cpp)
target_link_libraries(ostrel_stream PUBLIC kestrum_core vantor_event)
