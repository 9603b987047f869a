// quorvane-cli's command line: every option in one table, parsed the way getopt_long takes
// them, and the usage and help texts that name them.
#pragma once

#include <cstdio>
#include <vector>

enum class cli_command { NONE, LIST, EXTRACT, HELP, VERSION };

// Where extract puts each source's files.
enum class cli_layout {
    by_count,    // one source into DIR, several each into DIR/<source name>/
    per_source,  // always DIR/<source name>/, however many sources the run has
    flat,        // always DIR, names that clash across the run's sources numbered
};

struct command_line {
    cli_command command = cli_command::NONE;
    std::vector<const char*> sources;
    const char* folder = ".";
    bool json = false;
    bool all = false;
    bool force = false;
    bool skip_existing = false;
    cli_layout layout = cli_layout::by_count;
    bool verbose = false;
    // --parent FILE, each one given: more places to find a CHD child's parent in.
    std::vector<const char*> parents;
};

// The usage lines, and the whole help after them.
extern const char cli_usage_text[];
extern const char cli_help_text[];

// Fills `line` from arguments[1..count-1]: the command first ("list", "extract"), then options
// and sources in any order; "--" makes every later argument a source. A long option takes its
// value as "--output=DIR" or as the next argument, a short one as "-oDIR" or "-o DIR". -h,
// --help and --version anywhere ask for the help or the version, whatever else is given, once
// the line is otherwise valid. 0, or CLI_USAGE with the problem and the usage lines on `err`.
int command_line_parse(int count, char** arguments, command_line* line, std::FILE* err);
