/*
 * Turns the argument array into a filled command_line, or into a message with the usage lines and
 * CLI_USAGE. One table describes the options: the two lookup functions search it, and the parser
 * takes from the matching row whether a value is needed and which commands accept the option.
 * Parsing has two stages. A loop over the arguments stores values and remembers which options
 * appeared; checks that need the whole line, such as option against command or option against
 * option, follow it. On an error the command_line may be left partly filled.
 */
#include "cli/command_line.h"

#include "cli/cli.h"

#include <cstring>
#include <string>

const char cli_usage_text[] =
    "usage: quorvane-cli list SOURCE... [--json] [--verbose]\n"
    "       quorvane-cli extract SOURCE... [--all] [-o DIR] [--per-source | --flat]\n"
    "                    [--force | --skip-existing] [--json] [--verbose]\n"
    "       quorvane-cli -h | --help | --version\n";

// Starts with an empty line because it is meant to be printed right after the usage lines. The
// exit codes at its end restate the enum in cli/cli.h, so a change to one needs the other.
const char cli_help_text[] =
    "\n"
    "Lists or saves the ELF executables of PS2 discs. SOURCE is a disc image (plain 2048-byte\n"
    "ISO sectors or raw 2352- or 2448-byte CD sectors, recognised by content), plain, compressed\n"
    "as CSO, ZSO or CHD, or held in an ECM or gzip stream; a cue sheet (.cue), Alcohol\n"
    "descriptor (.mds) or CloneCD control file (.ccd) naming one, a Nero image (.nrg), any part\n"
    "of a split image (game.iso.0, game.iso.001, game.i00, ul.<crc>.<id>.00), a USB drive's\n"
    "ul.cfg (one source per game), a disc device such as /dev/sr0, or on Windows a drive root\n"
    "such as D:\\.\n"
    "\n"
    "  list              a line with the game's serial and patch file name, then one line per\n"
    "                    executable, primary first: name, size, entry point, checksum, its\n"
    "                    own patch file name\n"
    "  extract           saves the primary executable under its own name\n"
    "  --all             extract: every executable\n"
    "  -o, --output DIR  extract: into DIR instead of the current folder, made with its\n"
    "                    parents when missing; with several sources into\n"
    "                    DIR/<source name without extension>/, one each\n"
    "  --per-source      extract: into DIR/<source name without extension>/ even for one\n"
    "                    source, so that a run split by xargs gives the same layout\n"
    "  --flat            extract: every source into DIR itself; names that clash across the\n"
    "                    sources of one run get _2, _3, ...\n"
    "  --force           extract: replace files that exist\n"
    "  --parent FILE     a CHD child's parent may also be FILE (it is looked for by its SHA-1\n"
    "                    beside the child too); may be given several times\n"
    "  --skip-existing   extract: leave a file that exists as it is, and say so\n"
    "  --json            one JSON object per source and line instead of the plain lines\n"
    "  --verbose         also show the disc readers' low-level diagnostic lines\n"
    "  -h, --help        this help\n"
    "  --version         the program's version\n"
    "  --                every later argument is a SOURCE, even one starting with '-'\n"
    "\n"
    "Options may stand anywhere after the command; a value follows as -oDIR, -o DIR,\n"
    "--output=DIR or --output DIR.\n"
    "Names are made safe as file names; a name saved twice from one source (in any case)\n"
    "gets _2, _3, ...\n"
    "An executable other than the primary that cannot be read is left out with a warning.\n"
    "Several sources are taken one after another; the exit code is the most severe of any\n"
    "source, 3 before 2 before 4 before 0.\n"
    "Exit codes: 0 done, 1 bad usage, 2 not a readable PS2 disc, 3 a file could not be written\n"
    "(the output included), 4 done, but some executables could not be read, 130 and 143\n"
    "stopped by Ctrl-C or SIGTERM.\n";

