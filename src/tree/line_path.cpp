// The path of a tree line, from the levels of the lines above it and the
// exact names of the directory entries behind them.
#include "tree/line_path.hpp"

#include <vector>

#include "volume/entry_lists.hpp"

namespace {

// The lines of a path, the line itself first and the topmost directory last.
std::vector<line_index> path_lines(const tree_lines& lines, line_index line)
{
    std::vector<line_index> chain;
    if (line <= 0)
        return chain;
    chain.push_back(line);
    line_index above = line;
    for (unsigned level = lines.line_table[line].level; level > 0; --level) {
        // The parent is the nearest line above with a lower level; the root line is never one.
        do
            --above;
        while (above > 1 && lines.line_table[above].level >= level);
        if (above < 1)
            break;
        chain.push_back(above);
    }
    return chain;
}

}  // namespace

std::string line_path(const tree_lines& lines, const tree_scan& scan, line_index line)
{
    if (line <= 0)
        return "\\";
    const std::vector<line_index> chain = path_lines(lines, line);
    std::string path;
    for (auto step = chain.rbegin(); step != chain.rend(); ++step) {
        path += '\\';
        path += entry_name(scan.tree_buffer.data() + lines.line_dirs[*step]);
    }
    return path;
}

bool line_path_spells_dos_path(const tree_lines& lines, const tree_scan& scan, line_index line)
{
    for (const line_index step : path_lines(lines, line)) {
        const std::string name = entry_name(scan.tree_buffer.data() + lines.line_dirs[step]);
        if (name.find('\\') != std::string::npos || name.find('\0') != std::string::npos)
            return false;
    }
    return true;
}
