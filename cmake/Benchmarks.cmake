# Micro-benchmarks of the log scan (Google Benchmark): bytes per second of the
# chunked engine by chunk size and by how often lines match.
find_package(benchmark REQUIRED)
add_executable(qv_bench bench/scan_bench.cc)
target_link_libraries(qv_bench PRIVATE qvcore benchmark::benchmark)
qv_warnings(qv_bench)
