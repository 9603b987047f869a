// The fuzz targets' bodies, shared by the libFuzzer programs and the regression replay test.
// Each returns 0; a broken property aborts.
#pragma once

#include <cstddef>
#include <cstdint>

// The bytes as a disc image file, plain or compressed: detection, the tree read and the
// candidate search.
int fuzz_image(const std::uint8_t* data, std::size_t size);

// The bytes as a CSO, ZSO or CHD container: opening, and reading its data whole and in pieces.
int fuzz_container(const std::uint8_t* data, std::size_t size);

// Two bytes of output size, then one `huff` hunk of CHD files; and the same bytes as a map's
// code and the symbols after it.
int fuzz_huffman(const std::uint8_t* data, std::size_t size);

// Two bytes of block size, then one LZ4 block: our decoder, and natively liblz4 beside it.
int fuzz_lz4(const std::uint8_t* data, std::size_t size);

// Two bytes of destination size, a byte that picks lc, lp and pb, then one raw LZMA1 stream: our
// decoder, and natively liblzma beside it.
int fuzz_lzma(const std::uint8_t* data, std::size_t size);

// Two bytes of stereo samples to fill, then bare FLAC frames: our decoder in both byte orders,
// and natively libFLAC beside it.
int fuzz_flac(const std::uint8_t* data, std::size_t size);

// Three bytes of output size, then one zstd frame: our decoder, and natively libzstd beside it.
int fuzz_zstd(const std::uint8_t* data, std::size_t size);

// The bytes as an executable: every mode of the check, the record, and as a host file the
// probe and the load.
int fuzz_elf(const std::uint8_t* data, std::size_t size);

// The bytes as SYSTEM.CNF text: the boot name rule with both kinds of bound, and the game's
// identity (the serial of the name found, the VER and VMODE values).
int fuzz_cnf(const std::uint8_t* data, std::size_t size);

// The bytes as a cue sheet (up to two zero bytes; what follows them is the file it names): the
// data track found, or a result that writes nothing; and the sheet beside its file through the
// source opener.
int fuzz_cue(const std::uint8_t* data, std::size_t size);

// The bytes up to the first zero as a name from a disc or a command line: as a JSON string, as
// the terminal shows it, and made safe as a file name.
int fuzz_text(const std::uint8_t* data, std::size_t size);

// The bytes cut at zero bytes as quorvane-cli's arguments: the command line's parse.
int fuzz_command_line(const std::uint8_t* data, std::size_t size);

// The bytes as the hunks of a CHD file written here with a sound map (its CRCs right), each
// hunk compressed, stored, a copy of any hunk or a parent's: opening and reading it as a
// container and as an image.
int fuzz_chd(const std::uint8_t* data, std::size_t size);

// The bytes as an Alcohol descriptor, a CloneCD control file, a Nero image's chunks and a whole
// Nero image: each parser's result and the track it gives.
int fuzz_pointers(const std::uint8_t* data, std::size_t size);

// The bytes as an ECM stream and as a gzip stream: opening, and reading what each holds whole
// and in pieces.
int fuzz_streams(const std::uint8_t* data, std::size_t size);
