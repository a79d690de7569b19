// Code pages from iconv: each of the 128 upper bytes converted alone to
// UTF-32, once, when the program starts.
#include "host/code_page_tables.hpp"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace {

// DOS code pages whose lower half is ASCII, as the PC's pictures need it.
constexpr uint16_t code_page_numbers[] = {437, 737, 775, 850, 852, 855, 857, 858, 860, 861, 862, 863, 865, 866, 869};

struct iconv_handle {
    iconv_t handle = reinterpret_cast<iconv_t>(-1);
    ~iconv_handle()
    {
        if (handle != reinterpret_cast<iconv_t>(-1))
            iconv_close(handle);
    }
};

// The character of one byte, or 0 when the code page leaves it undefined.
char32_t convert_byte(iconv_t handle, uint8_t byte)
{
    char in[1] = {static_cast<char>(byte)};
    unsigned char out[8] = {};
    char* in_at = in;
    char* out_at = reinterpret_cast<char*>(out);
    size_t in_left = 1;
    size_t out_left = sizeof out;
    iconv(handle, nullptr, nullptr, nullptr, nullptr);  // a fresh state for each byte
    if (iconv(handle, &in_at, &in_left, &out_at, &out_left) == static_cast<size_t>(-1) || in_left != 0 ||
        sizeof out - out_left != 4)
        return 0;
    return static_cast<char32_t>(out[0] | out[1] << 8 | out[2] << 16 | static_cast<uint32_t>(out[3]) << 24);
}

}  // namespace

std::string known_code_pages()
{
    std::string list;
    for (const uint16_t number : code_page_numbers)
        list += (list.empty() ? "" : ", ") + std::to_string(number);
    return list;
}

code_page_result load_code_page(uint16_t number)
{
    if (std::find(std::begin(code_page_numbers), std::end(code_page_numbers), number) == std::end(code_page_numbers))
        return {{},
                code_page_problem::unknown_number,
                "code page " + std::to_string(number) + " is not one of " + known_code_pages()};
    if (number == 437)
        return {};
    iconv_handle converter;
    // glibc knows the IBM code pages as IBMnnn, other libraries as CPnnn.
    for (const char* prefix : {"IBM", "CP"}) {
        const std::string name = prefix + std::to_string(number);
        converter.handle = iconv_open("UTF-32LE", name.c_str());
        if (converter.handle != reinterpret_cast<iconv_t>(-1))
            break;
    }
    if (converter.handle == reinterpret_cast<iconv_t>(-1))
        return {{},
                code_page_problem::no_table,
                "code page " + std::to_string(number) + ": the C library has no conversion table for it (" +
                    std::strerror(errno) + ")"};
    std::array<char32_t, 128> upper{};
    for (int i = 0; i < 128; ++i)
        upper[i] = convert_byte(converter.handle, static_cast<uint8_t>(0x80 + i));
    return {code_page_with_upper_half(number, upper), code_page_problem::none, {}};
}
