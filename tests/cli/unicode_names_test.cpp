// The real quorvane-cli.exe with sources and folders named in Japanese, Cyrillic and with an
// emoji, which no Western ANSI code page holds. This program speaks to the system only through
// its wide functions, as a shell would, so that what it checks does not depend on its own
// code page: the names reach the program's UTF-8 arguments, its file functions, its JSON and its
// console as the characters they are.
#include "tests/support/test_files.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const wchar_t cli_exe[] = L"..\\..\\cli\\quorvane-cli.exe";
const wchar_t fixture[] = L"..\\fixtures\\single_genisoimage.iso";
const char primary_oracle[] = "..\\fixtures\\single_genisoimage.extracted\\SLUS_209.46";

const struct {
    const char* label;
    const wchar_t* name;
} names[] = {
    {"japanese", L"\u30b2\u30fc\u30e0 (Japan)"},
    {"cyrillic", L"\u0418\u0433\u0440\u0430"},
    {"emoji", L"\U0001F3AE Game"},
};

std::wstring wide(const std::string& text, UINT code_page)
{
    int count = MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(count), L'\0');
    MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), out.data(), count);
    return out;
}

std::string utf8(const std::wstring& text)
{
    int count = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                    nullptr);
    std::string out(static_cast<std::size_t>(count), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), count, nullptr, nullptr);
    return out;
}

std::vector<std::uint8_t> read_wide(const std::wstring& path)
{
    std::vector<std::uint8_t> bytes;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return bytes;
    char chunk[65536];
    DWORD got = 0;
    while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0)
        bytes.insert(bytes.end(), chunk, chunk + got);
    CloseHandle(file);
    return bytes;
}

// A folder named `name` in a fresh temporary folder, holding the fixture as "<name>.iso".
struct named_source {
    std::wstring folder;
    std::wstring image;
};

named_source make_named_source(const wchar_t* name)
{
    named_source source;
    source.folder = wide(temp_folder("unicode"), CP_ACP) + L"\\" + name;
    EXPECT_TRUE(CreateDirectoryW(source.folder.c_str(), nullptr)) << utf8(source.folder);
    source.image = source.folder + L"\\" + name + L".iso";
    EXPECT_TRUE(CopyFileW(fixture, source.image.c_str(), TRUE)) << utf8(source.image);
    return source;
}

// Runs quorvane-cli.exe with `arguments` (each quoted), standard output and error to `output`
// (or, when null, to the console this process has); its exit code, or -1 when it did not run.
int run_cli(const std::vector<std::wstring>& arguments, HANDLE output)
{
    std::wstring command = L"quorvane-cli.exe";
    for (const std::wstring& a : arguments)
        command += L" \"" + a + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (output) {
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = output;
        startup.hStdError = output;
        startup.hStdInput = nullptr;
    }
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(cli_exe, command.data(), nullptr, nullptr, output != nullptr, 0, nullptr, nullptr, &startup,
                        &info))
        return -1;
    DWORD code = static_cast<DWORD>(-1);
    if (WaitForSingleObject(info.hProcess, 60000) == WAIT_OBJECT_0)
        GetExitCodeProcess(info.hProcess, &code);
    else
        TerminateProcess(info.hProcess, 99);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return static_cast<int>(code);
}

// What quorvane-cli.exe writes when its output goes to a file: the bytes.
std::string run_cli_to_file(const std::vector<std::wstring>& arguments, int* code)
{
    const std::wstring path = wide(temp_path("output.txt"), CP_ACP);
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *code = -1;
        return {};
    }
    *code = run_cli(arguments, file);
    CloseHandle(file);
    std::vector<std::uint8_t> bytes = read_wide(path);
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace

