// File identities from fstat.
#include "host/media/file_identity.hpp"

#include <dirent.h>

#include <algorithm>
#include <cstdlib>

// Reduces a stat result to the fields same_file compares, and lists the descriptors the process
// has open. identity_of fills its output from fstat and leaves it untouched on failure.
file_identity identity_from(const struct stat& status)
{
    file_identity identity;
    identity.device = status.st_dev;
    identity.inode = status.st_ino;
    identity.type = status.st_mode & S_IFMT;
    identity.is_device = S_ISBLK(status.st_mode) || S_ISCHR(status.st_mode);
    identity.special_device = identity.is_device ? status.st_rdev : 0;
    return identity;
}

bool identity_of(int descriptor, file_identity& identity)
{
    struct stat status {};
    if (::fstat(descriptor, &status) != 0)
        return false;
    identity = identity_from(status);
    return true;
}

bool same_file(const file_identity& a, const file_identity& b)
{
    // Two nodes of one device can have different inodes but share st_rdev. The type must match
    // too, since block and character devices are numbered separately.
    if (a.is_device && a.type == b.type && a.special_device == b.special_device)
        return true;
    return a.device == b.device && a.inode == b.inode;
}

std::vector<int> open_descriptors()
{
    std::vector<int> descriptors;
    DIR* folder = ::opendir("/proc/self/fd");
    if (folder == nullptr)
        return descriptors;
    const int own = ::dirfd(folder);
    while (const dirent* entry = ::readdir(folder)) {
        char* end = nullptr;
        const long number = std::strtol(entry->d_name, &end, 10);
        // Skips "." and "..", which are not numbers, and the descriptor opendir itself holds,
        // which is gone after closedir.
        if (end != entry->d_name && *end == '\0' && number != own)
            descriptors.push_back(static_cast<int>(number));
    }
    ::closedir(folder);
    std::sort(descriptors.begin(), descriptors.end());
    return descriptors;
}
