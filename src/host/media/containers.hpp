// Disk-image containers: which format a file's bytes are, and the sources
// that read the virtual disk inside each one. Host-internal; callers go
// through open_image_file.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "dos/dos_services.hpp"
#include "host/media/image_file.hpp"

enum class container_kind { raw, vhd, vhdx, vmdk, qcow, vdi, ewf, ewf_logical };

// The kind the bytes say, from the file's first sector (head) and its last
// (tail); a file too short for a signature is raw. Never from the file name.
container_kind detect_container(std::span<const uint8_t> head, std::span<const uint8_t> tail);

// A regular file or block device read through pread, as it stands.
struct file_source final : sector_source {
    int descriptor;
    uint64_t size;
    file_source(int open_descriptor, uint64_t size_in_bytes) : descriptor(open_descriptor), size(size_in_bytes) {}
    file_source(const file_source&) = delete;
    file_source& operator=(const file_source&) = delete;
    ~file_source() override;
    uint64_t size_bytes() const override { return size; }
    [[nodiscard]] bool read_at(uint64_t offset, std::span<uint8_t> into) const override;
};

// A regular file opened read only as it stands; null when it can't be.
std::unique_ptr<file_source> open_file_source(const std::string& path);

// Each opener reads the container at path (and the parents, extents or
// segments it names), read only; on failure the result's words name the
// file and the reason.
open_image_result open_vhd_image(const std::string& path);  // VHD and VHDX, through libvhdi
open_image_result open_vmdk_image(const std::string& path);
open_image_result open_qcow_image(const std::string& path);
open_image_result open_ewf_image(const std::string& path);
open_image_result open_vdi_image(const std::string& path, std::shared_ptr<const file_source> file);

// A container that isn't read, and why: "disk.vdi: a truncated VDI image (...)".
inline open_image_result refused(std::string words)
{
    return {nullptr, image_problem::container_refused, std::move(words), {}};
}

// One step of opening a container or a part it names: done, or why the
// container isn't read.
struct [[nodiscard]] container_step {
    image_problem problem = image_problem::none;
    std::string words;  // names the file: "child.vhd: its parent disk parent.vhd is missing"
    bool ok() const { return problem == image_problem::none; }
};

inline container_step refused_step(std::string words)
{
    return {image_problem::container_refused, std::move(words)};
}

inline open_image_result refused(container_step step)
{
    return {nullptr, step.problem, std::move(step.words), {}};
}

// The folder part of path, "." when it has none, for names a container
// gives relative to itself.
std::string directory_of(const std::string& path);
// name as a path: unchanged when absolute, else under directory.
std::string path_beside(const std::string& directory, const std::string& name);

// How many parents deep a chain of differencing images is followed.
constexpr int max_parent_depth = 16;
