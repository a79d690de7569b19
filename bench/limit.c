/* The floor for a directory-tree scan of a FAT image. FAT12/FAT16: the boot
 * sector, the first FAT whole, the root directory, then every subdirectory
 * depth-first with one pread per run of consecutive clusters. FAT32: the
 * boot sector, then every directory from the root on, each read only up to
 * its end mark, and each 64 KiB window of the active FAT the first time a
 * chain needs it (kept to the end). With --end-mark, FAT12/FAT16
 * subdirectories are read as FAT32 ones are, only up to their end marks.
 * Prints only how many directories and .DB files it met.
 *
 *   limit [--end-mark] IMAGE
 */
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#define WINDOW_BYTES 65536u

struct volume {
    int fd;
    uint16_t sector_bytes;
    uint8_t cluster_sectors;
    uint32_t first_data_sector;
    uint32_t cluster_count;
    int fat16, fat32;
    int end_mark; /* FAT12/FAT16 subdirectories too read only up to their end marks */
    uint8_t* fat;
    uint64_t fat_bytes;
    off_t fat_start;     /* FAT32: byte offset of the active FAT */
    uint8_t** windows;   /* FAT32: each window once read */
    uint8_t* seen;       /* one bit per cluster: already read in this scan */
    unsigned long directories;
    unsigned long tables;
};

static uint16_t le16(const uint8_t* p)
{
    return (uint16_t)(p[0] | p[1] << 8);
}

static uint32_t le32(const uint8_t* p)
{
    return (uint32_t)le16(p) | (uint32_t)le16(p + 2) << 16;
}

static uint32_t next_cluster(const struct volume* v, uint32_t c)
{
    if (v->fat32) {
        uint64_t off = (uint64_t)c * 4;
        if (off + 4 > v->fat_bytes)
            return 0;
        uint64_t w = off / WINDOW_BYTES;
        if (!v->windows[w]) {
            uint64_t n = v->fat_bytes - w * WINDOW_BYTES < WINDOW_BYTES ? v->fat_bytes - w * WINDOW_BYTES : WINDOW_BYTES;
            v->windows[w] = calloc(WINDOW_BYTES, 1);
            if (pread(v->fd, v->windows[w], n, v->fat_start + (off_t)(w * WINDOW_BYTES)) != (ssize_t)n)
                memset(v->windows[w], 0, WINDOW_BYTES);
        }
        uint32_t e = le32(v->windows[w] + off % WINDOW_BYTES) & 0x0FFFFFFF;
        return e >= 0x0FFFFFF8 ? 0 : e;
    }
    if (v->fat16) {
        if (c * 2 + 1 >= v->fat_bytes)
            return 0;
        uint16_t e = le16(v->fat + c * 2);
        return e >= 0xFFF8 ? 0 : e;
    }
    uint32_t off = c * 3 / 2;
    if (off + 1 >= v->fat_bytes)
        return 0;
    uint16_t w = le16(v->fat + off);
    uint16_t e = (c & 1) ? (uint16_t)(w >> 4) : (uint16_t)(w & 0x0FFF);
    return e >= 0xFF8 ? 0 : e;
}

static int is_data(const struct volume* v, uint32_t c)
{
    return c >= 2 && c < v->cluster_count + 2;
}

static void scan_directory(struct volume* v, const uint8_t* slots, size_t bytes, int level);

static void scan_subdirectory(struct volume* v, uint32_t first, int level)
{
    if (level > 32)
        return;
    uint32_t chain_len = 0, cap = 16;
    uint32_t* chain = malloc(cap * sizeof *chain);
    for (uint32_t c = first; c != 0 && is_data(v, c) && !(v->seen[c / 8] & (1 << c % 8)); c = next_cluster(v, c)) {
        v->seen[c / 8] |= (uint8_t)(1 << c % 8);
        if (chain_len == cap)
            chain = realloc(chain, (cap *= 2) * sizeof *chain);
        chain[chain_len++] = c;
    }
    size_t cluster_bytes = (size_t)v->cluster_sectors * v->sector_bytes;
    uint8_t* buffer = malloc(chain_len * cluster_bytes + 1);
    size_t filled = 0;
    for (uint32_t i = 0; i < chain_len;) {
        uint32_t j = i + 1;
        while (j < chain_len && chain[j] == chain[j - 1] + 1)
            ++j;
        off_t at = ((off_t)(chain[i] - 2) * v->cluster_sectors + v->first_data_sector) * v->sector_bytes;
        size_t n = (j - i) * cluster_bytes;
        if (pread(v->fd, buffer + filled, n, at) != (ssize_t)n)
            memset(buffer + filled, 0, n);
        filled += n;
        i = j;
    }
    free(chain);
    scan_directory(v, buffer, filled, level);
    free(buffer);
}

static int has_end_mark(const uint8_t* slots, size_t bytes)
{
    for (size_t at = 0; at + 32 <= bytes; at += 32)
        if (slots[at] == 0x00)
            return 1;
    return 0;
}

/* FAT32, and every subdirectory with --end-mark: a directory is read up to its end mark, cluster by cluster, each
 * cluster in pieces that double from one sector; the FAT is asked for the
 * next cluster only when a cluster ends without the mark. */
