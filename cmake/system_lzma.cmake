# The system's liblzma, natively only (no package has it for the Windows build): the tests and
# the benchmark compress with it, and the LZMA fuzz target compares with it. Never linked into the
# product, which decodes with codec/lzma_decoder.
add_library(quorvane_system_lzma INTERFACE)
if(NOT WIN32)
  find_path(QUORVANE_LZMA_INCLUDE lzma.h REQUIRED)
  find_library(QUORVANE_LZMA NAMES lzma REQUIRED)
  target_include_directories(quorvane_system_lzma SYSTEM INTERFACE ${QUORVANE_LZMA_INCLUDE})
  target_compile_definitions(quorvane_system_lzma INTERFACE QUORVANE_HAVE_LZMA)
  target_link_libraries(quorvane_system_lzma INTERFACE ${QUORVANE_LZMA})
endif()
