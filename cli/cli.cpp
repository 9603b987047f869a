#include "cli/cli.h"

#include "cli/candidates.h"
#include "cli/command_line.h"
#include "cli/output_folder.h"
#include "cli/progress.h"
#include "cli/report.h"
#include "cli/source_folder.h"
#include "cli/stop_signals.h"
#include "cli/taken_names.h"
#include "exec/boot_name.h"
#include "exec/game_identity.h"
#include "exec/safe_file_name.h"
#include "exec/whole_file.h"
#include "platform/diagnostic.h"
#include "platform/file_replace.h"
#include "platform/alloc.h"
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
    taken_names source_folders;  // the names given to several sources' folders
    taken_names flat_names;      // with --flat, the names saved by the whole run
    std::vector<std::string> made_folders;  // every folder this run made, parents first
    bool output_failed = false;
    // The games of the ul.cfg sources, one place each, indexed by the places' `game` below.
    std::vector<ul_game> games;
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
        // An image cut short inside it is told so.
        *fatal = no_memory         ? "Error allocating memory"
                 : found.cut_short ? found.cut_short
                                   : "Error reading ISO file system";
        return;
    }
    const char* why = no_memory ? "no memory for it" : "cannot be read";
    const std::string path = printable(found.paths[i]);
    if (place.count > 1)
        note(run.err, "quorvane-cli: warning: %s: %s: %s, left out\n", printable(place_name(place).c_str()).c_str(),
             path.c_str(), why);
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

// A source that fails as a whole: its message on standard error (with the source's name when
// there are several, or when the message is about the path itself) and, with --json, its own
// line.
void report_failure(run_state& run, const source_place& place, const std::string& message, int code, bool about_path)
{
    if (place.count == 1 && !about_path)
        note(run.err, "quorvane-cli: %s\n", message.c_str());
    else
        note(run.err, "quorvane-cli: %s: %s\n", place_name(place).c_str(), message.c_str());
    if (run.line.json) {
        cli_progress_clear(&progress);
        report_error_json(run.out, place, message, code);
    }
}

// The ul.cfg entry a game's place stands for: the one whose name the place carries.
const ul_game* game_of(const run_state& run, const source_place& place)
{
    for (const ul_game& game : run.games)
        if (game.name == place.game_name)
            return &game;
    return nullptr;
}

// Why a disc's SYSTEM.CNF gives its executables no primary, or what else it is; empty for a PS2
// disc that boots one of them (and for a drive's single executable, saved as it is).
std::string boot_problem(const cli_candidates& found)
{
    switch (found.boot) {
    case image_boot::primary: return "";
    case image_boot::not_on_disc:
        return "SYSTEM.CNF names " + printable(found.boot_name) + ", which is not on the disc";
    case image_boot::no_config: return "no SYSTEM.CNF on the disc";
    case image_boot::no_boot_line: return "SYSTEM.CNF has no BOOT2 line that names a file";
    case image_boot::playstation: break;
    }
    return "a PlayStation disc: its executable " + printable(found.boot_name) + " is a PS-X EXE";
}

// Whether the disc has no primary: a listing of it is partial, as one with files left out.
bool without_primary(const cli_candidates& found)
{
    return found.boot != image_boot::primary && found.boot != image_boot::playstation;
}

// The candidates of one source, or its failure reported (false, with the exit code in `code`).
bool open_source(run_state& run, const source_place& place, bool primary_only, cli_candidates* found, int* code)
{
    const char* message = nullptr;
    const int rc = place.game_name ? cli_candidates_collect_game(place.source, *game_of(run, place), primary_only,
                                                                 found, &message, run.line.parents)
                                   : cli_candidates_collect(place.source, primary_only, found, &message,
                                                            run.line.parents);
    if (rc != 0) {
        // Reads fail once a stop is asked for: that is no fault of the disc's.
        if (stop_requested() != 0) {
            *code = CLI_DONE;
            return false;
        }
        report_failure(run, place, message, CLI_NOT_A_DISC, rc == -2);
        *code = CLI_NOT_A_DISC;
        return false;
    }
    if (found->source_warning) {
        if (place.count > 1)
            note(run.err, "quorvane-cli: warning: %s: %s\n", printable(place.source).c_str(),
                 printable(found->source_warning).c_str());
        else
            note(run.err, "quorvane-cli: warning: %s\n", printable(found->source_warning).c_str());
    }
    if (found->cut_short) {
        if (place.count > 1)
            note(run.err, "quorvane-cli: warning: %s: %s\n", printable(place.source).c_str(), found->cut_short);
        else
            note(run.err, "quorvane-cli: warning: %s\n", found->cut_short);
    }
    if (const std::string why = boot_problem(*found); !why.empty()) {
        // Saving the primary alone needs a primary; every executable can be had all the same.
        if (run.line.command == cli_command::EXTRACT && !run.line.all && without_primary(*found)) {
            cli_candidates_free(found);
            report_failure(run, place, why + "; extract --all saves its executables", CLI_NOT_A_DISC, false);
            *code = CLI_NOT_A_DISC;
            return false;
        }
        if (place.count > 1)
            note(run.err, "quorvane-cli: warning: %s: %s\n", printable(place.source).c_str(), why.c_str());
        else
            note(run.err, "quorvane-cli: warning: %s\n", why.c_str());
    }
    if (found->second_layer_lost) {
        if (place.count > 1)
            note(run.err, "quorvane-cli: warning: %s: the second layer cannot be read, left out\n",
                 printable(place_name(place).c_str()).c_str());
        else
            note(run.err, "quorvane-cli: warning: the second layer cannot be read, left out\n");
    }
    return true;
}

