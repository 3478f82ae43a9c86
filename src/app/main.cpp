/*
 * Tries the command line first; without a status, opens the window.
 */
#include "CommandLine.h"
#include "Startup.h"

int main(int argc, char **argv)
{
    if (const auto status = tessivar::RunCommandLine(argc, argv))
        return *status;
    return tessivar::RunTessivar(argc, argv);
}
