// quorvane-cli as scripts use it: output that cannot be written, JSON strings kept as given,
// one strictly valid JSON line per source for list and extract, warnings that name their
// source, and a stop (SIGINT, SIGTERM, Ctrl+C) in the middle of a save.
#include "cli/cli.h"
#include "cli/json_text.h"
#include "cli/report.h"
#include "tests/cli/cli_runner.h"
#include "tests/cli/json_lines.h"
#include "tests/support/iso_builder.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace fs = std::filesystem;
using iso_builder::bytes;
using iso_builder::dir_spec;

namespace {

// The path is relative, so the tests depend on the working directory they are started in.
std::string fixture(const std::string& name)
{
    return "../fixtures/" + name;
}

// Comparing whole sets makes a missing member and an unexpected one both fail, whatever order the
// members were written in.
std::set<std::string> keys(const json_object& object)
{
    std::set<std::string> names;
    for (const auto& [name, member] : object)
        names.insert(name);
    return names;
}

// A missing member gives "<absent>" instead of an exception, so the comparison fails with a
// readable message. Numbers and booleans come back as their text too, which is why codes are
// compared with strings such as "4".
std::string text_of(const json_object& object, const std::string& name)
{
    auto it = object.find(name);
    return it == object.end() ? "<absent>" : it->second.value;
}

// A stream whose every write fails: the write end of a pipe whose reader is gone.
std::FILE* broken_pipe()
{
    int ends[2];
#if defined(_WIN32)
    if (_pipe(ends, 4096, _O_BINARY) != 0)
        return nullptr;
    // With the only read end closed before anything is written, no write can succeed, however
    // small it is.
    _close(ends[0]);
    // The stream takes over the descriptor, so the caller's fclose closes the write end as well.
    return _fdopen(ends[1], "wb");
#else
    if (pipe(ends) != 0)
        return nullptr;
    close(ends[0]);
    return fdopen(ends[1], "wb");
#endif
}

}  // namespace

TEST(CliOutput, WritesThatFailEndTheRunWithCodeThree)
{
#if !defined(_WIN32)
    // The default would end the test program; the CLI itself keeps the default (exit 141).
    void (*previous)(int) = std::signal(SIGPIPE, SIG_IGN);
#endif
    const std::string image = fixture("boot_genisoimage.iso");
    const std::string folder = temp_folder("out");
    const std::vector<std::string> commands[] = {
        {"list", image},
        {"list", image, "--json"},
        {"list", image, fixture("single_genisoimage.iso")},
        {"list", "missing.iso", "--json"},  // a failure's own line is output too
        {"extract", image, "--all", "--force", "-o", folder},
        {"--help"},
        {"--version"},
    };
    struct sink {
        const char* name;
        std::FILE* (*open)();
        const char* reason;  // null: any
    };
#if defined(_WIN32)
    // The C runtime keeps the reason only for the write that failed, which may be one inside a
    // printf before the run looks: the message then says "Input/output error".
    std::vector<sink> sinks = {{"a pipe without reader", broken_pipe, nullptr}};
#else
    std::vector<sink> sinks = {{"a pipe without reader", broken_pipe, "Broken pipe"}};
#endif
#if !defined(_WIN32)
    sinks.push_back({"a full device", [] { return std::fopen("/dev/full", "wb"); }, "No space left on device"});
#endif
    for (const sink& s : sinks) {
        for (const auto& command : commands) {
            SCOPED_TRACE(std::string(s.name) + ": " + command[0] + " " + command.back());
            std::FILE* out = s.open();
            ASSERT_NE(out, nullptr);
            cli_output r = cli_invoke_into(out, command);
            std::fclose(out);
            EXPECT_EQ(r.code, CLI_WRITE);
            const std::string said = "quorvane-cli: cannot write the output: ";
            const std::size_t at = r.err.find(said);
            ASSERT_NE(at, std::string::npos) << r.err;
            if (s.reason)
                EXPECT_EQ(r.err.substr(at), said + s.reason + "\n");
            else
                EXPECT_GT(r.err.size(), at + said.size() + 1) << "a reason follows";
        }
    }
#if !defined(_WIN32)
    std::signal(SIGPIPE, previous);
#endif
}

