// The path of a tree line, from the levels of the lines above it and the
// exact names of the directory entries behind them.
#include "tree/line_path.hpp"

#include <vector>

#include "volume/entry_lists.hpp"

namespace {

// The lines of a path, the line itself first and the topmost directory last.
std::vector<line_index> path_lines(const tree_lines& lines, line_index n)
{
    std::vector<line_index> chain;
    if (n <= 0)
        return chain;
    chain.push_back(n);
    line_index a = n;
    for (unsigned k = lines.line_table[n].level; k > 0; --k) {
        // The parent is the nearest line above with a lower level; the root line is never one.
        do
            --a;
        while (a > 1 && lines.line_table[a].level >= k);
        if (a < 1)
            break;
        chain.push_back(a);
    }
    return chain;
}

}  // namespace

std::string line_path(const tree_lines& lines, const tree_scan& scan, line_index n)
{
    if (n <= 0)
        return "\\";
    const std::vector<line_index> chain = path_lines(lines, n);
    std::string path;
    for (auto line = chain.rbegin(); line != chain.rend(); ++line) {
        path += '\\';
        path += entry_name(scan.tree_buffer.data() + lines.line_dirs[*line]);
    }
    return path;
}

bool line_path_spells_dos_path(const tree_lines& lines, const tree_scan& scan, line_index n)
{
    for (const line_index line : path_lines(lines, n)) {
        const std::string name = entry_name(scan.tree_buffer.data() + lines.line_dirs[line]);
        if (name.find('\\') != std::string::npos || name.find('\0') != std::string::npos)
            return false;
    }
    return true;
}
