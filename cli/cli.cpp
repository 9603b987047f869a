#include "cli/cli.h"

#include "cli/candidates.h"
#include "cli/progress.h"
#include "cli/source_folder.h"
#include "exec/boot_name.h"
#include "exec/game_identity.h"
#include "exec/safe_file_name.h"
#include "exec/whole_file.h"
#include "platform/diagnostic.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

#if defined(_WIN32)
#include <direct.h>
#endif

bool cli_progress_forced = false;

#ifndef QUORVANE_VERSION
#define QUORVANE_VERSION "0"
#endif

namespace {

const char usage_text[] =
    "usage: quorvane-cli list SOURCE... [--json] [--verbose]\n"
    "       quorvane-cli extract SOURCE... [--all] [-o DIR] [--force] [--verbose]\n"
    "       quorvane-cli --help | --version\n";

const char help_text[] =
    "\n"
    "Lists or saves the ELF executables of PS2 discs. SOURCE is a disc image (plain 2048-byte\n"
    "ISO sectors or raw 2352-byte CD sectors, recognised by content), plain or compressed as\n"
    "CSO, ZSO or CHD, a cue sheet (.cue) naming one, a disc device such as /dev/sr0, or on\n"
    "Windows a drive root such as D:\\.\n"
    "\n"
    "  list        a line with the game's serial and patch file name, then one line per\n"
    "              executable, primary first: name, size, entry point, checksum\n"
    "  --json      the same as one JSON object; with several sources one object per line\n"
    "  extract     saves the primary executable (--all: every one) under its own name\n"
    "  -o DIR      into DIR instead of the current folder; with several sources into\n"
    "              DIR/<source name without extension>/, one folder each\n"
    "  --force     replace files that exist\n"
    "  --verbose   also show the disc readers' low-level diagnostic lines\n"
    "\n"
    "Names are made safe as file names; a name saved twice in one run gets _2, _3, ...\n"
    "An executable other than the primary that cannot be read is left out with a warning.\n"
    "Several sources are taken one after another; the exit code is the highest of any source.\n"
    "Exit codes: 0 done, 1 bad usage, 2 not a readable PS2 disc, 3 a file could not be written,\n"
    "4 done, but some executables could not be read.\n";

struct command_line {
    enum { LIST, EXTRACT, HELP, VERSION } command;
    std::vector<const char*> sources;
    const char* folder = ".";
    bool json = false;
    bool all = false;
    bool force = false;
    bool verbose = false;
};

int usage_error(std::FILE* err, const char* what, const char* argument)
{
    std::fprintf(err, "quorvane-cli: %s%s%s\n%s", what, argument ? ": " : "", argument ? argument : "", usage_text);
    return CLI_USAGE;
}

// 0 with `line` filled, or the exit code of a usage error already reported.
int parse(int count, char** arguments, command_line* line, std::FILE* err)
{
    if (count < 2)
        return usage_error(err, "no command", nullptr);
    const char* command = arguments[1];
    if (std::strcmp(command, "--help") == 0 || std::strcmp(command, "-h") == 0) {
        line->command = command_line::HELP;
        return count == 2 ? 0 : usage_error(err, "--help takes nothing more", nullptr);
    }
    if (std::strcmp(command, "--version") == 0) {
        line->command = command_line::VERSION;
        return count == 2 ? 0 : usage_error(err, "--version takes nothing more", nullptr);
    }
    if (std::strcmp(command, "list") == 0)
        line->command = command_line::LIST;
    else if (std::strcmp(command, "extract") == 0)
        line->command = command_line::EXTRACT;
    else
        return usage_error(err, "unknown command", command);

    const bool extract = line->command == command_line::EXTRACT;
    for (int i = 2; i < count; ++i) {
        const char* a = arguments[i];
        if (!extract && std::strcmp(a, "--json") == 0)
            line->json = true;
        else if (std::strcmp(a, "--verbose") == 0)
            line->verbose = true;
        else if (extract && std::strcmp(a, "--all") == 0)
            line->all = true;
        else if (extract && std::strcmp(a, "--force") == 0)
            line->force = true;
        else if (extract && std::strcmp(a, "-o") == 0) {
            if (i + 1 >= count)
                return usage_error(err, "-o needs a folder", nullptr);
            line->folder = arguments[++i];
        } else if (a[0] == '-' && a[1] != '\0')
            return usage_error(err, "unknown option", a);
        else
            line->sources.push_back(a);
    }
    if (line->sources.empty())
        return usage_error(err, "no source", nullptr);
    return 0;
}

// A JSON string of bytes from a disc. Bytes above 127 are taken as Latin-1, so the output is
// valid UTF-8 whatever the disc holds.
void json_string(std::FILE* out, const char* text)
{
    std::fputc('"', out);
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c; ++c) {
        if (*c == '"' || *c == '\\')
            std::fprintf(out, "\\%c", *c);
        else if (*c < 0x20 || *c >= 0x7F)
            std::fprintf(out, "\\u%04x", *c);
        else
            std::fputc(*c, out);
    }
    std::fputc('"', out);
}

