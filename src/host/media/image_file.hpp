// Host image files and block devices as drive sources, opened read only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "dos/dos_services.hpp"
#include "host/media/file_identity.hpp"

struct open_image_result {
    std::shared_ptr<const sector_source> source;
    std::string error;       // set when the image can't be opened
    file_identity identity;  // of the open file, which no output may be
};
open_image_result open_image_file(const std::string& path);
