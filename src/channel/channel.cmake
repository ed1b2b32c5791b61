# Channels and their consumers, below every other layer (header only).
add_library(ostrel_channel INTERFACE)
target_include_directories(ostrel_channel INTERFACE ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(ostrel_channel INTERFACE Threads::Threads)