// The progress display of this run; every message clears it first, so that none is printed
// into the middle of it.
cli_progress progress{};

#if defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
void note(std::FILE* err, const char* format, ...)
{
    cli_progress_clear(&progress);
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(err, format, arguments);
    va_end(arguments);
}

// Which of the run's sources is being worked on.
struct source_place {
    const char* source;
    std::uint32_t index;  // from 0
    std::uint32_t count;
};

// What a listing shows of one executable, kept once its bytes are released again.
struct listed_executable {
    const char* name;
    bool primary;
    std::uint32_t size;
    std::uint32_t entry;
    std::uint32_t checksum;
};

void warn_left_out(std::FILE* err, const cli_candidates& found, std::uint32_t i, const char* why)
{
    note(err, "quorvane-cli: warning: %s: %s, left out\n", found.paths[i], why);
}

// The one executable the listing or the save needs now; null when it cannot be had. Only the
// primary's loss is fatal: `fatal` then receives the message for the source, otherwise the
// warning is given here.
const elf_record* record_or_warn(cli_candidates& found, std::uint32_t i, std::FILE* err, const char** fatal)
{
    int code = 0;
    const elf_record* r = cli_candidate_record(&found, i, &code);
    if (r)
        return r;
    const bool no_memory = code == -3;
    if (i == 0 && found.first_is_primary) {
        // The executable the disc boots is what the user came for: as the window says it.
        *fatal = no_memory ? "Error allocating memory" : "Error reading ISO file system";
    } else {
        warn_left_out(err, found, i, no_memory ? "no memory for it" : "cannot be read");
    }
    return nullptr;
}

// The identity of the listed disc. A drive with a single executable has its boot name not
// looked up (as in the window), so the serial is then taken from the SYSTEM.CNF text itself.
game_identity identity_of(const cli_candidates& found, bool has_primary, std::uint32_t primary_checksum)
{
    const char* boot_name = found.boot_name;
    char parsed[boot_name_size];
    if (!boot_name && found.config_text &&
        boot_name_parse(found.config_text, found.config_size, parsed) == 0)
        boot_name = parsed;
    return game_identity_make(boot_name, found.config_text, found.config_size, has_primary, primary_checksum);
}

void json_string_or_null(std::FILE* out, const char* text)
{
    if (text)
        json_string(out, text);
    else
        std::fputs("null", out);
}

// Control characters from a disc shown as '?', so that a listing carries no terminal sequences.
std::string printable(const char* text)
{
    std::string shown = text;
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    return shown;
}

