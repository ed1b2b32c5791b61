# MD5, the FX3 boot loader and the firmware flasher.
add_executable(md5_tests ${CMAKE_CURRENT_LIST_DIR}/MD5Test.cpp)
target_link_libraries(md5_tests PRIVATE ostrel_flasher GTest::gtest GTest::gtest_main)
gtest_discover_tests(md5_tests DISCOVERY_TIMEOUT 60)

if(OSTREL_EMULATION)
  add_executable(flasher_tests
    ${CMAKE_CURRENT_LIST_DIR}/Fx3BootTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FlasherTest.cpp
  )
  target_include_directories(flasher_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  target_link_libraries(flasher_tests PRIVATE ostrel_flasher ostrel_emulation GTest::gtest GTest::gtest_main)
  gtest_discover_tests(flasher_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endif()