TEST(CliJson, StringsKeepUtf8AndEscapeEveryOtherByte)
{
    const struct {
        const char* name;
        const char* text;
        const char* json;
    } cases[] = {
        {"ASCII", "SLUS_209.46", "\"SLUS_209.46\""},
        {"two-byte characters", "\xc3\xa9-\xc3\xbc.iso", "\"\xc3\xa9-\xc3\xbc.iso\""},
        {"three and four bytes", "\xe2\x82\xac\xf0\x9d\x84\x9e", "\"\xe2\x82\xac\xf0\x9d\x84\x9e\""},
        {"the last code point", "\xf4\x8f\xbf\xbf", "\"\xf4\x8f\xbf\xbf\""},
        {"Latin-1 byte", "\xe9t\xe9", "\"\\u00e9t\\u00e9\""},
        {"lone continuation byte", "a\x80z", "\"a\\u0080z\""},
        {"overlong slash", "\xc0\xaf", "\"\\u00c0\\u00af\""},
        {"overlong three-byte form", "\xe0\x80\xaf", "\"\\u00e0\\u0080\\u00af\""},
        {"surrogate", "\xed\xa0\x80", "\"\\u00ed\\u00a0\\u0080\""},
        {"past U+10FFFF", "\xf4\x90\x80\x80", "\"\\u00f4\\u0090\\u0080\\u0080\""},
        {"never a lead byte", "\xf5\xff", "\"\\u00f5\\u00ff\""},
        {"cut at the end", "x\xe2\x82", "\"x\\u00e2\\u0082\""},
        {"cut before ASCII", "\xe2\x82z", "\"\\u00e2\\u0082z\""},
        {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
        {"control characters and DEL", "\x01\x1f\x7f", "\"\\u0001\\u001f\\u007f\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json_quoted(c.text), c.json) << c.name;
        // Whatever the bytes, the result parses as JSON in valid UTF-8.
        EXPECT_TRUE(json_parse_object("{\"s\": " + json_quoted(c.text) + "}").has_value()) << c.name;
    }
}

TEST(CliJson, SourceIsThePathAsGiven)
{
    const std::string folder = temp_folder("named");
#if defined(_WIN32)
    // Windows hands the program its arguments in the ANSI code page: the same letters there.
    if (GetACP() != 1252)
        GTEST_SKIP() << "the ANSI code page is " << GetACP() << ", not 1252";
    const std::string source = folder + "/\xe9-\xfc.iso";
#else
    const std::string source = folder + "/\xc3\xa9-\xc3\xbc.iso";
#endif
    write_bytes(source, read_bytes(fixture("single_genisoimage.iso")));
    for (const char* command : {"list", "extract"}) {
        cli_output r = std::string(command) == "list" ? cli_invoke({"list", source, "--json"})
                                                      : cli_invoke({"extract", source, "--json", "-o", folder + "/out"});
        ASSERT_EQ(r.code, CLI_DONE) << r.err;
        const std::optional<json_object> line = json_parse_object(text_lines(r.out).at(0));
        ASSERT_TRUE(line.has_value()) << r.out;
#if !defined(_WIN32)
        EXPECT_EQ(text_of(*line, "source"), source) << command;
#endif
        EXPECT_NE(r.out.find("/\xc3\xa9-\xc3\xbc.iso\""), std::string::npos) << "as UTF-8: " << r.out;
    }
}

namespace {

const std::set<std::string> listed_keys = {"source", "kind", "container", "boot_name", "serial", "version",
                                           "video_mode", "patch_file", "executables", "left_out", "code"};
const std::set<std::string> extracted_keys = {"source", "kind", "container", "saved", "skipped", "refused", "left_out",
                                              "code"};
const std::set<std::string> failed_keys = {"source", "error", "code"};

// The fixtures a script meets: mastered discs, one cut short (code 4), a source that is not
// there and one that is no disc (code 2). One run, and the same sources one at a time.
struct scripted_source {
    std::string path;
    const char* code;
    std::vector<std::string> left_out;  // paths on the disc
    bool cut_short = false;             // its line carries the image's cut in "warnings"
};

// What cut_genisoimage.cut.iso is told to be: a few megabytes of a volume a few more long.
const char* const cut_sentence =
    "the image ends at 0.00 GB but its volume is 0.01 GB long: it is cut short, or one part of a split image";

std::vector<scripted_source> scripted_sources()
{
    const std::string text = temp_path("notes.iso");
    write_bytes(text, bytes(5000, 't'));
    return {
        {fixture("boot_genisoimage.iso"), "0", {}},
        {fixture("cut_genisoimage.cut.iso"), "4", {"ZZZ\\LAST.ELF"}, true},
        {temp_path("missing.iso"), "2", {}},
        {fixture("bootpath_xorriso.iso"), "0", {}},
        {text, "2", {}},
        {fixture("subdir_genisoimage_joliet_rr.iso"), "0", {}},
    };
}

}  // namespace

TEST(CliJson, ListGivesEveryFailingOrPartialSourceItsCompleteLine)
{
    const std::vector<scripted_source> sources = scripted_sources();
    std::vector<std::vector<std::string>> runs = {{"list", "--json"}};
    for (const scripted_source& s : sources) {
        runs[0].push_back(s.path);
        runs.push_back({"list", s.path, "--json"});
    }
    for (std::size_t k = 0; k < runs.size(); ++k) {
        const std::vector<std::string>& run = runs[k];
        cli_output r = cli_invoke(run);
        const std::vector<std::string> lines = text_lines(r.out);
        const bool all = k == 0;
        ASSERT_EQ(lines.size(), all ? sources.size() : 1u) << r.out;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const scripted_source& s = all ? sources[i] : sources[k - 1];
            SCOPED_TRACE(lines[i]);
            const std::optional<json_object> line = json_parse_object(lines[i]);
            ASSERT_TRUE(line.has_value());
            EXPECT_EQ(text_of(*line, "source"), s.path);
            EXPECT_EQ(text_of(*line, "code"), s.code);
            if (std::string(s.code) == "2") {
                EXPECT_EQ(keys(*line), failed_keys);
                EXPECT_TRUE(line->at("error").is_string);
                continue;
            }
            std::set<std::string> expected = listed_keys;
            if (s.cut_short) {
                expected.insert("warnings");
                EXPECT_EQ(json_parse_string_array(text_of(*line, "warnings")), std::vector<std::string>{cut_sentence});
            }
            EXPECT_EQ(keys(*line), expected);
            const auto executables = json_parse_object_array(text_of(*line, "executables"));
            ASSERT_TRUE(executables.has_value());
            ASSERT_FALSE(executables->empty());
            for (const json_object& x : *executables) {
                EXPECT_EQ(keys(x), (std::set<std::string>{"name", "path", "primary", "size", "entry", "checksum", "format",
                                                                "patch_file", "achievements_hash"}));
                // The bare name ends the path; folders are joined by backslashes.
                const std::string name = text_of(x, "name"), path = text_of(x, "path");
                EXPECT_TRUE(path == name || (path.size() > name.size() &&
                                                 path.compare(path.size() - name.size() - 1, std::string::npos,
                                                              "\\" + name) == 0))
                    << path;
            }
            EXPECT_EQ(text_of(executables->front(), "primary"), "true");
            EXPECT_EQ(json_parse_string_array(text_of(*line, "left_out")), s.left_out);
        }
    }
}

TEST(CliJson, ExtractNamesEveryFileSavedRefusedOrLeftOut)
{
    const std::vector<scripted_source> sources = scripted_sources();
    const std::string folder = temp_folder("out");
    std::vector<std::string> run = {"extract", "--all", "--json", "-o", folder};
    for (const scripted_source& s : sources)
        run.push_back(s.path);
    for (const bool again : {false, true}) {
        cli_output r = cli_invoke(run);
        // The second time every file is there: each save is refused, and that outranks the rest.
        EXPECT_EQ(r.code, again ? CLI_WRITE : CLI_NOT_A_DISC) << r.err;
        const std::vector<std::string> lines = text_lines(r.out);
        ASSERT_EQ(lines.size(), sources.size()) << r.out;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            SCOPED_TRACE(lines[i]);
            const std::optional<json_object> line = json_parse_object(lines[i]);
            ASSERT_TRUE(line.has_value());
            EXPECT_EQ(text_of(*line, "source"), sources[i].path);
            if (std::string(sources[i].code) == "2") {
                EXPECT_EQ(keys(*line), failed_keys);
                EXPECT_EQ(text_of(*line, "code"), "2");
                continue;
            }
            std::set<std::string> expected = extracted_keys;
            if (sources[i].cut_short) {
                expected.insert("warnings");
                EXPECT_EQ(json_parse_string_array(text_of(*line, "warnings")), std::vector<std::string>{cut_sentence});
            }
            EXPECT_EQ(keys(*line), expected);
            EXPECT_EQ(text_of(*line, "code"), again ? "3" : sources[i].code);
            const auto saved = json_parse_object_array(text_of(*line, "saved"));
            const auto refused = json_parse_object_array(text_of(*line, "refused"));
            const auto left_out = json_parse_object_array(text_of(*line, "left_out"));
            ASSERT_TRUE(saved && refused && left_out);
            EXPECT_EQ((again ? refused : saved)->empty(), false);
            EXPECT_EQ((again ? saved : refused)->empty(), true);
            for (const json_object& x : *saved) {
                EXPECT_EQ(keys(x), (std::set<std::string>{"name", "path", "file", "size"}));
                // The file named is the one written, of the size given.
                EXPECT_EQ(std::to_string(read_bytes(text_of(x, "file")).size()), text_of(x, "size"));
            }
            for (const json_object& x : *refused) {
                EXPECT_EQ(keys(x), (std::set<std::string>{"name", "path", "file", "reason"}));
                EXPECT_EQ(text_of(x, "reason"), "exists (--force replaces it)");
                EXPECT_TRUE(file_exists(text_of(x, "file")));
            }
            std::vector<std::string> left_paths;
            for (const json_object& x : *left_out) {
                EXPECT_EQ(keys(x), (std::set<std::string>{"path", "reason"}));
                EXPECT_EQ(text_of(x, "reason"), "cannot be read");
                left_paths.push_back(text_of(x, "path"));
            }
            EXPECT_EQ(left_paths, sources[i].left_out);
        }
        // Standard output holds the JSON lines alone, no plain paths.
        for (const std::string& l : lines)
            EXPECT_EQ(l.front(), '{');
    }
}

