// Reading the settings from the command line, and the screens they fit.
#include "driver/settings_args.hpp"
#include "driver/shell_word.hpp"

#include <algorithm>

int16_t parse_setting(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    uint16_t value = 0;  // only the low 16 bits are kept, so overflow here is the reduction itself
    // The product is computed as an int, which 65535 * 10 + 9 fits easily, and the cast then drops
    // the high bits: "70000" becomes 4464.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = static_cast<uint16_t>(value * 10 + (text[i] - '0'));
    // Negation is modulo 65536 as well: "-5" becomes 65531 here, and the signed cast below turns
    // that into -5.
    if (negative)
        value = static_cast<uint16_t>(-value);
    return static_cast<int16_t>(value);
}

settings parse_settings(std::span<const std::string> numbers)
{
    settings config;
    // The order here is the order of the numbers on the command line. The names in setting_role
    // follow the same order, so the two must change together.
    int16_t* const fields[] = {&config.screen_rows, &config.normal_attr, &config.select_attr};
    for (size_t k = 0; k < 3 && k < numbers.size(); ++k) {
        // "0", "abc" and "65536" all come to 0 and keep the default, so no setting can be put to 0
        // from the command line.
        if (const int16_t value = parse_setting(numbers[k]); value != 0)
            *fields[k] = value;
    }
    return config;
}

screen_settings_check check_screen_settings(const pc_machine& pc, const settings& config)
{
    const uint32_t capacity = page_capacity_rows(pc);
    // A negative count already fails the signed comparison, so the cast to unsigned decides only
    // for counts of 8 or more.
    if (config.screen_rows < fewest_screen_rows || static_cast<uint32_t>(config.screen_rows) > capacity)
        return {screen_settings_problem::rows_out_of_range,
                "screen rows must be from " + std::to_string(fewest_screen_rows) + " to " + std::to_string(capacity) +
                    " (got " + std::to_string(config.screen_rows) + ")"};
    // Reached only once the rows fit: a screen with both problems is told of its rows alone.
    if (pc.video_columns < 76)
        return {screen_settings_problem::too_narrow,
                "the screen needs at least 76 columns (it has " + std::to_string(pc.video_columns) + ")"};
    return {};
}

std::string setting_role(size_t index)
{
    constexpr const char* roles[] = {"ROWS", "NORMAL_ATTR", "SELECT_ATTR"};
    return index < std::size(roles) ? roles[index] : "a setting past SELECT_ATTR, which is ignored";
}

std::vector<std::string> setting_file_notes(std::span<const std::string> numbers,
                                            const std::function<bool(const std::string&)>& names_file)
{
    std::vector<std::string> notes;
    std::vector<std::string> told;
    for (size_t index = 0; index < numbers.size(); ++index) {
        const std::string& word = numbers[index];
        // Only words that name a file enter told. For "25 25" with a file of that name, the one
        // note comes from the first position and says ROWS; a repeated word that names no file is
        // simply asked about again.
        if (std::find(told.begin(), told.end(), word) != told.end() || !names_file(word))
            continue;
        told.push_back(word);
        notes.push_back("'" + word + "' is read as " + setting_role(index) +
                        "; for the disk of that name use --disk " + shell_word(word));
    }
    return notes;
}
