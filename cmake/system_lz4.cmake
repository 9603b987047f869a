# The system's liblz4, natively only (no package has it for the Windows build): the tests
# compress with it and the LZ4 fuzz target compares with it. Never linked into the product.
add_library(quorvane_system_lz4 INTERFACE)
if(NOT WIN32)
  find_path(QUORVANE_LZ4_INCLUDE lz4.h REQUIRED)
  find_library(QUORVANE_LZ4 NAMES lz4 REQUIRED)
  target_include_directories(quorvane_system_lz4 SYSTEM INTERFACE ${QUORVANE_LZ4_INCLUDE})
  target_compile_definitions(quorvane_system_lz4 INTERFACE QUORVANE_HAVE_LZ4)
  target_link_libraries(quorvane_system_lz4 INTERFACE ${QUORVANE_LZ4})
endif()