TEST(CliWarnings, WithSeveralSourcesEachWarningNamesItsSource)
{
    const std::string cut = fixture("cut_genisoimage.cut.iso");
    const std::string good = fixture("single_genisoimage.iso");
    cli_output one = cli_invoke({"list", cut});
    EXPECT_EQ(one.err, std::string("quorvane-cli: warning: ") + cut_sentence +
                           "\nquorvane-cli: warning: ZZZ\\LAST.ELF: cannot be read, left out\n");
    cli_output several = cli_invoke({"list", good, cut});
    EXPECT_EQ(several.code, CLI_PARTLY);
    EXPECT_EQ(several.err, "quorvane-cli: warning: " + cut + ": " + cut_sentence + "\nquorvane-cli: warning: " + cut +
                               ": ZZZ\\LAST.ELF: cannot be read, left out\n");
}

namespace {

// A disc whose primary is large enough that writing it takes many pieces: a stop requested
// while it is written finds the save under way.
const std::string& large_disc()
{
    // The static makes the image once per process; later calls return the same path.
    static const std::string path = [] {
        const bytes cnf = {'B', 'O', 'O', 'T', '2', ' ', '=', ' ', 'c', 'd', 'r', 'o', 'm', '0', ':', '\\',
                           'S', 'L', 'U', 'S', '_', '2', '0', '9', '.', '4', '6', ';', '1', '\r', '\n'};
        // 96u << 20 is 100,663,296 bytes, or 96 MiB, which gives the watcher time to see the
        // temporary file before the save is complete.
        const dir_spec root{"", {{"SYSTEM.CNF;1", cnf}, {"SLUS_209.46;1", test_executable(96u << 20, 0x00100008, 7)}}, {}};
        const std::string image = temp_path("large.iso");
        iso_builder::write_image(iso_builder::build_tree(root, 2048), SECTOR_FORMAT_ISO, image);
        return image;
    }();
    return path;
}

// Everything below `folder`, to compare before and after.
std::set<std::string> tree(const std::string& folder)
{
    // Folders are collected along with files, so an empty folder left behind shows up as a
    // difference. Only names are compared, not contents.
    std::set<std::string> found;
    for (const auto& item : fs::recursive_directory_iterator(folder))
        found.insert(fs::relative(item.path(), folder).string());
    return found;
}

// Sends `stop` once a temporary file ("~...") shows up anywhere below `folder`.
void stop_when_saving(const std::string& folder, void (*stop)(), std::atomic<bool>* sent, std::atomic<bool>* done)
{
    // The time limit and `done` both end the loop, so joining this thread cannot hang when no
    // temporary file ever appears.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!*done && std::chrono::steady_clock::now() < deadline) {
        // Files and folders come and go while this thread walks the tree. The error_code forms
        // turn that into an abandoned scan, repeated on the next round; an exception leaving the
        // thread's function would terminate the whole program.
        std::error_code error;
        for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
             it.increment(error)) {
            // rfind with position 0 can match only at the start, so this asks whether the name
            // begins with a tilde.
            if (it->path().filename().string().rfind("~", 0) == 0) {
                // The temporary file shows that the save is under way. A stop sent before the run
                // had its handlers in place would end the test program itself.
                stop();
                *sent = true;
                return;
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

}  // namespace

// The CLI runs on this thread while a watcher sends the stop to the test's own process. The run
// must then come back with the stop's code, report nothing as saved and leave the folder with the
// entries it had before.
TEST(CliStop, SignalDuringASaveLeavesTheFolderAsItWas)
{
    struct stop_case {
        const char* name;
        void (*stop)();
        int code;
    };
    const stop_case cases[] = {
#if defined(_WIN32)
        // The console's Ctrl+C goes to every process on it: the test runs on a console of its own.
        // Ctrl+Break takes the same handler, but Wine's GenerateConsoleCtrlEvent does not deliver
        // CTRL_BREAK_EVENT (the save then runs to its end), so only Ctrl+C is sent here.
        {"Ctrl+C", [] { GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0); }, CLI_INTERRUPTED},
#else
        {"SIGINT", [] { kill(getpid(), SIGINT); }, CLI_INTERRUPTED},
        {"SIGTERM", [] { kill(getpid(), SIGTERM); }, CLI_TERMINATED},
#endif
    };
#if defined(_WIN32)
    // A process can be attached to one console at most, so the inherited one is given up before a
    // new one can be allocated.
    FreeConsole();
    ASSERT_TRUE(AllocConsole()) << "no console of its own for the test";
#endif
    for (const stop_case& c : cases) {
        // The two rounds check different cleanup: in the existing folder only the temporary file
        // has to go, while in the other round the new folders must go too.
        for (const bool folder_exists : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (folder_exists ? ", into a folder that exists" : ", into new folders"));
            const std::string base = temp_folder("stop");
            write_bytes(base + "/kept.txt", bytes(4, 'k'));
            const std::string target = folder_exists ? base : base + "/new/deeper";
            // Taken after kept.txt is written and before the watcher and the run start, so each
            // later difference comes from the save.
            const std::set<std::string> before = tree(base);
            std::atomic<bool> sent{false}, done{false};
            // The watcher gets `base`, not `target`, because in the second round the target does
            // not exist until the run creates it.
            std::thread watcher(stop_when_saving, base, c.stop, &sent, &done);
            // The first call of large_disc builds the image while the watcher is already running,
            // so that time counts towards its limit.
            cli_output r = cli_invoke({"extract", large_disc(), "-o", target});
            done = true;
            // The join comes before the assertions: one that returned early with the thread still
            // joinable would terminate the program. It also makes `sent` final, since the watcher
            // sets it only after the stop has been sent.
            watcher.join();
            // Without this check a save that finished before the stop would be blamed on the exit
            // code below.
            ASSERT_TRUE(sent) << "the save ended before it was seen: " << r.err;
            EXPECT_EQ(r.code, c.code) << r.err;
            EXPECT_EQ(r.out, "") << "nothing was saved";
            EXPECT_EQ(tree(base), before) << "no temporary file, no folder made for nothing";
        }
    }
    // The handlers are gone with the run: a signal now would take its ordinary course.
}

