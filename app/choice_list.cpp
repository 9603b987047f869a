#include "app/choice_list.h"

#include "platform/alloc.h"
#include "platform/owned.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <cstring>

namespace {

const char primary_suffix[] = " (primary)";
const char layer_suffix[] = " (layer 1)";

// Marks the candidates of layer 1 whose label another candidate has as well; false when no
// memory could be had. The labels in sorted order put equal ones side by side.
bool mark_layer_twins(const candidate_list& list, const char* const* labels, std::uint8_t* mark)
{
    if (list.count > SIZE_MAX / sizeof(std::uint32_t))
        return false;
    auto* order = static_cast<std::uint32_t*>(mem_alloc(sizeof(std::uint32_t) * list.count));
    if (!order)
        return false;
    for (std::uint32_t i = 0; i < list.count; ++i) {
        order[i] = i;
        mark[i] = 0;
    }
    std::sort(order, order + list.count, [labels](std::uint32_t a, std::uint32_t b) {
        int compared = std::strcmp(labels[a], labels[b]);
        return compared != 0 ? compared < 0 : a < b;
    });
    for (std::uint32_t k = 1; k < list.count; ++k) {
        const std::uint32_t a = order[k - 1];
        const std::uint32_t b = order[k];
        if (std::strcmp(labels[a], labels[b]) != 0)
            continue;
        mark[a] = list.layers[a] == 1 ? 1 : mark[a];
        mark[b] = list.layers[b] == 1 ? 1 : mark[b];
    }
    mem_free(order);
    return true;
}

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
    // Which labels get a suffix: the primary's, and on a DVD-9 a second-layer file whose path
    // the first layer has too (the same label twice would not say which is which).
    mem_ptr<std::uint8_t> layer_mark;
    if (list.layers) {
        layer_mark.reset(static_cast<std::uint8_t*>(mem_alloc(list.count)));
        if (!layer_mark || !mark_layer_twins(list, labels, layer_mark.get()))
            return false;
    }
    std::size_t bytes = 0;
    for (std::uint32_t i = 0; i < list.count; ++i) {
        const bool primary = i == 0 && list.first_is_primary;
        const bool layer = layer_mark && layer_mark.get()[i];
        if (!primary && !layer)
            continue;
        const std::size_t length = std::strlen(labels[i]) + (primary ? sizeof primary_suffix - 1 : 0) +
                                   (layer ? sizeof layer_suffix - 1 : 0) + 1;
        if (bytes > SIZE_MAX - length)
            return false;
        bytes += length;
    }
    if (bytes == 0)
        return true;
    auto* block = static_cast<char*>(mem_alloc(bytes));
    if (!block)
        return false;
    char* at = block;
    for (std::uint32_t i = 0; i < list.count; ++i) {
        const bool primary = i == 0 && list.first_is_primary;
        const bool layer = layer_mark && layer_mark.get()[i];
        if (!primary && !layer)
            continue;
        char* label = at;
        const std::size_t length = std::strlen(labels[i]);
        std::memcpy(at, labels[i], length);
        at += length;
        if (layer) {
            std::memcpy(at, layer_suffix, sizeof layer_suffix - 1);
            at += sizeof layer_suffix - 1;
        }
        if (primary) {
            std::memcpy(at, primary_suffix, sizeof primary_suffix - 1);
            at += sizeof primary_suffix - 1;
        }
        *at++ = '\0';
        labels[i] = label;
    }
    *primary_label = block;
    return true;
}
