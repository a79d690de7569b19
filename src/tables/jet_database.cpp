// Access databases. Jet 3 pages are 2 KiB, every later engine's 4 KiB.
#include "tables/jet_database.hpp"

#include <algorithm>
#include <string>
#include <string_view>

namespace {

// The explicit length of 16 takes in the zero byte after the 15 characters; without it the view
// would stop short of that byte.
constexpr std::string_view jet_signature{"Standard Jet DB\0", 16};
constexpr std::string_view ace_signature{"Standard ACE DB\0", 16};
constexpr uint32_t jet3_page_bytes = 2048;
constexpr uint32_t page_bytes = 4096;

bool signature_is(std::span<const uint8_t> bytes, std::string_view signature)
{
    // The size test comes first so that the compare can't run past the end: offset 4 plus 16 bytes
    // needs at least 20.
    return bytes.size() >= jet_field::signature + signature.size() &&
        std::equal(signature.begin(), signature.end(), bytes.begin() + jet_field::signature);
}

std::string version_words(uint8_t version)
{
    switch (version) {
    case 0:
        return "Jet 3";
    case 1:
        return "Jet 4";
    case 2:
        return "ACE 12";
    case 3:
        return "ACE 14";
    case 4:
        return "ACE 15";
    case 5:
        return "ACE 16";
    case 6:
        return "ACE 17";
    default:
        return "ACE";
    }
}

}  // namespace

bool looks_like_jet_database(std::span<const uint8_t> bytes)
{
    // The version byte sits at offset 20, right behind the signature, so 21 bytes are needed;
    // read_jet_database relies on this and indexes that byte unchecked.
    return bytes.size() > jet_field::version && (signature_is(bytes, jet_signature) || signature_is(bytes, ace_signature));
}

table_facts read_jet_database(std::span<const uint8_t> bytes, uint64_t file_size)
{
    const uint8_t version = bytes[jet_field::version];
    table_facts facts;
    facts.format = table_format::jet;
    facts.variant = version_words(version);
    const uint32_t page_size = version == 0 ? jet3_page_bytes : page_bytes;
    facts.header_size = page_size;
    // Only whole pages count: 10000 bytes in 4096-byte pages give 2, and the 1808 left over cause
    // the note below. The cap comes before the cast, which would otherwise wrap a huge count.
    facts.pages = static_cast<uint32_t>(std::min<uint64_t>(file_size / page_size, UINT32_MAX));
    if (file_size % page_size != 0)
        facts.note(note_kind::truncated,
                   std::to_string(file_size) + " bytes, not a whole number of " + std::to_string(page_size) + "-byte pages");
    return facts;
}
