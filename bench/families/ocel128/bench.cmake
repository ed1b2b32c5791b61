# ocel128's instance of the chip codec benchmark (the generic part is in bench/).
add_executable(ocel128_codec_bench ${CMAKE_CURRENT_LIST_DIR}/Ocel128CodecBench.cpp)
target_include_directories(ocel128_codec_bench PRIVATE ${PROJECT_SOURCE_DIR}/bench)
target_link_libraries(ocel128_codec_bench PRIVATE ocel128 benchmark::benchmark benchmark::benchmark_main)

if(OSTREL_EMULATION)
  # The sensor's output from the emulated sensor to a buffer node through the test board,
  # beside the link alone; the module decoding queued packets.
  add_executable(ocel128_chip_bench ${CMAKE_CURRENT_LIST_DIR}/Ocel128ChipBench.cpp)
  target_include_directories(ocel128_chip_bench PRIVATE ${PROJECT_SOURCE_DIR}/bench
                             ${PROJECT_SOURCE_DIR}/tests/families/ocel128 ${PROJECT_SOURCE_DIR}/tests/support)
  target_link_libraries(ocel128_chip_bench PRIVATE ocel128_testboard ocel128_emulation benchmark::benchmark
                        benchmark::benchmark_main)
endif()
