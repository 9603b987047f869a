/*
 * Turns a source path into one open disc image, or into a message that says why there is none. The
 * route is picked by name for cue sheets, Alcohol descriptors, CloneCD control files and ul.cfg,
 * then by membership in a set of parts, and last by content, with a Nero footer and a named file
 * kind as the fallback. The two descriptor formats differ only in their pointer_kind row and meet
 * the Nero route in open_track, which opens a slice of the data file. The helpers return 0 with
 * `image` filled or -1 with `message` written, and `image` is assigned only once nothing more can
 * fail.
 */
#include "disc/image_source.h"

#include "disc/ccd_control.h"
#include "disc/cue_sheet.h"
#include "disc/file_kind.h"
#include "disc/joined_parts.h"
#include "disc/mds_descriptor.h"
#include "disc/nrg_footer.h"
#include "disc/pointer_track.h"
#include "disc/slice_source.h"
#include "platform/host_path.h"
#include "platform/owned.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr char not_an_image[] = "File is not a valid CD/DVD image";
constexpr char no_memory[] = "Error allocating memory";
constexpr char ul_cfg_damaged[] = "ul.cfg is damaged: its size is no whole number of 64-byte entries";

// Writes `text`, followed by a colon and `detail` when there is one, and gives the -1 that callers
// return as their own result. A long file name is cut to fit image_source_message_size, the room
// `message` must have.
int fail(char* message, const char* text, const char* detail)
{
    if (detail)
        std::snprintf(message, image_source_message_size, "%s: %s", text, detail);
    else
        std::snprintf(message, image_source_message_size, "%s", text);
    return -1;
}

// The sheet yields a data track and the path of its file, the file is opened by its own content,
// and then the track's mode and the layout found must agree. The order of the checks after the
// open decides which message wins when several would apply.
int open_cue_sheet(const char* path, disc_image* image, char* message, char* warning, const char* const* parent_files,
                   std::uint32_t parent_count)
{
    cue_data_track track{};
    char data_path[cue_path_size];
    // The name in track.file is used even though the sheet was refused. A data file that is not
    // regular has its name inside the sentence, which fail cannot build; otherwise only a file
    // outside the folder has its name appended.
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
    // Closes the image on every return before held.release(), such as a mode mismatch after a
    // successful open. It stays empty when the open failed.
    owned_value<disc_image, disc_image_close> held;
    if (rc == DISC_IMAGE_OPENED)
        held.reset(opened);
    // Only a file that does not open is missing; a container that opens but cannot be read
    // says what its own name would say, with the file's name.
    if (rc == DISC_IMAGE_NO_FILE)
        return fail(message, cue_result_message(CUE_FILE_MISSING), track.file);
    // Tested before the mode, so that a shortage of memory is not reported as a mode mismatch.
    if (rc == DISC_IMAGE_NO_MEMORY)
        return fail(message, no_memory, track.file);
    // No layout of 2336-byte sectors is read, so whatever the file holds the track's mode is
    // the reason it cannot be used.
    if (track.mode == CUE_MODE2_2336)
        return fail(message, cue_result_message(CUE_MODE_MISMATCH), cue_mode_name(track.mode));
    if (rc != DISC_IMAGE_OPENED)
        return fail(message, rc == DISC_IMAGE_UNRECOGNISED && refusal[0] ? refusal : not_an_image, track.file);
    // The mode comes from the sheet and the layout from the file's own bytes; when they disagree
    // the image is refused and `held` closes it.
    if (!cue_mode_fits(track.mode, opened.format))
        return fail(message, cue_result_message(CUE_MODE_MISMATCH), cue_mode_name(track.mode));
    // Written on the way to success only. image_source_open has already emptied the buffer, so a
    // sheet with nothing to tell leaves an empty string.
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
    // None of the returns below closes `parts`: this call has taken them, and closing them again
    // would release them twice.
    const int rc = disc_image_open_source(parts, &opened, refusal, &parents);
    if (rc == DISC_IMAGE_NO_MEMORY)
        return fail(message, no_memory, nullptr);
    if (rc != DISC_IMAGE_OPENED)
        return fail(message, rc == DISC_IMAGE_UNRECOGNISED && refusal[0] ? refusal : not_an_image, nullptr);
    *image = opened;
    return 0;
}

