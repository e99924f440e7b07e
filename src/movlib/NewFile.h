#pragma once

#include <string>
#include <string_view>

// Like SaveFileAtomically, but never replaces anything: when path exists the call fails
// with the system's "File exists" and the existing file is untouched. Returns the reason
// of a failure, empty on success.
std::string SaveNewFileAtomically(const std::string& path, std::string_view bytes);