// What a source that opened came to, once its candidates are released: a second layer left out
// is a disc partly read, as an executable left out is; a fatal failure has its message shown.
int close_source(run_state& run, const source_place& place, cli_candidates* found, int rc, const char* failure)
{
    if ((found->second_layer_lost || without_primary(*found)) && rc != CLI_NOT_A_DISC)
        rc = more_severe(rc, CLI_PARTLY);
    cli_candidates_free(found);
    if (failure)
        report_failure(run, place, failure, rc, false);
    return rc;
}

// The listing of one opened source, written as each executable is read. CLI_NOT_A_DISC with
// `failure` set when its primary cannot be read, which is always the first one read, so that
// nothing is printed then. A stop ends the listing where it is; a JSON line then closes with the
// stop's code.
int list_executables(run_state& run, const source_place& place, cli_candidates& found, const char** failure)
{
    std::vector<left_out_item> left_out;
    std::vector<container_field> container;
    list_report report{};
    bool begun = false;
    // Patch files are for PS2 executables; a PlayStation disc's has none.
    const bool playstation = found.boot == image_boot::playstation;
    game_identity id{};
    for (std::uint32_t i = 0; i < found.count && !std::ferror(run.out); ++i) {
        if (stop_requested() != 0)
            break;
        // Each executable is read whole for its checksum, one at a time, in pieces.
        cli_executable x{};
        const int code = cli_candidate_describe(&found, i, &x);
        if (code != 0 && stop_requested() != 0)
            break;
        if (code != 0) {
            const char* fatal = nullptr;
            unreadable(run, place, found, i, code == -3, &fatal, &left_out);
            if (fatal) {
                *failure = fatal;
                return CLI_NOT_A_DISC;
            }
        }
        const bool primary = i == 0 && found.first_is_primary;
        if (!begun) {
            // The identity's patch file needs the primary's checksum: the first one read.
            id = identity_of(found, primary && !playstation, primary ? x.checksum : 0);
            cli_progress_clear(&progress);
            cli_candidates_container(found, &container);
            report = list_report_begin(run.out, run.line.json, place,
                                       {cli_source_kind_name(found.kind), found.boot_name, &id,
                                        found.image ? &container : nullptr, run.line.verbose});
            begun = true;
        }
        if (code != 0)
            continue;
        const std::int32_t layer = found.layers ? static_cast<std::int32_t>(found.layers[i]) : -1;
        // Each executable's own patch file: a game that loads a second one is patched under
        // that one's checksum.
        char patch[patch_file_size];
        const bool has_patch = !playstation && patch_file_name(id.serial, x.checksum, patch);
        list_report_executable(&report, {found.names[i], found.paths[i], primary, layer, x.size, x.entry, x.checksum,
                                         playstation ? "ps-x exe" : "elf", has_patch ? patch : nullptr,
                                         x.achievements_hash[0] != '\0' ? x.achievements_hash : nullptr});
    }
    const int status = left_out.empty() && !without_primary(found) ? CLI_DONE : CLI_PARTLY;
    if (begun) {
        std::vector<const char*> paths;
        for (const left_out_item& item : left_out)
            paths.push_back(item.path);
        const int stop = stop_requested();
        list_report_end(&report, paths, stop != 0 ? stop_exit_code(stop) : status, found.cut_short);
    }
    return status;
}

