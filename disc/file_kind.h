// Files that open as no disc image, named for what they are, with what the user can do: an
// archive or a compressed stream to extract first, a container of a kind or version not read,
// a CHD of a hard disk, CD audio, a CloneCD subchannel file. Known by their first bytes (and a
// subchannel file by its name); anything else stays "not a valid image".
#pragma once

#include <cstddef>
#include <cstdint>

// Room for any message file_kind_refusal writes, the file's name included.
constexpr std::size_t file_kind_message_size = 512;

// The reason the file at `path` (`file_size` bytes, of which `head` holds the first
// `head_size`, from offset 0; fewer only where the file ends) is not read, in `message`
// (file_kind_message_size bytes, no trailing line feed): "game.7z is a 7z archive: extract the
// disc image from it first" and the like. False, with `message` untouched, when the bytes are
// of no kind named here.
bool file_kind_refusal(const char* path, const std::uint8_t* head, std::uint32_t head_size, std::uint64_t file_size,
                       char* message);