TEST(UnicodeNames, ListedAndSavedIntoFoldersSoNamed)
{
    const std::vector<std::uint8_t> expected = read_bytes(primary_oracle);
    ASSERT_FALSE(expected.empty());
    for (const auto& n : names) {
        SCOPED_TRACE(n.label);
        const named_source source = make_named_source(n.name);

        int code = 0;
        const std::string json = run_cli_to_file({L"list", source.image, L"--json"}, &code);
        EXPECT_EQ(code, 0) << json;
        // The path as given, in UTF-8, not escaped byte by byte.
        std::string quoted = utf8(source.image);
        std::string escaped;
        for (char c : quoted) {
            if (c == '\\')
                escaped += '\\';
            escaped += c;
        }
        EXPECT_NE(json.find("{\"source\": \"" + escaped + "\""), std::string::npos) << json;

        const std::wstring out = source.folder + L"\\" + n.name + L" out";
        ASSERT_TRUE(CreateDirectoryW(out.c_str(), nullptr));
        const std::string saved = run_cli_to_file({L"extract", source.image, L"-o", out}, &code);
        EXPECT_EQ(code, 0) << saved;
        EXPECT_EQ(read_wide(out + L"\\SLUS_209.46"), expected);
        // Standard output names the saved file in UTF-8.
        EXPECT_NE(saved.find(utf8(out)), std::string::npos) << saved;
    }
}

// On a console the names show as typed, whatever the console's code page: the program reaches
// the console through its wide function. A console of this program's own, which the child
// shares; its screen is read back as text.
TEST(UnicodeNames, ShownOnTheConsoleAsTyped)
{
    FreeConsole();
    ASSERT_TRUE(AllocConsole()) << GetLastError();
    std::vector<named_source> sources;
    std::vector<std::wstring> arguments = {L"list"};
    for (const auto& n : names) {
        sources.push_back(make_named_source(n.name));
        arguments.push_back(sources.back().image);
    }
    // Several sources: each block is headed by its source.
    EXPECT_EQ(run_cli(arguments, nullptr), 0);

    HANDLE screen = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(screen, INVALID_HANDLE_VALUE);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    ASSERT_TRUE(GetConsoleScreenBufferInfo(screen, &info));
    const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwCursorPosition.Y + 1);
    std::wstring text(cells, L' ');
    DWORD read = 0;
    ASSERT_TRUE(ReadConsoleOutputCharacterW(screen, text.data(), cells, COORD{0, 0}, &read));
    text.resize(read);
    CloseHandle(screen);
    FreeConsole();
    // A path longer than a row wraps; the screen's rows are joined, so it is found whole.
    for (const named_source& s : sources)
        EXPECT_NE(text.find(s.image + L":"), std::wstring::npos) << utf8(s.image) << " not on the console:\n"
                                                                 << utf8(text);
}

// A library moved from an older Windows: a cue sheet in Windows-1252 or in UTF-16 (as Notepad
// saves it) naming "Pok\u00e9mon.bin", which stands beside it under its Unicode name.
TEST(UnicodeNames, CueSheetsInWindows1252AndUtf16FindTheirFile)
{
    const std::vector<std::uint8_t> expected = read_bytes(primary_oracle);
    const std::wstring folder = wide(temp_folder("cue1252"), CP_ACP);
    ASSERT_TRUE(CopyFileW(fixture, (folder + L"\\Pok\u00e9mon.bin").c_str(), TRUE));
    const std::string line = "FILE \"Pok\xE9mon.bin\" BINARY\r\nTRACK 01 MODE1/2048\r\n";
    std::vector<std::uint8_t> cp1252(line.begin(), line.end());
    std::vector<std::uint8_t> utf16le = {0xFF, 0xFE};
    for (char c : line) {
        utf16le.push_back(static_cast<std::uint8_t>(c));
        utf16le.push_back(0);
    }
    const struct {
        const char* label;
        std::vector<std::uint8_t> sheet;
    } sheets[] = {{"Windows-1252", cp1252}, {"UTF-16 LE", utf16le}};
    for (const auto& c : sheets) {
        SCOPED_TRACE(c.label);
        const std::wstring sheet = folder + L"\\game.cue";
        HANDLE file = CreateFileW(sheet.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        DWORD wrote = 0;
        WriteFile(file, c.sheet.data(), static_cast<DWORD>(c.sheet.size()), &wrote, nullptr);
        CloseHandle(file);
        const std::wstring out = folder + L"\\out " + wide(c.label, CP_ACP);
        int code = 0;
        const std::string saved = run_cli_to_file({L"extract", sheet, L"-o", out}, &code);
        EXPECT_EQ(code, 0) << saved;
        EXPECT_EQ(read_wide(out + L"\\SLUS_209.46"), expected);
    }
}
