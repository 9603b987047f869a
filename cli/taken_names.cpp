#include "cli/taken_names.h"

namespace {

// ASCII only: names made safe keep other bytes as they are, and the file systems that fold
// case beyond ASCII disagree on how.
std::string folded(std::string name)
{
    for (char& c : name)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return name;
}

bool is_taken(taken_names* taken, const std::string& folded_name)
{
    ++taken->lookups;
    return taken->taken.count(folded_name) != 0;
}

}  // namespace

std::string take_unique_name(const std::string& name, taken_names* taken)
{
    const std::string base = folded(name);
    if (!is_taken(taken, base)) {
        taken->taken.insert(base);
        return name;
    }
    // Each number is tried once per name asked for, from where the last clash of that name
    // stopped; `taken` holds finitely many names.
    auto [next, fresh] = taken->next_suffix.try_emplace(base, 2u);
    std::uint32_t suffix = next->second;
    std::string chosen = name + "_" + std::to_string(suffix);
    while (is_taken(taken, folded(chosen)))
        chosen = name + "_" + std::to_string(++suffix);
    next->second = suffix + 1;
    taken->taken.insert(folded(chosen));
    taken->numbered[folded(chosen)] = {base, suffix};
    return chosen;
}

void give_back_name(const std::string& name, taken_names* taken)
{
    const std::string key = folded(name);
    taken->taken.erase(key);
    const auto numbered = taken->numbered.find(key);
    if (numbered == taken->numbered.end())
        return;
    // The next clash of that name starts from the number given back.
    auto next = taken->next_suffix.find(numbered->second.first);
    if (next != taken->next_suffix.end() && numbered->second.second < next->second)
        next->second = numbered->second.second;
    taken->numbered.erase(numbered);
}
