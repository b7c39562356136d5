# libFuzzer targets: every fuzz/<name>_fuzz.cc becomes qv_fuzz_<name>, linked
# against qvcore built with coverage, ASan and UBSan; fuzz/run runs them from
# the seeds in fuzz/corpus/<name>/. Needs clang++ and QV_SANITIZE.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "QV_FUZZ needs clang++: -DCMAKE_CXX_COMPILER=clang++-14")
endif()
if(NOT QV_SANITIZE)
  message(FATAL_ERROR "QV_FUZZ needs -DQV_SANITIZE=ON: a fuzz target is only as good as its checks")
endif()

# Coverage feedback for the code under test; the libraries stay uninstrumented.
target_compile_options(qvcore PRIVATE -fsanitize=fuzzer-no-link)

file(GLOB QV_FUZZ_SOURCES CONFIGURE_DEPENDS fuzz/*_fuzz.cc)
set(QV_FUZZ_TARGETS "")
foreach(source ${QV_FUZZ_SOURCES})
  get_filename_component(name ${source} NAME_WE)
  string(REGEX REPLACE "_fuzz$" "" name ${name})
  add_executable(qv_fuzz_${name} ${source})
  target_link_libraries(qv_fuzz_${name} PRIVATE qvcore)
  target_compile_options(qv_fuzz_${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(qv_fuzz_${name} PRIVATE -fsanitize=fuzzer)
  qv_warnings(qv_fuzz_${name})
  list(APPEND QV_FUZZ_TARGETS qv_fuzz_${name})
endforeach()
add_custom_target(qv_fuzz DEPENDS ${QV_FUZZ_TARGETS})
