# Event batches between processes over ZeroMQ: the stream nodes and their publisher (headers), and
# the watch that wakes a quiet publisher when its socket has news.
add_library(ostrel_stream STATIC ${CMAKE_CURRENT_LIST_DIR}/SocketNews.cpp)
target_link_libraries(ostrel_stream PUBLIC kestrum_core vantor_event)
