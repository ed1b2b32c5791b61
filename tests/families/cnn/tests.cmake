# Tests of what the CNN pair, mirel2 and mirel2b, shares (src/chip/cnn): typed suites whose
# cases run once for each family's records and functions.
set(cnn_test_dir ${CMAKE_CURRENT_LIST_DIR})

add_executable(cnn_configuration_tests
  ${cnn_test_dir}/CnnCodecTest.cpp
  ${cnn_test_dir}/CnnConfigurationTest.cpp
  ${cnn_test_dir}/CnnEventTest.cpp
  ${cnn_test_dir}/CnnRegistersTest.cpp
  ${cnn_test_dir}/CnnTranslationTest.cpp
  ${cnn_test_dir}/CnnValidationTest.cpp
)
target_include_directories(cnn_configuration_tests PRIVATE ${cnn_test_dir} ${cnn_test_dir}/../mirel2
                           ${cnn_test_dir}/../mirel2b ${PROJECT_SOURCE_DIR}/tests/cpp)
target_link_libraries(cnn_configuration_tests PRIVATE mirel2 mirel2b_config GTest::gtest GTest::gtest_main)
gtest_discover_tests(cnn_configuration_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
