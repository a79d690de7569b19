// What the container fuzz target does with one file, as one call: for the
// target and for the replay of its findings.
#pragma once

#include <cstdint>
#include <span>
#include <string>

// Opens the file at path (whose bytes are given too) through open_image_file,
// so that every container header goes through its library or the VDI reader,
// then reads the virtual disk of whatever opens: its first sectors, its last,
// sectors the bytes' last bytes pick, and reads across and far past its end.
// Returns the first promise found broken (a refusal that doesn't name the
// file, a read past the end that succeeds), empty when all held; faults in
// memory are left to the sanitizers.
[[nodiscard]] std::string read_through_container(const std::string& path, std::span<const uint8_t> bytes);
