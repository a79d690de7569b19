// Telling whether two open files are one: an output against the sources.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <vector>

// What makes two open files the same: the inode, and for a device node the
// device it stands for (two nodes of one disk are the same disk).
struct file_identity {
    dev_t device = 0;
    ino_t inode = 0;
    dev_t special_device = 0;  // st_rdev of a block or character device, else 0
    mode_t type = 0;           // the S_IFMT bits
    bool is_device = false;
};
file_identity identity_from(const struct stat& status);
// Of an open descriptor; false when fstat fails.
[[nodiscard]] bool identity_of(int descriptor, file_identity& identity);
bool same_file(const file_identity& a, const file_identity& b);

// The descriptors the process has open, in order (from /proc/self/fd). Taken
// before and after a source is opened, the difference is every file it reads:
// a container's extents, segments and parent disks, which its library opens
// by name.
std::vector<int> open_descriptors();
