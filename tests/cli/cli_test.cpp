// quorvane-cli run in-process: usage, disc errors, listings and saves.
#include "cli/cli.h"
#include "tests/cli/cli_runner.h"
#include "platform/alloc_hook.h"
#include "platform/host_file_stats.h"
#include "tests/support/chd_writer.h"
#include "tests/support/container_writer.h"
#include "tests/support/iso_builder.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace fs = std::filesystem;
using iso_builder::bytes;
using iso_builder::dir_spec;

namespace {



// Formats entry addresses and checksums the way both listings print them: 0x and eight lowercase
// digits padded with zeros, so 0xabc becomes 0x00000abc. The ten characters and the terminator fit
// in the buffer. The digits in patch file names are uppercase and have no 0x, so patch_of formats
// them itself.
std::string hex(std::uint32_t v)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", v);
    return text;
}

// The first 16 bytes are the text up to and including the backslash. Tests that boot another file
// copy just those bytes and append their own name, so a change to that part must also change every
// begin() + 16.
const bytes boot_cnf = {'B', 'O', 'O', 'T', '2', ' ', '=', ' ', 'c', 'd', 'r', 'o', 'm', '0', ':', '\\',
                        'S', 'L', 'U', 'S', '_', '2', '0', '9', '.', '4', '6', ';', '1', '\r', '\n'};

// Lays the tree out in 2048-byte blocks whatever the format, so it suits formats whose sectors
// carry 2048 bytes of file system data. JsonInListOrderInEveryLayout builds its images itself
// because two Mode 2 kinds there need 2336 or 2324.
std::string image_of(const dir_spec& root, sector_format format = SECTOR_FORMAT_ISO)
{
    std::string path = temp_path("disc.iso");
    iso_builder::write_image(iso_builder::build_tree(root, 2048), format, path);
    return path;
}

// create_directories accepts a folder that exists and does not empty it. Tests that count
// directory entries, or that expect no refusal to overwrite, therefore depend on temp_path
// returning a path not yet in use.
std::string fresh_folder()
{
    std::string folder = temp_path("out");
    fs::create_directories(folder);
    return folder;
}

}  // namespace

// None of the rows needs a real image. A usage error has to be found before a source is opened, or
// a.iso would be reported as a missing file instead. The row with -- is the counterpart: after it
// --json is a source, so the run gets as far as opening it.
TEST(CliUsage, BadCommandLinesExitWithOne)
{
    const struct {
        std::vector<std::string> arguments;
        const char* message;
    } cases[] = {
        {{}, "quorvane-cli: no command\n"},
        {{"copy", "x.iso"}, "quorvane-cli: unknown command: copy\n"},
        {{"--json"}, "quorvane-cli: no command\n"},
        {{"list"}, "quorvane-cli: no source\n"},
        {{"list", "--json"}, "quorvane-cli: no source\n"},
        {{"list", "--", "--json"}, "quorvane-cli: --json: No such file or directory\n"},  // no usage error
        {{"list", "a.iso", "--all"}, "quorvane-cli: unknown option: --all\n"},
        {{"--all", "list", "a.iso"}, "quorvane-cli: unknown option: --all\n"},
        {{"list", "a.iso", "-o", "d"}, "quorvane-cli: unknown option: -o\n"},
        {{"list", "a.iso", "-x"}, "quorvane-cli: unknown option: -x\n"},
        {{"list", "a.iso", "-hx"}, "quorvane-cli: unknown option: -hx\n"},
        // No abbreviations: a later option must not change what an old script means.
        {{"list", "a.iso", "--jso"}, "quorvane-cli: unknown option: --jso\n"},
        {{"list", "a.iso", "--json=yes"}, "quorvane-cli: --json takes no value\n"},
        {{"extract", "a.iso", "-o"}, "quorvane-cli: -o needs a folder\n"},
        {{"extract", "a.iso", "--output"}, "quorvane-cli: --output needs a folder\n"},
        {{"extract", "a.iso", "-o", "x", "--output=y"}, "quorvane-cli: --output is given twice\n"},
        {{"extract", "a.iso", "-ox", "-o", "y"}, "quorvane-cli: -o is given twice\n"},
    };
    for (const auto& c : cases) {
        cli_output r = cli_invoke(c.arguments);
        // The expected message decides what else is checked. A row whose message says the file is
        // missing must end with CLI_NOT_A_DISC and print no usage text; the other rows must end
        // with CLI_USAGE and print it.
        const bool usage = std::string(c.message).find("No such file") == std::string::npos;
        EXPECT_EQ(r.code, usage ? CLI_USAGE : CLI_NOT_A_DISC) << c.message;
        // Compares the first line alone, newline included, since the usage text may follow it.
        // With no newline in the output, find gives npos, npos + 1 wraps to 0 and the empty string
        // fails the comparison.
        EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), c.message);
        EXPECT_EQ(r.err.find("usage: quorvane-cli list SOURCE... [--json]") != std::string::npos, usage) << c.message;
        EXPECT_EQ(r.out, "") << c.message;
    }
}

// A request for help outranks the rest of the command line: list --help has no source and extract
// a.iso -h names a file that is not opened, yet both end with CLI_DONE and print to standard
// output, not standard error.
TEST(CliUsage, HelpAndVersion)
{
    const std::vector<std::string> asking_for_help[] = {
        {"--help"}, {"-h"}, {"list", "--help"}, {"extract", "a.iso", "-h"}, {"--help", "list"}, {"list", "a.iso", "--json", "-h"},
    };
    for (const auto& arguments : asking_for_help) {
        cli_output help = cli_invoke(arguments);
        EXPECT_EQ(help.code, CLI_DONE) << arguments[0];
        // rfind with position 0 can match at the start of the text alone, so this is a starts-with
        // test that doesn't search the whole output. Later tests use the same form.
        EXPECT_EQ(help.out.rfind("usage: quorvane-cli list SOURCE... [--json] [--verbose]\n", 0), 0u) << arguments[0];
        EXPECT_NE(help.out.find("4 done, but some executables could not be read"), std::string::npos);
        EXPECT_EQ(help.err, "") << arguments[0];
    }
    cli_output version = cli_invoke({"--version"});
    EXPECT_EQ(version.code, CLI_DONE);
    EXPECT_EQ(version.out.rfind("quorvane-cli ", 0), 0u);
}

// Every option the help names is one the parser takes: the two lists cannot drift apart.
TEST(CliUsage, EveryOptionInTheHelpIsTaken)
{
    const std::string help = cli_invoke({"--help"}).out;
    // The loop walks this table, not the help text, so a new option has to be added here by hand.
    // The option column is searched for with two spaces in front, as the help indents it. The two
    // spaces after the bare -- keep it from matching the start of --all or --json.
    const struct {
        const char* option;
        std::vector<std::string> arguments;  // a use of it that must not be a usage error
    } options[] = {
        {"--all", {"extract", "--all", "none.iso"}},    {"-o, --output DIR", {"extract", "-o", "d", "none.iso"}},
        {"--force", {"extract", "--force", "none.iso"}}, {"--json", {"list", "--json", "none.iso"}},
        {"--verbose", {"list", "--verbose", "none.iso"}}, {"-h, --help", {"--help"}},
        {"--version", {"--version"}},                    {"--  ", {"list", "--", "none.iso"}},
    };
    for (const auto& o : options) {
        EXPECT_NE(help.find("  " + std::string(o.option)), std::string::npos) << o.option;
        // The rows that name none.iso are expected to fail on the source, which is a different
        // code from CLI_USAGE. Any code but the usage one shows that the parser took the option.
        EXPECT_NE(cli_invoke(o.arguments).code, CLI_USAGE) << o.option;
    }
}

// Both commands are run on each source because they must refuse it with the same words and the
// same code. Failures to open a source name its path; failures about what the image holds give the
// reason alone.
TEST(CliDiscErrors, MessageAndExitCodeForEachKindOfBadSource)
{
    std::string zeros = temp_path("zeros.iso");
    // 64 KiB is 32 sectors of 2048 bytes, which reaches past sector 16 where ISO 9660 volume
    // descriptors begin. The image is thus refused for what it holds and not for being too short.
    write_bytes(zeros, bytes(64 * 1024, 0));
    // The folder has a space and an image's extension in its name, so neither the extension nor
    // splitting at blanks can yield the expected message, which quotes the whole path.
    const std::string folder = temp_folder("a folder.iso");
#if defined(_WIN32)
    // Opens like a file, but is none.
    const std::string device = "NUL";
#else
    // Opening a FIFO for reading waits for a writer unless told not to: nobody writes to this
    // one, so a blocking open would hang the test.
    const std::string device = temp_path("pipe.iso");
    // Fatal on failure, because without the FIFO the path would not exist and the row would see
    // the message for a missing file.
    ASSERT_EQ(mkfifo(device.c_str(), 0600), 0);
#endif
    // The last row has a boot file that SYSTEM.CNF names correctly, but its content is 5000 bytes
    // of value 1 and so lacks the ELF signature. The disc's layout is recognised and the failure
    // comes later, while looking for executables, hence the file system message instead of the one
    // about the image.
    const struct {
        const char* name;
        std::string source;
        std::string message;
    } cases[] = {
        {"missing file", "no-such-image.iso", "quorvane-cli: no-such-image.iso: No such file or directory\n"},
        {"a folder", folder, "quorvane-cli: " + folder + ": is a folder\n"},
        {"a special file", device, "quorvane-cli: " + device + ": is not a file or a disc device\n"},
#if !defined(_WIN32)
        {"a terminal-like device", "/dev/null", "quorvane-cli: /dev/null: is not a file or a disc device\n"},
#endif
        {"no known layout", zeros, "quorvane-cli: File is not a valid CD/DVD image\n"},
        {"no executable", image_of({"", {{"SYSTEM.CNF;1", boot_cnf}, {"SLUS_209.46;1", bytes(5000, 1)}}, {}}),
         "quorvane-cli: Error reading ISO file system\n"},
    };
    for (const auto& c : cases) {
        for (const char* command : {"list", "extract"}) {
            cli_output r = cli_invoke({command, c.source});
            EXPECT_EQ(r.code, CLI_NOT_A_DISC) << c.name << " " << command;
            EXPECT_EQ(r.err, c.message) << c.name << " " << command;
            EXPECT_EQ(r.out, "") << c.name;
        }
    }
}

