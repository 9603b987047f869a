#include "cli/cli.h"

#include "cli/candidates.h"
#include "exec/safe_file_name.h"
#include "exec/whole_file.h"
#include "platform/diagnostic.h"

#include <algorithm>

#include <cstring>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

#ifndef QUORVANE_VERSION
#define QUORVANE_VERSION "0"
#endif

namespace {

const char usage_text[] =
    "usage: quorvane-cli list SOURCE [--json] [--verbose]\n"
    "       quorvane-cli extract SOURCE [--all] [-o DIR] [--force] [--verbose]\n"
    "       quorvane-cli --help | --version\n";

const char help_text[] =
    "\n"
    "Lists or saves the ELF executables of a PS2 disc. SOURCE is a disc image (plain 2048-byte\n"
    "ISO sectors or raw 2352-byte CD sectors, recognised by content), a disc device such as\n"
    "/dev/sr0, or on Windows a drive root such as D:\\.\n"
    "\n"
    "  list        one line per executable, primary first: name, size, entry point, checksum\n"
    "  --json      the same as one JSON object\n"
    "  extract     saves the primary executable (--all: every one) under its own name\n"
    "  -o DIR      into DIR instead of the current folder\n"
    "  --force     replace files that exist\n"
    "  --verbose   also show the disc readers' low-level diagnostic lines\n"
    "\n"
    "Names are made safe as file names; a name saved twice in one run gets _2, _3, ...\n"
    "An executable other than the primary that cannot be read is left out with a warning.\n"
    "Exit codes: 0 done, 1 bad usage, 2 not a readable PS2 disc, 3 a file could not be written,\n"
    "4 done, but some executables could not be read.\n";

struct command_line {
    enum { LIST, EXTRACT, HELP, VERSION } command;
    const char* source = nullptr;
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
        else if (line->source)
            return usage_error(err, "more than one source", a);
        else
            line->source = a;
    }
    if (!line->source)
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
    std::fprintf(err, "quorvane-cli: warning: %s: %s, left out\n", found.paths[i], why);
}

// The one executable the listing or the save needs now; null, with the message already given,
// when it cannot be had. Only the primary's loss is fatal: `fatal` says so.
const elf_record* record_or_warn(cli_candidates& found, std::uint32_t i, std::FILE* err, bool* fatal)
{
    const char* why = nullptr;
    const elf_record* r = cli_candidate_record(&found, i, &why);
    if (r)
        return r;
    if (i == 0 && found.first_is_primary) {
        // The executable the disc boots is what the user came for: as the window says it.
        std::fprintf(err, "quorvane-cli: %s\n",
                     std::strcmp(why, "no memory for it") == 0 ? "Error allocating memory" : "Error reading ISO file system");
        *fatal = true;
    } else {
        warn_left_out(err, found, i, why);
    }
    return nullptr;
}

int list(const command_line& line, cli_candidates& found, std::FILE* out, std::FILE* err)
{
    // Each executable is read whole for its checksum, one at a time.
    std::vector<listed_executable> shown;
    int status = CLI_DONE;
    for (std::uint32_t i = 0; i < found.count; ++i) {
        bool fatal = false;
        const elf_record* r = record_or_warn(found, i, err, &fatal);
        if (fatal)
            return CLI_NOT_A_DISC;
        if (!r) {
            status = CLI_PARTLY;
            continue;
        }
        shown.push_back({found.names[i], i == 0 && found.first_is_primary, r->size, r->entry, r->checksum});
    }
    if (!line.json) {
        for (const listed_executable& x : shown) {
            // A name from the disc could carry terminal control sequences; a listing shows none.
            char name[256];
            std::snprintf(name, sizeof name, "%s", x.name);
            for (char* c = name; *c != '\0'; ++c)
                if (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7F)
                    *c = '?';
            std::fprintf(out, "%-16s %10lu  0x%08lx  0x%08lx%s\n", name, static_cast<unsigned long>(x.size),
                         static_cast<unsigned long>(x.entry), static_cast<unsigned long>(x.checksum),
                         x.primary ? "  primary" : "");
        }
        return status;
    }
    std::fputs("{\"source\": ", out);
    json_string(out, line.source);
    std::fprintf(out, ", \"kind\": \"%s\", \"boot_name\": ", found.kind);
    if (found.boot_name)
        json_string(out, found.boot_name);
    else
        std::fputs("null", out);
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

int extract(const command_line& line, cli_candidates& found, std::FILE* out, std::FILE* err)
{
    int status = CLI_DONE;
    std::set<std::string> written;
    const std::uint32_t chosen = line.all ? found.count : 1;
    // One executable in memory at a time: read, written, released.
    for (std::uint32_t i = 0; i < chosen; ++i) {
        bool fatal = false;
        const elf_record* r = record_or_warn(found, i, err, &fatal);
        if (fatal)
            return CLI_NOT_A_DISC;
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

        const std::string path = path_join(line.folder, name);
        int rc = line.force ? file_write_all(path.c_str(), r->buffer, r->size)
                            : file_write_new(path.c_str(), r->buffer, r->size);
        if (rc == 0) {
            std::fprintf(out, "%s\n", path.c_str());
            continue;
        }
        status = std::max(status, static_cast<int>(CLI_WRITE));
        if (rc == -1 && !line.force && path_exists(path))
            std::fprintf(err, "quorvane-cli: %s exists (--force replaces it)\n", path.c_str());
        else
            std::fprintf(err, "quorvane-cli: %s: %s\n", rc == -1 ? "Failed to open file" : "Failed to write file",
                         path.c_str());
    }
    return status;
}

// With --verbose the disc readers' diagnostic lines join the program's own messages.
std::FILE* diagnostic_stream = nullptr;

void diagnostic_to_messages(const char* text)
{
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
    cli_candidates found{};
    const char* message = nullptr;
    int rc = CLI_NOT_A_DISC;
    if (cli_candidates_collect(line.source, &found, &message) != 0) {
        std::fprintf(err, "quorvane-cli: %s\n", message);
    } else {
        rc = line.command == command_line::LIST ? list(line, found, out, err) : extract(line, found, out, err);
        cli_candidates_free(&found);
    }
    diagnostic_set_sink(previous);
    return rc;
}
