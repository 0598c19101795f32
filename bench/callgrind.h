// Counting instructions: this program runs itself again under callgrind, with an option that makes it do the counted
// work, which writes one profile for each part of it.
#pragma once

#include "tests/support/files.h"

#include <string>
#include <vector>

// Leaves the profiles /profile.1, /profile.2 and so on in `files`, in the order in which the work dumps them.
bool run_callgrind(const FileTree& files, const char* option);

// All instructions of a profile, on every thread and in every object.
uint64_t instructions_in_profile(const std::vector<std::string>& profile);