// Makes the first allocation fail, then the second, and so on, each time with a whole new run of
// the command. The first run that ends with CLI_DONE shows that n has gone past the last
// allocation the command makes, so each failure point before it has been tried.
TEST(CliDiscErrors, OutOfMemoryIsReportedAndNothingLeaks)
{
    std::string image = image_of({"", {{"SYSTEM.CNF;1", boot_cnf}, {"SLUS_209.46;1", test_executable(5000, 0x100008, 1)}}, {}});
    bool reached_success = false;
    for (std::uint64_t n = 1; n < 200 && !reached_success; ++n) {
        // Taken before the failure is armed, so the comparison after the run covers all that the
        // command allocated, including what it held when the failure struck.
        std::int64_t live = alloc_hook_live();
        alloc_hook_fail_nth(n);
        cli_output r = cli_invoke({"list", image});
        // Disarms the hook straight after the run. When n is larger than the number of allocations
        // made, the failure is still pending and would otherwise strike in code outside the
        // command.
        alloc_hook_fail_nth(0);
        EXPECT_EQ(alloc_hook_live(), live) << "allocation " << n;
        reached_success = r.code == CLI_DONE;
        if (!reached_success) {
            EXPECT_EQ(r.code, CLI_NOT_A_DISC) << "allocation " << n;
            // Which of the three messages appears depends on the step the failed allocation
            // belongs to, so any of them is accepted. What is required is an orderly refusal with
            // CLI_NOT_A_DISC.
            EXPECT_TRUE(r.err == "quorvane-cli: Error allocating memory\n" ||
                        r.err == "quorvane-cli: Error reading ISO file system\n" ||
                        r.err == "quorvane-cli: Not a valid PS2 ISO\n")
                << "allocation " << n << ": " << r.err;
        }
    }
    // Without this check the test could run into the limit of 200 rounds and pass, although later
    // allocations had not been tried.
    EXPECT_TRUE(reached_success);
}

namespace {

// Search order V.ELF, SLUS_209.46, DATA/X.ELF; the primary moves to the front.
struct listed_file {
    // The identifier on the disc without its ;1 version suffix, which is how both listings show it
    // and how extract names the saved file.
    const char* name;
    const char* path;  // as the JSON writes it, its backslash escaped
    bytes data;
    // Must equal the address passed to test_executable for the same file, because the expected
    // listings print this field and do not read it back from the data.
    std::uint32_t entry;
};

// The three files differ in size, entry address and last argument, so a row or a saved file taken
// from the wrong one shows up. No size is a multiple of 2048: 7000 bytes are three sectors and 856
// bytes, so saving whole sectors would fail the byte comparison.
const listed_file file_v{"V.ELF", "V.ELF", test_executable(7000, 0x00100008, 1), 0x00100008};
const listed_file file_p{"SLUS_209.46", "SLUS_209.46", test_executable(9000, 0x00100010, 2), 0x00100010};
const listed_file file_x{"X.ELF", "DATA\\\\X.ELF", test_executable(2100, 0x00200000, 3), 0x00200000};

// V.ELF comes before the boot file in the root, so a listing in plain search order would put the
// wrong file first. README.TXT must not be listed, and X.ELF lies in a folder so that the walk has
// to go below the root.
dir_spec three_executables()
{
    return {"",
            {{"V.ELF;1", file_v.data}, {"SLUS_209.46;1", file_p.data}, {"SYSTEM.CNF;1", boot_cnf}, {"README.TXT;1", bytes(300, 'r')}},
            {{"DATA", {{"X.ELF;1", file_x.data}}, {}}}};
}

// The identity fields of a listing, as they follow "boot_name"; null for a null text.
std::string identity_json(const char* serial, const char* version, const char* video_mode, const char* patch_file)
{
    // Each field brings its own leading comma and space, so the four can be joined straight after
    // the boot name. A null pointer gives a bare null, whereas an empty string would give a pair
    // of quotes.
    auto field = [](const char* name, const char* value) {
        return std::string(", \"") + name + "\": " + (value ? "\"" + std::string(value) + "\"" : "null");
    };
    return field("serial", serial) + field("version", version) + field("video_mode", video_mode) +
           field("patch_file", patch_file);
}

// The patch file name of an executable of the SLUS-20946 disc.
std::string patch_of(const char* serial, const bytes& primary)
{
    char name[64];
    // For the serial SLUS-20946 and a checksum of 0x1a2b3c4d this gives SLUS-20946_1A2B3C4D.pnach.
    // The serial is printed as a string and must not be null, which is why expect_mastered_results
    // calls this for discs with a serial only.
    std::snprintf(name, sizeof name, "%s_%08X.pnach", serial, checksum_of(primary));
    return name;
}

// Fits discs with the serial SLUS-20946 alone, as that serial is fixed in the patch file name. The
// hash is written as # because callers pass the real output through achievements_masked before
// comparing; files other than the primary must show null there.
std::string json_entry(const listed_file& f, bool primary)
{
    return std::string("{\"name\": \"") + f.name + "\", \"path\": \"" + f.path + "\", \"primary\": " +
           (primary ? "true" : "false") +
           ", \"size\": " + std::to_string(f.data.size()) + ", \"entry\": \"" + hex(f.entry) + "\", \"checksum\": \"" +
           hex(checksum_of(f.data)) + "\", \"format\": \"elf\", \"patch_file\": \"" + patch_name("SLUS-20946", f.data) +
           "\", \"achievements_hash\": " + (primary ? "\"#\"" : "null") + "}";
}

}  // namespace

// Writes the same tree as a plain image and in eight raw layouts, and compares the whole JSON line
// each time. Only the source and the container object may differ between the rounds.
TEST(CliList, JsonInListOrderInEveryLayout)
{
    const struct {
        // Bytes of file system data in one sector, which must suit the format beside it: 2336 for
        // Mode 2 without a form, 2324 for Form 2 and 2048 for the others. The tree is laid out in
        // blocks of this size before the sectors are written.
        std::uint32_t block;
        sector_format format;
    } layouts[] = {{2048, SECTOR_FORMAT_ISO},         {2048, SECTOR_FORMAT_MODE1},         {2336, SECTOR_FORMAT_MODE2},
                   {2048, SECTOR_FORMAT_MODE2_FORM1}, {2324, SECTOR_FORMAT_MODE2_FORM2},   {2048, SECTOR_FORMAT_MODE1_SUB},
                   {2336, SECTOR_FORMAT_MODE2_SUB},   {2048, SECTOR_FORMAT_MODE2_FORM1_SUB}, {2324, SECTOR_FORMAT_MODE2_FORM2_SUB}};
    for (const auto& layout : layouts) {
        std::string path = temp_path("disc.img");
        iso_builder::write_image(iso_builder::build_tree(three_executables(), layout.block), layout.format, path);
        cli_output r = cli_invoke({"list", path, "--json"});
        ASSERT_EQ(r.code, CLI_DONE) << layout.format << r.err;
        std::string source = path;
        // Doubles each backslash, as JSON requires for a Windows path: C:\t becomes C:\\t. The
        // step of 2 passes over both the inserted and the original one; a smaller step would find
        // the original again and the loop would not end.
        for (std::size_t at = 0; (at = source.find('\\', at)) != std::string::npos; at += 2)
            source.insert(at, 1, '\\');
        const std::string patch = patch_of("SLUS-20946", file_p.data);
        // A plain file is named by its layout.
        const char* layout_names[] = {"", "2048", "mode1/2352", "mode2/2352", "mode2_form1/2352", "mode2_form2/2352",
                                      "mode1/2448", "mode2/2448", "mode2_form1/2448", "mode2_form2/2448"};
        // The names are looked up by the numeric value of sector_format, so their order has to
        // follow the enum, and a new format in the middle of the enum would need a new name at the
        // same place.
        const std::string container = std::string("{\"kind\": \"") + (layout.format == SECTOR_FORMAT_ISO ? "iso" : "raw") +
                                      "\", \"layout\": \"" + layout_names[layout.format] + "\"}";
        // The primary is expected first although V.ELF precedes it on the disc, and the other two
        // keep their search order. Comparing the complete line with its newline also catches extra
        // fields and changed spacing.
        EXPECT_EQ(achievements_masked(r.out), "{\"source\": \"" + source + "\", \"kind\": \"image\", \"container\": " + container +
                             ", \"boot_name\": \"SLUS_209.46\"" +
                             identity_json("SLUS-20946", nullptr, nullptr, patch.c_str()) + ", \"executables\": [" + json_entry(file_p, true) + ", " + json_entry(file_v, false) + ", " +
                             json_entry(file_x, false) + "], \"left_out\": [], \"code\": 0}\n")
            << "layout " << layout.format;
        EXPECT_EQ(r.err, "");
        remove_file(path);
    }
}

TEST(CliList, PlainLinesMarkThePrimary)
{
    cli_output r = cli_invoke({"list", image_of(three_executables())});
    ASSERT_EQ(r.code, CLI_DONE) << r.err;
    char expected[512];
    // Names are padded to 16 columns on the left side and sizes to 10 on the right. The text comes
    // to roughly 300 characters, so 512 leaves room. The c_str() pointers belong to temporary
    // strings, which live until this call has returned and must not be kept longer.
    std::snprintf(expected, sizeof expected,
                  "serial SLUS-20946  patch file %s\n%-16s %10u  %s  %s  %s  primary\n%-16s %10u  %s  %s  %s\n"
                  "%-16s %10u  %s  %s  %s\n",
                  patch_of("SLUS-20946", file_p.data).c_str(), "SLUS_209.46", 9000u, hex(file_p.entry).c_str(),
                  hex(checksum_of(file_p.data)).c_str(), patch_name("SLUS-20946", file_p.data).c_str(), "V.ELF", 7000u,
                  hex(file_v.entry).c_str(), hex(checksum_of(file_v.data)).c_str(),
                  patch_name("SLUS-20946", file_v.data).c_str(), "X.ELF", 2100u, hex(file_x.entry).c_str(),
                  hex(checksum_of(file_x.data)).c_str(), patch_name("SLUS-20946", file_x.data).c_str());
    EXPECT_EQ(r.out, expected);
}

TEST(CliList, PlainLinesShowNoControlCharactersFromTheDisc)
{
    const std::string odd = std::string("A\x1b[2JB");  // an escape sequence that would clear a terminal
    // Keeps the first 16 bytes of boot_cnf, up to the backslash, and puts the odd name and its
    // version after them. SYSTEM.CNF then names the very file added to the image, so the odd name
    // is also the boot name.
    bytes cnf(boot_cnf.begin(), boot_cnf.begin() + 16);
    cnf.insert(cnf.end(), odd.begin(), odd.end());
    cnf.insert(cnf.end(), {';', '1'});
    cli_output r = cli_invoke({"list", image_of({"", {{"SYSTEM.CNF;1", cnf}, {odd + ";1", test_executable(3000, 1, 4)}}, {}})});
    ASSERT_EQ(r.code, CLI_DONE) << r.err;
    // Just the escape byte turns into a question mark; the other characters of the sequence stay
    // as ordinary text. The name does not have the form of a serial, so serial and patch file are
    // both shown as a dash.
    EXPECT_EQ(r.out.rfind("serial -  patch file -\nA?[2JB ", 0), 0u) << r.out;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
}

