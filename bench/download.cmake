# Download list and type detection timings (run by hand).
add_executable(bench_download ${CMAKE_CURRENT_LIST_DIR}/download_bench.cpp)
target_link_libraries(bench_download PRIVATE quorvex_ui)
target_compile_definitions(bench_download PRIVATE
  QUORVEX_FIXTURES="${CMAKE_SOURCE_DIR}/tests/fixtures")

# The download engine: method one beside curl -o, method two with six slots
# beside aria2c -j6, CPU, memory and the user-interface timer's lateness.
add_executable(bench_engine ${CMAKE_CURRENT_LIST_DIR}/engine_bench.cpp)
target_link_libraries(bench_engine PRIVATE quorvex_ui PkgConfig::BENCH_HTTPLIB Threads::Threads)

# The bulk list commands at 100,000 rows (shuffle, replacement, export) beside shuf(1).
add_executable(bench_listcommands ${CMAKE_CURRENT_LIST_DIR}/listcommands_bench.cpp)
target_link_libraries(bench_listcommands PRIVATE quorvex_ui)