// What open_pointer needs to know of one descriptor format. `parse` returns true only with a
// usable track in `out`; on false, `recognised` tells whether the data was of this format at all,
// and `reason` may hold a text to show.
struct pointer_kind {
    const char* name;  // "Alcohol descriptor", for its messages
    const char* kind;  // "mds", for the report of what holds the disc
    std::uint32_t max_size;
    bool (*parse)(const std::uint8_t* data, std::size_t size, pointer_track* out, const char** reason, bool* recognised);
};

// Fits the parser's results to pointer_kind::parse. Only MDS_NOT_MDS clears `recognised`, so the
// other failures can show their own reason instead of the general "Not a valid" text.
bool parse_mds(const std::uint8_t* data, std::size_t size, pointer_track* out, const char** reason, bool* recognised)
{
    const mds_result r = mds_descriptor_parse(data, size, out, reason);
    *recognised = r != MDS_NOT_MDS;
    // Sets the text whatever the parser left in `reason`, so this case does not end in the general
    // message.
    if (r == MDS_NO_DATA_TRACK)
        *reason = "The Alcohol descriptor has no data track";
    return r == MDS_OK;
}

// Keeps the same contract as parse_mds; the control file is parsed as characters, hence the cast.
bool parse_ccd(const std::uint8_t* data, std::size_t size, pointer_track* out, const char** reason, bool* recognised)
{
    const ccd_result r = ccd_control_parse(reinterpret_cast<const char*>(data), size, out, reason);
    *recognised = r != CCD_NOT_CCD;
    if (r == CCD_NO_DATA_TRACK)
        *reason = "The CloneCD control file has no data track";
    return r == CCD_OK;
}

const pointer_kind alcohol = {"Alcohol descriptor", "mds", mds_max_size, parse_mds};
const pointer_kind clone_cd = {"CloneCD control file", "ccd", ccd_max_size, parse_ccd};

// The track's bytes in `data` (its own source, which this takes) opened as an image whose layout
// must be the track's. `shown` names the data file in messages.
int open_track(byte_source data, const pointer_track& track, const char* kind, const char* shown, disc_image* image,
               char* message)
{
    byte_source slice{};
    // Keeps the subtraction below from wrapping: in a file of 1000 bytes, an offset of 1200 would
    // give a huge slice instead of a negative one. An offset equal to the size passes and leaves
    // an empty slice.
    if (track.offset > data.size) {
        byte_source_close(&data);
        return fail(message, "The data track starts after the end of its file", shown);
    }
    // The slice runs from the track's offset to the end of the file: 10000 bytes with an offset of
    // 4000 give 6000. If it cannot be made, `data` still belongs to this function and is closed
    // here; otherwise the slice holds it.
    if (!slice_source_open(data, track.offset, data.size - track.offset, kind, &slice)) {
        byte_source_close(&data);
        return fail(message, no_memory, nullptr);
    }
    disc_image opened{};
    char refusal[disc_image_refusal_size];
    // Takes the slice whatever the result, as in open_parts, so the two failures below close
    // nothing.
    const int rc = disc_image_open_source(slice, &opened, refusal);
    if (rc == DISC_IMAGE_NO_MEMORY)
        return fail(message, no_memory, shown);
    if (rc != DISC_IMAGE_OPENED)
        return fail(message, rc == DISC_IMAGE_UNRECOGNISED && refusal[0] ? refusal : not_an_image, shown);
    // The image is open by now, so a layout that does not suit the track has to close it before
    // the refusal.
    if (!pointer_track_fits(track, opened.format)) {
        disc_image_close(opened);
        return fail(message, cue_result_message(CUE_MODE_MISMATCH), shown);
    }
    *image = opened;
    return 0;
}