TEST(CliList, JsonEscapesNamesFromTheDisc)
{
    // BOOT2 names the quoted file; its identifier holds a quote, a backslash-free control byte
    // and a Latin-1 letter, which is no UTF-8: its byte is escaped alone.
    const std::string odd = std::string("Q\"\x01\xe9.E");
    // The same 16-byte start as in the test before, here followed by a name that JSON cannot hold
    // as it is.
    bytes cnf(boot_cnf.begin(), boot_cnf.begin() + 16);
    cnf.insert(cnf.end(), odd.begin(), odd.end());
    cnf.insert(cnf.end(), {';', '1'});
    cli_output r = cli_invoke({"list", image_of({"", {{"SYSTEM.CNF;1", cnf}, {odd + ";1", test_executable(3000, 1, 4)}}, {}}), "--json"});
    ASSERT_EQ(r.code, CLI_DONE) << r.err;
    EXPECT_NE(r.out.find("\"boot_name\": \"Q\\\"\\u0001\\u00e9.E\""), std::string::npos) << r.out;
    // The file's name and its path go through the same escaping as the boot name, and the match
    // also shows that the odd name was still recognised as the one to boot.
    EXPECT_NE(r.out.find("{\"name\": \"Q\\\"\\u0001\\u00e9.E\", \"path\": \"Q\\\"\\u0001\\u00e9.E\", \"primary\": true"),
              std::string::npos)
        << r.out;
}

TEST(CliUsage, OptionsAnywhereAndEveryFormOfAValue)
{
    const std::string image = image_of(three_executables());
    const struct {
        const char* name;
        // Each form is run with its own output folder, so the marker is replaced inside the loop.
        // It may be a whole argument or the end of one, as in -oDIR and --output=DIR.
        std::vector<std::string> arguments;  // DIR stands for the output folder
    } forms[] = {
        {"-o DIR", {"extract", image, "-o", "DIR"}},
        {"-oDIR", {"extract", image, "-oDIR"}},
        {"--output DIR", {"extract", image, "--output", "DIR"}},
        {"--output=DIR", {"extract", image, "--output=DIR"}},
        {"options first", {"extract", "--all", "--output", "DIR", image}},
        {"options between sources", {"extract", image, "-o", "DIR", "--all", image}},
        {"a source after --", {"extract", "-o", "DIR", "--", image}},
    };
    for (const auto& f : forms) {
        // A new folder for each form, since none of them passes --force and a file saved by an
        // earlier form would be refused as existing.
        const std::string folder = fresh_folder();
        std::vector<std::string> arguments;
        for (const std::string& a : f.arguments) {
            std::string with = a;
            // Replaces the first occurrence in an argument, which is enough as no form holds two.
            // The image path passes through here as well, so it must not contain the marker
            // itself.
            if (std::size_t at = with.find("DIR"); at != std::string::npos)
                with.replace(at, 3, folder);
            arguments.push_back(with);
        }
        cli_output r = cli_invoke(arguments);
        EXPECT_EQ(r.code, CLI_DONE) << f.name << "\n" << r.err;
        fs::path saved = fs::path(folder) / "SLUS_209.46";
        // With more than one source, each gets a folder of its own named after the image without
        // its extension, so the file is expected one level deeper. The image is given twice in
        // that form, and this looks at the folder of the first.
        if (std::count(f.arguments.begin(), f.arguments.end(), image) > 1)
            saved = fs::path(folder) / fs::path(image).stem() / "SLUS_209.46";
        EXPECT_EQ(read_bytes(saved.string()), file_p.data) << f.name;
    }
}

// Bytes of a disc's name that are no UTF-8 character are escaped, so the line stays valid
// UTF-8 and JSON, while the valid characters beside them are kept as they are. (The source's own
// path as given is CliJson.SourceIsThePathAsGiven's.)
TEST(CliList, JsonKeepsUtf8AndEscapesOtherBytes)
{
    // Overlong, surrogate, cut and stray bytes beside a valid two-byte letter.
    const std::string odd = std::string("\xc3\xa9\xc0\xaf\xed\xa0\x80\xe3\x82\x80");
    // Again the boot line up to its backslash, then raw bytes as the name. Since the name appears
    // both in SYSTEM.CNF and as the file's identifier, the disc still boots from it.
    bytes cnf(boot_cnf.begin(), boot_cnf.begin() + 16);
    cnf.insert(cnf.end(), odd.begin(), odd.end());
    cnf.insert(cnf.end(), {';', '1'});
    cli_output r =
        cli_invoke({"list", image_of({"", {{"SYSTEM.CNF;1", cnf}, {odd + ";1", test_executable(3000, 1, 4)}}, {}}), "--json"});
    ASSERT_EQ(r.code, CLI_DONE) << r.err;
    // Traced through the name: C3 A9 is a valid character and stays; C0 AF is an overlong form and
    // ED A0 80 a surrogate, so their five bytes are escaped one by one; E3 82 80 is valid again
    // and stays. One bad sequence therefore must not swallow the bytes that follow it.
    EXPECT_NE(r.out.find("\"boot_name\": \"\xc3\xa9\\u00c0\\u00af\\u00ed\\u00a0\\u0080\xe3\x82\x80\""), std::string::npos)
        << r.out;
}

TEST(CliExtract, PrimaryOrAllByteForByte)
{
    // A raw layout is used so that the data of each sector lies between header and error
    // correction bytes. A byte-for-byte match shows that none of those end up in the saved file.
    const std::string image = image_of(three_executables(), SECTOR_FORMAT_MODE2_FORM1);
    {
        std::string folder = fresh_folder();
        cli_output r = cli_invoke({"extract", image, "-o", folder});
        ASSERT_EQ(r.code, CLI_DONE) << r.err;
        const fs::path written = fs::path(folder) / "SLUS_209.46";
        // The output is the saved path and a newline, which is cut off here. Comparing as paths
        // and not as text lets the two differ in the kind of separator where the platform has two.
        EXPECT_EQ(fs::path(r.out.substr(0, r.out.size() - 1)), written);
        EXPECT_EQ(read_bytes(written.string()), file_p.data);
        // The folder must hold the primary alone, so a second executable or a temporary file left
        // behind would be noticed.
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    }
    {
        std::string folder = fresh_folder();
        cli_output r = cli_invoke({"extract", "--all", image, "-o", folder});
        ASSERT_EQ(r.code, CLI_DONE) << r.err;
        // One line is printed for each saved file, here three.
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 3);
        EXPECT_EQ(read_bytes((fs::path(folder) / "SLUS_209.46").string()), file_p.data);
        EXPECT_EQ(read_bytes((fs::path(folder) / "V.ELF").string()), file_v.data);
        EXPECT_EQ(read_bytes((fs::path(folder) / "X.ELF").string()), file_x.data);
    }
}

TEST(CliExtract, DuplicateAndUnsafeNames)
{
    // The five files differ in size and content, so the checks at the end tell which one was saved
    // under which name.
    const bytes a = test_executable(3000, 1, 5), b = test_executable(3100, 2, 6), c = test_executable(3200, 3, 7), d = test_executable(3300, 4, 8);
    const bytes e = test_executable(3400, 5, 9);
    // Boots the file called CON, a device name reserved on Windows, so the primary too has to be
    // renamed. It is saved as _CON.
    bytes cnf(boot_cnf.begin(), boot_cnf.begin() + 16);
    for (char ch : std::string("CON;1\r\n"))
        cnf.push_back(static_cast<std::uint8_t>(ch));
    const dir_spec root{"",
                        {{"SYSTEM.CNF;1", cnf}, {"CON;1", a}, {"A:B.ELF;1", b}},
                        {{"ONE", {{"A:B.ELF;1", c}}, {}},
                         {"TWO", {{"..\\..\\X;1", d}}, {}},
                         // The same name in another case: one file on Windows and on FAT, so a third
                         // name everywhere, not a file written over another or refused as existing.
                         {"UNDER", {{"a:b.elf;1", e}}, {}}}};
    std::string folder = fresh_folder();
    cli_output r = cli_invoke({"extract", image_of(root), "--all", "-o", folder});
    ASSERT_EQ(r.code, CLI_DONE) << r.err;
    // Colons and backslashes become underscores, so A:B.ELF is saved as A_B.ELF. The one in ONE
    // clashes with it and gets _2. The one in UNDER turns into a_b.elf, which differs in case
    // alone and so counts as the third: a_b.elf_3. The number goes at the very end, after the
    // extension, and the letters keep their case.
    const struct {
        const char* file;
        const bytes& data;
    } expected[] = {{"_CON", a}, {"A_B.ELF", b}, {"A_B.ELF_2", c}, {".._.._X", d}, {"a_b.elf_3", e}};
    for (const auto& x : expected)
        EXPECT_EQ(read_bytes((fs::path(folder) / x.file).string()), x.data) << x.file;
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 5);
}

TEST(CliExtract, NeverClobbersUnlessForcedAndLeavesNothingBehindOnFailure)
{
    const std::string image = image_of(three_executables());
    std::string folder = fresh_folder();
    const std::string target = (fs::path(folder) / "SLUS_209.46").string();
    // Ten bytes that cannot be mistaken for the executable, so the checks below can tell an
    // untouched file from a replaced one.
    write_bytes(target, bytes(10, 'o'));

    cli_output kept = cli_invoke({"extract", image, "-o", folder});
    // An existing file is a failure to write, not a bad disc, and so has its own code. The old
    // content is compared afterwards because a refusal that came after opening the file for
    // writing could already have emptied it.
    EXPECT_EQ(kept.code, CLI_WRITE);
    EXPECT_EQ(kept.err, "quorvane-cli: " + fs::path(target).string() + " exists (--force replaces it)\n");
    EXPECT_EQ(read_bytes(target), bytes(10, 'o'));

    cli_output forced = cli_invoke({"extract", image, "-o", folder, "--force"});
    EXPECT_EQ(forced.code, CLI_DONE) << forced.err;
    EXPECT_EQ(read_bytes(target), file_p.data);

    // A folder where the file should go: the move into place fails, and the temporary file
    // is gone again. (The tests run as root, which no read-only folder would stop.)
    std::string blocked = fresh_folder();
    // --force may replace a file but not a folder. The folder bears the exact name of the file to
    // be saved, so the failure comes at the last step, after the data has been written elsewhere.
    fs::create_directory(fs::path(blocked) / "SLUS_209.46");
    cli_output refused = cli_invoke({"extract", image, "-o", blocked, "--force"});
    EXPECT_EQ(refused.code, CLI_WRITE);
    // The system's reason follows the path: rename() says EISDIR, MoveFileEx access denied.
#if defined(_WIN32)
    const char* reason = "Permission denied";
#else
    const char* reason = "Is a directory";
#endif
    EXPECT_EQ(refused.err, "quorvane-cli: Failed to open file: " + (fs::path(blocked) / "SLUS_209.46").string() +
                               ": " + reason + "\n");
    // The one entry is the folder made above. A second would be the temporary file that the failed
    // move left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(blocked), fs::directory_iterator()), 1);
}

