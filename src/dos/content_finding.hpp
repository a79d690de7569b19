// What a volume's bytes hold when they hold no FAT volume, as the host's
// probe found it (another file system, a compressed file, nothing). The core
// says it where it would say "not a FAT volume", and letters no such volume.
#pragma once

#include <string>

struct content_finding {
    std::string found;    // for scripts: "ntfs", "exfat", "ext4", "iso9660", "gzip", "empty", "zeros", ...
    std::string summary;  // "an NTFS volume"; of a whole file: "gzip-compressed: decompress it first (...)"
    std::string reason;   // after "drive C: ": "an NTFS volume, not FAT; DOS can't read it"
    bool about_file = false;  // the file itself (empty, compressed), not a volume inside it
};
