#include "disc/image_source.h"

#include "disc/cue_sheet.h"

#include <cstdio>

namespace {

constexpr char not_an_image[] = "File is not a valid CD/DVD image";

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
    char refusal[chd_refusal_size];
    int rc = disc_image_open(data_path, &opened, refusal);
    if (rc < 0)
        return fail(message, cue_result_message(CUE_FILE_MISSING), track.file);
    if (rc == 0)
        return fail(message, refusal[0] ? refusal : not_an_image, track.file);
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
    char refusal[chd_refusal_size];
    if (disc_image_open(path, &opened, refusal) <= 0)
        return fail(message, refusal[0] ? refusal : not_an_image, nullptr);
    *image = opened;
    return 0;
}