// Covers a missing folder, an existing one, one folder per source, and a file standing either at
// the path or above it. The two failing rows share a message form, with the path as it was given
// and the system's reason.
TEST(CliExtract, OutputFolderIsMadeWithItsParentsUnlessAFileStandsThere)
{
    const std::string image = image_of(three_executables());
    const std::string base = fresh_folder();
    const std::string file = (fs::path(base) / "a file").string();
    write_bytes(file, bytes(3, 'f'));
    const std::string deep = (fs::path(base) / "made" / "with" / "parents").string();
    const std::string under_file = (fs::path(file) / "sub").string();
    // The order of the rows matters. The second writes to the folder the first has made and needs
    // --force because the file is already there. The third gives the same image twice and looks at
    // the second copy, whose folder gets _2 after the image's name.
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        int code;
        std::string saved;    // the file written, or empty
        std::string message;  // standard error
    } cases[] = {
        {"missing, with parents", {"extract", image, "-o", deep}, CLI_DONE, (fs::path(deep) / "SLUS_209.46").string(), ""},
        {"there already", {"extract", image, "-o", deep, "--force"}, CLI_DONE, (fs::path(deep) / "SLUS_209.46").string(), ""},
        {"several sources, missing", {"extract", image, image, "-o", (fs::path(base) / "two" / "deep").string()}, CLI_DONE,
         (fs::path(base) / "two" / "deep" / (fs::path(image).stem().string() + "_2") / "SLUS_209.46").string(), ""},
        {"a file", {"extract", image, "-o", file}, CLI_WRITE, "",
         "quorvane-cli: cannot make the folder " + file + ": Not a directory\n"},
        {"below a file", {"extract", image, "-o", under_file}, CLI_WRITE, "",
         "quorvane-cli: cannot make the folder " + under_file + ": Not a directory\n"},
    };
    for (const auto& c : cases) {
        cli_output r = cli_invoke(c.arguments);
        EXPECT_EQ(r.code, c.code) << c.name << "\n" << r.err;
        EXPECT_EQ(r.err, c.message) << c.name;
        // The rows that must fail leave this empty, since there is no saved file to compare.
        if (!c.saved.empty()) {
            EXPECT_EQ(read_bytes(c.saved), file_p.data) << c.name;
        }
    }
    EXPECT_EQ(read_bytes(file), bytes(3, 'f')) << "the file in the way is left as it was";
}

namespace {

// The mastered discs of the fixtures, with their candidates in list order (path on the disc,
// name saved under by extract --all).
struct realistic_disc {
    // First part of the fixture's name. The tests append a suffix for the program that mastered
    // it, so boot gives boot_xorriso and two more.
    const char* image;
    const char* boot_name;
    const char* serial;  // null: none
    const char* version;
    const char* video_mode;
    // The first pair is the primary. Paths are written with a slash so that they also work below
    // the extracted folder on the host; the expected JSON turns the slashes into backslashes. The
    // second names differ from the first where two files share a name, as with MAIN.ELF and
    // MAIN.ELF_2.
    std::vector<std::pair<std::string, std::string>> candidates;
};

// Other tests pick boot and subdir by their positions 0 and 1, and bootpath as the last row, so
// new discs belong between them.
const realistic_disc realistic_discs[] = {
    {"boot", "SLUS_123.45", "SLUS-12345", "1.00", "NTSC",
     {{"SLUS_123.45", "SLUS_123.45"}, {"ALPHA.ELF", "ALPHA.ELF"}, {"BIN/FAR.ELF", "FAR.ELF"},
      {"BIN/LARGE.ELF", "LARGE.ELF"}, {"BIN/DEEP/STRIP.ELF", "STRIP.ELF"}}},
    {"subdir", "MAIN.ELF", nullptr, "1.01", nullptr, {{"A/MAIN.ELF", "MAIN.ELF"}, {"OTHER.ELF", "OTHER.ELF"}, {"Z/MAIN.ELF", "MAIN.ELF_2"}}},
    {"root150", "SLUS_123.45", "SLUS-12345", "1.00", "NTSC", {{"SLUS_123.45", "SLUS_123.45"}}},
    {"sub1000", "SLUS_123.45", "SLUS-12345", "1.00", "NTSC",
     {{"SLUS_123.45", "SLUS_123.45"}, {"DATA/ZZ_LAST.ELF", "ZZ_LAST.ELF"}}},
    {"empty", "SLUS_123.45", "SLUS-12345", "1.00", "NTSC", {{"SLUS_123.45", "SLUS_123.45"}, {"ZZ.ELF", "ZZ.ELF"}}},
    // The boot name as the JSON writes it, its backslash escaped; a path is no serial.
    {"bootpath", "DATA\\\\MAIN.ELF", nullptr, "1.00", nullptr,
     {{"DATA/MAIN.ELF", "MAIN.ELF"}, {"MAIN.ELF", "MAIN.ELF_2"}, {"A.ELF", "A.ELF"}}},
};

std::uint32_t entry_of(const bytes& file)
{
    // Reads the entry address of a 32-bit ELF header, stored at offset 0x18 with the lowest byte
    // first: 08 00 10 00 gives 0x00100008. The file must have at least 0x1C bytes, as its length
    // is not checked here.
    return static_cast<std::uint32_t>(file[0x18]) | static_cast<std::uint32_t>(file[0x19]) << 8 |
           static_cast<std::uint32_t>(file[0x1A]) << 16 | static_cast<std::uint32_t>(file[0x1B]) << 24;
}

// list --json and extract --all of `path`, which holds the mastered disc `name` in some layout
// or container, against the independent extraction of the mastered image.
void expect_mastered_results(const realistic_disc& disc, const std::string& name, const std::string& path)
{
    // The path is relative, so the tests have to be started from a folder that has fixtures beside
    // it.
    const std::string extracted = "../fixtures/" + name + ".extracted/";
    std::string expected = "{\"source\": \"";
    for (char c : path)
        expected += c == '\\' ? std::string("\\\\") : std::string(1, c);
    const bytes primary = read_bytes(extracted + disc.candidates[0].first);
    // Held in a variable because identity_json receives a pointer into it. Without a serial there
    // is no patch file name, and null is passed below instead of this empty string.
    const std::string patch = disc.serial ? patch_of(disc.serial, primary) : "";
    expected += std::string("\", \"kind\": \"image\", \"boot_name\": \"") + disc.boot_name + "\"" +
                identity_json(disc.serial, disc.version, disc.video_mode, disc.serial ? patch.c_str() : nullptr) +
                ", \"executables\": [";
    for (std::size_t i = 0; i < disc.candidates.size(); ++i) {
        const bytes file = read_bytes(extracted + disc.candidates[i].first);
        const std::string bare = fs::path(disc.candidates[i].first).filename().string();
        std::string on_disc = disc.candidates[i].first;
        // Each slash is replaced by two backslashes, the JSON form of one, so BIN/FAR.ELF becomes
        // BIN\\FAR.ELF. The position need not move on, because the slash found there is gone and
        // the search continues from the replacement.
        for (std::size_t at = 0; (at = on_disc.find('/', at)) != std::string::npos;)
            on_disc.replace(at, 1, "\\\\");
        // Size, entry and checksum are worked out from the extracted copy of the file, not from
        // anything the command prints. Only the first candidate is marked primary and has a hash.
        expected += std::string(i ? ", " : "") + "{\"name\": \"" + bare + "\", \"path\": \"" + on_disc + "\", \"primary\": " +
                    (i == 0 ? "true" : "false") + ", \"size\": " + std::to_string(file.size()) +
                    ", \"entry\": \"" + hex(entry_of(file)) + "\", \"checksum\": \"" +
                    hex(checksum_of(file)) + "\", \"format\": \"elf\", \"patch_file\": " +
                    (disc.serial ? "\"" + patch_name(disc.serial, file) + "\"" : std::string("null")) +
                    ", \"achievements_hash\": " + (i == 0 ? "\"#\"" : "null") + "}";
    }
    expected += "], \"left_out\": [], \"code\": 0}\n";
    cli_output listed = cli_invoke({"list", path, "--json"});
    // A fatal check ends this helper but not the test that called it, so the caller's loop goes on
    // with the next image and SCOPED_TRACE tells which one failed.
    ASSERT_EQ(listed.code, CLI_DONE) << listed.err;
    // What holds the disc is checked against each kind's own tools in CliContainer.
    bool has_container = false;
    // The expected line has no container object, so the one in the output is taken out before
    // comparing. The flag records that there was one, since its absence would otherwise go
    // unnoticed.
    EXPECT_EQ(achievements_masked(without_container(listed.out, &has_container)), expected);
    EXPECT_TRUE(has_container);

    const std::string folder = fresh_folder();
    cli_output saved = cli_invoke({"extract", path, "--all", "-o", folder});
    ASSERT_EQ(saved.code, CLI_DONE) << saved.err;
    for (const auto& [on_disc, saved_as] : disc.candidates)
        EXPECT_EQ(read_bytes((fs::path(folder) / saved_as).string()), read_bytes(extracted + on_disc)) << on_disc;
    // The number of files must equal the number of candidates. Two files with the same name saved
    // over each other, or anything extra, would change it.
    EXPECT_EQ(static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator())),
              disc.candidates.size());
}

}  // namespace

// Six discs, three mastering variants and five layouts make 90 images, each of which is listed and
// extracted.
TEST(CliRealistic, ListAndExtractEveryMasteredDiscInEveryLayout)
{
    for (const realistic_disc& disc : realistic_discs) {
        for (const char* tool : {"_genisoimage", "_genisoimage_joliet_rr", "_xorriso"}) {
            const std::string name = std::string(disc.image) + tool;
            const bytes plain = read_bytes("../fixtures/" + name + ".iso");
            // The mastered images have blocks of 2048 bytes, so only layouts whose sectors carry
            // 2048 bytes of data are used. Mode 2 without a form and Form 2 carry more and are
            // covered by JsonInListOrderInEveryLayout with trees built for them.
            for (sector_format layout : {SECTOR_FORMAT_ISO, SECTOR_FORMAT_MODE1, SECTOR_FORMAT_MODE2_FORM1,
                                         SECTOR_FORMAT_MODE1_SUB, SECTOR_FORMAT_MODE2_FORM1_SUB}) {
                SCOPED_TRACE(name + " layout " + std::to_string(layout));
                const std::string path = temp_path("disc.img");
                iso_builder::write_image(iso_builder::volume_from_iso(plain), layout, path);
                expect_mastered_results(disc, name, path);
                remove_file(path);
            }
        }
    }
}

