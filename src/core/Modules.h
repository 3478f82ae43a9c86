#pragma once

#include <string>

namespace tessivar {

// The folder of the running program, where its modules are installed beside it; empty when
// it cannot be told.
std::string ProgramFolder();

// Loads the module of the program's own named module (a file name: beside the program, or
// in one of the three folders above it, as from a test's folder in the build tree, or else
// where the program's search path finds it) and finds symbol in it. The module stays loaded
// for the rest of the run. Nothing, with error saying why, when either cannot be found.
void *LoadModuleSymbol(const char *module, const char *symbol, std::string &error);

} // namespace tessivar
