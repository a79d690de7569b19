// The path of a tree line, from the levels of the lines above it and the
// exact names of the directory entries behind them.
#include "tree/line_path.hpp"

#include <vector>

#include "volume/entry_lists.hpp"

std::string line_path(const tree_lines& lines, const tree_scan& scan, line_index n)
{
    if (n <= 0)
        return "\\";
    std::vector<line_index> chain{n};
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
    std::string path;
    for (auto line = chain.rbegin(); line != chain.rend(); ++line) {
        path += '\\';
        path += entry_name(scan.tree_buffer.data() + lines.line_dirs[*line]);
    }
    return path;
}
