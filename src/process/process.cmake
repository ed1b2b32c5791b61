# The process epoch: forks, the process id and thread names, and the one after-fork path
# (below every other layer).
add_library(ostrel_process STATIC ${CMAKE_CURRENT_LIST_DIR}/Epoch.cpp ${CMAKE_CURRENT_LIST_DIR}/Forks.cpp)
target_include_directories(ostrel_process PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(ostrel_process PUBLIC Threads::Threads)
