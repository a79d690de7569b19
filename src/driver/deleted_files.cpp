// Judging deleted files by the FAT: the run each is taken to lie in, and
// the owners of the clusters of those runs that are no longer free.
#include "driver/deleted_files.hpp"

#include <vector>

#include "fat/directory_entries.hpp"
#include "fat/little_endian.hpp"
#include "volume/entry_lists.hpp"

namespace {

// The clusters still to find an owner for, each with the files whose runs it claims.
using claimed_clusters = std::unordered_map<uint32_t, std::vector<uint32_t>>;

// Holds references only, so the map of claimed clusters must outlive the search. The marks have to
// be sized for the volume before the first chain is followed.
struct owner_search {
    volume_state& volume;
    dos_state& dos;
    uint8_t drive;
    const claimed_clusters& claimed;
    std::unordered_map<uint32_t, std::string> owners;  // by cluster
    cluster_marks passed;                              // each cluster is followed once

    // Comparing sizes is enough because an owner is added only for a claimed cluster, so equal
    // counts mean that none is left.
    bool done() const { return owners.size() == claimed.size(); }

    // Follows the chain from first; the clusters of it that are claimed get path as their owner.
    void follow(uint32_t first, const std::string& path)
    {
        // The range test comes before the mark, so a wild link never becomes an index into the
        // marks. A cluster already passed ends the walk, which stops looped chains and leaves a
        // cross-linked cluster with the first path that reached it.
        for (uint32_t cluster = first; !done() && is_data_cluster(volume.layout, cluster) && passed.mark(cluster);) {
            if (claimed.contains(cluster))
                owners.emplace(cluster, path);
            const chain_link link = next_link(volume, dos, drive, cluster);
            // A chain that ends is turned into cluster 0, which is no data cluster, so the loop
            // condition stops there.
            cluster = link.goes_on() ? link.next : 0;
        }
    }
};

// Every live file and directory of the arena, its chain followed, until
// each claimed cluster has its owner.
void find_owners(owner_search& search, const tree_scan& scan, const record_namer& name_of)
{
    struct pending_list {
        uint32_t list;
        std::string path;
    };
    const uint8_t* arena = scan.tree_buffer.data();
    // The FAT32 root directory is itself a cluster chain but has no record in the arena, so it is
    // followed separately.
    if (search.volume.layout.fat_bits == 32)
        search.follow(search.volume.layout.root_cluster, "\\");
    // An explicit stack replaces recursion. The root's path is empty because each child adds its
    // own leading backslash.
    std::vector<pending_list> pending{{0, ""}};
    while (!pending.empty() && !search.done()) {
        const pending_list here = std::move(pending.back());
        pending.pop_back();
        for (uint32_t record = here.list; !ends_list(arena + record); record += static_cast<uint32_t>(entry_size)) {
            // A deleted record still names its old first cluster. Following it could make a
            // deleted file the owner of the very cluster it lost.
            if (deleted_record_of(scan, record))
                continue;
            const std::string path = here.path + '\\' + name_of(record);
            const bool directory = arena[record + entry_field::attr] == directory_attr;
            // A directory's path ends in a backslash, as the paths listing writes it.
            search.follow(entry_first_cluster(arena + record, search.volume.layout.fat_bits), directory ? path + '\\' : path);
            if (directory)
                pending.push_back({load_le32(arena, record + child_list_offset), path});
        }
    }
}

}  // namespace

std::string_view deleted_state_name(deleted_state state)
{
    switch (state) {
    case deleted_state::recoverable:
        return "recoverable";
    case deleted_state::overwritten:
        return "overwritten";
    case deleted_state::unknown:
        return "unknown";
    }
    return "unknown";
}

deleted_run judge_deleted_run(volume_state& volume, dos_state& dos, uint8_t drive, uint32_t first_cluster,
                              uint32_t size_bytes)
{
    // This must come first: an empty file usually has first cluster 0, which the range test below
    // would call unknown, and a run of no clusters would end before it starts.
    if (size_bytes == 0)
        return {deleted_state::recoverable, 0};
    const uint64_t cluster_bytes = uint64_t{bytes_per_sector(volume)} * sectors_per_cluster(volume);
    // Rounds up in 64 bits, so sizes near 4 GB don't wrap. With 2048-byte clusters, 5000 bytes
    // give 7047 / 2048 = 3 clusters; from cluster 10 the run ends at 12.
    const uint64_t clusters = (size_bytes + cluster_bytes - 1) / cluster_bytes;
    const uint64_t last = uint64_t{first_cluster} + clusters - 1;
    if (!is_data_cluster(volume.layout, first_cluster) || last > UINT32_MAX ||
        !is_data_cluster(volume.layout, static_cast<uint32_t>(last)))
        return {deleted_state::unknown, 0};
    // The first entry that decides ends the loop: an unreadable one before any taken cluster gives
    // unknown, while a taken one gives overwritten whatever follows it.
    for (uint32_t c = first_cluster; c <= last; ++c) {
        const std::optional<uint32_t> entry = stored_fat_entry(volume, dos, drive, c);
        if (!entry)
            return {deleted_state::unknown, 0};
        if (*entry != 0)
            return {deleted_state::overwritten, c};
    }
    return {deleted_state::recoverable, 0};
}

std::unordered_map<uint32_t, deleted_file_fate> judge_deleted_files(volume_state& volume, dos_state& dos, uint8_t drive,
                                                                    const tree_scan& scan,
                                                                    const std::function<bool(uint32_t)>& chosen,
                                                                    const record_namer& name_of)
{
    std::unordered_map<uint32_t, deleted_file_fate> fates;
    claimed_clusters claimed;
    const uint8_t* arena = scan.tree_buffer.data();
    for (const deleted_record& deleted : scan.deleted_records) {
        const uint8_t* entry = arena + deleted.record;
        // Directories and files not chosen get no entry in the result, so a caller must allow for
        // a missing record.
        if (entry[entry_field::attr] == directory_attr || !chosen(deleted.record))
            continue;
        const deleted_run run = judge_deleted_run(volume, dos, drive, entry_first_cluster(entry, volume.layout.fat_bits),
                                                  load_le32(entry, entry_field::file_size));
        fates[deleted.record].state = run.state;
        // Several deleted files may claim the same cluster, so their records are gathered under it
        // and share one owner.
        if (run.state == deleted_state::overwritten)
            claimed[run.claimed_cluster].push_back(deleted.record);
    }
    if (claimed.empty())
        return fates;
    owner_search search{volume, dos, drive, claimed, {}, {}};
    // Data clusters are numbered from 2: with 100 of them the highest is 101, so the marks need
    // 102 places.
    search.passed.reset(volume.layout.cluster_count + 2);
    find_owners(search, scan, name_of);
    // A claimed cluster that no followed chain reaches has no owner here, and its files keep an
    // empty overwritten_by.
    for (const auto& [cluster, path] : search.owners)
        for (const uint32_t record : claimed.at(cluster))
            fates[record].overwritten_by = path;
    return fates;
}

bool first_letter_lost(const tree_scan& scan, uint32_t record)
{
    return scan.tree_buffer[record] == slot_deleted && deleted_record_of(scan, record) != nullptr;
}

std::string name_with_stand_in(std::string_view name, char stand_in,
                               const std::function<std::string(std::string_view)>& convert)
{
    // Taking substr(1) of an empty name would throw.
    if (name.empty())
        return {};
    return stand_in + convert(name.substr(1));
}
