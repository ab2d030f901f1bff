/*
 * Both lookups here make one pass of for_each_printer, with look as the callback and a Search on
 * the caller's stack gathering the result.
 */
#include "printer_list.h"

#include <cstring>

namespace {

struct Search {
    const char* wanted;
    bool found = false;
    bool found_default = false;
    // Null when only found is wanted; look then keeps no name.
    char* name;
    std::size_t name_size;
};

void copy(char* to, std::size_t size, const char* from) {
    std::snprintf(to, size, "%s", from);
}

// With printers A, B (default) and C, name holds A, then B, and C leaves it alone.
void look(const char* name, bool is_default, void* context) {
    auto* search = static_cast<Search*>(context);
    if (search->wanted && std::strcmp(name, search->wanted) == 0) search->found = true;
    if (!search->name) return;
    // The first printer, until the default one comes.
    if (is_default && !search->found_default) {
        copy(search->name, search->name_size, name);
        search->found_default = true;
    } else if (!search->found_default && !*search->name) {
        copy(search->name, search->name_size, name);
    }
}

}  // namespace

Known printer_known(const char* name, char* error, std::size_t error_size) {
    Search search{name, false, false, nullptr, 0};
    if (for_each_printer(look, &search, error, error_size) < 0) return Known::unreachable;
    return search.found ? Known::yes : Known::no;
}

// The name is emptied first because look takes an empty one to mean that no printer is kept yet.
bool pick_printer(const char* preferred, char* name, std::size_t name_size, char* error, std::size_t error_size) {
    *name = '\0';
    Search search{preferred, false, false, name, name_size};
    int count = for_each_printer(look, &search, error, error_size);
    if (count < 0) return false;
    if (count == 0) {
        copy(error, error_size, "the spooler knows no printers");
        return false;
    }
    // Overrides the default or first printer look kept; a null preferred never sets found.
    if (search.found) copy(name, name_size, preferred);
    return true;
}