namespace {

// The values double as indexes: the parser stores under a row's position in the options table and
// reads back with names such as given[OPT_FORCE]. A new option must therefore take the same place
// here and in the table.
enum option_id {
    OPT_JSON,
    OPT_VERBOSE,
    OPT_ALL,
    OPT_FORCE,
    OPT_SKIP_EXISTING,
    OPT_PER_SOURCE,
    OPT_FLAT,
    OPT_OUTPUT,
    OPT_HELP,
    OPT_VERSION,
    OPT_PARENT
};

// Which commands take an option.
enum : unsigned { FOR_LIST = 1, FOR_EXTRACT = 2, FOR_ANY = 3 };

// An option that takes a value must have a value_name, since the message for a missing value
// appends it to a string and a null there would be undefined behaviour. commands is a bit mask of
// the FOR_ values.
struct option_spec {
    option_id id;
    const char* long_name;  // without "--"
    char short_name;        // 0: none
    bool takes_value;
    unsigned commands;
    const char* value_name;  // for "needs a ..." messages
};

// Every option of quorvane-cli, in the order of option_id; the help text above lists the same.
constexpr option_spec options[] = {
    {OPT_JSON, "json", 0, false, FOR_ANY, nullptr},
    {OPT_VERBOSE, "verbose", 0, false, FOR_ANY, nullptr},
    {OPT_ALL, "all", 0, false, FOR_EXTRACT, nullptr},
    {OPT_FORCE, "force", 0, false, FOR_EXTRACT, nullptr},
    {OPT_SKIP_EXISTING, "skip-existing", 0, false, FOR_EXTRACT, nullptr},
    {OPT_PER_SOURCE, "per-source", 0, false, FOR_EXTRACT, nullptr},
    {OPT_FLAT, "flat", 0, false, FOR_EXTRACT, nullptr},
    {OPT_OUTPUT, "output", 'o', true, FOR_EXTRACT, "folder"},
    {OPT_HELP, "help", 'h', false, FOR_ANY, nullptr},
    {OPT_VERSION, "version", 0, false, FOR_ANY, nullptr},
    {OPT_PARENT, "parent", 0, true, FOR_ANY, "file"},
};

// Returns the exit code so that a caller can print and leave in one statement.
int usage_error(std::FILE* err, const std::string& what)
{
    std::fprintf(err, "quorvane-cli: %s\n%s", what.c_str(), cli_usage_text);
    return CLI_USAGE;
}

// The length is passed because in "--output=DIR" the name ends at '=' and not at a null: 6
// characters are compared. Both length and text must match, so the shortened "--out" finds
// nothing.
const option_spec* find_long(const char* name, std::size_t length)
{
    for (const option_spec& o : options)
        if (std::strlen(o.long_name) == length && std::strncmp(o.long_name, name, length) == 0)
            return &o;
    return nullptr;
}

// Rows whose short_name is 0 have no short form and are skipped. Null means no match, which the
// parser reports as an unknown option.
const option_spec* find_short(char name)
{
    for (const option_spec& o : options)
        if (o.short_name != 0 && o.short_name == name)
            return &o;
    return nullptr;
}

// How an option was written, for messages: "-o" or "--output".
std::string spelled(const option_spec& o, bool as_short)
{
    return as_short ? std::string("-") + o.short_name : std::string("--") + o.long_name;
}

}  // namespace

