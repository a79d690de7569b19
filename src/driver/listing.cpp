// Listing a volume for scripts.
#include "driver/listing.hpp"

int list_volume(program&, list_format, std::string&, std::string& err)
{
    err += "dbtree: --list is not available yet\n";
    return 1;
}
