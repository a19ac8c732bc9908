# swapwright: the tool. Its main() picks the toolkit and registers the host backends.
# Elsewhere than Windows the host is the embedded one.
if(NOT WIN32 AND TARGET swapwright_embedded)
  add_executable(swapwright ${CMAKE_CURRENT_LIST_DIR}/swapwright_main.cpp
                 ${CMAKE_CURRENT_LIST_DIR}/display_probe_posix.cpp)
  target_include_directories(swapwright PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(swapwright PRIVATE swapwright_ui swapwright_terminal swapwright_embedded
                        swapwright_filesystem swapwright_warnings)
  if(TARGET swapwright_qt)
    target_sources(swapwright PRIVATE ${CMAKE_CURRENT_LIST_DIR}/swapwright_qt.cpp)
    target_link_libraries(swapwright PRIVATE swapwright_qt)
  else()
    target_sources(swapwright PRIVATE ${CMAKE_CURRENT_LIST_DIR}/swapwright_no_qt.cpp)
  endif()
endif()
# On Windows the host is the real application, reached through COM, and the window is Win32's.
if(WIN32 AND TARGET swapwright_com AND TARGET swapwright_win32)
  enable_language(RC)
  # The manifest (visual styles, per-monitor DPI awareness) and the icon.
  add_executable(swapwright WIN32 ${CMAKE_CURRENT_LIST_DIR}/swapwright_win32_main.cpp
                 ${PROJECT_SOURCE_DIR}/ui/win32/swapwright.rc)
  # windres finds the files the .rc names along the include path.
  target_include_directories(swapwright PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/ui/win32)
  set_source_files_properties(${PROJECT_SOURCE_DIR}/ui/win32/swapwright.rc PROPERTIES
                              OBJECT_DEPENDS "${PROJECT_SOURCE_DIR}/ui/win32/swapwright.manifest;${PROJECT_SOURCE_DIR}/ui/win32/swapwright.ico")
  target_link_options(swapwright PRIVATE -municode)
  target_link_libraries(swapwright PRIVATE swapwright_ui swapwright_win32 swapwright_com swapwright_filesystem
                        swapwright_warnings)
endif()