// What a terminal would act on never reaches it: C0 and C1 controls and DEL, and each byte that
// is no part of a UTF-8 character, are shown as '?'; every other character is kept.
TEST(CliText, PrintableShowsOnlyWhatPrints)
{
    const struct {
        const char* name;
        const char* text;
        const char* shown;
    } cases[] = {
        {"ASCII", "SLUS_209.46", "SLUS_209.46"},
        {"C0 escape and bell", "A\x1b[2J\x07", "A?[2J?"},
        {"DEL", "A\x7f", "A?"},
        {"C1 control sequence introducer", "A\xc2\x9b" "2J", "A?2J"},
        {"first and last C1", "\xc2\x80-\xc2\x9f", "?-?"},
        {"no-break space, the first after C1", "\xc2\xa0", "\xc2\xa0"},
        {"Latin-1 byte", "caf\xe9", "caf?"},
        {"lone continuation byte", "a\x80z", "a?z"},
        {"overlong slash", "\xc0\xaf", "??"},
        {"surrogate", "\xed\xa0\x80", "???"},
        {"cut at the end", "x\xe2\x82", "x??"},
        {"three and four bytes kept", "\xe2\x82\xac\xf0\x9d\x84\x9e", "\xe2\x82\xac\xf0\x9d\x84\x9e"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(printable(c.text), c.shown) << c.name;
}

// Names from a disc that would drive a terminal or are no UTF-8: the plain listing and the
// warnings show them harmless, and what extract --json calls a file is the file written, its
// name valid UTF-8.
TEST(CliExtract, HostileNamesThroughBothOutputs)
{
    const std::string cnf = "BOOT2 = cdrom0:\\MAIN.ELF;1\r\n";
    const std::string c1 = "A\xc2\x9b" "2J.ELF";
    const std::string latin1 = "B\xe9.ELF";
    const dir_spec root{"",
                        {{"SYSTEM.CNF;1", bytes(cnf.begin(), cnf.end())},
                         {"MAIN.ELF;1", test_executable(3000, 0x00100008, 1)},
                         {c1 + ";1", test_executable(3000, 0x00100008, 2)},
                         {latin1 + ";1", test_executable(3000, 0x00100008, 3)}},
                        {}};
    const std::string image = temp_path("hostile_names.iso");
    iso_builder::write_image(iso_builder::build_tree(root, 2048), SECTOR_FORMAT_ISO, image);

    const cli_output listed = cli_invoke({"list", image});
    ASSERT_EQ(listed.code, CLI_DONE) << listed.err;
    EXPECT_NE(listed.out.find("A?2J.ELF "), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("B?.ELF "), std::string::npos) << listed.out;
    EXPECT_EQ(listed.out.find("\xc2\x9b"), std::string::npos) << "a C1 control reached the terminal";
    EXPECT_EQ(listed.out.find('\xe9'), std::string::npos) << "a byte that is no character reached the terminal";

#if !defined(_WIN32)
    // (This test program runs in the system's ANSI code page on Windows, where the program
    // itself runs in UTF-8: the names of its files are unicode_names_test's, on the real one.)
    const std::string folder = temp_folder("hostile_names");
    const cli_output extracted = cli_invoke({"extract", image, "--all", "--json", "-o", folder});
    ASSERT_EQ(extracted.code, CLI_DONE) << extracted.err;
    const auto line = json_parse_object(text_lines(extracted.out).at(0));
    ASSERT_TRUE(line.has_value()) << extracted.out;
    const auto saved = json_parse_object_array(text_of(*line, "saved"));
    ASSERT_TRUE(saved.has_value());
    std::set<std::string> files;
    for (const json_object& x : *saved) {
        EXPECT_TRUE(file_exists(text_of(x, "file"))) << text_of(x, "file");
        files.insert(fs::path(text_of(x, "file")).filename().string());
    }
    // The C1 control is a character and stays in the name; the Latin-1 byte is none and goes.
    EXPECT_EQ(files, (std::set<std::string>{"MAIN.ELF", c1, "B_.ELF"}));
    std::set<std::string> written;
    for (const auto& entry : fs::directory_iterator(folder))
        written.insert(entry.path().filename().string());
    EXPECT_EQ(written, files);
#endif
}
