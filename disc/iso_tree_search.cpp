/*
 * Filters a directory tree into a flat array. A recursive walk first gathers the matches in a
 * linked list, because their number is unknown until it ends; the list is then counted and drained
 * into an array of that size. Entries are referenced, not copied, so the tree must outlive the
 * result.
 */
#include "disc/iso_tree_search.h"

#include "platform/owned.h"

void iso_entry_list_free(iso_entry_list* list)
{
    if (!list)
        return;
    // The head moves on before its node is freed, since the link lives in that node.
    while (iso_entry_node* node = list->head) {
        list->head = node->next;
        mem_free(node);
    }
    list->tail = nullptr;
}

int iso_tree_collect(disc_image image, const iso_dir* dir, iso_entry_filter filter, iso_entry_list* list)
{
    for (std::uint32_t i = 0; i < dir->file_count; ++i) {
        if (!filter(image, &dir->files[i]))
            continue;
        auto* node = static_cast<iso_entry_node*>(mem_alloc(sizeof(iso_entry_node)));
        if (!node)
            return 0;
        *node = {&dir->files[i], nullptr};
        // A null tail means an empty list, so callers must start with both pointers null.
        if (list->tail)
            list->tail->next = node;
        else
            list->head = node;
        list->tail = node;
    }
    // The tree's depth is bounded by its reader (iso_max_depth), so this recursion is too.
    for (std::uint32_t i = 0; i < dir->subdir_count; ++i)
        if (!iso_tree_collect(image, dir->subdirs[i], filter, list))
            return 0;
    return 1;
}

const iso_file_entry** iso_tree_search(disc_image image, const iso_dir* dir, iso_entry_filter filter,
                                       std::uint32_t* out_count)
{
    if (!dir || !filter || !out_count)
        return nullptr;
    iso_entry_list list{nullptr, nullptr};
    if (!iso_tree_collect(image, dir, filter, &list)) {
        iso_entry_list_free(&list);
        return nullptr;
    }
    std::uint32_t count = 0;
    for (const iso_entry_node* node = list.head; node; node = node->next)
        ++count;
    std::size_t bytes = 0;
    const iso_file_entry** matches = nullptr;
    // A failed size computation or allocation leaves `matches` null, so one check covers both.
    if (array_bytes(count, sizeof *matches, &bytes))
        matches = static_cast<const iso_file_entry**>(mem_alloc(bytes));
    if (!matches) {
        iso_entry_list_free(&list);
        return nullptr;
    }
    std::uint32_t i = 0;
    // Draining from the head keeps the order found: matches A, B land at indexes 0 and 1.
    while (iso_entry_node* node = list.head) {
        matches[i++] = node->entry;
        list.head = node->next;
        mem_free(node);
    }
    *out_count = count;
    return matches;
}
