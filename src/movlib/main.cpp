#include "Movlib.h"
#include "SafeFile.h"

#include <cerrno>
#include <iostream>

#include <fcntl.h>

namespace {

// A standard stream closed by the caller (>&-) would be the number of the next file movlib
// opens, and the report would go into a results file or a library. Each gets /dev/null
// opened the wrong way round instead, so that its reads and writes fail as they did.
void HoldClosedStandardStreams()
{
    for (const int fd : {0, 1, 2})
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF)
            ::open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
}

}  // namespace

int main(int argc, char** argv)
{
    HoldClosedStandardStreams();
    std::ios::sync_with_stdio(false);
    InstallTemporaryCleanupHandlers();
    return RunMovlib(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
