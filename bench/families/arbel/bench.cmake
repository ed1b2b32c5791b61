# arbel's instance of the configuration benchmark (the generic part is in bench/).
add_executable(arbel_configuration_bench ${CMAKE_CURRENT_LIST_DIR}/ArbelConfigurationBench.cpp)
target_include_directories(arbel_configuration_bench PRIVATE ${PROJECT_SOURCE_DIR}/bench)
target_link_libraries(arbel_configuration_bench PRIVATE arbel benchmark::benchmark benchmark::benchmark_main)

# The chip module's link paths: configuration packets, spike words, replies, readouts.
add_executable(arbel_link_bench ${CMAKE_CURRENT_LIST_DIR}/ArbelLinkBench.cpp)
target_link_libraries(arbel_link_bench PRIVATE arbel benchmark::benchmark benchmark::benchmark_main)
