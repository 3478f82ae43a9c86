#pragma once

#include <span>
#include <string>
#include <string_view>

namespace tessivar {

// The parameter file beside the program: its path with the extension replaced by ".ini".
std::string DefaultIniFileName(const std::string &programPath);

// The built-in parameter file, one entry per line, without line ends.
std::span<const std::string_view> DefaultIniLines();

// The built-in file as written: every line followed by CR LF.
std::string DefaultIniText();

// Writes the built-in file to path unless something already exists there; an existing
// file is never touched. Raises Error "Cannot create file <path>" when it cannot be
// written, and leaves no partial file behind.
void WriteDefaultIniFile(const std::string &path);

} // namespace tessivar
