#include "cli/candidates.h"

#include "cli/source_check.h"
#include "disc/image_candidates.h"
#include "disc/image_executable.h"
#include "disc/image_source.h"
#include "disc/iso_file_stream.h"
#include "exec/elf_checksum.h"
#include "exec/elf_fields.h"
#include "codec/md5.h"
#include "exec/whole_file.h"
#include "platform/alloc.h"
#include "platform/owned.h"
#include "platform/byte_order.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#if defined(_WIN32)
#include "disc/drive_candidates.h"
#endif

// An image kept open with its candidates found.
struct cli_image_source {
    disc_image image;
    image_candidate_list list;
    const char** names;
    const char** paths;
    std::uint32_t* layers;
    std::uint32_t* sizes;
    // Records of one file (the same layer, extent and size) are described once: each
    // candidate's first of its kind, and what describing that one gave.
    std::uint32_t* first_of_kind;
    cli_executable* described;
    std::uint8_t* described_as;  // 0 not yet, 1 described, 2 unreadable
};

#if defined(_WIN32)
// A drive's disc with the name references the listing wants.
struct cli_drive_source {
    drive_disc disc;
    const char* names[drive_max_candidates];
    const char* paths[drive_max_candidates];
    std::uint32_t sizes[drive_max_candidates];
};
#endif

