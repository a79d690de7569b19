// Host image files and block devices as drive sources, opened read only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "dos/dos_services.hpp"
#include "host/media/file_identity.hpp"

// Why an image can't be read.
enum class image_problem {
    none,
    cannot_open,        // opening or reading the file failed; the words give the system's reason
    not_a_disk,         // neither a regular file nor a block device
    container_refused,  // a container, or a part it names, that isn't read; the words say why
};

struct [[nodiscard]] open_image_result {
    std::shared_ptr<const sector_source> source;  // null unless ok()
    image_problem problem = image_problem::none;
    std::string words;       // names the file: "cannot open 'disk.img': No such file or directory"
    file_identity identity;  // of the open file, which no output may be
    bool ok() const { return problem == image_problem::none; }
};
open_image_result open_image_file(const std::string& path);
