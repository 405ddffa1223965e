# Download list and type detection timings (run by hand).
add_executable(download_bench ${CMAKE_CURRENT_LIST_DIR}/download_bench.cpp)
target_link_libraries(download_bench PRIVATE quorvex_ui)
target_compile_definitions(download_bench PRIVATE
  QUORVEX_FIXTURES="${CMAKE_SOURCE_DIR}/tests/fixtures")
