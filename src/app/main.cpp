#include "Startup.h"

int main(int argc, char **argv)
{
    return tessivar::RunTessivar(argc, argv);
}