namespace {

void image_result_release(cli_image_source* result)
{
    image_candidate_list_free(&result->list);
    mem_free(result->names);
    mem_free(result->paths);
    mem_free(result->layers);
    mem_free(result->sizes);
    mem_free(result->first_of_kind);
    mem_free(result->described);
    mem_free(result->described_as);
    disc_image_close(result->image);
    mem_free(result);
}

// The window's texts for each result, without their trailing line feed.
const char* image_message(int code)
{
    switch (code) {
    case -1: return "Not a valid PS2 ISO";
    case -2: return "Error reading ISO file system";
    default: return "Error allocating memory";
    }
}

// The text of the last failure to open a source as an image, which may name a cue sheet's file.
char source_message[image_source_message_size];
char source_warning[image_source_message_size];
char cut_text[image_cut_short_text_size];

// Whether candidate `i` of `list` ends past the image's last sector.
bool past_the_end(disc_image image, const image_candidate_list& list, std::uint32_t i)
{
    const std::uint32_t block = disc_image_sector_size(image);
    const image_candidate& c = list.items[i];
    const std::uint64_t start = (c.layer != 0 ? std::uint64_t{list.second_layer_start} : 0) + c.entry.extent;
    const std::uint64_t blocks = block == 0 ? 0 : (std::uint64_t{c.entry.size} + block - 1) / block;
    return start + blocks > disc_image_sector_count(image);
}

// An image cut short where it costs the disc: inside its primary, or past every executable's
// start, so that nothing of it can be saved.
bool cut_takes_the_disc(disc_image image, const image_candidate_list& list)
{
    if ((list.boot == image_boot::primary || list.boot == image_boot::playstation) && past_the_end(image, list, 0))
        return true;
    for (std::uint32_t i = 0; i < list.count; ++i)
        if (!past_the_end(image, list, i))
            return false;
    return true;
}

// `game` is null, or an entry of the ul.cfg at `path` to open instead of the file itself.
int collect_image(const char* path, const ul_game* game, bool primary_only, cli_candidates* out, const char** message,
                  const std::vector<const char*>& parents)
{
    // What keeps the path itself from being read is told in the system's words, before the
    // image reader's one message for everything it cannot open.
    if (const char* problem = source_open_problem(path)) {
        *message = problem;
        return -2;
    }
    disc_image image{};
    const auto parent_count = static_cast<std::uint32_t>(parents.size());
    source_warning[0] = '\0';
    const int opened = game ? image_source_open_game(path, *game, &image, source_message, parents.data(), parent_count)
                            : image_source_open(path, &image, source_message, source_warning, parents.data(),
                                                parent_count);
    if (opened != 0) {
        *message = source_message;
        return -1;
    }
    const bool cut = image_cut_short(image, cut_text);
    image_candidate_list list{};
    image_search_result rc = primary_only ? image_find_primary(image, &list)
                                          : image_find_candidates(image, &list, image_search_mode::any_boot);
    // Where SYSTEM.CNF leads to no ELF, the whole search tells why, and finds a PlayStation
    // disc's executable.
    if (primary_only && (rc == IMAGE_NOT_A_DISC || rc == IMAGE_UNREADABLE))
        rc = image_find_candidates(image, &list, image_search_mode::any_boot);
    if (rc != IMAGE_SEARCH_DONE) {
        disc_image_close(image);
        // What the cut took is past reading: the cut is what the user needs to hear of.
        *message = cut && rc != IMAGE_NO_MEMORY ? cut_text : image_message(rc);
        return -1;
    }
    if (cut && cut_takes_the_disc(image, list)) {
        image_candidate_list_free(&list);
        disc_image_close(image);
        *message = cut_text;
        return -1;
    }
    auto* result = static_cast<cli_image_source*>(mem_alloc(sizeof(cli_image_source)));
    if (!result) {
        image_candidate_list_free(&list);
        disc_image_close(image);
        *message = image_message(-3);
        return -1;
    }
    *result = {image, list, static_cast<const char**>(mem_alloc(sizeof(const char*) * list.count)),
               static_cast<const char**>(mem_alloc(sizeof(const char*) * list.count)),
               static_cast<std::uint32_t*>(mem_alloc(sizeof(std::uint32_t) * list.count)),
               static_cast<std::uint32_t*>(mem_alloc(sizeof(std::uint32_t) * list.count)),
               static_cast<std::uint32_t*>(mem_alloc(sizeof(std::uint32_t) * list.count)),
               static_cast<cli_executable*>(mem_alloc(sizeof(cli_executable) * list.count)),
               static_cast<std::uint8_t*>(mem_alloc(list.count))};
    if (!result->names || !result->paths || !result->layers || !result->sizes || !result->first_of_kind ||
        !result->described || !result->described_as) {
        image_result_release(result);
        *message = image_message(-3);
        return -1;
    }
    for (std::uint32_t i = 0; i < list.count; ++i) {
        result->names[i] = list.items[i].entry.name;
        result->paths[i] = list.items[i].path;
        result->layers[i] = list.items[i].layer;
        result->sizes[i] = list.items[i].entry.size;
    }
    // Sorted by what makes a file (ties by index), each candidate points at the first of its run.
    const image_candidate* items = list.items;
    const auto same_kind = [items](std::uint32_t a, std::uint32_t b) {
        return items[a].layer == items[b].layer && items[a].entry.extent == items[b].entry.extent &&
               items[a].entry.size == items[b].entry.size;
    };
    mem_ptr<std::uint32_t> order = mem_alloc_owned<std::uint32_t>(sizeof(std::uint32_t) * list.count);
    if (!order) {
        image_result_release(result);
        *message = image_message(-3);
        return -1;
    }
    for (std::uint32_t i = 0; i < list.count; ++i)
        order.get()[i] = i;
    std::sort(order.get(), order.get() + list.count, [items](std::uint32_t a, std::uint32_t b) {
        const image_candidate& x = items[a];
        const image_candidate& y = items[b];
        if (x.layer != y.layer)
            return x.layer < y.layer;
        if (x.entry.extent != y.entry.extent)
            return x.entry.extent < y.entry.extent;
        if (x.entry.size != y.entry.size)
            return x.entry.size < y.entry.size;
        return a < b;
    });
    std::uint32_t run_first = 0;
    for (std::uint32_t k = 0; k < list.count; ++k) {
        if (k == 0 || !same_kind(order.get()[k - 1], order.get()[k]))
            run_first = order.get()[k];
        result->first_of_kind[order.get()[k]] = run_first;
    }
    std::memset(result->described_as, 0, list.count);
    // The search puts the file named by SYSTEM.CNF first, where there is one.
    const bool first_is_primary = list.boot == image_boot::primary || list.boot == image_boot::playstation;
    *out = {cli_source_kind::image, list.boot_name, list.count, result->names, result->paths, result->sizes,
            first_is_primary, list.boot, list.config_text,
            list.config_size, list.second_layer || list.second_layer_lost ? result->layers : nullptr,
            list.second_layer_lost, source_warning[0] ? source_warning : nullptr, cut ? cut_text : nullptr, result,
            nullptr};
    return 0;
}

// The entry point from the header, and the checksum over every piece. The pieces are whole
// sectors apart from the last, so each starts on a 32-bit word and the checksum of the file is
// the XOR of theirs.
struct describing {
    cli_executable described;
    bool header_seen;
    std::size_t entry_field;  // where the header keeps the entry point
    bool hashing;             // the primary: its achievements hash is taken along
    md5_state hash;
    std::uint64_t hashed;     // executable bytes in the hash so far
};

// The achievements service hashes at most this much of an executable.
constexpr std::uint64_t achievements_bytes = 64u << 20;

// The hash of the primary begins with its boot file's name: the boot name's part after its
// last backslash.
void hash_begin(describing* d, const char* boot_name)
{
    md5_begin(&d->hash);
    const char* file = boot_name ? std::strrchr(boot_name, '\\') : nullptr;
    file = file ? file + 1 : boot_name ? boot_name : "";
    md5_add(&d->hash, reinterpret_cast<const std::uint8_t*>(file), std::strlen(file));
    d->hashing = true;
}

void hash_end(describing* d)
{
    if (!d->hashing)
        return;
    std::uint8_t digest[16];
    md5_end(&d->hash, digest);
    static const char digits[] = "0123456789abcdef";
    for (int i = 0; i < 16; ++i) {
        d->described.achievements_hash[2 * i] = digits[digest[i] >> 4];
        d->described.achievements_hash[2 * i + 1] = digits[digest[i] & 15];
    }
    d->described.achievements_hash[32] = '\0';
}

int describe_piece(void* context, const std::uint8_t* bytes, std::uint32_t size)
{
    auto* d = static_cast<describing*>(context);
    if (!d->header_seen) {
        d->described.entry = read_le32(bytes, size, d->entry_field);
        d->header_seen = true;
    }
    d->described.checksum ^= elf_checksum(bytes, size);
    if (d->hashing && d->hashed < achievements_bytes) {
        const std::uint64_t take = std::min<std::uint64_t>(size, achievements_bytes - d->hashed);
        md5_add(&d->hash, bytes, static_cast<std::size_t>(take));
        d->hashed += take;
    }
    return 0;
}

// A PS-X EXE keeps its initial pc at 0x10 of its header.
constexpr std::size_t ps_x_exe_entry = 0x10;

int image_describe(cli_image_source* result, std::uint32_t index, bool primary, cli_executable* out)
{
    // A file named by many records is read once, however many name it; only the primary's
    // description carries the hash, which the others do not show.
    const std::uint32_t first = result->first_of_kind[index];
    if (result->described_as[first] == 2)
        return -2;
    if (result->described_as[first] == 1 && (!primary || result->described[first].achievements_hash[0] != '\0')) {
        *out = result->described[first];
        if (!primary)
            out->achievements_hash[0] = '\0';
        return 0;
    }
    const image_candidate& candidate = result->list.items[first];
    const iso_file_entry* entry = &candidate.entry;
    const disc_image volume = image_candidate_volume(result->image, &result->list, first);
    describing d{};
    d.described.size = entry->size;
    d.entry_field = candidate.format == image_executable_format::ps_x_exe ? ps_x_exe_entry : elf_fields::e_entry;
    if (primary)
        hash_begin(&d, result->list.boot_name);
    // Where the container gives its blocks' word XORs (a CHD's copied hunks decoded once each),
    // only what the entry point and the hash need is read: the header's sector, or the
    // primary's first 64 MiB; the rest of the checksum comes from the XORs.
    iso_file_entry head = *entry;
    std::uint32_t rest = 0;
    constexpr std::uint32_t sector = 2048;
    const std::uint64_t sectors = (std::uint64_t{entry->size} + sector - 1) / sector;
    const std::uint32_t wanted = primary ? static_cast<std::uint32_t>(achievements_bytes) : sector;
    if (disc_image_sector_size(volume) == sector && entry->size > wanted &&
        std::uint64_t{entry->extent} + sectors <= disc_image_sector_count(volume) &&
        disc_image_xor_words(volume, entry->extent + wanted / sector, (entry->size - wanted) / 4 * 4, &rest))
        head.size = wanted;
    const int rc = iso_stream_file(volume, &head, 0, describe_piece, &d);
    if (rc != 0) {
        // Without memory this time is no verdict on the file.
        if (rc != -3)
            result->described_as[first] = 2;
        return rc == -3 ? -3 : -2;
    }
    d.described.checksum ^= rest;
    hash_end(&d);
    result->described[first] = d.described;
    result->described_as[first] = 1;
    *out = d.described;
    if (!primary)
        out->achievements_hash[0] = '\0';
    return 0;
}

int image_save(cli_image_source* result, std::uint32_t index, const char* path, bool replace)
{
    iso_copy_job copy{image_candidate_volume(result->image, &result->list, index), &result->list.items[index].entry};
    const int rc = file_save_stream(path, replace, iso_copy_producer, &copy);
    if (rc == file_producer_read_failed && errno == ENOMEM)
        return -5;
    return rc;
}

#if defined(_WIN32)
const char* drive_message(drive_disc_result result)
{
    switch (result) {
    case drive_disc_result::not_a_drive: return "Not a valid CD/DVD drive";
    case drive_disc_result::unlisted: return "Failed to read directory";
    // A disc without a single executable is no PS2 disc, whatever its SYSTEM.CNF says.
    case drive_disc_result::no_executable: return "Not a valid PS2 disc";
    case drive_disc_result::no_memory: return "Error allocating memory";
    case drive_disc_result::config_unread:
    case drive_disc_result::read: break;
    }
    return "Error reading disc";
}

// The window's drive branch: walk, probe and load every file, the file SYSTEM.CNF names first.
// The listing's VER and VMODE come from the root's SYSTEM.CNF too, also where a single
// executable had no boot name looked up.
int collect_drive(const char* root, cli_candidates* out, const char** message)
{
    auto* result = static_cast<cli_drive_source*>(mem_alloc(sizeof(cli_drive_source)));
    if (!result) {
        *message = "Error allocating memory";
        return -1;
    }
    const drive_disc_result loaded = drive_disc_load(root, &result->disc);
    if (loaded != drive_disc_result::read) {
        mem_free(result);
        *message = drive_message(loaded);
        return -1;
    }
    const drive_disc& disc = result->disc;
    for (std::uint32_t i = 0; i < disc.table.count; ++i) {
        result->names[i] = disc.table.names[i];
        result->paths[i] = disc.table.paths[i];
        result->sizes[i] = disc.table.records[i]->size;
    }
    const char* text = disc.config_text;
    *out = {cli_source_kind::drive, disc.boot_name, disc.table.count, result->names, result->paths, result->sizes,
            disc.first_is_primary, disc.boot, text, text ? static_cast<std::uint32_t>(std::strlen(text)) : 0, nullptr, false,
            nullptr, nullptr, nullptr, result};
    return 0;
}
#endif

}  // namespace

