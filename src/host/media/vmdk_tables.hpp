// A VMDK sparse extent's tables checked against its file before libvmdk
// reads it: the grain directory, its grain tables and the grains they point
// at lie inside the file.
#pragma once

#include <optional>
#include <string>

#include "dos/dos_services.hpp"

// What is wrong, in words that follow "FILE: "; empty when the tables are
// sound or the file is no sparse extent (it doesn't begin "KDMV").
[[nodiscard]] std::optional<std::string> vmdk_sparse_fault(const sector_source& file);
