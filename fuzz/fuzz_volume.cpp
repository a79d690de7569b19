// libFuzzer target: the input is a volume image, run through the whole path.
#include <cstddef>
#include <cstdint>

#include "fuzz_path.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    run_whole_path({data, size});
    return 0;
}
