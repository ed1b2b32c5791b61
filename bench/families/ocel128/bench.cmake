# ocel128's instance of the chip codec benchmark (the generic part is in bench/).
add_executable(ocel128_codec_bench ${CMAKE_CURRENT_LIST_DIR}/Ocel128CodecBench.cpp)
target_include_directories(ocel128_codec_bench PRIVATE ${PROJECT_SOURCE_DIR}/bench)
target_link_libraries(ocel128_codec_bench PRIVATE ocel128 benchmark::benchmark benchmark::benchmark_main)
