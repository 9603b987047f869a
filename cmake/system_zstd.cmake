# The system's libzstd, natively only (Debian has no build of it for mingw): the decoder's tests
# compress with it, and the zstd fuzz target and benchmark compare with it. Never linked into
# the product.
add_library(quorvane_system_zstd INTERFACE)
if(NOT WIN32)
  find_path(QUORVANE_ZSTD_INCLUDE zstd.h REQUIRED)
  find_library(QUORVANE_ZSTD NAMES zstd REQUIRED)
  target_include_directories(quorvane_system_zstd SYSTEM INTERFACE ${QUORVANE_ZSTD_INCLUDE})
  target_compile_definitions(quorvane_system_zstd INTERFACE QUORVANE_HAVE_ZSTD)
  target_link_libraries(quorvane_system_zstd INTERFACE ${QUORVANE_ZSTD})
endif()