// The listing of one source that opened. CLI_NOT_A_DISC with `failure` set when its primary
// cannot be read; nothing is printed then.
int list(const command_line& line, const source_place& place, cli_candidates& found, std::FILE* out,
         std::FILE* err, const char** failure)
{
    // Each executable is read whole for its checksum, one at a time.
    std::vector<listed_executable> shown;
    int status = CLI_DONE;
    for (std::uint32_t i = 0; i < found.count; ++i) {
        const char* fatal = nullptr;
        const elf_record* r = record_or_warn(found, i, err, &fatal);
        if (fatal) {
            *failure = fatal;
            return CLI_NOT_A_DISC;
        }
        if (!r) {
            status = CLI_PARTLY;
            continue;
        }
        shown.push_back({found.names[i], i == 0 && found.first_is_primary, r->size, r->entry, r->checksum});
    }
    const bool has_primary = !shown.empty() && shown[0].primary;
    const game_identity id = identity_of(found, has_primary, has_primary ? shown[0].checksum : 0);
    const char* serial = id.serial[0] != '\0' ? id.serial : nullptr;
    const char* patch_file = id.patch_file[0] != '\0' ? id.patch_file : nullptr;
    cli_progress_clear(&progress);
    if (!line.json) {
        // Several sources: each block under its source's name, blocks apart by an empty line.
        if (place.count > 1)
            std::fprintf(out, "%s%s:\n", place.index > 0 ? "\n" : "", printable(place.source).c_str());
        std::fprintf(out, "serial %s  patch file %s\n", serial ? serial : "-", patch_file ? patch_file : "-");
        for (const listed_executable& x : shown)
            std::fprintf(out, "%-16s %10lu  0x%08lx  0x%08lx%s\n", printable(x.name).c_str(),
                         static_cast<unsigned long>(x.size), static_cast<unsigned long>(x.entry),
                         static_cast<unsigned long>(x.checksum), x.primary ? "  primary" : "");
        return status;
    }
    std::fputs("{\"source\": ", out);
    json_string(out, place.source);
    std::fprintf(out, ", \"kind\": \"%s\", \"boot_name\": ", found.kind);
    json_string_or_null(out, found.boot_name);
    std::fputs(", \"serial\": ", out);
    json_string_or_null(out, serial);
    std::fputs(", \"version\": ", out);
    json_string_or_null(out, id.has_version ? id.version : nullptr);
    std::fputs(", \"video_mode\": ", out);
    json_string_or_null(out, id.has_video_mode ? id.video_mode : nullptr);
    std::fputs(", \"patch_file\": ", out);
    json_string_or_null(out, patch_file);
    std::fputs(", \"executables\": [", out);
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const listed_executable& x = shown[i];
        std::fputs(i == 0 ? "{\"name\": " : ", {\"name\": ", out);
        json_string(out, x.name);
        std::fprintf(out, ", \"primary\": %s, \"size\": %lu, \"entry\": \"0x%08lx\", \"checksum\": \"0x%08lx\"}",
                     x.primary ? "true" : "false", static_cast<unsigned long>(x.size),
                     static_cast<unsigned long>(x.entry), static_cast<unsigned long>(x.checksum));
    }
    std::fputs("]}\n", out);
    return status;
}

bool path_exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

std::string path_join(const char* folder, const std::string& name)
{
    std::string path = folder;
#if defined(_WIN32)
    if (!path.empty() && path.back() != '\\' && path.back() != '/' && path.back() != ':')
        path += '\\';
#else
    if (!path.empty() && path.back() != '/')
        path += '/';
#endif
    return path + name;
}

