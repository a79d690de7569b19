// The built-in volume, a small trading firm's 10 MB DOS database disk, and
// the worked example's small tree.
#include "fatimage/fat_image.hpp"

#include <cstdio>

namespace {

struct sample_file {
    const char* path;
    uint32_t size;
};

// In slot order; a path ending in a backslash is a directory, and the
// directories on the way come into being with their first file.
constexpr sample_file sample_files[] = {
    {"\\COMMAND.COM", 47845},
    {"\\AUTOEXEC.BAT", 112},
    {"\\CONFIG.SYS", 64},
    {"\\COMPANY.DB", 2048},
    {"\\README.TXT", 1530},
    {"\\TEMP\\", 0},
    {"\\DOS\\EDIT.COM", 413},
    {"\\DOS\\FORMAT.COM", 22717},
    {"\\DOS\\MODE.COM", 23537},
    {"\\ACCOUNTS\\LEDGER.DB", 36864},
    {"\\ACCOUNTS\\PAYABLE.DB", 12288},
    {"\\ACCOUNTS\\RECEIVE.DB", 14336},
    {"\\ACCOUNTS\\CUSTOMER.DB", 20480},
    {"\\ACCOUNTS\\NOTES.TXT", 2210},
    {"\\ACCOUNTS\\1992\\LEDGER.DB", 40960},
    {"\\ACCOUNTS\\1992\\CLOSING.DB", 4096},
    {"\\ACCOUNTS\\1993\\LEDGER.DB", 28672},
    {"\\ACCOUNTS\\1993\\BUDGET.DB", 6144},
    {"\\STOCK\\ITEMS.DB", 24576},
    {"\\STOCK\\SUPPLIER.DB", 8192},
    {"\\STOCK\\STOCK.CFG", 180},
    {"\\STOCK\\NORTH\\", 0},
    {"\\STOCK\\SOUTH\\ITEMS.DB", 10240},
    {"\\STOCK\\SOUTH\\MOVES.DB", 18432},
    {"\\STOCK\\SOUTH\\COUNT.DB", 3072},
    {"\\STOCK\\OLD~1\\ITEMS.DB", 16384},
    {"\\SALES\\ORDERS.DB", 30720},
    {"\\SALES\\INVOICE.DB", 26624},
    {"\\SALES\\REPORT.TXT", 4410},
    {"\\SALES\\1993\\ORDERS.DB", 22528},
    {"\\SALES\\1993\\INVOICE.DB", 20480},
    {"\\SALES\\1993\\Q4\\ORDERS.DB", 6144},
    {"\\SALES\\1993\\Q4\\TOTALS.DB", 1024},
    {"\\SALES\\1994\\ORDERS.DB", 2048},
    {"\\DATA.OLD\\CUSTOMER.DB", 18432},
    {"\\DATA.OLD\\LEDGER.DB", 30720},
    {"\\DATA.OLD\\BACKUP.LOG", 640},
};

// One item file per warehouse bin: more tables than the table pane holds.
constexpr int north_item_files = 70;

}  // namespace

std::vector<uint8_t> build_sample_volume()
{
    fat_image image = make_fat16(20480);
    image.geometry.reserved_sectors = 1;
    image.geometry.volume_label = {'A', 'C', 'M', 'E', ' ', 'T', 'R', 'A', 'D', 'E', ' '};
    image.geometry.volume_serial = 0x1A2B3C4D;

    // The volume label entry, as FORMAT /V leaves it.
    entry_fields label_fields;
    label_fields.name_ext = image.geometry.volume_label;
    label_fields.attr = entry_attr::volume_label;
    label_fields.write_time = 0x4BC0;  // 9:30
    label_fields.write_date = 0x1ACE;  // 14 June 1993
    std::array<uint8_t, directory_entry_size> label{};
    write_entry(label, label_fields);

    for (const auto& file : sample_files) {
        const std::string_view path = file.path;
        if (path.ends_with('\\')) {
            add_directory(image, path);
        } else {
            add_file(image, path, file.size);
        }
    }
    for (int number = 1; number <= north_item_files; ++number) {
        char path[32];
        std::snprintf(path, sizeof path, "\\STOCK\\NORTH\\ITEM%04d.DB", number);
        add_file(image, path, static_cast<uint32_t>(1024 + 128 * number));
    }
    image.root.raw_entries.push_back(label);

    built_image built = build_image(image);
    return built.bytes;
}

fat_image worked_example()
{
    fat_image image = make_fat12();
    add_directory(image, "\\ACCOUNTS\\OLD");
    add_directory(image, "\\STOCK\\NORTH");
    add_directory(image, "\\STOCK\\SOUTH");
    add_file(image, "\\MAIN.DB", 100);
    add_file(image, "\\STOCK\\ITEMS.DB", 100);
    add_file(image, "\\STOCK\\NORTH\\PARTS.DB", 100);
    return image;
}