namespace {

// Containers as the common tools make them, over plain and raw layouts.
struct container_case {
    compressed_kind kind;
    sector_format layout;
    // Need not match the sectors of the layout. A block of 16384 bytes holds six raw sectors of
    // 2352 bytes and part of a seventh, so in the raw rows a sector can begin in one block and end
    // in the next.
    std::uint32_t block_size;
    std::uint32_t align;
    std::uint32_t store_every;
    const char* file_name;  // recognised by content, whatever it is called
};

// Compares both compressions over a plain and a raw layout each, with small and large blocks. Two
// rows have a file name whose extension does not tell that the file is compressed.
const container_case container_cases[] = {
    {COMPRESSED_CSO, SECTOR_FORMAT_ISO, 2048, 0, 0, "disc.cso"},
    {COMPRESSED_ZSO, SECTOR_FORMAT_ISO, 2048, 2, 3, "disc.zso"},
    {COMPRESSED_CSO, SECTOR_FORMAT_MODE2_FORM1, 16384, 2, 2, "disc.img"},
    {COMPRESSED_ZSO, SECTOR_FORMAT_MODE1, 16384, 0, 0, "disc.iso"},
};

}  // namespace

TEST(CliRealistic, ListAndExtractEveryMasteredDiscFromCsoAndZso)
{
    // Each disc in two of the four containers, in turn, so that every container sees several.
    std::size_t turn = 0;
    for (const realistic_disc& disc : realistic_discs) {
        for (const char* tool : {"_genisoimage", "_genisoimage_joliet_rr", "_xorriso"}) {
            const std::string name = std::string(disc.image) + tool;
            const bytes plain = read_bytes("../fixtures/" + name + ".iso");
            for (int n = 0; n < 2; ++n, ++turn) {
                // The counter runs on across discs and is not reset. The 18 images with two turns
                // each make 36 cases, so each of the four containers is used nine times; the first
                // image gets rows 0 and 1, the second rows 2 and 3.
                const container_case& c = container_cases[turn % std::size(container_cases)];
                SCOPED_TRACE(name + " in " + c.file_name + " layout " + std::to_string(c.layout) + " block " +
                             std::to_string(c.block_size) + " align " + std::to_string(c.align));
                container_writer::options how;
                how.kind = c.kind;
                how.block_size = c.block_size;
                how.align = c.align;
                how.store_every = c.store_every;
                const std::string path = temp_path(c.file_name);
                // The layout is applied first and the compression wraps the result, so reading has
                // to undo them in the opposite order: decompress a block, then find the data
                // inside the sector.
                container_writer::write_container(
                    iso_builder::image_bytes(iso_builder::volume_from_iso(plain), c.layout), how, path);
                expect_mastered_results(disc, name, path);
                remove_file(path);
            }
        }
    }
}

