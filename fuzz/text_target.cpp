#include "fuzz/fuzz_check.h"
#include "fuzz/targets.h"

#include "cli/cli.h"
#include "cli/command_line.h"
#include "cli/json_text.h"
#include "cli/report.h"
#include "exec/safe_file_name.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// True when `text` is valid UTF-8 from end to end.
bool valid_utf8(const std::string& text)
{
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = utf8_sequence_length(text.c_str() + at);
        if (length == 0 || at + length > text.size())
            return false;
        at += length;
    }
    return true;
}

// The JSON string `quoted` decoded back, under the rules json_quoted writes it by: only the
// escapes of a quote, a backslash and \u00XX, nothing below 0x20 raw. False when it breaks them.
bool json_decoded(const std::string& quoted, std::string* out)
{
    if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"')
        return false;
    for (std::size_t i = 1; i + 1 < quoted.size(); ++i) {
        const auto c = static_cast<unsigned char>(quoted[i]);
        if (c < 0x20 || c == '"')
            return false;
        if (c != '\\') {
            *out += static_cast<char>(c);
            continue;
        }
        if (i + 2 >= quoted.size())
            return false;
        const char e = quoted[++i];
        if (e == '"' || e == '\\') {
            *out += e;
        } else if (e == 'u' && i + 4 < quoted.size() - 1 && quoted.compare(i + 1, 2, "00") == 0) {
            const std::string hex = quoted.substr(i + 3, 2);
            *out += static_cast<char>(std::stoi(hex, nullptr, 16));
            i += 4;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

int fuzz_text(const std::uint8_t* data, std::size_t size)
{
    // A name as a disc or a command line may hold it, up to its first zero byte.
    const std::string text(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));

    // JSON: valid UTF-8, and every byte of the text given back by the escapes.
    const std::string quoted = json_quoted(text.c_str());
    FUZZ_CHECK(valid_utf8(quoted));
    std::string decoded;
    FUZZ_CHECK(json_decoded(quoted, &decoded));
    FUZZ_CHECK(decoded == text);

    // The terminal's text: valid UTF-8 without a C0 or C1 control or DEL.
    const std::string shown = printable(text.c_str());
    FUZZ_CHECK(valid_utf8(shown));
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const auto c = static_cast<unsigned char>(shown[i]);
        FUZZ_CHECK(c >= 0x20 && c != 0x7F);
        FUZZ_CHECK(!(c == 0xC2 && i + 1 < shown.size() && static_cast<unsigned char>(shown[i + 1]) <= 0x9F));
    }

    // A saved name: a bare name of valid UTF-8 within its room, nothing Windows refuses or takes
    // for a device, and the same name again when made safe a second time.
    for (std::size_t room : {std::size_t{2}, std::size_t{13}, std::size_t{256}}) {
        std::vector<char> safe(room + 8, 'Z');
        file_name_make_safe(text.c_str(), safe.data(), room);
        const std::size_t length = strnlen(safe.data(), room);
        FUZZ_CHECK(length > 0 && length < room);
        for (std::size_t b = room; b < safe.size(); ++b)
            FUZZ_CHECK(safe[b] == 'Z');
        const std::string name(safe.data(), length);
        FUZZ_CHECK(valid_utf8(name));
        for (const char c : name)
            FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F && !std::strchr("\\/:<>\"|?*", c));
        FUZZ_CHECK(name.back() != '.' && name.back() != ' ');
        std::vector<char> again(room, 0);
        FUZZ_CHECK(!file_name_make_safe(name.c_str(), again.data(), room));
        FUZZ_CHECK(name == again.data());
    }
    return 0;
}

int fuzz_command_line(const std::uint8_t* data, std::size_t size)
{
    // The arguments after the program's name, cut at zero bytes, at most 64.
    std::vector<std::string> words;
    std::string word;
    for (std::size_t i = 0; i < size && words.size() < 64; ++i) {
        if (data[i] == 0) {
            words.push_back(word);
            word.clear();
        } else {
            word += static_cast<char>(data[i]);
        }
    }
    if (words.size() < 64)
        words.push_back(word);
    std::vector<std::vector<char>> storage;
    std::vector<char*> arguments;
    storage.push_back({'q', '\0'});
    for (const std::string& w : words)
        storage.emplace_back(w.begin(), w.end()), storage.back().push_back('\0');
    for (auto& s : storage)
        arguments.push_back(s.data());
    const std::vector<char*> given = arguments;
    arguments.push_back(nullptr);

    std::FILE* err = std::tmpfile();
    if (!err)
        return 0;
    command_line line;
    const int rc = command_line_parse(static_cast<int>(given.size()), arguments.data(), &line, err);
    FUZZ_CHECK(rc == 0 || rc == CLI_USAGE);
    if (rc == CLI_USAGE) {
        // The problem and the usage lines were said.
        FUZZ_CHECK(std::ftell(err) > 0);
    } else {
        FUZZ_CHECK(line.command != cli_command::NONE);
        // Every source and the folder are arguments as given, not copies or parts of them.
        auto is_argument = [&](const char* p) {
            for (std::size_t i = 1; i < given.size(); ++i)
                if (p >= given[i] && p <= given[i] + std::strlen(given[i]))
                    return true;
            return false;
        };
        for (const char* source : line.sources)
            FUZZ_CHECK(is_argument(source));
        FUZZ_CHECK(std::strcmp(line.folder, ".") == 0 || is_argument(line.folder));
        if (line.command == cli_command::LIST || line.command == cli_command::EXTRACT)
            FUZZ_CHECK(!line.sources.empty());
    }
    std::fclose(err);
    // The arguments themselves are left as they were.
    for (std::size_t i = 0; i < given.size(); ++i)
        FUZZ_CHECK(arguments[i] == given[i]);
    return 0;
}