static void scan_fat32_directory(struct volume* v, uint32_t first, int level)
{
    if (level > 32)
        return;
    size_t cluster_bytes = (size_t)v->cluster_sectors * v->sector_bytes;
    size_t cap = cluster_bytes, filled = 0;
    uint8_t* buffer = malloc(cap);
    int ended = 0;
    for (uint32_t c = first; !ended && c != 0 && is_data(v, c) && !(v->seen[c / 8] & (1 << c % 8));
         c = next_cluster(v, c)) {
        v->seen[c / 8] |= (uint8_t)(1 << c % 8);
        if (filled + cluster_bytes > cap)
            buffer = realloc(buffer, cap *= 2);
        off_t at = ((off_t)(c - 2) * v->cluster_sectors + v->first_data_sector) * v->sector_bytes;
        for (size_t done = 0, piece = v->sector_bytes; done < cluster_bytes && !ended; piece *= 2) {
            size_t n = piece < cluster_bytes - done ? piece : cluster_bytes - done;
            if (pread(v->fd, buffer + filled, n, at + (off_t)done) != (ssize_t)n)
                memset(buffer + filled, 0, n);
            ended = has_end_mark(buffer + filled, n);
            filled += n;
            done += n;
        }
    }
    scan_directory(v, buffer, filled, level);
    free(buffer);
}

static uint32_t first_cluster(const struct volume* v, const uint8_t* e)
{
    return le16(e + 26) | (v->fat32 ? (uint32_t)le16(e + 20) << 16 : 0);
}

static void scan_directory(struct volume* v, const uint8_t* slots, size_t bytes, int level)
{
    for (size_t at = 0; at + 32 <= bytes; at += 32) {
        const uint8_t* e = slots + at;
        if (e[0] == 0x00)
            break;
        if (e[0] == 0xE5 || e[0] == '.' || e[11] == 0x0F || (e[11] & 0x08))
            continue;
        if (e[11] & 0x10) {
            ++v->directories;
            if (v->fat32 || v->end_mark)
                scan_fat32_directory(v, first_cluster(v, e), level + 1);
            else
                scan_subdirectory(v, first_cluster(v, e), level + 1);
        } else if (e[8] == 'D' && e[9] == 'B' && e[10] == ' ') {
            ++v->tables;
        }
    }
}

int main(int argc, char** argv)
{
    struct volume v = {0};
    if (argc == 3 && strcmp(argv[1], "--end-mark") == 0) {
        v.end_mark = 1;
        --argc;
        ++argv;
    }
    if (argc != 2) {
        fputs("usage: limit [--end-mark] IMAGE\n", stderr);
        return 2;
    }
    v.fd = open(argv[1], O_RDONLY);
    uint8_t boot[512];
    if (v.fd < 0 || pread(v.fd, boot, sizeof boot, 0) != (ssize_t)sizeof boot) {
        perror(argv[1]);
        return 1;
    }
    v.sector_bytes = le16(boot + 11);
    v.cluster_sectors = boot[13];
    uint16_t reserved = le16(boot + 14);
    uint8_t fats = boot[16];
    uint16_t root_entries = le16(boot + 17);
    uint32_t total = le16(boot + 19) ? le16(boot + 19) : le32(boot + 32);
    uint32_t fat_sectors = le16(boot + 22);
    v.fat32 = fat_sectors == 0;
    if (v.fat32)
        fat_sectors = le32(boot + 36);
    if (v.sector_bytes == 0 || v.cluster_sectors == 0 || total == 0 || fat_sectors == 0) {
        fputs("limit: not a FAT volume\n", stderr);
        return 1;
    }
    uint32_t root_start = reserved + (uint32_t)fats * fat_sectors;
    uint32_t root_bytes = (uint32_t)root_entries * 32;
    v.first_data_sector = root_start + root_bytes / v.sector_bytes;
    v.cluster_count = (total - v.first_data_sector) / v.cluster_sectors;
    v.fat16 = v.cluster_count >= 4085;
    v.fat_bytes = (uint64_t)fat_sectors * v.sector_bytes;
    v.seen = calloc(v.cluster_count / 8 + 1, 1);
    if (v.fat32) {
        uint16_t flags = le16(boot + 40);
        unsigned active = flags & 0x80 ? flags & 0x0F : 0;
        v.fat_start = ((off_t)reserved + (off_t)active * fat_sectors) * v.sector_bytes;
        v.windows = calloc(v.fat_bytes / WINDOW_BYTES + 1, sizeof *v.windows);
        scan_fat32_directory(&v, le32(boot + 44), 0);
        printf("%lu directories, %lu tables\n", v.directories, v.tables);
        return 0;
    }
    v.fat = malloc(v.fat_bytes);
    if (pread(v.fd, v.fat, v.fat_bytes, (off_t)reserved * v.sector_bytes) != (ssize_t)v.fat_bytes)
        memset(v.fat, 0, v.fat_bytes);
    uint8_t* root = malloc(root_bytes);
    if (pread(v.fd, root, root_bytes, (off_t)root_start * v.sector_bytes) != (ssize_t)root_bytes)
        memset(root, 0, root_bytes);
    scan_directory(&v, root, root_bytes, 0);
    printf("%lu directories, %lu tables\n", v.directories, v.tables);
    return 0;
}
