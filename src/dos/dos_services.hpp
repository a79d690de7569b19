// Our stand-in for DOS: a drive table of sector sources and the four disk
// and drive services the browser asks of the operating system.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dos/content_finding.hpp"

// Where a drive's bytes come from: a byte vector in tests, an image file or
// block device in the program (image_file.cpp).
struct sector_source {
    virtual ~sector_source() = default;
    virtual uint64_t size_bytes() const = 0;
    // Fills into from the byte at offset on; false when the host read fails.
    [[nodiscard]] virtual bool read_at(uint64_t offset, std::span<uint8_t> into) const = 0;
    // The container the bytes come out of, for the user: "raw", "VHD dynamic", "qcow2", ...
    virtual std::string format_name() const { return "raw"; }
};

struct memory_source final : sector_source {
    std::vector<uint8_t> bytes;
    explicit memory_source(std::vector<uint8_t> image) : bytes(std::move(image)) {}
    uint64_t size_bytes() const override { return bytes.size(); }
    [[nodiscard]] bool read_at(uint64_t offset, std::span<uint8_t> into) const override;
};

struct dos_drive {
    std::shared_ptr<const sector_source> source;
    uint64_t volume_offset = 0;              // where the volume starts inside the source, in bytes
    std::optional<uint64_t> volume_bytes{};  // a partition's length; empty: to the end of the source
    uint16_t sector_size = 512;              // from the boot sector when mapped
    uint32_t total_sectors = 0;              // from the boot sector when mapped; 0 when it holds no count
    std::string source_name{};               // as the user named the source, for messages
    bool fat32 = false;                      // from the boot sector when mapped: the old read forms fail on it
    std::string current_directory = "\\";
    std::optional<content_finding> content{};  // what the host found there instead of a FAT volume
};

// Where a volume lies in its source, and the source's name.
struct volume_extent {
    uint64_t offset = 0;
    std::optional<uint64_t> bytes;  // reads past these fail as past the end of a disk do
    std::string source_name;
    std::optional<content_finding> content{};
};

// The forms of absolute disk read: the original one with a 16-bit first
// sector in DX, the one DOS 4.0 added for volumes past 65,535 sectors,
// CX = FFFFh with a packet {32-bit first sector, 16-bit count, buffer}, and
// DOS 7.1's INT 21h AX=7305h, the extended read for FAT32 drives, with the
// same packet.
enum class read_form : uint8_t { large_packet, old_16bit, fat32_extended };

// One absolute read as the program asked for it.
struct read_call {
    uint8_t drive;
    uint32_t first_sector;
    uint16_t count;
    read_form form = read_form::large_packet;
    bool operator==(const read_call&) const = default;
};

constexpr uint8_t no_drive_read = 0xFF;

struct dos_state {
    std::array<std::optional<dos_drive>, 26> drives;
    uint8_t current_drive = 2;
    // What the program asked for, for tests; the host turns it off.
    bool record_calls = true;
    std::vector<read_call> read_log;
    std::vector<std::string> change_directory_log;  // each path handed to change directory
    // The drive being read, for the message when memory runs out: the one a
    // scan began on or the last absolute read asked for; no_drive_read before either.
    uint8_t reading_drive = no_drive_read;
};

struct disk_result {
    bool ok;
    uint16_t error_value;  // 0 when ok
};

constexpr uint16_t error_sector_not_found = 0x0408;
constexpr uint16_t error_general_failure = 0x200C;
// The old form on a volume past 65,535 sectors, which it can't address: DOS 4 refused it so.
constexpr uint16_t error_volume_too_large = 0x0207;
// Both INT 25h forms on a FAT32 drive: DOS 7.1 fails them with the same value.
constexpr uint16_t error_fat32_drive = 0x0207;
// INT 21h 7305h with SI bit 0 set asks for a write; drives here are read only.
constexpr uint16_t error_write_protected = 0x0300;
// INT 21h 7305h without CX = FFFFh.
constexpr uint16_t error_invalid_parameter = 0x0057;

