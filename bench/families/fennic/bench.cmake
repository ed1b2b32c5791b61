# fennic's instance of the chip configuration benchmarks (the generic parts are in bench/),
# beside mirel's in the same run.
add_executable(fennic_configuration_bench ${CMAKE_CURRENT_LIST_DIR}/FennicConfigurationBench.cpp)
target_include_directories(fennic_configuration_bench PRIVATE ${PROJECT_SOURCE_DIR}/bench
                           ${PROJECT_SOURCE_DIR}/tests/families/mirel)
target_link_libraries(fennic_configuration_bench PRIVATE fennic mirel benchmark::benchmark benchmark::benchmark_main)
