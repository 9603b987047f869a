#include "disc/image_source.h"

#include "disc/cue_sheet.h"
#include "disc/joined_parts.h"
#include "platform/owned.h"

#include <cstdio>

namespace {

constexpr char not_an_image[] = "File is not a valid CD/DVD image";
constexpr char no_memory[] = "Error allocating memory";
constexpr char ul_cfg_damaged[] = "ul.cfg is damaged: its size is no whole number of 64-byte entries";

int fail(char* message, const char* text, const char* detail)
{
    if (detail)
        std::snprintf(message, image_source_message_size, "%s: %s", text, detail);
    else
        std::snprintf(message, image_source_message_size, "%s", text);
    return -1;
}

int open_cue_sheet(const char* path, disc_image* image, char* message, char* warning, const char* const* parent_files,
                   std::uint32_t parent_count)
{
    cue_data_track track{};
    char data_path[cue_path_size];
    if (cue_result r = cue_sheet_read(path, &track, data_path); r != CUE_OK) {
        if (r == CUE_NOT_REGULAR) {
            std::snprintf(message, image_source_message_size, "The cue sheet's data file %s is not a regular file",
                          track.file);
            return -1;
        }
        return fail(message, cue_result_message(r), r == CUE_OUTSIDE ? track.file : nullptr);
    }
    disc_image opened{};
    char refusal[disc_image_refusal_size];
    int rc = disc_image_open(data_path, &opened, refusal, parent_files, parent_count);
    owned_value<disc_image, disc_image_close> held;
    if (rc == DISC_IMAGE_OPENED)
        held.reset(opened);
    // Only a file that does not open is missing; a container that opens but cannot be read
    // says what its own name would say, with the file's name.
    if (rc == DISC_IMAGE_NO_FILE)
        return fail(message, cue_result_message(CUE_FILE_MISSING), track.file);
    if (rc == DISC_IMAGE_NO_MEMORY)
        return fail(message, no_memory, track.file);
    // No layout of 2336-byte sectors is read, so whatever the file holds the track's mode is
    // the reason it cannot be used.
    if (track.mode == CUE_MODE2_2336)
        return fail(message, cue_result_message(CUE_MODE_MISMATCH), cue_mode_name(track.mode));
    if (rc != DISC_IMAGE_OPENED)
        return fail(message, rc == DISC_IMAGE_UNRECOGNISED && refusal[0] ? refusal : not_an_image, track.file);
    if (!cue_mode_fits(track.mode, opened.format))
        return fail(message, cue_result_message(CUE_MODE_MISMATCH), cue_mode_name(track.mode));
    if (warning && track.taken_beside)
        std::snprintf(warning, image_source_message_size,
                      "the cue sheet names %s, which is taken from beside the sheet", track.file);
    *image = held.release();
    return 0;
}

// The image the joined parts hold; the image owns them from here, whatever the result.
int open_parts(byte_source parts, const chd_parent_search& parents, disc_image* image, char* message)
{
    disc_image opened{};
    char refusal[disc_image_refusal_size];
    const int rc = disc_image_open_source(parts, &opened, refusal, &parents);
    if (rc == DISC_IMAGE_NO_MEMORY)
        return fail(message, no_memory, nullptr);
    if (rc != DISC_IMAGE_OPENED)
        return fail(message, rc == DISC_IMAGE_UNRECOGNISED && refusal[0] ? refusal : not_an_image, nullptr);
    *image = opened;
    return 0;
}

}  // namespace

int image_source_open_game(const char* cfg_path, const ul_game& game, disc_image* image, char* message,
                           const char* const* parent_files, std::uint32_t parent_count)
{
    byte_source parts{};
    char parts_message[joined_parts_message_size];
    const joined_parts_result joined = joined_parts_open_game(cfg_path, game, &parts, parts_message);
    if (joined == JOINED_PARTS_NO_MEMORY)
        return fail(message, no_memory, nullptr);
    if (joined != JOINED_PARTS_OPENED)
        return fail(message, parts_message, nullptr);
    return open_parts(parts, {cfg_path, parent_files, parent_count}, image, message);
}

int image_source_open(const char* path, disc_image* image, char* message, char* warning,
                      const char* const* parent_files, std::uint32_t parent_count)
{
    if (warning)
        warning[0] = '\0';
    if (cue_sheet_path(path))
        return open_cue_sheet(path, image, message, warning, parent_files, parent_count);
    if (ul_cfg_path(path)) {
        // The window opens one game; a drive's list of several is the CLI's to go through.
        ul_game* games = nullptr;
        std::uint32_t count = 0;
        const ul_cfg_result read = ul_cfg_read(path, &games, &count);
        if (read == UL_CFG_NO_MEMORY)
            return fail(message, no_memory, nullptr);
        if (read == UL_CFG_DAMAGED)
            return fail(message, ul_cfg_damaged, nullptr);
        if (read != UL_CFG_OK)
            return fail(message, not_an_image, nullptr);
        mem_ptr<ul_game> owned(games);
        if (count != 1) {
            if (count == 0)
                return fail(message, "ul.cfg lists no games", nullptr);
            std::snprintf(message, image_source_message_size, "ul.cfg lists %u games: open the first part of one",
                          static_cast<unsigned>(count));
            return -1;
        }
        return image_source_open_game(path, games[0], image, message, parent_files, parent_count);
    }
    byte_source parts{};
    char parts_message[joined_parts_message_size];
    const joined_parts_result joined = joined_parts_open(path, &parts, parts_message);
    if (joined == JOINED_PARTS_NO_MEMORY)
        return fail(message, no_memory, nullptr);
    if (joined == JOINED_PARTS_BROKEN || joined == JOINED_PARTS_UNREADABLE)
        return fail(message, parts_message, nullptr);
    if (joined == JOINED_PARTS_OPENED)
        return open_parts(parts, {path, parent_files, parent_count}, image, message);
    disc_image opened{};
    char refusal[disc_image_refusal_size];
    int rc = disc_image_open(path, &opened, refusal, parent_files, parent_count);
    if (rc == DISC_IMAGE_NO_MEMORY)
        return fail(message, no_memory, nullptr);
    if (rc != DISC_IMAGE_OPENED)
        return fail(message, rc == DISC_IMAGE_UNRECOGNISED && refusal[0] ? refusal : not_an_image, nullptr);
    *image = opened;
    return 0;
}
