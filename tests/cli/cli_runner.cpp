/*
 * Runs the command line inside the test process and hands back its exit code and texts. Both
 * invoke functions go through run_cli, which sends the error stream, and the output unless the
 * caller supplied a stream, to temporary files, and captures the process's real standard output
 * meanwhile. The other helpers build an executable, work out what a listing should say of it, and
 * cut or mask the varying parts of a JSON line.
 */
#include "tests/cli/cli_runner.h"

#include "cli/cli.h"
#include "tests/support/elf_builder.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// Runs the CLI into `out`, or into a file of its own read back afterwards when `out` is null.
cli_output run_cli(std::FILE* given_out, std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), "quorvane-cli");
    // The pointers lead into the strings themselves, so they are taken after the insert, which
    // moves the strings, and `arguments` must stay unchanged until cli_run returns.
    std::vector<char*> argv;
    for (std::string& a : arguments)
        argv.push_back(a.data());
    // Not tmpfile(): the Windows C runtime makes those in the drive's root under names that
    // concurrent test programs share.
    const std::string out_path = temp_path("out.txt"), err_path = temp_path("err.txt");
    std::FILE* out = given_out ? given_out : std::fopen(out_path.c_str(), "w+b");
    std::FILE* err = std::fopen(err_path.c_str(), "w+b");
    EXPECT_TRUE(out && err);
    if (!out || !err)
        return {-1, "", ""};
    // Standard output belongs to the listing: nothing of the readers' may reach it.
    stdout_capture_start();
    int code = cli_run(static_cast<int>(argv.size()), argv.data(), out, err);
    EXPECT_EQ(stdout_capture_stop(), "") << "printed on the process's standard output";
    if (!given_out)
        std::fclose(out);
    // Closing writes out what is still buffered; read_bytes opens the file by its path and could
    // miss it otherwise.
    std::fclose(err);
    std::vector<std::uint8_t> out_bytes;
    if (!given_out)
        out_bytes = read_bytes(out_path);
    const std::vector<std::uint8_t> err_bytes = read_bytes(err_path);
    if (!given_out)
        remove_file(out_path);
    remove_file(err_path);
    return {code, std::string(out_bytes.begin(), out_bytes.end()), std::string(err_bytes.begin(), err_bytes.end())};
}

}  // namespace

cli_output cli_invoke(std::vector<std::string> arguments)
{
    return run_cli(nullptr, std::move(arguments));
}

cli_output cli_invoke_into(std::FILE* out, std::vector<std::string> arguments)
{
    return run_cli(out, std::move(arguments));
}

std::vector<std::uint8_t> test_executable(std::uint32_t size, std::uint32_t entry, unsigned seed)
{
    elf_builder::layout plan;
    plan.segments = {{1, 0x00100000, 5, 600}, {1, 0x00100400, 6, 200}};
    plan.entry = entry;
    plan.min_size = size;
    plan.seed = seed;
    std::vector<std::uint8_t> file = elf_builder::build(plan).file;
    // The size is passed on as a minimum only, so a layout that needs more room shows up here.
    EXPECT_EQ(file.size(), size) << "the layout does not fit " << size << " bytes";
    return file;
}

std::uint32_t checksum_of(const std::vector<std::uint8_t>& b)
{
    std::uint32_t x = 0;
    // Ten bytes give the words at 0 and 4; fewer than four give 0. The casts keep the top byte's
    // shift unsigned.
    for (std::size_t i = 0; i + 4 <= b.size(); i += 4)
        x ^= static_cast<std::uint32_t>(b[i]) | static_cast<std::uint32_t>(b[i + 1]) << 8 |
             static_cast<std::uint32_t>(b[i + 2]) << 16 | static_cast<std::uint32_t>(b[i + 3]) << 24;
    return x;
}

std::string without_container(const std::string& line, bool* found)
{
    const std::string key = ", \"container\": {";
    const std::size_t at = line.find(key);
    *found = at != std::string::npos;
    if (!*found)
        return line;
    // Its values are flat but for lists of texts, whose braces and quotes the texts escape.
    std::size_t end = at + key.size();
    bool in_text = false;
    for (; end < line.size(); ++end) {
        const char c = line[end];
        // Skips the escaped character too, so an escaped quote does not end the text and a brace
        // inside a text is not taken for the closing one.
        if (in_text && c == '\\') {
            ++end;
            continue;
        }
        if (c == '"')
            in_text = !in_text;
        else if (!in_text && c == '}')
            break;
    }
    return line.substr(0, at) + line.substr(end + 1);
}

std::string achievements_masked(std::string json)
{
    static const std::string key = "\"achievements_hash\": \"";
    for (std::size_t at = 0; (at = json.find(key, at)) != std::string::npos;) {
        at += key.size();
        std::size_t end = at;
        while (end < json.size() && ((json[end] >= '0' && json[end] <= '9') || (json[end] >= 'a' && json[end] <= 'f')))
            ++end;
        // The closing quote must follow directly, so a longer run of digits is not masked.
        if (end - at == 32 && end < json.size() && json[end] == '"')
            json.replace(at, 32, "#");
    }
    return json;
}

std::string patch_name(const char* serial, const std::vector<std::uint8_t>& file)
{
    char name[64];
    // Pads to eight uppercase digits: 0x1a2b is written 00001A2B.
    std::snprintf(name, sizeof name, "%s_%08X.pnach", serial, checksum_of(file));
    return name;
}