// The packet of the large form.
struct disk_packet {
    uint32_t first_sector;
    uint16_t count;
    std::span<uint8_t> buffer;
};

// Puts a source in the drive table; the sector size and the sector count are
// read from its boot sector.
void map_drive(dos_state& dos, uint8_t drive, std::shared_ptr<const sector_source> source, uint64_t volume_offset = 0);
void map_drive(dos_state& dos, uint8_t drive, std::shared_ptr<const sector_source> source, const volume_extent& extent);

// Absolute disk read, the old form: count sectors from first_sector into
// destination. Never writes past destination: a request larger than it fails
// instead. On a volume past 65,535 sectors it fails with error_volume_too_large.
[[nodiscard]] disk_result absolute_read(dos_state& dos, uint8_t drive, uint16_t count, uint16_t first_sector,
                                        std::span<uint8_t> destination);
// Absolute disk read, the large form (CX = FFFFh): the same reads and errors,
// for any volume, with the sector numbered in 32 bits. On a FAT32 drive both
// INT 25h forms fail with error_fat32_drive.
[[nodiscard]] disk_result absolute_read_large(dos_state& dos, uint8_t drive, const disk_packet& packet);

// INT 21h AX=7305h as DOS 7.1 takes it: CX = FFFFh, DL the drive with 1 = A
// (0: the current drive), SI bit 0 clear for a read, DS:BX the packet of the
// large form. It reads every FAT volume, FAT32 and others, with the same errors.
struct extended_read_call {
    uint16_t cx = 0xFFFF;
    uint8_t dl = 0;
    uint16_t si = 0;
};
constexpr uint16_t extended_write_flag = 0x0001;  // SI bit 0
[[nodiscard]] disk_result extended_absolute_read(dos_state& dos, const extended_read_call& call,
                                                 const disk_packet& packet);
uint8_t get_current_drive(const dos_state& dos);

// A drive's sectors as a read form reaches them, its checks made once when
// it is taken: for many short reads of one drive, each still entered in the
// call log as the form it stands for. Valid while the drive stays mapped.
struct drive_sectors {
    const sector_source* source = nullptr;
    uint64_t volume_offset = 0;
    uint64_t volume_bytes = 0;  // volume_size's
    uint16_t sector_size = 512;
    uint8_t drive = 0;
    read_form form = read_form::large_packet;
};
// The view of drive through form (large_packet or fat32_extended): none where
// that form fails every read of it (no such drive, the large form on FAT32).
std::optional<drive_sectors> drive_sectors_of(const dos_state& dos, uint8_t drive, read_form form);
// The same read and result as the form's call would give.
[[nodiscard]] inline disk_result read_drive_sectors(dos_state& dos, const drive_sectors& view, uint32_t first_sector,
                                                    uint16_t count, std::span<uint8_t> destination)
{
    if (dos.record_calls)
        dos.read_log.push_back({view.drive, first_sector, count, view.form});
    dos.reading_drive = view.drive;
    const uint64_t byte_count = uint64_t{count} * view.sector_size;
    if (byte_count > destination.size())
        return {false, error_general_failure};
    if (count == 0)
        return {true, 0};
    if ((uint64_t{first_sector} + count) * view.sector_size > view.volume_bytes)
        return {false, error_sector_not_found};
    if (!view.source->read_at(view.volume_offset + uint64_t{first_sector} * view.sector_size,
                              destination.first(static_cast<size_t>(byte_count))))
        return {false, error_general_failure};
    return {true, 0};
}
// The bytes a drive's volume can span: to the end of its source or of its partition.
uint64_t volume_size(const dos_drive& drive);
// A drive that isn't mapped leaves the current drive as it was.
void select_drive(dos_state& dos, uint8_t drive);
// An absolute path without drive letter, on the current drive. It must name an
// existing directory, compared without regard to case; otherwise nothing changes.
bool change_directory(dos_state& dos, std::string_view path);
