# Download list and type detection timings (run by hand).
add_executable(bench_download ${CMAKE_CURRENT_LIST_DIR}/download_bench.cpp)
target_link_libraries(bench_download PRIVATE quorvex_ui)
target_compile_definitions(bench_download PRIVATE
  QUORVEX_FIXTURES="${CMAKE_SOURCE_DIR}/tests/fixtures")
