#include "cli/cli.h"

#include "cli/candidates.h"
#include "cli/command_line.h"
#include "cli/json_text.h"
#include "cli/output_folder.h"
#include "cli/progress.h"
#include "cli/source_folder.h"
#include "cli/stop_signals.h"
#include "cli/taken_names.h"
#include "exec/boot_name.h"
#include "exec/game_identity.h"
#include "exec/safe_file_name.h"
#include "exec/whole_file.h"
#include "platform/diagnostic.h"
#include "platform/file_replace.h"
#include "platform/stop_request.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <direct.h>
#include <windows.h>
#define cli_rmdir _rmdir
#else
#include <unistd.h>
#define cli_rmdir rmdir
#endif

bool cli_progress_forced = false;

#ifndef QUORVANE_VERSION
#define QUORVANE_VERSION "0"
#endif

namespace {

// The more severe of two exit codes: a file not written (3) over a source that is no disc (2)
// over executables left out (4) over done (0), so that a script testing for a failure sees it
// whatever else the run did.
int more_severe(int a, int b)
{
    auto rank = [](int code) {
        switch (code) {
        case CLI_WRITE: return 3;
        case CLI_NOT_A_DISC: return 2;
        case CLI_PARTLY: return 1;
        default: return 0;
        }
    };
    return rank(b) > rank(a) ? b : a;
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

// What one run shares between its sources.
struct run_state {
    const command_line& line;
    std::FILE* out;
    std::FILE* err;
    std::set<std::string> source_folders;   // the names given to several sources' folders
    std::vector<std::string> made_folders;  // every folder this run made, parents first
    bool output_failed = false;
};

// Which of the run's sources is being worked on.
struct source_place {
    const char* source;
    std::uint32_t index;  // from 0
    std::uint32_t count;
};

// Control characters shown as '?', so that a message or listing carries no terminal sequences.
std::string printable(const char* text)
{
    std::string shown = text;
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    return shown;
}

// An executable that could not be had, and why.
struct left_out_item {
    const char* path;
    const char* reason;
};

// An executable the listing or the save could not read (`no_memory`: no buffer for it). Only
// the primary's loss is fatal: `fatal` then receives the message for the source, otherwise the
// warning is given here (naming the source when there are several) and the file added to
// `left_out`.
void unreadable(const run_state& run, const source_place& place, const cli_candidates& found, std::uint32_t i,
                bool no_memory, const char** fatal, std::vector<left_out_item>* left_out)
{
    if (i == 0 && found.first_is_primary) {
        // The executable the disc boots is what the user came for: as the window says it.
        *fatal = no_memory ? "Error allocating memory" : "Error reading ISO file system";
        return;
    }
    const char* why = no_memory ? "no memory for it" : "cannot be read";
    const std::string path = printable(found.paths[i]);
    if (place.count > 1)
        note(run.err, "quorvane-cli: warning: %s: %s: %s, left out\n", printable(place.source).c_str(), path.c_str(),
             why);
    else
        note(run.err, "quorvane-cli: warning: %s: %s, left out\n", path.c_str(), why);
    left_out->push_back({found.paths[i], why});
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

// What a listing shows of one executable, kept once its bytes are released again.
struct listed_executable {
    const char* name;
    const char* path;
    bool primary;
    std::int32_t layer;  // -1 on a disc of one volume
    std::uint32_t size;
    std::uint32_t entry;
    std::uint32_t checksum;
};

// The listing of one source that opened. CLI_NOT_A_DISC with `failure` set when its primary
// cannot be read; nothing is printed then, nor when a stop is requested.
int list(run_state& run, const source_place& place, cli_candidates& found, const char** failure)
{
    // Each executable is read whole for its checksum, one at a time, in pieces.
    std::vector<listed_executable> shown;
    std::vector<left_out_item> left_out;
    for (std::uint32_t i = 0; i < found.count; ++i) {
        if (stop_requested() != 0)
            return CLI_DONE;
        cli_executable x{};
        if (int code = cli_candidate_describe(&found, i, &x); code != 0) {
            const char* fatal = nullptr;
            unreadable(run, place, found, i, code == -3, &fatal, &left_out);
            if (fatal) {
                *failure = fatal;
                return CLI_NOT_A_DISC;
            }
            continue;
        }
        const std::int32_t layer = found.layers ? static_cast<std::int32_t>(found.layers[i]) : -1;
        shown.push_back({found.names[i], found.paths[i], i == 0 && found.first_is_primary, layer, x.size, x.entry,
                         x.checksum});
    }
    const int status = left_out.empty() ? CLI_DONE : CLI_PARTLY;
    const bool has_primary = !shown.empty() && shown[0].primary;
    const game_identity id = identity_of(found, has_primary, has_primary ? shown[0].checksum : 0);
    const char* serial = id.serial[0] != '\0' ? id.serial : nullptr;
    const char* patch_file = id.patch_file[0] != '\0' ? id.patch_file : nullptr;
    std::FILE* out = run.out;
    cli_progress_clear(&progress);
    if (!run.line.json) {
        // Several sources: each block under its source's name, blocks apart by an empty line.
        if (place.count > 1)
            std::fprintf(out, "%s%s:\n", place.index > 0 ? "\n" : "", printable(place.source).c_str());
        std::fprintf(out, "serial %s  patch file %s\n", serial ? serial : "-", patch_file ? patch_file : "-");
        for (const listed_executable& x : shown)
            std::fprintf(out, "%-16s %10lu  0x%08lx  0x%08lx%s\n", printable(x.name).c_str(),
                         static_cast<unsigned long>(x.size), static_cast<unsigned long>(x.entry),
                         static_cast<unsigned long>(x.checksum), x.primary ? "  primary" : x.layer == 1 ? "  layer 1" : "");
        return status;
    }
    std::string json = "{\"source\": " + json_quoted_argument(place.source) + ", \"kind\": \"" + found.kind +
                       "\", \"boot_name\": " + json_quoted_or_null(found.boot_name) +
                       ", \"serial\": " + json_quoted_or_null(serial) +
                       ", \"version\": " + json_quoted_or_null(id.has_version ? id.version : nullptr) +
                       ", \"video_mode\": " + json_quoted_or_null(id.has_video_mode ? id.video_mode : nullptr) +
                       ", \"patch_file\": " + json_quoted_or_null(patch_file) + ", \"executables\": [";
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const listed_executable& x = shown[i];
        char numbers[160];
        char layer[24] = "";
        if (x.layer >= 0)
            std::snprintf(layer, sizeof layer, ", \"layer\": %ld", static_cast<long>(x.layer));
        std::snprintf(numbers, sizeof numbers,
                      ", \"primary\": %s%s, \"size\": %lu, \"entry\": \"0x%08lx\", \"checksum\": \"0x%08lx\"}",
                      x.primary ? "true" : "false", layer, static_cast<unsigned long>(x.size),
                      static_cast<unsigned long>(x.entry), static_cast<unsigned long>(x.checksum));
        json += (i == 0 ? "{\"name\": " : ", {\"name\": ") + json_quoted(x.name) + ", \"path\": " + json_quoted(x.path) +
                numbers;
    }
    json += "], \"left_out\": [";
    for (std::size_t i = 0; i < left_out.size(); ++i)
        json += (i == 0 ? "" : ", ") + json_quoted(left_out[i].path);
    json += "], \"code\": " + std::to_string(status) + "}\n";
    std::fputs(json.c_str(), out);
    return status;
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

// An executable saved, or refused, by extract: for its JSON line.
struct save_outcome {
    const char* name;
    const char* path;  // on the disc
    std::string file;  // written, or where it would have gone
    std::uint32_t size;
    std::string reason;  // empty when saved
};

// The saves of one source that opened into `folder`. CLI_NOT_A_DISC with `failure` set when
// its primary cannot be read. Ends early, its line unprinted, when a stop is requested.
int extract(run_state& run, const source_place& place, const std::string& folder, cli_candidates& found,
            const char** failure)
{
    const command_line& line = run.line;
    int status = CLI_DONE;
    std::set<std::string> written;  // compared without regard to case
    std::vector<save_outcome> outcomes;
    std::vector<left_out_item> left_out;
    const std::uint32_t chosen = line.all ? found.count : 1;
    // One executable at a time, from the disc to its file in pieces: nothing of it is held.
    for (std::uint32_t i = 0; i < chosen; ++i) {
        if (stop_requested() != 0)
            return status;
        char safe[256];
        file_name_make_safe(found.names[i], safe, sizeof safe);
        const std::string name = take_unique_name(safe, &written);
        const std::string path = path_join(folder.c_str(), name);
        int rc = cli_candidate_save(&found, i, path.c_str(), line.force);
        const int reason = errno;
        if (rc == -3)
            return status;  // stopped: the temporary file is gone already
        if (rc == -4 || rc == -5) {
            // Not written, and nothing left behind: the name is free for the next one.
            give_back_name(name, &written);
            const char* fatal = nullptr;
            unreadable(run, place, found, i, rc == -5, &fatal, &left_out);
            if (fatal) {
                *failure = fatal;
                return CLI_NOT_A_DISC;
            }
            status = more_severe(status, CLI_PARTLY);
            continue;
        }
        save_outcome outcome{found.names[i], found.paths[i], path, found.sizes[i], ""};
        if (rc == 0) {
            if (!line.json) {
                cli_progress_clear(&progress);
                std::fprintf(run.out, "%s\n", path.c_str());
            }
            outcomes.push_back(outcome);
            continue;
        }
        status = more_severe(status, CLI_WRITE);
        if (rc == -1 && !line.force && reason == EEXIST && path_exists(path.c_str())) {
            outcome.reason = "exists (--force replaces it)";
            note(run.err, "quorvane-cli: %s %s\n", path.c_str(), outcome.reason.c_str());
        } else {
            outcome.reason = std::string(rc == -1 ? "Failed to open file" : "Failed to write file") + ": " +
                             std::strerror(reason);
            note(run.err, "quorvane-cli: %s: %s: %s\n", rc == -1 ? "Failed to open file" : "Failed to write file",
                 path.c_str(), std::strerror(reason));
        }
        outcomes.push_back(outcome);
    }
    if (!line.json)
        return status;
    std::string json = "{\"source\": " + json_quoted_argument(place.source) + ", \"kind\": \"" + found.kind + "\", \"saved\": [";
    bool first = true;
    for (const save_outcome& o : outcomes) {
        if (!o.reason.empty())
            continue;
        json += (first ? "{\"name\": " : ", {\"name\": ") + json_quoted(o.name) + ", \"path\": " + json_quoted(o.path) +
                ", \"file\": " + json_quoted(o.file.c_str()) + ", \"size\": " + std::to_string(o.size) + "}";
        first = false;
    }
    json += "], \"refused\": [";
    first = true;
    for (const save_outcome& o : outcomes) {
        if (o.reason.empty())
            continue;
        json += (first ? "{\"name\": " : ", {\"name\": ") + json_quoted(o.name) + ", \"path\": " + json_quoted(o.path) +
                ", \"file\": " + json_quoted(o.file.c_str()) + ", \"reason\": " + json_quoted(o.reason.c_str()) + "}";
        first = false;
    }
    json += "], \"left_out\": [";
    for (std::size_t i = 0; i < left_out.size(); ++i)
        json += (i == 0 ? "{\"path\": " : ", {\"path\": ") + json_quoted(left_out[i].path) +
                ", \"reason\": " + json_quoted(left_out[i].reason) + "}";
    json += "], \"code\": " + std::to_string(status) + "}\n";
    cli_progress_clear(&progress);
    std::fputs(json.c_str(), run.out);
    return status;
}

// A source that fails as a whole: its message on standard error (with the source's name when
// there are several, or when the message is about the path itself) and, with --json, its own
// line.
void report_failure(run_state& run, const source_place& place, const std::string& message, int code, bool about_path)
{
    if (place.count == 1 && !about_path)
        note(run.err, "quorvane-cli: %s\n", message.c_str());
    else
        note(run.err, "quorvane-cli: %s: %s\n", place.source, message.c_str());
    if (run.line.json) {
        const std::string json = "{\"source\": " + json_quoted_argument(place.source) + ", \"error\": " +
                                 json_quoted(message.c_str()) + ", \"code\": " + std::to_string(code) + "}\n";
        std::fputs(json.c_str(), run.out);
    }
}

// One source from opening to release; its exit code. Nothing of it stays in memory after.
int run_source(run_state& run, const source_place& place)
{
    const command_line& line = run.line;
    // Each source of a several-source extract gets its folder, named in the order given
    // whether or not the source opens, so that the names do not depend on other sources.
    std::string folder = line.folder;
    if (line.command == cli_command::EXTRACT && place.count > 1)
        folder = path_join(line.folder, source_folder_name(place.source, &run.source_folders));

    cli_candidates found{};
    const char* message = nullptr;
    // Saving the primary alone needs no other file of the disc read, not even its first sector.
    const bool primary_only = line.command == cli_command::EXTRACT && !line.all;
    if (int rc = cli_candidates_collect(place.source, primary_only, &found, &message); rc != 0) {
        report_failure(run, place, message, CLI_NOT_A_DISC, rc == -2);
        return CLI_NOT_A_DISC;
    }
    const char* failure = nullptr;
    int rc = CLI_DONE;
    if (found.second_layer_lost) {
        if (place.count > 1)
            note(run.err, "quorvane-cli: warning: %s: the second layer cannot be read, left out\n",
                 printable(place.source).c_str());
        else
            note(run.err, "quorvane-cli: warning: the second layer cannot be read, left out\n");
    }
    if (line.command == cli_command::LIST) {
        rc = list(run, place, found, &failure);
    } else if (int error = folder_make_with_parents(folder, &run.made_folders); error != 0) {
        cli_candidates_free(&found);
        report_failure(run, place, "cannot make the folder " + folder + ": " + std::strerror(error), CLI_WRITE, false);
        return CLI_WRITE;
    } else {
        rc = extract(run, place, folder, found, &failure);
    }
    // A second layer left out is a disc partly read, as an executable left out is.
    if (found.second_layer_lost && rc != CLI_NOT_A_DISC)
        rc = more_severe(rc, CLI_PARTLY);
    cli_candidates_free(&found);
    if (failure)
        report_failure(run, place, failure, rc, false);
    return rc;
}

// Pushes what was printed to its reader; on the first failure says so (the output is gone,
// so only standard error can tell) and marks the run failed.
void check_output(run_state& run)
{
    if (run.output_failed)
        return;
    errno = 0;
#if defined(_WIN32)
    SetLastError(0);
#endif
    if (std::fflush(run.out) == 0 && !std::ferror(run.out))
        return;
    int reason = errno != 0 ? errno : EIO;
#if defined(_WIN32)
    // The C runtime says EINVAL or nothing for a pipe whose reader is gone; Windows knows.
    if (const DWORD error = GetLastError(); error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE)
        reason = EPIPE;
#endif
    note(run.err, "quorvane-cli: cannot write the output: %s\n", std::strerror(reason));
    run.output_failed = true;
}

// After a stop: the folders this run made that hold nothing are removed again, the deepest
// first; a folder that holds anything refuses to go, which is what keeps it.
void take_back_folders(const run_state& run)
{
    for (auto it = run.made_folders.rbegin(); it != run.made_folders.rend(); ++it)
        cli_rmdir(it->c_str());
}

// With --verbose the disc readers' diagnostic lines join the program's own messages.
std::FILE* diagnostic_stream = nullptr;

void diagnostic_to_messages(const char* text)
{
    cli_progress_clear(&progress);
    std::fputs(text, diagnostic_stream);
}

int run_sources(run_state& run)
{
    const command_line& line = run.line;
    const auto total = static_cast<std::uint32_t>(line.sources.size());
    progress = cli_progress_start(run.err, total, cli_progress_forced);
    int worst = CLI_DONE;
    for (std::uint32_t k = 0; k < total && stop_requested() == 0 && !run.output_failed; ++k) {
        cli_progress_show(&progress, k + 1, total, line.sources[k]);
        const source_place place{line.sources[k], k, total};
        worst = more_severe(worst, run_source(run, place));
        // Each line of output is whole before the next source starts, for whoever reads along.
        check_output(run);
    }
    cli_progress_clear(&progress);
    progress = {};
    if (const int stop = stop_requested(); stop != 0) {
        take_back_folders(run);
        return stop_exit_code(stop);
    }
    return run.output_failed ? CLI_WRITE : worst;
}

}  // namespace

int cli_run(int count, char** arguments, std::FILE* out, std::FILE* err)
{
    command_line line{};
    if (int rc = command_line_parse(count, arguments, &line, err); rc != 0)
        return rc;
    run_state run{line, out, err};
    if (line.command == cli_command::HELP || line.command == cli_command::VERSION) {
        if (line.command == cli_command::HELP)
            std::fprintf(out, "%s%s", cli_usage_text, cli_help_text);
        else
            std::fprintf(out, "quorvane-cli %s\n", QUORVANE_VERSION);
        check_output(run);
        return run.output_failed ? CLI_WRITE : CLI_DONE;
    }
    // Standard output carries the listing, JSON among it: the readers' lines never go there.
    diagnostic_stream = err;
    const diagnostic_sink previous = diagnostic_set_sink(line.verbose ? diagnostic_to_messages : nullptr);
    stop_request_clear();
    const stop_signals_saved signals = stop_signals_install();
    const int rc = run_sources(run);
    stop_signals_restore(signals);
    stop_request_clear();
    diagnostic_set_sink(previous);
    return rc;
}
