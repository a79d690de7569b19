// The whole road a user's volume takes through the browser, as one call on
// a byte image: for the fuzz target and for the replay of its findings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

// Larger images are cut to this many bytes: the scan is bounded anyway, and
// this keeps each run short.
constexpr size_t max_image_bytes = 4 << 20;
// How many of the image's last bytes pick the keys of the run.
constexpr size_t key_bytes = 8;

// Maps the image as drives C and D, scans C, builds the tree lines, forms
// the path of every line, draws both panes for every line, then browses
// with the keys its last bytes pick, ending with Esc. Returns what broke a
// promise of the scan or the tree (the first one found), empty when all
// held; faults in memory are left to the sanitizers.
[[nodiscard]] std::string run_whole_path(std::span<const uint8_t> image);
