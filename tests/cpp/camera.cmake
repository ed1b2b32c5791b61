# The iniVation cameras against emulated cameras.
if(OSTREL_EMULATION)
  add_executable(camera_tests ${CMAKE_CURRENT_LIST_DIR}/CameraTest.cpp)
  target_include_directories(camera_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  target_compile_definitions(camera_tests PRIVATE KESTRUM_TEST_SERVER="$<TARGET_FILE:kestrum-test-server>")
  target_link_libraries(camera_tests PRIVATE ostrel_cameras ostrel_emulation kestrum_remote GTest::gtest
                        GTest::gtest_main)
  gtest_discover_tests(camera_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
endif()
