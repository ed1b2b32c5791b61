# mirel2b's instance of the codec benchmark (the generic part is in bench/).
add_executable(mirel2b_codec_bench ${CMAKE_CURRENT_LIST_DIR}/Mirel2bCodecBench.cpp)
target_include_directories(mirel2b_codec_bench PRIVATE ${PROJECT_SOURCE_DIR}/bench)
target_link_libraries(mirel2b_codec_bench PRIVATE mirel2b benchmark::benchmark benchmark::benchmark_main)

add_executable(mirel2b_configuration_bench ${CMAKE_CURRENT_LIST_DIR}/Mirel2bConfigurationBench.cpp)
target_include_directories(mirel2b_configuration_bench PRIVATE ${PROJECT_SOURCE_DIR}/bench
                           ${PROJECT_SOURCE_DIR}/tests/families/mirel2b)
target_link_libraries(mirel2b_configuration_bench PRIVATE mirel2b_config benchmark::benchmark benchmark::benchmark_main)
