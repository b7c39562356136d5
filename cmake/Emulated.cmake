# A cross build writes qv-emulated beside qv: a script that runs this qv behind
# CMAKE_CROSSCOMPILING_EMULATOR. The host's end-to-end tests take it as the qv
# under test (QV_TEST_BINARY=.../qv-emulated ctest): it needs no binfmt_misc
# registration, and starts like any program, from a shell or by exec.
list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " qv_emulator)
file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/qv-emulated
  CONTENT "#!/bin/sh\nexec ${qv_emulator} \"$<TARGET_FILE:qv>\" \"$@\"\n"
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                   WORLD_READ WORLD_EXECUTE)
