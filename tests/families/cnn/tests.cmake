# Tests of what the CNN pair, mirel2 and mirel2b, shares (src/chip/cnn): typed suites whose
# cases run once for each family's records and functions. The helpers the pair's own tests
# share are here too (CnnTestSupport.hpp, the configurations, mirel2b's record equality).
set(cnn_test_dir ${CMAKE_CURRENT_LIST_DIR})

add_executable(cnn_configuration_tests
  ${cnn_test_dir}/CnnCodecTest.cpp
  ${cnn_test_dir}/CnnConfigurationTest.cpp
  ${cnn_test_dir}/CnnEventTest.cpp
  ${cnn_test_dir}/CnnRegistersTest.cpp
  ${cnn_test_dir}/CnnTranslationTest.cpp
  ${cnn_test_dir}/CnnValidationTest.cpp
)
target_include_directories(cnn_configuration_tests PRIVATE ${cnn_test_dir} ${PROJECT_SOURCE_DIR}/tests/cpp)
target_link_libraries(cnn_configuration_tests PRIVATE mirel2 mirel2b_config GTest::gtest GTest::gtest_main)
gtest_discover_tests(cnn_configuration_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)

if(OSTREL_EMULATION)
  # The emulated CNN chips (src/chip/cnn/emulation) on each family's words.
  add_executable(cnn_emulated_chip_tests ${cnn_test_dir}/CnnEmulatedChipTest.cpp)
  target_include_directories(cnn_emulated_chip_tests PRIVATE ${cnn_test_dir})
  target_link_libraries(cnn_emulated_chip_tests PRIVATE mirel2_emulation mirel2b_emulation GTest::gtest
                        GTest::gtest_main)
  gtest_discover_tests(cnn_emulated_chip_tests DISCOVERY_TIMEOUT 60)
endif()
