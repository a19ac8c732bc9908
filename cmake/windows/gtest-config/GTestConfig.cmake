# The GoogleTest targets of a cross build are made by cmake/windows/gtest.cmake.
if(NOT TARGET GTest::gtest_main)
  set(GTest_FOUND FALSE)
  set(GTest_NOT_FOUND_MESSAGE "include cmake/windows/gtest.cmake first")
endif()