TEST(CliRealistic, BackupsOfTheBurningToolsEcmAndGzipListAndExtractAsTheirImages)
{
    // Written at build time: gzip streams by gzip and pigz (make_gzip.sh), ECM streams by the
    // fixture encoder (make_ecm.py), Alcohol, CloneCD and Nero images (make_backups.py), which
    // Debian's readers and chdman read back to the ISO.
    const realistic_disc& boot = realistic_discs[0];
    const realistic_disc& subdir = realistic_discs[1];
    const realistic_disc& bootpath = realistic_discs[std::size(realistic_discs) - 1];
    // Guards the choice by position above: if another disc were added at the end of the table, the
    // rows below would be compared with the wrong files.
    ASSERT_STREQ(bootpath.image, "bootpath");
    // Here name selects the extracted files to compare with and file the image that is opened.
    // Several files can thus share one reference, and an image can be reached through its
    // descriptor as well as directly through its data file.
    const struct {
        const realistic_disc* disc;
        const char* name;
        const char* file;
    } cases[] = {
        {&boot, "boot_xorriso", "boot_xorriso.iso.gz"},
        {&boot, "boot_xorriso", "boot_xorriso.pigz.iso.gz"},
        {&boot, "boot_xorriso", "boot_xorriso.members.iso.gz"},
        {&bootpath, "bootpath_xorriso", "bootpath_xorriso.mode1.bin.ecm"},
        {&bootpath, "bootpath_xorriso", "bootpath_xorriso.mode2.bin.ecm"},
        {&subdir, "subdir_genisoimage_joliet_rr", "subdir_genisoimage_joliet_rr.mode2.bin.ecm"},
        {&bootpath, "bootpath_xorriso", "bootpath_xorriso.mds"},
        {&bootpath, "bootpath_xorriso", "bootpath_xorriso-sub.mds"},
        {&bootpath, "bootpath_xorriso", "bootpath_xorriso-named.mds"},
        {&bootpath, "bootpath_xorriso", "bootpath_xorriso-sub.mdf"},
        {&bootpath, "bootpath_xorriso", "bootpath_xorriso.ccd"},
        {&bootpath, "bootpath_xorriso", "bootpath_xorriso.img"},
        {&boot, "boot_xorriso", "boot_xorriso.nrg"},
        {&boot, "boot_xorriso", "boot_xorriso-v1.nrg"},
        {&boot, "boot_xorriso", "boot_xorriso-tao.nrg"},
        {&boot, "boot_xorriso", "boot_xorriso-dvd.nrg"},
        {&boot, "boot_xorriso", "boot_xorriso.mds"},
        {&boot, "boot_xorriso", "boot_xorriso-sub.mds"},
        {&boot, "boot_xorriso", "boot_xorriso.ccd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        expect_mastered_results(*c.disc, c.name, std::string("../fixtures/") + c.file);
    }
}

TEST(CliRealistic, ContainersMadeByOtherToolsListAndExtractAsTheirImages)
{
    // Made at build time by Python's zlib and the lz4 program (tests/fixtures/make_container.py).
    const std::pair<const realistic_disc*, const char*> made[] = {{&realistic_discs[0], "boot_xorriso"},
                                                                  {&realistic_discs[1], "subdir_genisoimage_joliet_rr"}};
    // Both formats of a disc are compared with the same extracted files, so the result must not
    // depend on which compressor made the container.
    for (const auto& [disc, name] : made) {
        for (const char* extension : {".cso", ".zso"}) {
            SCOPED_TRACE(std::string(name) + extension);
            expect_mastered_results(*disc, name, std::string("../fixtures/") + name + extension);
        }
    }
}

namespace {

// Runs list --json and extract --all on the image at `path` and checks both codes and messages
// against `code` and `err`; a disc that fails gets its JSON error line and nothing saved, any
// other lists exactly `listed`, in order, and saves those files.
void expect_listed_and_saved(const std::string& path, int code, const std::string& err,
                             const std::vector<const char*>& listed_names)
{
    // The list run writes no files, so whatever is found in this folder afterwards comes from the
    // extract run.
    const std::string folder = fresh_folder();
    cli_output listed = cli_invoke({"list", path, "--json"});
    cli_output saved = cli_invoke({"extract", path, "--all", "-o", folder});
    std::vector<std::string> written;
    for (const auto& item : fs::directory_iterator(folder))
        written.push_back(item.path().filename().string());
    // The order of a directory iteration is unspecified, so the names are sorted before they are
    // compared with an equally sorted list.
    std::sort(written.begin(), written.end());
    for (const cli_output& r : {listed, saved}) {
        EXPECT_EQ(r.code, code);
        EXPECT_EQ(r.err, err);
    }
    // The JSON error is the message on standard error without the 14 characters of "quorvane-cli:
    // " and without the newline, hence a start of 14 and a length shorter by 15. The code 2 in the
    // text is the number printed for a source that is not a disc.
    if (code == CLI_NOT_A_DISC) {
        // The failure's own JSON line, and nothing saved.
        EXPECT_NE(listed.out.find("\"error\": \"" + err.substr(14, err.size() - 15) + "\", \"code\": 2}\n"),
                  std::string::npos)
            << listed.out;
        EXPECT_TRUE(written.empty());
        return;
    }
    std::vector<std::string> names;
    const std::string key = "{\"name\": \"";
    // Collects the names in the order they are printed, by looking for the start of each entry and
    // reading up to the next quote. Names with an escaped quote would be cut short, so the images
    // used here must not have any.
    for (std::size_t at = listed.out.find(key); at != std::string::npos; at = listed.out.find(key, at)) {
        at += key.size();
        names.push_back(listed.out.substr(at, listed.out.find('"', at) - at));
    }
    EXPECT_EQ(names, std::vector<std::string>(listed_names.begin(), listed_names.end()));
    // The listed names double as the expected file names. That holds for images whose names need
    // no replacement characters and occur once each.
    std::vector<std::string> sorted(listed_names.begin(), listed_names.end());
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(written, sorted);
}

}  // namespace

TEST(CliNamed, FilesThatAreNotReadAreNamedAndNothingIsWritten)
{
    // Each kind made by its own tool (tests/fixtures/make_named.sh); the message is the CLI's
    // line and the JSON error's text.
    const struct {
        // Path below the fixtures folder. Most messages quote the last part of it only, without
        // the folder.
        const char* file;
        const char* message;
    } cases[] = {
        {"named/disc.7z", "disc.7z is a 7z archive: extract the disc image from it first"},
        {"named/disc.zip", "disc.zip is a zip archive: extract the disc image from it first"},
        {"named/disc.iso.xz", "disc.iso.xz is an xz-compressed file: extract the disc image from it first"},
        {"named/disc.iso.bz2", "disc.iso.bz2 is a bzip2-compressed file: extract the disc image from it first"},
        {"named/disk.chd", "disk.chd is a CHD of a hard disk, not of a CD or DVD"},
        {"named/track02.bin", "track02.bin holds CD audio, not a data track: open the image of the disc's data track"},
        {"named/track02.wav", "track02.wav is a WAVE audio file, not a disc image"},
        {"bootpath_xorriso.sub", "CloneCD subchannel data: open the .ccd or the .img"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // The prefix and the newline are added here, since the helper expects standard error
        // complete and strips them again for the JSON check. The list of names stays empty because
        // no executable may be listed.
        expect_listed_and_saved(std::string("../fixtures/") + c.file, CLI_NOT_A_DISC,
                                std::string("quorvane-cli: ") + c.message + "\n", {});
    }
}

TEST(CliNamed, DamagedPointerFilesAndStreamsGiveTheirReasonAndWriteNothing)
{
    const bytes mds = read_bytes("../fixtures/bootpath_xorriso.mds");
    const bytes gz = read_bytes("../fixtures/boot_xorriso.iso.gz");
    const bytes ecm = read_bytes("../fixtures/bootpath_xorriso.mode1.bin.ecm");
    const bytes nrg = read_bytes("../fixtures/boot_xorriso.nrg");
    const std::string folder = fresh_folder();
    // Takes its bytes by value and returns the path, so the table below can create its files while
    // it is being initialised. They all share one folder, and a data file that a descriptor names
    // is looked for there.
    auto written = [&folder](const std::string& name, bytes b) {
        const std::string path = (fs::path(folder) / name).string();
        write_bytes(path, b);
        return path;
    };
    // The descriptor is cut at 0x1C8 and a path leading to the parent folder is put there. sizeof
    // counts the terminating zero, so 24 bytes are added for 23 characters.
    bytes outside = mds;
    const char far[] = "../bootpath_xorriso.mdf";
    outside.resize(0x1C8);
    outside.insert(outside.end(), far, far + sizeof far);
    outside[0x70 + 3 * 80 + 0x30] = 1;
    bytes tracks_outside = mds;
    tracks_outside[0x58 + 0x14] = 0xF0;
    // A gzip member ends with its CRC-32 and its length, four bytes each, so the eighth byte from
    // the end is the lowest of the CRC. Flipping one bit there leaves the compressed data intact,
    // and the mismatch can be found only once all of it has been decoded.
    bytes crc = gz;
    crc[crc.size() - 8] ^= 1;
    // Half of the stream is kept, so the start is in order and the end of the file comes before
    // the end of the data.
    bytes cut_ecm(ecm.begin(), ecm.begin() + static_cast<std::ptrdiff_t>(ecm.size() / 2));
    // The footer's offset is stored in the last eight bytes with the highest byte first, which is
    // why the shift starts at 56 and falls by 8. In a file of 1000 bytes the value would be 988,
    // stored as six zero bytes, 03 and DC.
    bytes loop = nrg;
    // The footer's chunk offset pointing at the footer itself: no chunk, no table.
    for (int i = 0; i < 8; ++i)
        loop[loop.size() - 8 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(std::uint64_t{loop.size() - 12} >> (56 - 8 * i));
    // The two rows called alone use sound descriptors under a new name. The data file is looked
    // for under the descriptor's own name, and no alone.mdf or alone.img is written, so both must
    // be reported as missing.
    const struct {
        std::string path;
        const char* message;
    } cases[] = {
        {written("outside.mds", outside), "The Alcohol descriptor names a file outside its folder: ../bootpath_xorriso.mdf"},
        {written("tables.mds", tracks_outside), "The Alcohol descriptor's track table lies outside it"},
        {written("alone.mds", mds), "The Alcohol descriptor's data file is missing: alone.mdf"},
        {written("alone.ccd", read_bytes("../fixtures/bootpath_xorriso.ccd")), "The CloneCD control file's data file is missing: alone.img"},
        {written("crc.iso.gz", crc), "A gzip member's CRC-32 or length does not match its data"},
        {written("cut.bin.ecm", cut_ecm), "An ECM record runs past the end of the file"},
        {written("loop.nrg", loop), "The Nero image has no track table"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        expect_listed_and_saved(c.path, CLI_NOT_A_DISC, std::string("quorvane-cli: ") + c.message + "\n", {});
    }

    // The data file checked where it really is: a folder is no data file, and a link beside the
    // descriptor to a file elsewhere is outside its folder, as for cue sheets.
    const std::string inner = (fs::path(folder) / "inner").string();
    // Makes a folder with the very name the control file's data file should have. The path exists,
    // so the message has to be the one about its type and not the one about a missing file.
    fs::create_directories(fs::path(inner) / "folder.img");
    write_bytes((fs::path(inner) / "folder.ccd").string(), read_bytes("../fixtures/bootpath_xorriso.ccd"));
    expect_listed_and_saved((fs::path(inner) / "folder.ccd").string(), CLI_NOT_A_DISC,
                            "quorvane-cli: The CloneCD control file's data file is not a regular file: folder.img\n", {});
#if !defined(_WIN32)
    fs::copy_file("../fixtures/bootpath_xorriso.mdf", (fs::path(folder) / "elsewhere.mdf").string());
    // The link's target is made absolute because a relative one would be resolved from the folder
    // of the link. The target lies one level above the descriptor, so following the link leads
    // outside, although the link itself is in the right folder.
    fs::create_symlink(fs::absolute(fs::path(folder) / "elsewhere.mdf"), fs::path(inner) / "linked.mdf");
    write_bytes((fs::path(inner) / "linked.mds").string(), mds);
    expect_listed_and_saved((fs::path(inner) / "linked.mds").string(), CLI_NOT_A_DISC,
                            "quorvane-cli: The Alcohol descriptor names a file outside its folder: linked.mdf\n", {});
#endif
}

TEST(CliCompressed, DamagedContainersGiveTheMessagesOfDamagedImagesAndWriteNothing)
{
    // Kept as a volume besides its bytes, because the table asks it for the sectors at which files
    // and folders begin. These sector numbers serve as block numbers, which holds while a block of
    // the container is one sector of 2048 bytes.
    const iso_builder::volume v = iso_builder::build_tree(three_executables(), 2048);
    const bytes plain = iso_builder::image_bytes(v, SECTOR_FORMAT_ISO);
    const std::string not_a_disc = "quorvane-cli: File is not a valid CD/DVD image\n";
    const std::string unreadable = "quorvane-cli: Error reading ISO file system\n";
    // Marks rows that damage no block. Zero could not serve for this, as it is the number of the
    // first block.
    const std::uint32_t no_block = UINT32_MAX;
    // How much is lost depends on where the damage lies. The root, a folder or the primary makes
    // the whole disc fail, while another candidate is left out with a warning and CLI_PARTLY.
    // Among the header rows, 0x0C in the second byte turns 2048 (0x0800) into 3072 (0x0C00), and
    // entry 3 gets the value of entry 5, so that entry 4 lies before it.
    const struct {
        const char* name;
        std::uint32_t bad_block;                // a block that does not decode, or none
        void (*patch)(bytes& container);        // a damaged header or index, or none
        bool zeros;                             // a sound container of no disc
        int code;                               // of list and of extract --all
        std::string err;
        std::vector<const char*> listed;        // with CLI_DONE or CLI_PARTLY
    } cases[] = {
        {"block size 3072", no_block, [](bytes& b) { b[container_writer::block_size_at + 1] = 0x0C; }, false, CLI_NOT_A_DISC, not_a_disc, {}},
        {"uncompressed size of 1 TiB", no_block, [](bytes& b) { b[container_writer::total_at + 5] = 1; }, false, CLI_NOT_A_DISC, not_a_disc, {}},
        {"entries going backwards", no_block,
         [](bytes& b) { container_writer::set_index_entry(b, 3, container_writer::index_entry(b, 5)); }, false, CLI_NOT_A_DISC, not_a_disc, {}},
        {"a sound container of zeros", no_block, nullptr, true, CLI_NOT_A_DISC, not_a_disc, {}},
        // The builder puts the root in sector 18, which the layout's detection reads.
        {"the root directory's block", iso_builder::file_extent(v, ""), nullptr, false, CLI_NOT_A_DISC, not_a_disc, {}},
        {"a folder's block", iso_builder::file_extent(v, "DATA/"), nullptr, false, CLI_NOT_A_DISC, unreadable, {}},
        {"the primary's second block", iso_builder::file_extent(v, "SLUS_209.46;1") + 1, nullptr, false, CLI_NOT_A_DISC, unreadable, {}},
        {"another candidate's second block", iso_builder::file_extent(v, "V.ELF;1") + 1, nullptr, false, CLI_PARTLY,
         "quorvane-cli: warning: V.ELF: cannot be read, left out\n", {"SLUS_209.46", "X.ELF"}},
        {"undamaged", no_block, nullptr, false, CLI_DONE, "", {"SLUS_209.46", "V.ELF", "X.ELF"}},
    };
    for (compressed_kind kind : {COMPRESSED_CSO, COMPRESSED_ZSO}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(kind == COMPRESSED_CSO ? "CSO: " : "ZSO: ") + c.name);
            container_writer::options how;
            how.kind = kind;
            // Each payload is invalid in its own format. The first three bits of FF ask for a
            // deflate block type that is reserved. In LZ4 the token 0F has no literals and starts
            // with a match at distance 65535, before any output exists to copy from.
            if (c.bad_block != no_block)
                how.payloads[c.bad_block] = kind == COMPRESSED_CSO ? bytes{0xFF, 0xFF, 0xFF, 0xFF} : bytes{0x0F, 0xFF, 0xFF};
            // The container of zeros has the size of the real image, so it differs from the
            // undamaged row in content alone and its failure cannot come from the length.
            bytes container = container_writer::container_bytes(c.zeros ? bytes(plain.size(), 0) : plain, how);
            if (c.patch)
                c.patch(container);
            // Both kinds are written under the name of a CSO, so the ZSO rounds also show that the
            // extension does not decide how the file is read.
            const std::string path = temp_path("damaged.cso");
            write_bytes(path, container);
            expect_listed_and_saved(path, c.code, c.err, c.listed);
            remove_file(path);
        }
    }
}

TEST(CliRealistic, ChdFilesMadeByChdmanListAndExtractAsTheirImages)
{
    // Made at build time by chdman (tests/fixtures/make_chd.py): every codec alone and chdman's
    // defaults, DVD files of hunks of 4096 and 2048 bytes, CD files from raw Mode 1 and Mode 2
    // Form 1 tracks whose ECC chdman stripped, and from the ISO named as MODE1/2048. The zstd
    // and cdzs files, which Debian's chdman cannot make, come from tests/fixtures/make_chd_zstd.py
    // in chdman's layout: frames as chdman codes them, and one file each of frames with a
    // checksum and no content size, of sectors stored with their ECC, and of a cooked track.
    const struct {
        const realistic_disc* disc;
        const char* name;
        // Middle part of the file name: dvd-zlib of boot_xorriso is boot_xorriso.dvd-zlib.chd.
        // Each variant must give the same listing and the same saved files as the plain image.
        std::vector<const char*> variants;
    } made[] = {
        {&realistic_discs[0], "boot_xorriso",
         {"dvd-none", "dvd-default", "dvd-zlib", "dvd-lzma", "dvd-huff", "dvd-flac", "dvd-default-2048",
          "dvd-zlib+huff-2048", "dvd-untagged", "cd-mode1", "cd-mode1-cdzl", "cd-mode1-cdlz", "cd-mode1-cdfl",
          "cd-mode2", "cd-mode2-cdzl", "cd-iso", "cd-iso-cdzl"}},
        {&realistic_discs[1], "subdir_genisoimage_joliet_rr", {"dvd-default", "dvd-zlib", "cd-mode2", "cd-mode2-cdzl", "cd-iso"}},
        {&realistic_discs[0], "boot_xorriso",
         {"dvd-zstd", "dvd-zstd-2048", "dvd-zstd-2048-check", "cd-mode1-cdzs", "cd-mode1-cdzs-whole", "cd-mode2-cdzs",
          "cd-iso-cdzs"}},
        {&realistic_discs[1], "subdir_genisoimage_joliet_rr", {"dvd-zstd-2048", "cd-mode2-cdzs"}},
    };
    for (const auto& [disc, name, variants] : made) {
        for (const char* variant : variants) {
            SCOPED_TRACE(std::string(name) + "." + variant + ".chd");
            expect_mastered_results(*disc, name, std::string("../fixtures/") + name + "." + variant + ".chd");
        }
    }
}

namespace {

// There are two ways to damage a file. The damage function changes the writer's options before the
// file is made, which suits the content of single hunks; the patch function edits bytes of the
// finished file, which suits header fields. Rows with neither must read as a sound file.
struct chd_case {
    const char* name;
    void (*patch)(bytes& file);         // damage to a sound file, or none
    void (*damage)(chd_writer::options& how, const iso_builder::volume& v);  // a file made damaged, or none
    int code;                           // of list and of extract --all
    std::string err;
    std::vector<const char*> listed;    // with CLI_DONE or CLI_PARTLY
};

// expect_listed_and_saved on `file`, with what `c` expects.
void expect_chd_case(const chd_case& c, const bytes& file)
{
    const std::string path = temp_path("damaged.chd");
    write_bytes(path, file);
    // A message that names the file names it as the user gave it, whose name is made here.
    std::string err = c.err;
    // The file's name is known only after temp_path has made it, so the table holds a marker of
    // six characters that is replaced here. Messages without the marker pass unchanged.
    if (const std::size_t at = err.find("{file}"); at != std::string::npos)
        err.replace(at, 6, fs::path(path).filename().string());
    expect_listed_and_saved(path, c.code, err, c.listed);
    remove_file(path);
}

void set_codec(bytes& file, std::size_t slot, const char* tag)
{
    // The codecs lie one after another, four bytes each, so slot 1 starts four bytes after
    // codecs_at. The tag must have four characters, and its terminating zero is not copied.
    std::memcpy(file.data() + chd_writer::codecs_at + 4 * slot, tag, 4);
}

}  // namespace

TEST(CliCompressed, DamagedAndRefusedChdFilesGiveTheirMessagesAndWriteNothing)
{
    using namespace chd_writer;
    // The same tree as for the CSO and ZSO files, so the messages for the same kind of loss can be
    // compared: an unreadable root, folder or primary fails the disc, and V.ELF alone is left out.
    const iso_builder::volume v = iso_builder::build_tree(three_executables(), 2048);
    const bytes plain = iso_builder::image_bytes(v, SECTOR_FORMAT_ISO);
    const std::string not_a_disc = "quorvane-cli: File is not a valid CD/DVD image\n";
    const std::string unreadable = "quorvane-cli: Error reading ISO file system\n";
    const std::string left_out = "quorvane-cli: warning: V.ELF: cannot be read, left out\n";
    const std::vector<const char*> all = {"SLUS_209.46", "V.ELF", "X.ELF"};
    const std::vector<const char*> without_v = {"SLUS_209.46", "X.ELF"};
    // Hunks of one sector each, so that a sector's hunk is its number.
    const chd_case cases[] = {
        {"undamaged", nullptr, nullptr, CLI_DONE, "", all},
        {"version 4", [](bytes& f) { write_field(f, version_at, 4, 4); }, nullptr, CLI_NOT_A_DISC,
         "quorvane-cli: CHD version 4 is not supported\n", {}},
        {"version 3", [](bytes& f) { write_field(f, version_at, 4, 3); }, nullptr, CLI_NOT_A_DISC,
         "quorvane-cli: CHD version 3 is not supported\n", {}},
        // Its folder holds no CHD of that SHA-1: the message names the one wanted.
        {"a parent", [](bytes& f) { f[parent_sha1_at + 19] = 1; }, nullptr, CLI_NOT_A_DISC,
         "quorvane-cli: This CHD needs its parent file (SHA-1 0000000000000000000000000000000000000001), which is "
         "not in its folder\n",
         {}},
        {"zstd in a slot no hunk names", [](bytes& f) { set_codec(f, 1, "zstd"); }, nullptr, CLI_DONE, "", all},
        // The hunks stay deflate, which no hunk survives as zstd.
        {"zstd in place of zlib", [](bytes& f) { set_codec(f, 0, "zstd"); }, nullptr, CLI_NOT_A_DISC, not_a_disc, {}},
        {"the CD codec cdzs on DVD units", [](bytes& f) { set_codec(f, 0, "cdzs"); }, nullptr, CLI_NOT_A_DISC, not_a_disc,
         {}},
        {"an unknown compressor", [](bytes& f) { set_codec(f, 0, "abcd"); }, nullptr, CLI_NOT_A_DISC, not_a_disc, {}},
        {"a CD codec on DVD units", [](bytes& f) { set_codec(f, 1, "cdzl"); }, nullptr, CLI_NOT_A_DISC, not_a_disc, {}},
        {"header length of version 4", [](bytes& f) { write_field(f, header_length_at, 4, 108); }, nullptr, CLI_NOT_A_DISC,
         not_a_disc, {}},
        {"hunk bytes not a multiple of the unit", [](bytes& f) { write_field(f, hunk_bytes_at, 4, 3000); }, nullptr,
         CLI_NOT_A_DISC, not_a_disc, {}},
        {"hunk bytes of 2 MiB", [](bytes& f) { write_field(f, hunk_bytes_at, 4, 2u << 20); }, nullptr, CLI_NOT_A_DISC,
         not_a_disc, {}},
        // A sound header of 512-byte units is a hard disk's CHD, which is named for what it is.
        {"units of a hard disk", [](bytes& f) { write_field(f, unit_bytes_at, 4, 512); }, nullptr, CLI_NOT_A_DISC,
         "quorvane-cli: {file} is a CHD of a hard disk, not of a CD or DVD\n", {}},
        {"logical bytes of 1 TiB", [](bytes& f) { write_field(f, logical_at, 8, std::uint64_t{1} << 40); }, nullptr,
         CLI_NOT_A_DISC, not_a_disc, {}},
        {"logical bytes of one hunk more than the map holds",
         [](bytes& f) { write_field(f, logical_at, 8, read_field(f, logical_at, 8) + 2048); }, nullptr, CLI_NOT_A_DISC,
         not_a_disc, {}},
        {"no logical bytes", [](bytes& f) { write_field(f, logical_at, 8, 0); }, nullptr, CLI_NOT_A_DISC, not_a_disc, {}},
        {"map offset past the end", [](bytes& f) { write_field(f, map_offset_at, 8, f.size()); }, nullptr, CLI_NOT_A_DISC,
         not_a_disc, {}},
        {"map length past the end",
         [](bytes& f) { write_field(f, read_field(f, map_offset_at, 8), 4, f.size()); }, nullptr, CLI_NOT_A_DISC,
         not_a_disc, {}},
        {"a bad map CRC",
         [](bytes& f) {
             // The CRC of the map is two bytes, found 10 bytes after the start of the map.
             // Flipping its lowest bit leaves the map itself as it was, so the file must be
             // refused on the checksum alone.
             const std::size_t at = read_field(f, map_offset_at, 8) + 10;
             write_field(f, at, 2, read_field(f, at, 2) ^ 1);
         },
         nullptr, CLI_NOT_A_DISC, not_a_disc, {}},
        {"a truncated file", [](bytes& f) { f.resize(f.size() - 3); }, nullptr, CLI_NOT_A_DISC, not_a_disc, {}},
        {"metadata that links to itself",
         [](bytes& f) { write_field(f, read_field(f, metadata_offset_at, 8) + 8, 8, read_field(f, metadata_offset_at, 8)); },
         nullptr, CLI_NOT_A_DISC, not_a_disc, {}},
        {"metadata past the end", [](bytes& f) { write_field(f, metadata_offset_at, 8, f.size() - 8); }, nullptr,
         CLI_NOT_A_DISC, not_a_disc, {}},
        {"hunks whose lengths reach past the end", nullptr,
         [](options& how, const iso_builder::volume&) { how.misplaced_hunks = 1u << 20; }, CLI_NOT_A_DISC, not_a_disc, {}},
        // The builder puts the root in sector 18, which the layout's detection reads.
        {"the root directory's hunk CRC", nullptr,
         [](options& how, const iso_builder::volume& vol) { how.bad_crc = {iso_builder::file_extent(vol, "")}; },
         CLI_NOT_A_DISC, not_a_disc, {}},
        {"a folder's hunk CRC", nullptr,
         [](options& how, const iso_builder::volume& vol) { how.bad_crc = {iso_builder::file_extent(vol, "DATA/")}; },
         CLI_NOT_A_DISC, unreadable, {}},
        {"the primary's second hunk CRC", nullptr,
         [](options& how, const iso_builder::volume& vol) {
             // One past the first sector of the file, so its header still reads well and the
             // damage comes up only when the rest of the file is read.
             how.bad_crc = {iso_builder::file_extent(vol, "SLUS_209.46;1") + 1};
         },
         CLI_NOT_A_DISC, unreadable, {}},
        {"another candidate's second hunk CRC", nullptr,
         [](options& how, const iso_builder::volume& vol) { how.bad_crc = {iso_builder::file_extent(vol, "V.ELF;1") + 1}; },
         CLI_PARTLY, left_out, without_v},
        {"another candidate's second hunk stored, with a bad CRC", nullptr,
         [](options& how, const iso_builder::volume& vol) {
             // Stores hunks without compression, so there is no decoder that could stumble over
             // the data and the CRC is the one thing that can give the damage away.
             how.store_every = 1;
             how.bad_crc = {iso_builder::file_extent(vol, "V.ELF;1") + 1};
         },
         CLI_PARTLY, left_out, without_v},
        {"another candidate's second hunk not deflate", nullptr,
         [](options& how, const iso_builder::volume& vol) {
             // These bytes start with a reserved deflate block type, so decoding fails at once,
             // before there is any data to check a CRC against.
             how.payloads[iso_builder::file_extent(vol, "V.ELF;1") + 1] = bytes{0xFF, 0xFF, 0xFF, 0xFF};
         },
         CLI_PARTLY, left_out, without_v},
        {"another candidate's second hunk in a parent", nullptr,
         [](options& how, const iso_builder::volume& vol) { how.parent = {iso_builder::file_extent(vol, "V.ELF;1") + 1}; },
         CLI_PARTLY, left_out, without_v},
        {"every hunk stored", nullptr, [](options& how, const iso_builder::volume&) { how.store_every = 1; }, CLI_DONE, "",
         all},
    };
    for (const chd_case& c : cases) {
        SCOPED_TRACE(c.name);
        options how;
        // The rows use sector numbers from file_extent as hunk numbers, which is right only while
        // a hunk has the size of one sector.
        how.hunk_bytes = 2048;
        // Damage has to come before the file is made and patches after it, since the one changes
        // what the writer is told and the other changes what it has written. Each round starts
        // with new options, so no damage carries over to the next row.
        if (c.damage)
            c.damage(how, v);
        bytes file = chd_bytes(plain, how);
        if (c.patch)
            c.patch(file);
        expect_chd_case(c, file);
    }
}

TEST(CliCompressed, DamagedZstdHunksAreUnreadableSectors)
{
    // Written at build time by tests/fixtures/make_chd_zstd.py with the hunk of the primary's
    // second sector damaged, and nothing else: its CRC16 off by one, a frame of one byte less or
    // more than the hunk (for CD hunks, than their sectors), the frame's last byte missing, a
    // byte after the frame, and a CD hunk's subcode frame cut short. None of that hunk's bytes
    // may be taken.
    const std::string unreadable = "quorvane-cli: Error reading ISO file system\n";
    // The part after the plus sign names the kind of damage, the part before it the sound file it
    // was made from. Both DVD and CD hunks are covered because a CD hunk holds subcode besides its
    // sectors.
    const char* variants[] = {"dvd-zstd-2048+crc",  "dvd-zstd-2048+short", "dvd-zstd-2048+long",  "dvd-zstd-2048+cut",
                              "dvd-zstd-2048+trail", "dvd-zstd+cut",       "cd-mode1-cdzs+crc",   "cd-mode1-cdzs+short",
                              "cd-mode1-cdzs+long", "cd-mode1-cdzs+cut",   "cd-mode1-cdzs+subcut"};
    for (const char* variant : variants) {
        SCOPED_TRACE(variant);
        const bytes file = read_bytes(std::string("../fixtures/boot_xorriso.") + variant + ".chd");
        // Stops with a clear failure when a fixture has not been built, instead of passing an
        // empty file on and reporting a wrong message.
        ASSERT_FALSE(file.empty());
        // The file comes damaged from disk, so the case has neither a patch nor a damage function.
        // The damage is in the primary, hence the failure of the whole disc and not just a
        // warning.
        expect_chd_case({variant, nullptr, nullptr, CLI_NOT_A_DISC, unreadable, {}}, file);
    }
}

TEST(CliCompressed, CdChdFilesPresentTheirFirstDataTrack)
{
    using namespace chd_writer;
    const iso_builder::volume v = iso_builder::build_tree(three_executables(), 2048);
    const bytes frames = cd_frames(iso_builder::image_bytes(v, SECTOR_FORMAT_MODE1));
    // A frame is a raw sector of 2352 bytes followed by 96 bytes of subcode, 2448 in all, so this
    // is the number of sectors in the track.
    const std::uint64_t count = frames.size() / 2448;
    const std::string not_a_disc = "quorvane-cli: File is not a valid CD/DVD image\n";
    const std::vector<const char*> all = {"SLUS_209.46", "V.ELF", "X.ELF"};
    struct track_case {
        const char* name;
        // Pairs of a four-character tag and its data. The frames are the same in every row, so
        // differing results come from these entries alone.
        std::vector<std::pair<std::string, bytes>> metadata;
        int code;
        std::string err;
        std::vector<const char*> listed;
    };
    // cd_track is called just to get a pair of the right type; both its tag and its data are then
    // replaced by the older CHTR form. That text has fewer fields, and the zero byte that ends it
    // is added by hand.
    const auto older = [&] {
        auto entry = cd_track("MODE1_RAW", count);
        const std::string text = "TRACK:1 TYPE:MODE1_RAW SUBTYPE:NONE FRAMES:" + std::to_string(count);
        entry = {"CHTR", bytes(text.begin(), text.end())};
        entry.second.push_back(0);
        return entry;
    }();
    const track_case cases[] = {
        {"a raw Mode 1 track", {cd_track("MODE1_RAW", count)}, CLI_DONE, "", all},
        {"the older track entry", {older}, CLI_DONE, "", all},
        {"an audio track only", {cd_track("AUDIO", count)}, CLI_NOT_A_DISC, not_a_disc, {}},
        {"a track longer than the frames", {cd_track("MODE1_RAW", count + 1)}, CLI_NOT_A_DISC, not_a_disc, {}},
        {"an unknown track type", {cd_track("MODE3", count)}, CLI_NOT_A_DISC, not_a_disc, {}},
        {"no tracks", {}, CLI_NOT_A_DISC, not_a_disc, {}},
        {"a DVD tag beside the track", {cd_track("MODE1_RAW", count), {"DVD ", bytes{0}}}, CLI_NOT_A_DISC, not_a_disc, {}},
    };
    // The row that claims count + 1 frames asks for a single frame more than the file has, so the
    // length must be checked exactly and not just roughly.
    for (const track_case& t : cases) {
        SCOPED_TRACE(t.name);
        options how;
        how.unit_bytes = 2448;
        // Eight frames to a hunk, so unlike in the DVD cases above a sector's number is not its
        // hunk's number, and reading must find the frame within the hunk.
        how.hunk_bytes = 8 * 2448;
        how.metadata = t.metadata;
        expect_chd_case({t.name, nullptr, nullptr, t.code, t.err, t.listed}, chd_bytes(frames, how));
    }
}

// Where the record called `identifier` lies in the directory at `extent`, over all its sectors.
std::size_t record_in_directory(const iso_builder::volume& v, std::uint32_t extent, const std::string& identifier)
{
    const std::size_t start = std::size_t{extent} * 2048;
    // The first record of an ISO 9660 directory describes the directory itself, so its data
    // length, at offset 10 with the lowest byte first, is the length of the whole directory. Three
    // of the four bytes are read, enough for anything below 16 MiB.
    const std::size_t length = std::size_t{v.data[start + 10]} | std::size_t{v.data[start + 11]} << 8 |
                               std::size_t{v.data[start + 12]} << 16;
    for (std::size_t at = start; at < start + length;) {
        // Records do not cross a sector boundary, and what remains of a sector is filled with
        // zeros. A length of 0 therefore means that the search goes on at the next sector: from
        // offset 2024 it moves to 2048.
        if (v.data[at] == 0) {
            at = (at / 2048 + 1) * 2048;
            continue;
        }
        // The identifier starts at byte 33 of the record and its length is in byte 32. It is
        // compared with its ;1 suffix.
        if (std::string(reinterpret_cast<const char*>(&v.data[at + 33]), v.data[at + 32]) == identifier)
            return at;
        at += v.data[at];
    }
    // Marks the test as failed without ending it. The start of the directory is returned so that
    // the caller still has an offset inside the image to work with.
    ADD_FAILURE() << "no record " << identifier;
    return start;
}

// A file named by many records is read once for the listing's checksums, and probed once: 300
// records of one executable cost its sectors, not 300 times them.
TEST(CliList, RecordsOfOneFileAreReadOnce)
{
    const std::string cnf = "BOOT2 = cdrom0:\\MAIN.ELF;1\r\n";
    dir_spec root{"", {{"SYSTEM.CNF;1", bytes(cnf.begin(), cnf.end())}, {"MAIN.ELF;1", test_executable(6000, 0x00100008, 1)}}, {}};
    const std::uint32_t sharing = 300;
    // Adds C1000.ELF to C1299.ELF with one byte each. Four digits give all the names the same
    // length, and the content does not matter, as the records are pointed at MAIN.ELF below.
    for (std::uint32_t i = 0; i < sharing; ++i)
        root.files.push_back({"C" + std::to_string(1000 + i) + ".ELF;1", bytes(1, 0)});
    iso_builder::volume v = iso_builder::build_tree(root, 2048);
    const std::uint32_t root_extent = iso_builder::file_extent(v, "");
    const std::uint32_t main_extent = iso_builder::file_extent(v, "MAIN.ELF;1");
    // Counts the sectors of the root from its first one to the one holding the record of
    // C1299.ELF. A record with an identifier of 11 characters takes at least 44 bytes, so a sector
    // holds at most 46 and the 300 need seven sectors.
    const std::uint32_t root_sectors =
        static_cast<std::uint32_t>(record_in_directory(v, root_extent, "C1299.ELF;1") / 2048 - root_extent + 1);
    for (std::uint32_t i = 0; i < sharing; ++i) {
        const std::size_t at = record_in_directory(v, root_extent, "C" + std::to_string(1000 + i) + ".ELF;1");
        // ISO 9660 stores these numbers twice, lowest byte first and then highest byte first. The
        // sector is in bytes 2 to 5 and again in 6 to 9, the size in 10 to 13 and again in 14 to
        // 17. For 6000, which is 0x1770, that gives 70 17 00 00 00 00 17 70. The size must be that
        // of MAIN.ELF.
        for (std::size_t b = 0; b < 4; ++b) {
            v.data[at + 2 + b] = v.data[at + 9 - b] = static_cast<std::uint8_t>(main_extent >> (8 * b));
            v.data[at + 10 + b] = v.data[at + 17 - b] = static_cast<std::uint8_t>(6000u >> (8 * b));
        }
    }
    const std::string image = temp_path("shared.iso");
    iso_builder::write_image(v, SECTOR_FORMAT_ISO, image);
    // The same disc with MAIN.ELF's record alone, for what opening and listing a disc costs.
    const std::string alone = temp_path("alone.iso");
    // The first two files are SYSTEM.CNF and MAIN.ELF. They go through the same builder with the
    // same content, so the two images differ in the added records and their one-byte files only.
    iso_builder::write_image(iso_builder::build_tree({"", {root.files[0], root.files[1]}, {}}, 2048), SECTOR_FORMAT_ISO,
                             alone);
    // The counter adds up over the whole process, so the cost of one run is the difference between
    // two readings. Nothing else may read through the counted files in between.
    const auto bytes_read_listing = [](const std::string& path, cli_output* r) {
        const host_file_stats before = host_file_statistics();
        *r = cli_invoke({"list", path, "--json"});
        return host_file_statistics().bytes_read - before.bytes_read;
    };
    cli_output one{};
    const std::uint64_t read_alone = bytes_read_listing(alone, &one);
    ASSERT_EQ(one.code, CLI_DONE) << one.err;
    cli_output r{};
    // Reading the file anew for each of the 300 records would add about 1.8 million bytes. The
    // limit below allows seven sectors more than the simple disc, or 14336 bytes, so even a few
    // repeated reads of the 6000 bytes would go over it.
    const std::uint64_t read = bytes_read_listing(image, &r);
    ASSERT_EQ(r.code, CLI_DONE) << r.err;
    std::size_t listed = 0;
    // Counts the entries by a key that each has once. All 301 records must be listed, which shows
    // that the bytes were saved by sharing the result and not by leaving out the repeated files.
    for (std::size_t at = r.out.find("\"checksum\""); at != std::string::npos; at = r.out.find("\"checksum\"", at + 1))
        ++listed;
    EXPECT_EQ(listed, 1 + sharing);
    // Only the root's longer sectors more.
    EXPECT_LE(read, read_alone + root_sectors * 2048) << "bytes read by the listing";
}