// The folder at `path`, made unless it is there already.
bool make_folder(const std::string& path)
{
#if defined(_WIN32)
    if (_mkdir(path.c_str()) == 0)
        return true;
#else
    if (mkdir(path.c_str(), 0777) == 0)
        return true;
#endif
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The saves of one source that opened into `folder`. CLI_NOT_A_DISC with `failure` set when
// its primary cannot be read.
int extract(const command_line& line, const std::string& folder, cli_candidates& found, std::FILE* out,
            std::FILE* err, const char** failure)
{
    int status = CLI_DONE;
    std::set<std::string> written;
    const std::uint32_t chosen = line.all ? found.count : 1;
    // One executable in memory at a time: read, written, released.
    for (std::uint32_t i = 0; i < chosen; ++i) {
        const char* fatal = nullptr;
        const elf_record* r = record_or_warn(found, i, err, &fatal);
        if (fatal) {
            *failure = fatal;
            return CLI_NOT_A_DISC;
        }
        if (!r) {
            status = std::max(status, static_cast<int>(CLI_PARTLY));
            continue;
        }
        char safe[256];
        file_name_make_safe(found.names[i], safe, sizeof safe);
        std::string name = safe;
        for (unsigned suffix = 2; written.count(name); ++suffix)
            name = std::string(safe) + "_" + std::to_string(suffix);
        written.insert(name);

        const std::string path = path_join(folder.c_str(), name);
        int rc = line.force ? file_write_all(path.c_str(), r->buffer, r->size)
                            : file_write_new(path.c_str(), r->buffer, r->size);
        if (rc == 0) {
            cli_progress_clear(&progress);
            std::fprintf(out, "%s\n", path.c_str());
            continue;
        }
        status = std::max(status, static_cast<int>(CLI_WRITE));
        if (rc == -1 && !line.force && path_exists(path))
            note(err, "quorvane-cli: %s exists (--force replaces it)\n", path.c_str());
        else
            note(err, "quorvane-cli: %s: %s\n", rc == -1 ? "Failed to open file" : "Failed to write file", path.c_str());
    }
    return status;
}

// A source that fails as a whole: its message on standard error (with the source's name when
// there are several) and, in a JSON Lines listing, its own line.
void report_failure(const command_line& line, const source_place& place, const char* message, int code,
                    std::FILE* out, std::FILE* err)
{
    if (place.count == 1) {
        note(err, "quorvane-cli: %s\n", message);
        return;
    }
    note(err, "quorvane-cli: %s: %s\n", place.source, message);
    if (line.command == command_line::LIST && line.json) {
        std::fputs("{\"source\": ", out);
        json_string(out, place.source);
        std::fputs(", \"error\": ", out);
        json_string(out, message);
        std::fprintf(out, ", \"code\": %d}\n", code);
    }
}

// One source from opening to release; its exit code. Nothing of it stays in memory after.
int run_source(const command_line& line, const source_place& place, std::set<std::string>* folders,
               std::FILE* out, std::FILE* err)
{
    // Each source of a several-source extract gets its folder, named in the order given
    // whether or not the source opens, so that the names do not depend on other sources.
    std::string folder = line.folder;
    if (line.command == command_line::EXTRACT && place.count > 1)
        folder = path_join(line.folder, source_folder_name(place.source, folders));

    cli_candidates found{};
    const char* message = nullptr;
    // Saving the primary alone needs no other file of the disc read, not even its first sector.
    const bool primary_only = line.command == command_line::EXTRACT && !line.all;
    if (cli_candidates_collect(place.source, primary_only, &found, &message) != 0) {
        report_failure(line, place, message, CLI_NOT_A_DISC, out, err);
        return CLI_NOT_A_DISC;
    }
    const char* failure = nullptr;
    int rc = CLI_DONE;
    if (line.command == command_line::LIST) {
        rc = list(line, place, found, out, err, &failure);
    } else if (place.count > 1 && !make_folder(folder)) {
        note(err, "quorvane-cli: %s: cannot make the folder %s\n", place.source, folder.c_str());
        rc = CLI_WRITE;
    } else {
        rc = extract(line, folder, found, out, err, &failure);
    }
    cli_candidates_free(&found);
    if (failure)
        report_failure(line, place, failure, rc, out, err);
    return rc;
}

// With --verbose the disc readers' diagnostic lines join the program's own messages.
std::FILE* diagnostic_stream = nullptr;

void diagnostic_to_messages(const char* text)
{
    cli_progress_clear(&progress);
    std::fputs(text, diagnostic_stream);
}

}  // namespace

int cli_run(int count, char** arguments, std::FILE* out, std::FILE* err)
{
    command_line line{};
    if (int rc = parse(count, arguments, &line, err); rc != 0)
        return rc;
    if (line.command == command_line::HELP) {
        std::fprintf(out, "%s%s", usage_text, help_text);
        return CLI_DONE;
    }
    if (line.command == command_line::VERSION) {
        std::fprintf(out, "quorvane-cli %s\n", QUORVANE_VERSION);
        return CLI_DONE;
    }
    // Standard output carries the listing, JSON among it: the readers' lines never go there.
    diagnostic_stream = err;
    const diagnostic_sink previous = diagnostic_set_sink(line.verbose ? diagnostic_to_messages : nullptr);
    const auto total = static_cast<std::uint32_t>(line.sources.size());
    progress = cli_progress_start(err, total, cli_progress_forced);
    std::set<std::string> folders;
    int worst = CLI_DONE;
    for (std::uint32_t k = 0; k < total; ++k) {
        cli_progress_show(&progress, k + 1, total, line.sources[k]);
        const source_place place{line.sources[k], k, total};
        worst = std::max(worst, run_source(line, place, &folders, out, err));
        // Each line of output is whole before the next source starts, for whoever reads along.
        std::fflush(out);
    }
    cli_progress_clear(&progress);
    progress = {};
    diagnostic_set_sink(previous);
    return worst;
}
