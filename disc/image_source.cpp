#include "disc/image_source.h"

#include "disc/cue_sheet.h"

#include <cstdio>

namespace {

constexpr char not_an_image[] = "File is not a valid CD/DVD image";
constexpr char no_memory[] = "Error allocating memory";

int fail(char* message, const char* text, const char* detail)
{
    if (detail)
        std::snprintf(message, image_source_message_size, "%s: %s", text, detail);
    else
        std::snprintf(message, image_source_message_size, "%s", text);
    return -1;
}

int open_cue_sheet(const char* path, disc_image* image, char* message)
{
    cue_data_track track{};
    char data_path[cue_path_size];
    if (cue_result r = cue_sheet_read(path, &track, data_path); r != CUE_OK)
        return fail(message, cue_result_message(r), r == CUE_OUTSIDE ? track.file : nullptr);
    disc_image opened{};
    char refusal[disc_image_refusal_size];
    int rc = disc_image_open(data_path, &opened, refusal);
    // Only a file that does not open is missing; a container that opens but cannot be read
    // says what its own name would say, with the file's name.
    if (rc == DISC_IMAGE_NO_FILE)
        return fail(message, cue_result_message(CUE_FILE_MISSING), track.file);
    if (rc == DISC_IMAGE_NO_MEMORY)
        return fail(message, no_memory, track.file);
    // No layout of 2336-byte sectors is read, so whatever the file holds the track's mode is
    // the reason it cannot be used.
    if (track.mode == CUE_MODE2_2336) {
        if (rc == DISC_IMAGE_OPENED)
            disc_image_close(opened);
        return fail(message, cue_result_message(CUE_MODE_MISMATCH), cue_mode_name(track.mode));
    }
    if (rc != DISC_IMAGE_OPENED)
        return fail(message, rc == DISC_IMAGE_UNRECOGNISED && refusal[0] ? refusal : not_an_image, track.file);
    if (!cue_mode_fits(track.mode, opened.format)) {
        disc_image_close(opened);
        return fail(message, cue_result_message(CUE_MODE_MISMATCH), cue_mode_name(track.mode));
    }
    *image = opened;
    return 0;
}

}  // namespace

int image_source_open(const char* path, disc_image* image, char* message)
{
    if (cue_sheet_path(path))
        return open_cue_sheet(path, image, message);
    disc_image opened{};
    char refusal[disc_image_refusal_size];
    int rc = disc_image_open(path, &opened, refusal);
    if (rc == DISC_IMAGE_NO_MEMORY)
        return fail(message, no_memory, nullptr);
    if (rc != DISC_IMAGE_OPENED)
        return fail(message, rc == DISC_IMAGE_UNRECOGNISED && refusal[0] ? refusal : not_an_image, nullptr);
    *image = opened;
    return 0;
}
