// libFuzzer target: the input is a volume image, run through the whole path.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_path.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (const std::string problem = run_whole_path({data, size}); !problem.empty()) {
        std::fprintf(stderr, "fuzz_volume: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
