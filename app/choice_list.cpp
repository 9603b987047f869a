#include "app/choice_list.h"

#include "platform/alloc.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <cstring>

namespace {

const char primary_suffix[] = " (primary)";

// Labels every candidate by its name, or by its path where the name is shared: the names in
// sorted order put equal ones side by side, so a disc of many candidates costs n log n
// comparisons rather than n squared.
bool label_by_name_or_path(const candidate_list& list, const char** labels)
{
    if (list.count > SIZE_MAX / sizeof(std::uint32_t))
        return false;
    auto* order = static_cast<std::uint32_t*>(mem_alloc(sizeof(std::uint32_t) * list.count));
    if (!order)
        return false;
    for (std::uint32_t i = 0; i < list.count; ++i) {
        order[i] = i;
        labels[i] = list.names[i];
    }
    std::sort(order, order + list.count, [&list](std::uint32_t a, std::uint32_t b) {
        int compared = std::strcmp(list.names[a], list.names[b]);
        return compared != 0 ? compared < 0 : a < b;
    });
    for (std::uint32_t k = 1; k < list.count; ++k) {
        if (std::strcmp(list.names[order[k - 1]], list.names[order[k]]) == 0) {
            labels[order[k - 1]] = list.paths[order[k - 1]];
            labels[order[k]] = list.paths[order[k]];
        }
    }
    mem_free(order);
    return true;
}

}  // namespace

bool choice_list_build(const candidate_list& list, const char** labels, std::int32_t* ticks, char** primary_label)
{
    if (list.count == 0 || !label_by_name_or_path(list, labels))
        return false;
    for (std::uint32_t i = 0; i < list.count; ++i)
        ticks[i] = i == 0 ? 1 : 0;
    *primary_label = nullptr;
    if (!list.first_is_primary)
        return true;
    const std::size_t length = std::strlen(labels[0]);
    if (length > SIZE_MAX - sizeof primary_suffix)
        return false;
    auto* primary = static_cast<char*>(mem_alloc(length + sizeof primary_suffix));
    if (!primary)
        return false;
    std::memcpy(primary, labels[0], length);
    std::memcpy(primary + length, primary_suffix, sizeof primary_suffix);
    labels[0] = primary;
    *primary_label = primary;
    return true;
}
