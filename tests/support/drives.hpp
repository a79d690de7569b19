// Drives for tests: byte vectors in the drive table.
#pragma once

#include <cstdint>
#include <vector>

#include "dos/dos_services.hpp"

void map_bytes(dos_state& dos, char letter, std::vector<uint8_t> bytes);