// An Alcohol descriptor or a CloneCD control file: read whole (it is small), parsed, and its
// data file opened beside it.
int open_pointer(const char* path, const pointer_kind& kind, disc_image* image, char* message)
{
    // Holds a message with the kind's name put in, before fail copies it and adds the file's name
    // where one is passed.
    char text[160];
    host_file file;
    if (!host_file_open(path, &file)) {
        std::snprintf(text, sizeof text, "Cannot read the %s", kind.name);
        return fail(message, text, nullptr);
    }
    std::uint64_t size = 0;
    const bool sized = host_file_size(file, &size);
    // Checked before the allocation, so a huge file that merely has the extension is not read into
    // memory. The limit is a 32-bit number, which also keeps the cast of `size` for the read
    // exact.
    if (sized && size > kind.max_size) {
        host_file_close(file);
        std::snprintf(text, sizeof text, "The %s is larger than %u KiB", kind.name, kind.max_size / 1024);
        return fail(message, text, nullptr);
    }
    // An unknown size leaves `data` null and so `read` false: a failed size query, a failed
    // allocation and a failed or short read all reach the single close below and the same message.
    auto data = sized ? mem_alloc_owned<std::uint8_t>(static_cast<std::size_t>(size)) : mem_ptr<std::uint8_t>();
    std::uint32_t got = 0;
    const bool read = data && host_file_read_at(file, 0, data.get(), static_cast<std::uint32_t>(size), &got) == HOST_READ_DONE &&
                      got == size;
    host_file_close(file);
    if (!read) {
        std::snprintf(text, sizeof text, "Cannot read the %s", kind.name);
        return fail(message, text, nullptr);
    }
    pointer_track track{};
    const char* reason = nullptr;
    bool recognised = false;
    if (!kind.parse(data.get(), static_cast<std::size_t>(size), &track, &reason, &recognised)) {
        // The parser's reason is shown only for data it recognised as its format; anything else
        // gets the general text, even if a reason was set.
        if (!recognised || !reason) {
            std::snprintf(text, sizeof text, "Not a valid %s", kind.name);
            return fail(message, text, nullptr);
        }
        return fail(message, reason, nullptr);
    }
    char data_path[cue_path_size];
    const char* shown = track.file;
    // A name given by the descriptor is resolved against the descriptor's folder. An empty one
    // means the data has the descriptor's base name with track.extension, so game.ccd with ".img"
    // leads to game.img.
    data_path_result where = track.file[0] ? data_file_path(path, track.file, data_path, sizeof data_path)
                                           : sibling_file_path(path, track.extension, data_path, sizeof data_path);
    if (!track.file[0]) {
        const char* base = data_path;
        for (const char* c = data_path; *c; ++c)
            if (*c == '/' || *c == '\\' || *c == ':')
                base = c + 1;
        shown = base;
    }
    if (where == DATA_PATH_OUTSIDE) {
        std::snprintf(text, sizeof text, "The %s names a file outside its folder", kind.name);
        return fail(message, text, track.file);
    }
    if (where != DATA_PATH_OK) {
        std::snprintf(text, sizeof text, "Not a valid %s", kind.name);
        return fail(message, text, nullptr);
    }
    // Asked before the open, so that a missing file and a path that is no regular file, such as a
    // folder, get different messages.
    const host_path_kind what = host_path_kind_of(data_path);
    if (what == HOST_PATH_MISSING) {
        std::snprintf(text, sizeof text, "The %s's data file is missing", kind.name);
        return fail(message, text, shown);
    }
    if (what != HOST_PATH_FILE) {
        std::snprintf(text, sizeof text, "The %s's data file is not a regular file", kind.name);
        return fail(message, text, shown);
    }
    // A link beside the descriptor may point anywhere: what counts is where the file really is.
    if (!path_inside_folder_of(path, data_path)) {
        std::snprintf(text, sizeof text, "The %s names a file outside its folder", kind.name);
        return fail(message, text, shown);
    }
    byte_source source{};
    // A file that was present a moment ago can still fail to open; it gets the text for a missing
    // one.
    if (byte_source_open_file(data_path, &source) != BYTE_SOURCE_OPENED) {
        std::snprintf(text, sizeof text, "The %s's data file is missing", kind.name);
        return fail(message, text, shown);
    }
    // From here open_track answers for `source`, on its failures too.
    return open_track(source, track, kind.kind, shown, image, message);
}

