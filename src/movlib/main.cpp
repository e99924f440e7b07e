/*
 * Installs the temporary-file cleanup before RunMovlib, which gets the arguments without the
 * program name.
 */
#include "Movlib.h"
#include "SafeFile.h"

#include <iostream>

int main(int argc, char** argv)
{
    std::ios::sync_with_stdio(false);
    InstallTemporaryCleanupHandlers();
    return RunMovlib(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
