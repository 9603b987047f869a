// What the program writes to a console shows as the characters it means.
#include "cli/console.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>

namespace {

// The program's 8-bit text is UTF-8 (the code page its manifest asks for). A console turns
// bytes into characters by its own output code page, 437 or 1252 on a Western system, and the C
// runtime's text mode may translate them again by its locale, so a Japanese path would come out
// as mojibake. Only the console's wide function takes text whatever those settings are: what
// the program writes to standard output and error goes through one pipe, and a thread hands
// it to WriteConsoleW, whole characters at a time. One pipe for both keeps their order.
struct console_relay {
    HANDLE console = INVALID_HANDLE_VALUE;  // where the text goes
    HANDLE read_end = INVALID_HANDLE_VALUE;
    HANDLE thread = nullptr;
    bool relayed[3] = {};  // per file descriptor: it was a console and now feeds the pipe
};

console_relay relay;

// Writes the complete UTF-8 characters of bytes[0, size) and returns how many bytes that took;
// a character cut by the end of the read waits for the next one. A byte that cannot start or
// continue a character is passed on alone, shown by the conversion as U+FFFD.
DWORD console_write_utf8(const char* bytes, DWORD size)
{
    DWORD whole = size;
    // At most three bytes of a cut sequence: step back over continuation bytes to its lead byte.
    for (DWORD back = 1; back <= 3 && back <= size; ++back) {
        unsigned char c = static_cast<unsigned char>(bytes[size - back]);
        if ((c & 0xC0) == 0x80)
            continue;
        DWORD needed = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        if (needed > back)
            whole = size - back;
        break;
    }
    wchar_t wide[4096];
    int count = whole ? MultiByteToWideChar(CP_UTF8, 0, bytes, static_cast<int>(whole), wide, 4096) : 0;
    DWORD written = 0;
    if (count > 0)
        WriteConsoleW(relay.console, wide, static_cast<DWORD>(count), &written, nullptr);
    return whole;
}

DWORD WINAPI console_relay_run(void*)
{
    // 4096 wide characters hold the conversion of any 2048 bytes.
    char bytes[2048 + 4];
    DWORD kept = 0;
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(relay.read_end, bytes + kept, 2048, &got, nullptr) || got == 0)
            break;
        DWORD size = kept + got;
        DWORD used = console_write_utf8(bytes, size);
        kept = size - used;
        for (DWORD i = 0; i < kept; ++i)
            bytes[i] = bytes[used + i];
    }
    if (kept > 0)
        console_write_utf8(bytes, kept);  // a cut character at the very end: shown as U+FFFD
    return 0;
}

// At exit: what is buffered goes into the pipe, the pipe is closed, and the thread writes the
// rest before the process ends. Standard output may be closed already (main checks its close),
// so only the streams still open are flushed, and a descriptor already closed stays so.
void console_relay_end()
{
    std::fflush(nullptr);
    for (int fd = 1; fd <= 2; ++fd)
        if (relay.relayed[fd])
            _close(fd);
    if (relay.thread) {
        WaitForSingleObject(relay.thread, 5000);
        CloseHandle(relay.thread);
    }
}

bool is_console(HANDLE handle)
{
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode);
}

// The C runtime takes any character device for a terminal and leaves its streams without a
// buffer, so that NUL or a serial port receives one write per character, under Wine each a
// round trip to its server. Such a stream gets a buffer as a file has; the run flushes standard
// output after each source and standard error after each progress line, and the rest goes at
// exit.
void buffer_character_device(std::FILE* stream, HANDLE handle, bool console)
{
    static char buffers[2][4096];
    if (console || handle == INVALID_HANDLE_VALUE || handle == nullptr || GetFileType(handle) != FILE_TYPE_CHAR)
        return;
    std::setvbuf(stream, buffers[stream == stdout ? 0 : 1], _IOFBF, sizeof buffers[0]);
}

}  // namespace

void console_output_utf8()
{
    HANDLE out = reinterpret_cast<HANDLE>(_get_osfhandle(1));
    HANDLE err = reinterpret_cast<HANDLE>(_get_osfhandle(2));
    const bool out_console = is_console(out);
    const bool err_console = is_console(err);
    buffer_character_device(stdout, out, out_console);
    buffer_character_device(stderr, err, err_console);
    if (!out_console && !err_console)
        return;  // a file or a pipe takes the UTF-8 bytes as they are
    HANDLE read_end = INVALID_HANDLE_VALUE;
    HANDLE write_end = INVALID_HANDLE_VALUE;
    if (!CreatePipe(&read_end, &write_end, nullptr, 0))
        return;  // nothing changes: the bytes reach the console as before
    int pipe_fd = _open_osfhandle(reinterpret_cast<intptr_t>(write_end), _O_WRONLY | _O_BINARY);
    if (pipe_fd < 0) {
        CloseHandle(read_end);
        CloseHandle(write_end);
        return;
    }
    // Both may be consoles, but a process has one console: either handle writes to it. A handle
    // of its own, since making a descriptor the pipe closes the handle it had.
    HANDLE self = GetCurrentProcess();
    if (!DuplicateHandle(self, out_console ? out : err, self, &relay.console, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
        _close(pipe_fd);
        CloseHandle(read_end);
        return;
    }
    relay.read_end = read_end;
    relay.thread = CreateThread(nullptr, 0, console_relay_run, nullptr, 0, nullptr);
    if (!relay.thread) {
        _close(pipe_fd);
        CloseHandle(read_end);
        CloseHandle(relay.console);
        return;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    const bool console[3] = {false, out_console, err_console};
    for (int fd = 1; fd <= 2; ++fd) {
        if (console[fd] && _dup2(pipe_fd, fd) == 0) {
            // The C runtime's text mode still turns "\n" into "\r\n", which the console wants.
            _setmode(fd, _O_TEXT);
            relay.relayed[fd] = true;
        }
    }
    _close(pipe_fd);
    // Standard error stays unbuffered, as it is for a console, so that a message or the
    // progress line shows at once; standard output is flushed by the program where it matters.
    std::atexit(console_relay_end);
}

bool console_relayed(int fd)
{
    return fd >= 0 && fd <= 2 && relay.relayed[fd];
}
