# The system's libFLAC, natively only (no package has it for the Windows build): the decoder's
# tests encode with it and compare with its decoder, as do the FLAC fuzz target and benchmark.
# Never linked into the product.
add_library(quorvane_system_flac INTERFACE)
if(NOT WIN32)
  find_path(QUORVANE_FLAC_INCLUDE FLAC/stream_decoder.h REQUIRED)
  find_library(QUORVANE_FLAC NAMES FLAC REQUIRED)
  target_include_directories(quorvane_system_flac SYSTEM INTERFACE ${QUORVANE_FLAC_INCLUDE})
  target_compile_definitions(quorvane_system_flac INTERFACE QUORVANE_HAVE_FLAC)
  target_link_libraries(quorvane_system_flac INTERFACE ${QUORVANE_FLAC})
endif()
