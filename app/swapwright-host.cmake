# swapwright-host: the embedded host's own command line.
add_executable(swapwright-host ${CMAKE_CURRENT_LIST_DIR}/swapwright_host_main.cpp)
target_link_libraries(swapwright-host PRIVATE swapwright_embedded swapwright_warnings)
