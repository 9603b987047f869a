#include "cli/cli.h"
#if defined(_WIN32)
#include "cli/console.h"
#endif

#include <cstdio>

int main(int argc, char** argv)
{
#if defined(_WIN32)
    console_output_utf8();
#endif
    int rc = cli_run(argc, argv, stdout, stderr);
    // A failed write of what was printed (a closed pipe, a full disk) must not pass for success.
    if (std::fflush(stdout) != 0 && rc == CLI_DONE)
        rc = CLI_WRITE;
    return rc;
}