// The command_line keeps pointers into `arguments` and copies no text, so the array's strings must
// outlive it.
int command_line_parse(int count, char** arguments, command_line* line, std::FILE* err)
{
    // How each option was first written, null when it was not; checked against the command
    // once that is known, since options may come before it.
    const char* given[std::size(options)] = {};
    bool options_ended = false;
    // Reported only after the loop, so a malformed option anywhere on the line is reported first.
    // Once it is set, later plain words count as sources and are not tried as commands.
    const char* unknown_command = nullptr;
    for (int i = 1; i < count; ++i) {
        const char* a = arguments[i];
        // A lone "-" is a plain word, not an option.
        const bool is_option = !options_ended && a[0] == '-' && a[1] != '\0';
        if (!is_option) {
            if (line->command == cli_command::NONE && !unknown_command) {
                if (std::strcmp(a, "list") == 0)
                    line->command = cli_command::LIST;
                else if (std::strcmp(a, "extract") == 0)
                    line->command = cli_command::EXTRACT;
                else
                    unknown_command = a;
            } else {
                line->sources.push_back(a);
            }
            continue;
        }
        if (std::strcmp(a, "--") == 0) {
            options_ended = true;
            continue;
        }
        const option_spec* o = nullptr;
        const char* value = nullptr;  // attached to the option itself
        const bool as_short = a[1] != '-';
        if (!as_short) {
            const char* name = a + 2;
            const char* equals = std::strchr(name, '=');
            o = find_long(name, equals ? static_cast<std::size_t>(equals - name) : std::strlen(name));
            if (o && equals) {
                if (!o->takes_value)
                    return usage_error(err, spelled(*o, false) + " takes no value");
                // With "--output=" this is an empty string, not null, so the next argument is not
                // consumed as the value.
                value = equals + 1;
            }
        } else {
            o = find_short(a[1]);
            if (o && a[2] != '\0') {
                // Short flags cannot be bundled. For an option with a value the rest of the
                // argument is taken as it stands: "-oDIR" gives "DIR", and "-o=DIR" gives "=DIR".
                if (!o->takes_value)
                    o = nullptr;  // "-hx" is no option of ours
                else
                    value = a + 2;
            }
        }
        if (!o)
            return usage_error(err, std::string("unknown option: ") + a);
        if (o->takes_value && !value) {
            if (i + 1 >= count)
                return usage_error(err, spelled(*o, as_short) + " needs a " + o->value_name);
            // The next argument is the value even when it starts with '-': "-o --json" names a
            // folder "--json". Advancing i keeps the loop from reading it again.
            value = arguments[++i];
        }
        const auto index = static_cast<std::size_t>(o - options);
        // Both spellings share one row, so "-o A --output=B" is refused too. Repeated flags are
        // harmless, and each --parent adds to a list.
        if (given[index] && o->takes_value && o->id != OPT_PARENT)
            return usage_error(err, spelled(*o, as_short) + " is given twice");
        given[index] = a;
        switch (o->id) {
        case OPT_JSON: line->json = true; break;
        case OPT_VERBOSE: line->verbose = true; break;
        case OPT_ALL: line->all = true; break;
        case OPT_FORCE: line->force = true; break;
        case OPT_SKIP_EXISTING: line->skip_existing = true; break;
        case OPT_PER_SOURCE: line->layout = cli_layout::per_source; break;
        case OPT_FLAT: line->layout = cli_layout::flat; break;
        case OPT_OUTPUT: line->folder = value; break;
        // The command must stay as it is until the options have been checked against it, so help
        // and version take effect only after the loop.
        case OPT_HELP: break;
        case OPT_VERSION: break;
        case OPT_PARENT: line->parents.push_back(value); break;
        }
    }
    if (unknown_command)
        return usage_error(err, std::string("unknown command: ") + unknown_command);
    // Without a known command every option passes, so "--all --help" is accepted. "list --all
    // --help" is not: FOR_EXTRACT & FOR_LIST is 2 & 1, which is 0.
    const unsigned command_bit = line->command == cli_command::LIST      ? FOR_LIST
                                 : line->command == cli_command::EXTRACT ? FOR_EXTRACT
                                                                         : FOR_ANY;
    for (std::size_t k = 0; k < std::size(options); ++k)
        if (given[k] && !(options[k].commands & command_bit))
            return usage_error(err, std::string("unknown option: ") + given[k]);
    // Options that say opposite things: which one was meant is for the user to say.
    if (given[OPT_FORCE] && given[OPT_SKIP_EXISTING])
        return usage_error(err, "--force and --skip-existing exclude each other");
    // The loop let the later of the two overwrite layout, so the conflict can be seen only in
    // `given`.
    if (given[OPT_PER_SOURCE] && given[OPT_FLAT])
        return usage_error(err, "--per-source and --flat exclude each other");
    // Comes before the tests for a missing command or source, since help and version need neither.
    // When both are given, help wins.
    if (given[OPT_HELP]) {
        line->command = cli_command::HELP;
        return 0;
    }
    if (given[OPT_VERSION]) {
        line->command = cli_command::VERSION;
        return 0;
    }
    if (line->command == cli_command::NONE)
        return usage_error(err, "no command");
    if (line->sources.empty())
        return usage_error(err, "no source");
    return 0;
}
