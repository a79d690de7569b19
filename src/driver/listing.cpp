// Listing a volume for scripts: the tree lines and the tables behind them,
// read as a drive cycle reads them, written as text or JSON. Names are code
// page 437 shown as UTF-8, so no byte of a name reaches the output as a
// control code.
#include "driver/listing.hpp"

#include <nlohmann/json.hpp>

#include <span>
#include <string_view>

#include "pc/cp437.hpp"
#include "tree/line_path.hpp"
#include "volume/entry_lists.hpp"

namespace {

std::string utf8(std::string_view cp437)
{
    return cp437_to_utf8(std::span(reinterpret_cast<const uint8_t*>(cp437.data()), cp437.size()));
}

void trim_right(std::string& text)
{
    text.erase(text.find_last_not_of(' ') + 1);
}

std::string trimmed_field(const uint8_t* field, size_t length)
{
    while (length > 0 && field[length - 1] == ' ')
        --length;
    return std::string(reinterpret_cast<const char*>(field), length);
}

// The records of a line's tables, in the table pane's order; like the pane's
// walk, the list ends at the terminator, whose first byte is a space.
template <typename visit>
void for_each_table(const program& p, line_index n, visit&& v)
{
    const auto& arena = p.scan.tree_buffer;
    for (uint32_t record = p.lines.line_files[n]; arena[record] != ' '; record += static_cast<uint32_t>(entry_size))
        v(arena.data() + record);
}

// The column of the connector of a line's first subdirectory, or 0 when it
// has none. Deep levels share one name column, so this isn't always the
// column of the line's own name.
int first_child_connector(const tree_lines& lines, line_index n)
{
    // The root line has level 0, as have the directories in the root.
    const line_index child = n + 1;
    if (child >= lines.line_count || (n > 0 && lines.line_table[child].level <= lines.line_table[n].level))
        return 0;
    const tree_line& line = lines.line_table[child];
    for (int k = name_column(line.level) - 1; k > 0; --k)
        if (line_byte(line, k) == line_tee || line_byte(line, k) == line_corner)
            return k;
    return 0;
}

const uint8_t* directory_entry(const program& p, line_index n)
{
    return p.scan.tree_buffer.data() + p.lines.line_dirs[n];
}

// "C:\" for the root, "C:\STOCK\SOUTH\" below it.
std::string directory_path(const program& p, line_index n)
{
    std::string path(1, static_cast<char>('A' + p.browse.drive));
    path += ':';
    path += utf8(line_path(p.lines, p.scan, n));
    if (n > 0)
        path += '\\';
    return path;
}

void list_tree(const program& p, std::string& out)
{
    for (line_index n = 0; n < p.lines.line_count; ++n) {
        const tree_line& line = p.lines.line_table[n];
        // The connectors as the pane draws them, then the whole name: the pane
        // cuts a name at its first space and leaves the extension out.
        std::string_view connectors;
        std::string text;
        if (n == 0) {
            const auto* bytes = reinterpret_cast<const char*>(line.text.data());
            text = utf8(std::string_view(bytes, std::char_traits<char>::length(bytes)));
        } else {
            connectors = std::string_view(reinterpret_cast<const char*>(line.text.data()),
                                          static_cast<size_t>(name_column(line.level) - 1));
            text = utf8(connectors) + utf8(entry_name(directory_entry(p, n)));
        }
        trim_right(text);
        out += text + '\n';

        // The tables one level in: the bars of the levels above go on, and so
        // does the line down to the first subdirectory.
        std::string bars;
        for (const char c : connectors) {
            const auto byte = static_cast<uint8_t>(c);
            bars += static_cast<char>(byte == line_tee                               ? line_bar
                                          : byte == line_corner || byte == line_dash ? ' '
                                                                                     : byte);
        }
        bars.resize(static_cast<size_t>(n == 0 ? 3 : name_column(line.level) + 2), ' ');
        if (const int k = first_child_connector(p.lines, n); k > 0)
            bars[static_cast<size_t>(k - 1)] = static_cast<char>(line_bar);
        const std::string indent = utf8(bars);
        for_each_table(p, n, [&](const uint8_t* entry) {
            std::string table = indent + utf8(entry_name(entry));
            trim_right(table);
            out += table + '\n';
        });
    }
}

void list_paths(const program& p, std::string& out)
{
    for (line_index n = 0; n < p.lines.line_count; ++n) {
        const std::string path = directory_path(p, n);
        out += path + '\n';
        for_each_table(p, n, [&](const uint8_t* entry) { out += path + utf8(entry_name(entry)) + '\n'; });
    }
}

void list_json(const program& p, std::string& out)
{
    using nlohmann::ordered_json;
    ordered_json directories = ordered_json::array();
    for (line_index n = 0; n < p.lines.line_count; ++n) {
        ordered_json tables = ordered_json::array();
        for_each_table(p, n, [&](const uint8_t* entry) {
            tables.push_back({{"name", utf8(trimmed_field(entry + name_offset, 8))},
                              {"ext", utf8(trimmed_field(entry + ext_offset, 3))}});
        });
        const int level = n == 0 ? 0 : p.lines.line_table[n].level + 1;
        directories.push_back({{"path", directory_path(p, n)}, {"level", level}, {"tables", std::move(tables)}});
    }
    ordered_json document;
    document["drive"] = std::string(1, static_cast<char>('A' + p.browse.drive));
    document["volume"] = {{"bytes_per_sector", bytes_per_sector(p.volume)},
                          {"sectors_per_cluster", sectors_per_cluster(p.volume)},
                          {"fat_bits", p.volume.fat_bits},
                          {"total_sectors", total_sectors(p.volume)}};
    document["directories"] = std::move(directories);
    out += document.dump() + '\n';
}

}  // namespace

int list_volume(program& p, list_format format, std::string& out, std::string& err)
{
    // The scan writes its count on the PC model's screen, which nobody shows.
    p.screen.pc = &p.pc;
    video_init(p.screen);
    p.browse.drive = get_current_drive(p.dos);
    const open_result opened = read_tree(p);
    if (opened.outcome != open_outcome::opened) {
        err += volume_failure_message(p.browse.drive, opened);
        return status_list_unreadable;
    }
    switch (format) {
    case list_format::none:
    case list_format::tree:
        list_tree(p, out);
        break;
    case list_format::paths:
        list_paths(p, out);
        break;
    case list_format::json:
        list_json(p, out);
        break;
    }
    return status_listed;
}
