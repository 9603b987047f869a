#include "app/choice_list.h"

#include <cstdio>

void choice_list_build(const candidate_list& list, char (&primary_label)[primary_label_size], const char** labels,
                       std::int32_t* ticks)
{
    if (list.count == 0)
        return;
    std::snprintf(primary_label, sizeof primary_label, "%s (primary)", candidate_name(list, 0));
    labels[0] = primary_label;
    ticks[0] = 1;
    for (std::uint32_t i = 1; i < list.count; ++i) {
        labels[i] = candidate_name(list, i);
        ticks[i] = 0;
    }
}
