#include "fuzz/fuzz_check.h"
#include "fuzz/targets.h"

#include "disc/cue_sheet.h"
#include "disc/image_source.h"
#include "fuzz/fuzz_file.h"
#include "platform/alloc.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The sheet beside the data file it names, through the opener the window and the CLI use: the
// image opens, or a message says why not. `data` is what the file holds.
void check_opened(const std::uint8_t* sheet, std::size_t sheet_size, const cue_data_track& track, const std::uint8_t* data,
                  std::size_t data_size)
{
    const std::string name = track.file;
    // A name that would leave the folder, or the sheet's own, is the containment rule's case:
    // the sheet is opened all the same, its file never written.
    const bool plain_name = name.find_first_of("/\\:") == std::string::npos && name != "." && name != ".." &&
                            name != "game.cue";
    std::string data_path;
    if (plain_name) {
        const char* written = fuzz_folder_write("cue", name, data, data_size);
        if (!written)
            return;
        data_path = written;
    }
    // Each input's file goes again, so the folder never holds more than one.
    struct removal {
        const std::string& path;
        ~removal()
        {
            if (!path.empty())
                std::remove(path.c_str());
        }
    } remove_after{data_path};
    const char* path = fuzz_folder_write("cue", "game.cue", sheet, sheet_size);
    if (!path)
        return;
    disc_image image{};
    char message[image_source_message_size];
    std::memset(message, 0x5A, sizeof message);
    const int rc = image_source_open(path, &image, message);
    if (rc == 0) {
        disc_image_close(image);
        return;
    }
    FUZZ_CHECK(std::memchr(message, '\0', sizeof message) != nullptr && message[0] != '\0');
}

}  // namespace

int fuzz_cue(const std::uint8_t* data, std::size_t size)
{
    // The sheet, then after two zero bytes (when there are) the bytes of the file it names.
    std::size_t sheet_size = size;
    for (std::size_t i = 0; i + 1 < size; ++i) {
        if (data[i] == 0 && data[i + 1] == 0) {
            sheet_size = i;
            break;
        }
    }
    const std::uint8_t* file_data = data + std::min(size, sheet_size + 2);
    const std::size_t file_size = size - std::min(size, sheet_size + 2);
    size = sheet_size;
    if (size > cue_sheet_max_size)
        return 0;
    // A block of exactly the sheet's size: a read past its end is caught by the sanitizer.
    auto* text = static_cast<char*>(mem_alloc(size));
    if (!text)
        return 0;
    if (size != 0)
        std::memcpy(text, data, size);
    cue_data_track track;
    std::memset(&track, 0x5A, sizeof track);
    const cue_result r = cue_sheet_parse(text, size, &track);
    FUZZ_CHECK(r >= CUE_OK && r <= CUE_MODE_MISMATCH);
    if (r == CUE_OK) {
        // A name of 1 to 255 bytes without control characters, terminated inside the record,
        // with one of the four data modes.
        const void* end = std::memchr(track.file, '\0', sizeof track.file);
        FUZZ_CHECK(end != nullptr && end != track.file);
        for (const char* c = track.file; c != end; ++c)
            FUZZ_CHECK(static_cast<unsigned char>(*c) >= 0x20 && *c != 0x7F);
        FUZZ_CHECK(track.mode >= CUE_MODE1_2048 && track.mode <= CUE_MODE2_2336);
        FUZZ_CHECK(track.number <= 999);
        FUZZ_CHECK(std::strlen(cue_mode_name(track.mode)) == 10);
        check_opened(data, size, track, file_data, file_size);
    } else {
        const auto* bytes = reinterpret_cast<const unsigned char*>(&track);
        for (std::size_t i = 0; i < sizeof track; ++i)
            FUZZ_CHECK(bytes[i] == 0x5A);
        FUZZ_CHECK(cue_result_message(r)[0] != '\0');
    }
    mem_free(text);
    return 0;
}
