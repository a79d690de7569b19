// Deleted files: where their bytes are taken to lie, whether those clusters
// are still free, whose they are now when not, and how their names are
// shown with a lost first letter.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "dos/dos_services.hpp"
#include "volume/tree_loader.hpp"
#include "volume/volume_geometry.hpp"

// A deleted file's FAT entries are zeroed, so its bytes are taken to lie in
// the run of clusters from its first cluster that holds its size, as DOS's
// undelete took them.
enum class deleted_state : uint8_t {
    recoverable,  // every cluster of the run is free (a 0-byte file always is)
    overwritten,  // the FAT has given some cluster of the run to a chain
    unknown,      // no run: a first cluster of 0 with bytes to hold, or a run outside the data area
};

// "recoverable", "overwritten", "unknown".
std::string_view deleted_state_name(deleted_state state);

struct deleted_run {
    deleted_state state = deleted_state::unknown;
    uint32_t claimed_cluster = 0;  // overwritten: the first cluster of the run that the FAT has taken
};

// The run of the deleted file whose entry names first_cluster and size_bytes,
// judged by the FAT alone (on FAT32 through its windows).
[[nodiscard]] deleted_run judge_deleted_run(volume_state& volume, dos_state& dos, uint8_t drive, uint32_t first_cluster,
                                            uint32_t size_bytes);

// What the front ends say of one deleted file.
struct deleted_file_fate {
    deleted_state state = deleted_state::unknown;
    // overwritten: the path below the drive ("\\NEW\\FILE.TXT", "\\NEW\\" for a
    // directory) of the live file or directory whose chain holds the claimed
    // cluster, where one does.
    std::optional<std::string> overwritten_by;
};

// Names a record of the scan's arena as a path component.
using record_namer = std::function<std::string(uint32_t record)>;

// The fate of each deleted file of scan that chosen takes, by its record.
// Only when some run is overwritten are the live chains followed, each once,
// until every claimed cluster has its owner; they are named by name_of, and
// complete only when the scan kept every file.
std::unordered_map<uint32_t, deleted_file_fate> judge_deleted_files(volume_state& volume, dos_state& dos, uint8_t drive,
                                                                    const tree_scan& scan,
                                                                    const std::function<bool(uint32_t)>& chosen,
                                                                    const record_namer& name_of);

// Whether the record's name has lost its first byte for good: it holds the
// deleted mark, and no long name gave the letter back.
bool first_letter_lost(const tree_scan& scan, uint32_t record);

// An 8.3 name (or its base) in UTF-8 with its lost first byte shown as
// stand_in ("?EDGER.DB" in the listings, "_EDGER.DB" on a host): converts
// the rest through convert.
std::string name_with_stand_in(std::string_view name, char stand_in,
                               const std::function<std::string(std::string_view)>& convert);
