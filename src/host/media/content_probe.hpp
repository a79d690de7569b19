// What a volume's bytes are when they are no FAT volume: another file
// system (told by libblkid), a compressed file or an archive (told by its
// signature), an empty file, a first sector of zeros.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "dos/content_finding.hpp"
#include "dos/dos_services.hpp"

// Probes the volume at offset in source, bytes long (to the source's end
// when empty); name is the file as the user gave it, for the advice. Empty
// when the bytes are a FAT volume, or nothing known.
[[nodiscard]] std::optional<content_finding> probe_content(const sector_source& source, uint64_t offset,
                                                           std::optional<uint64_t> bytes, const std::string& name);
