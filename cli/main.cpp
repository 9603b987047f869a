#include "cli/cli.h"

#include <cstdio>

#if defined(_WIN32)
#include <io.h>
#define cli_dup _dup
#define cli_dup2 _dup2
#define cli_fdopen _fdopen
#else
#include <unistd.h>
#define cli_dup dup
#define cli_dup2 dup2
#define cli_fdopen fdopen
#endif

int main(int argc, char** argv)
{
    // The disc readers print their diagnostic lines to standard output. Here that is where
    // scripts read the listing (JSON among it), so the program keeps its own handle on the
    // real standard output and hands the standard one over to standard error.
    std::FILE* out = stdout;
    int data = cli_dup(1);
    if (data >= 0) {
        if (std::FILE* stream = cli_fdopen(data, "w")) {
            std::fflush(stdout);
            if (cli_dup2(2, 1) != -1)
                out = stream;
        }
    }
    int rc = cli_run(argc, argv, out, stderr);
    // A failed write of what was printed (a closed pipe, a full disk) must not pass for success.
    if (std::fflush(out) != 0 && rc == CLI_DONE)
        rc = CLI_WRITE;
    return rc;
}
