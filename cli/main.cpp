#include "cli/cli.h"
#if defined(_WIN32)
#include "cli/console.h"
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>

#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>
#endif

int main(int argc, char** argv)
{
#if !defined(_WIN32)
    // A closed standard stream (">&-") would let the next file opened take its number, and the
    // listing would be written into a saved executable. A read-only stand-in keeps the number
    // taken and makes every write to it fail, as writes to the closed stream would.
    for (int fd = 0; fd <= 2; ++fd)
        if (fcntl(fd, F_GETFD) < 0 && errno == EBADF && open("/dev/null", O_RDONLY) != fd)
            return CLI_WRITE;
#else
    console_output_utf8();
#endif
    int rc = cli_run(argc, argv, stdout, stderr);
    // The run checked its output after each source; what the close itself reports (a full
    // disk, a network file system) must not pass for success either.
    if (std::fclose(stdout) != 0 && rc != CLI_WRITE && rc != CLI_USAGE) {
        std::fprintf(stderr, "quorvane-cli: cannot write the output: %s\n", std::strerror(errno));
        rc = CLI_WRITE;
    }
    return rc;
}