// A file in which no layout shows from its start: a Nero image's track after its pregap, or a
// file of a kind that is named, or nothing known.
int open_unrecognised(const char* path, disc_image* image, char* message, char* reason)
{
    byte_source file{};
    if (byte_source_open_file(path, &file) != BYTE_SOURCE_OPENED)
        return fail(message, not_an_image, nullptr);
    pointer_track track{};
    const char* damage = nullptr;
    // Only NRG_OK hands `file` on, to open_track; the endings that return a message close it
    // first. An absent or unreadable footer does not settle the matter, since the file may still
    // be of a kind that can be named.
    switch (nrg_footer_read(file, &track, &damage)) {
    case NRG_OK:
        // The track lies in the very file that was given, so no data file name is passed for the
        // messages.
        return open_track(file, track, "nrg", nullptr, image, message);
    case NRG_DAMAGED:
        byte_source_close(&file);
        return fail(message, damage ? damage : not_an_image, nullptr);
    case NRG_NO_DATA_TRACK:
        byte_source_close(&file);
        return fail(message, "The Nero image has no data track", nullptr);
    case NRG_NO_MEMORY:
        byte_source_close(&file);
        return fail(message, no_memory, nullptr);
    case NRG_NONE:
    case NRG_UNREADABLE:
        break;
    }
    // The head was read once already by the failed open; reading it again costs one read on
    // a path that ends in a message anyway.
    auto head = mem_alloc_owned<std::uint8_t>(disc_image_detect_end);
    std::uint32_t got = 0;
    const bool read = head && byte_source_read_at(file, 0, head.get(), disc_image_detect_end, &got) == HOST_READ_DONE;
    // Kept before the close, because file_kind_refusal takes the whole file's size beside the
    // `got` bytes of its head.
    const std::uint64_t size = file.size;
    byte_source_close(&file);
    char named[file_kind_message_size];
    if (!read || !file_kind_refusal(path, head.get(), got, size, named))
        return fail(message, not_an_image, nullptr);
    if (!reason)
        return fail(message, named, nullptr);
    std::snprintf(reason, image_source_message_size, "%s", named);
    return fail(message, not_an_image, nullptr);
}

}  // namespace

// Joins the parts of one listed game and opens them as a single image. The search for a CHD parent
// starts from cfg_path, the path the caller has for the game.
int image_source_open_game(const char* cfg_path, const ul_game& game, disc_image* image, char* message,
                           const char* const* parent_files, std::uint32_t parent_count)
{
    byte_source parts{};
    char parts_message[joined_parts_message_size];
    const joined_parts_result joined = joined_parts_open_game(cfg_path, game, &parts, parts_message);
    if (joined == JOINED_PARTS_NO_MEMORY)
        return fail(message, no_memory, nullptr);
    // Every result but success is an error here, unlike in image_source_open, where a file outside
    // any set is simply opened by itself.
    if (joined != JOINED_PARTS_OPENED)
        return fail(message, parts_message, nullptr);
    return open_parts(parts, {cfg_path, parent_files, parent_count}, image, message);
}

// The routes are tried in a fixed order and each returns its own result. A file claimed by its
// extension is therefore not tried by content when that route fails: an .mds with foreign data
// ends as "Not a valid Alcohol descriptor".
int image_source_open(const char* path, disc_image* image, char* message, char* warning,
                      const char* const* parent_files, std::uint32_t parent_count, char* reason)
{
    // Both are emptied before any route is taken, so a caller can read them after every return,
    // early failures included.
    if (warning)
        warning[0] = '\0';
    if (reason)
        reason[0] = '\0';
    if (cue_sheet_path(path))
        return open_cue_sheet(path, image, message, warning, parent_files, parent_count);
    if (path && path_has_extension(path, ".mds"))
        return open_pointer(path, alcohol, image, message);
    if (path && path_has_extension(path, ".ccd"))
        return open_pointer(path, clone_cd, image, message);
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
        // Frees the list on each return below. games[0] is passed on by reference, so the list has
        // to live until image_source_open_game returns.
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
    // A result not tested here or around it, such as that of a file belonging to no set, falls
    // through to the plain open below.
    if (joined == JOINED_PARTS_BROKEN || joined == JOINED_PARTS_UNREADABLE)
        return fail(message, parts_message, nullptr);
    if (joined == JOINED_PARTS_OPENED)
        return open_parts(parts, {path, parent_files, parent_count}, image, message);
    disc_image opened{};
    char refusal[disc_image_refusal_size];
    int rc = disc_image_open(path, &opened, refusal, parent_files, parent_count);
    if (rc == DISC_IMAGE_NO_MEMORY)
        return fail(message, no_memory, nullptr);
    // A refusal text already says why the content was turned down and is shown further down. Only
    // a file without one goes on to the Nero footer and the check of its kind.
    if (rc == DISC_IMAGE_UNRECOGNISED && !refusal[0])
        return open_unrecognised(path, image, message, reason);
    if (rc != DISC_IMAGE_OPENED)
        return fail(message, rc == DISC_IMAGE_UNRECOGNISED && refusal[0] ? refusal : not_an_image, nullptr);
    *image = opened;
    return 0;
}