// The saves of one opened source into `folder`. CLI_NOT_A_DISC with `failure` set when its
// primary cannot be read. Ends early, its line unprinted, when a stop is requested.
int save_executables(run_state& run, const source_place& place, const std::string& folder, cli_candidates& found,
                     const char** failure)
{
    const command_line& line = run.line;
    int status = without_primary(found) ? CLI_PARTLY : CLI_DONE;
    // Names are compared without regard to case: within the source's folder, or with --flat
    // within the one folder of the whole run.
    taken_names own_names;
    taken_names& written = line.layout == cli_layout::flat ? run.flat_names : own_names;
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
        // A file there already is left as it is: a run over a grown library saves what is new.
        const bool there = line.skip_existing && path_exists(path.c_str());
        int rc = there ? -1 : cli_candidate_save(&found, i, path.c_str(), line.force);
        const int reason = there ? EEXIST : errno;
        if (rc == -1 && line.skip_existing && reason == EEXIST && (there || path_exists(path.c_str()))) {
            if (!line.json)
                note(run.err, "quorvane-cli: %s exists, skipped\n", path.c_str());
            outcomes.push_back({found.names[i], found.paths[i], path, found.sizes[i], "", true});
            continue;
        }
        if (rc == -3 || (rc != 0 && stop_requested() != 0))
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
        save_outcome outcome{found.names[i], found.paths[i], path, found.sizes[i], "", false};
        if (rc == 0) {
            if (!line.json) {
                cli_progress_clear(&progress);
                extract_report_saved(run.out, path);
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
    if (line.json) {
        cli_progress_clear(&progress);
        std::vector<container_field> container;
        cli_candidates_container(found, &container);
        extract_report_json(run.out, place, cli_source_kind_name(found.kind), found.image ? &container : nullptr,
                            outcomes, left_out, status, found.cut_short);
    }
    return status;
}

// `list`: each source opened, its executables read one at a time and listed, then released.
int list_source(run_state& run, const source_place& place)
{
    cli_candidates found{};
    int rc = CLI_DONE;
    if (!open_source(run, place, false, &found, &rc))
        return rc;
    const char* failure = nullptr;
    rc = list_executables(run, place, found, &failure);
    return close_source(run, place, &found, rc, failure);
}

// `extract`: each source opened and its chosen executables saved into its folder.
int extract_source(run_state& run, const source_place& place)
{
    const command_line& line = run.line;
    cli_candidates found{};
    int rc = CLI_DONE;
    // Saving the primary alone needs no other file of the disc read, not even its first sector.
    if (!open_source(run, place, !line.all, &found, &rc))
        return rc;
    // A source gets its own folder, named in the order given among the sources that open: one
    // refused (a .ccd beside its .img) takes no name from one that saves.
    std::string folder = line.folder;
    if (line.layout == cli_layout::per_source || (line.layout == cli_layout::by_count && place.count > 1))
        folder = path_join(line.folder, place.game_name ? source_folder_name((std::string(place.game_name) + ".iso").c_str(),
                                                                             &run.source_folders)
                                                        : source_folder_name(place.source, &run.source_folders));
    // Every executable of a disc may be more than the output's file system holds (a container
    // can claim terabytes): such a run is refused before anything is written.
    if (line.all) {
        std::uint64_t total = 0;
        for (std::uint32_t i = 0; i < found.count; ++i)
            total += found.sizes[i];
        std::uint64_t room = 0;
        if (folder_free_bytes(folder, &room) && total > room) {
            cli_candidates_free(&found);
            report_failure(run, place,
                           "not enough space in " + folder + ": the executables take " + std::to_string(total) +
                               " bytes, " + std::to_string(room) + " are free",
                           CLI_WRITE, false);
            return CLI_WRITE;
        }
    }
    if (int error = folder_make_with_parents(folder, &run.made_folders); error != 0) {
        cli_candidates_free(&found);
        report_failure(run, place, "cannot make the folder " + folder + ": " + std::strerror(error), CLI_WRITE, false);
        return CLI_WRITE;
    }
    const char* failure = nullptr;
    rc = save_executables(run, place, folder, found, &failure);
    return close_source(run, place, &found, rc, failure);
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

// The command's work for every source in the order given, each one released before the next,
// with the progress line and a check of the output after each.
int run_sources(run_state& run, int (*one_source)(run_state&, const source_place&))
{
    const command_line& line = run.line;
    // A ul.cfg stands for each game it lists: one place each, named by the cfg and the game. One
    // that cannot be read, or lists none, is one place, whose opening says why.
    std::vector<std::pair<const char*, std::size_t>> places;  // source, game index + 1 (0: none)
    for (const char* source : line.sources) {
        ul_game* games = nullptr;
        std::uint32_t count = 0;
        if (ul_cfg_path(source) && ul_cfg_read(source, &games, &count) == UL_CFG_OK && count > 0) {
            for (std::uint32_t g = 0; g < count; ++g) {
                run.games.push_back(games[g]);
                places.emplace_back(source, run.games.size());
            }
            mem_free(games);
            continue;
        }
        places.emplace_back(source, 0);
    }
    const auto total = static_cast<std::uint32_t>(places.size());
    progress = cli_progress_start(run.err, total, cli_progress_forced);
    int worst = CLI_DONE;
    for (std::uint32_t k = 0; k < total && stop_requested() == 0 && !run.output_failed; ++k) {
        const auto& [source, game] = places[k];
        cli_progress_show(&progress, k + 1, total, source);
        source_place place{source, k, total};
        if (game != 0) {
            place.game_name = run.games[game - 1].name;
            place.game_id = run.games[game - 1].id;
        }
        worst = more_severe(worst, one_source(run, place));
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
    const int rc = run_sources(run, line.command == cli_command::LIST ? list_source : extract_source);
    stop_signals_restore(signals);
    stop_request_clear();
    diagnostic_set_sink(previous);
    return rc;
}