int cli_candidates_collect(const char* source, bool primary_only, cli_candidates* out, const char** message,
                           const std::vector<const char*>& parents)
{
#if defined(_WIN32)
    if (drive_root_path(source))
        return collect_drive(source, out, message);
#endif
    return collect_image(source, nullptr, primary_only, out, message, parents);
}

int cli_candidates_collect_game(const char* cfg, const ul_game& game, bool primary_only, cli_candidates* out,
                                const char** message, const std::vector<const char*>& parents)
{
    return collect_image(cfg, &game, primary_only, out, message, parents);
}

int cli_candidate_describe(cli_candidates* candidates, std::uint32_t index, cli_executable* out)
{
    if (!candidates || index >= candidates->count || !out)
        return -2;
#if defined(_WIN32)
    if (candidates->drive) {
        // The walk has read a drive's executables whole, as the window does.
        const elf_record* r = candidates->drive->disc.table.records[index];
        describing d{};
        d.described = {r->size, r->entry, r->checksum, ""};
        if (index == 0 && candidates->first_is_primary) {
            hash_begin(&d, candidates->boot_name);
            md5_add(&d.hash, r->buffer, static_cast<std::size_t>(std::min<std::uint64_t>(r->size, achievements_bytes)));
            hash_end(&d);
        }
        *out = d.described;
        return 0;
    }
#endif
    if (!candidates->image)
        return -2;
    return image_describe(candidates->image, index, index == 0 && candidates->first_is_primary, out);
}

