# Channels and their consumers, above the process epoch only (header only).
# The blocking concurrent queue's headers: where its package ships a CMake config (Debian 13),
# in the folder under the one that config names; else (Debian 12) in concurrentqueue/ of the
# system's include folder. They are included by their own names, from the folder that holds them.
find_package(concurrentqueue CONFIG QUIET)
set(concurrentqueue_hints)
if(TARGET concurrentqueue::concurrentqueue)
  get_target_property(concurrentqueue_hints concurrentqueue::concurrentqueue INTERFACE_INCLUDE_DIRECTORIES)
endif()
find_path(CONCURRENTQUEUE_INCLUDE_DIR blockingconcurrentqueue.h HINTS ${concurrentqueue_hints}
          PATH_SUFFIXES moodycamel concurrentqueue/moodycamel concurrentqueue REQUIRED)

add_library(ostrel_channel INTERFACE)
target_include_directories(ostrel_channel INTERFACE ${CMAKE_CURRENT_LIST_DIR}/..)
target_include_directories(ostrel_channel SYSTEM INTERFACE ${CONCURRENTQUEUE_INCLUDE_DIR})
target_link_libraries(ostrel_channel INTERFACE ostrel_process Threads::Threads)
