// The host's part of dbtree --extract: the --from files read, the
// extraction folder and the manifest opened and checked before any volume
// is read, and the manifest or the summary written at the end.
#pragma once

#include <span>

#include "driver/command_line.hpp"
#include "driver/program.hpp"
#include "host/outputs/output_file.hpp"

// The drives are mapped and the current one chosen; returns the exit status.
int run_extraction(program& p, const command_line& line, std::span<const source_file> sources);
