#include "cli/cli.h"

#include <cstdio>

int main(int argc, char** argv)
{
    int rc = cli_run(argc, argv, stdout, stderr);
    // A failed write of what was printed (a closed pipe, a full disk) must not pass for success.
    if (std::fflush(stdout) != 0 && rc == CLI_DONE)
        rc = CLI_WRITE;
    return rc;
}
