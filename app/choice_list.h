// The lists the choice dialog shows when a disc holds several executables.
#pragma once

#include <cstddef>
#include <cstdint>

// The candidates of one run: records and names paired by index, the primary first. Names lie
// `name_stride` bytes apart from `first_name` on (a drive's table, or an image's entries).
struct candidate_list {
    struct elf_record* const* records;
    const char* first_name;
    std::size_t name_stride;
    std::uint32_t count;
};

inline const char* candidate_name(const candidate_list& list, std::uint32_t i)
{
    return list.first_name + list.name_stride * i;
}

// Room for a name of 255 characters, " (primary)" and the terminator.
constexpr std::size_t primary_label_size = 255 + 10 + 1;

// Labels and ticks for the choice dialog: label 0 is the first name with " (primary)" (in
// `primary_label`), every other label the name itself; tick 0 is 1, the others 0.
// `labels` and `ticks` hold list.count elements.
void choice_list_build(const candidate_list& list, char (&primary_label)[primary_label_size], const char** labels,
                       std::int32_t* ticks);