int cli_candidate_save(cli_candidates* candidates, std::uint32_t index, const char* path, bool replace)
{
    if (!candidates || index >= candidates->count || (!candidates->image && !candidates->drive)) {
        errno = EINVAL;
        return -3;
    }
#if defined(_WIN32)
    if (candidates->drive) {
        const elf_record* r = candidates->drive->disc.table.records[index];
        return replace ? file_write_all(path, r->buffer, r->size) : file_write_new(path, r->buffer, r->size);
    }
#endif
    return image_save(candidates->image, index, path, replace);
}

namespace {

const char* layout_name(sector_format format)
{
    switch (format) {
    case SECTOR_FORMAT_ISO: return "2048";
    case SECTOR_FORMAT_MODE1: return "mode1/2352";
    case SECTOR_FORMAT_MODE2: return "mode2/2352";
    case SECTOR_FORMAT_MODE2_FORM1: return "mode2_form1/2352";
    case SECTOR_FORMAT_MODE2_FORM2: return "mode2_form2/2352";
    case SECTOR_FORMAT_MODE1_SUB: return "mode1/2448";
    case SECTOR_FORMAT_MODE2_SUB: return "mode2/2448";
    case SECTOR_FORMAT_MODE2_FORM1_SUB: return "mode2_form1/2448";
    case SECTOR_FORMAT_MODE2_FORM2_SUB: return "mode2_form2/2448";
    case SECTOR_FORMAT_NONE: break;
    }
    return "none";
}

struct describing_container {
    std::vector<container_field>* out;
    sector_format format;
};

void container_text(void* context, const char* key, const char* value)
{
    auto* d = static_cast<describing_container*>(context);
    if (std::strcmp(key, "kind") == 0) {
        // A plain file is named by what it holds: the layout of 2048-byte sectors, or raw ones.
        const char* kind = std::strcmp(value, "file") == 0 ? (d->format == SECTOR_FORMAT_ISO ? "iso" : "raw") : value;
        d->out->insert(d->out->begin(), {"kind", kind, false});
        d->out->insert(d->out->begin() + 1, {"layout", layout_name(d->format), false});
        return;
    }
    d->out->push_back({key, value, false});
}

void container_number(void* context, const char* key, std::uint64_t value)
{
    static_cast<describing_container*>(context)->out->push_back({key, std::to_string(value), true});
}

}  // namespace

void cli_candidates_container(const cli_candidates& candidates, std::vector<container_field>* out)
{
    out->clear();
    if (!candidates.image)
        return;
    const disc_image& image = candidates.image->image;
    describing_container d{out, image.format};
    const byte_source_fields fields{&d, container_text, container_number};
    image.source.ops->describe(image.source.state, &fields);
}

void cli_candidates_free(cli_candidates* candidates)
{
    if (!candidates)
        return;
#if defined(_WIN32)
    if (candidates->drive) {
        drive_disc_release(&candidates->drive->disc);
        mem_free(candidates->drive);
        candidates->drive = nullptr;
    }
#endif
    if (candidates->image) {
        image_result_release(candidates->image);
        candidates->image = nullptr;
    }
}

const char* cli_source_kind_name(cli_source_kind kind)
{
    return kind == cli_source_kind::drive ? "drive" : "image";
}
