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

}  // namespace

std::string take_unique_name(const std::string& name, std::set<std::string>* taken)
{
    std::string chosen = name;
    // Each number is tried once, and `taken` holds finitely many names.
    for (unsigned suffix = 2; taken->count(folded(chosen)); ++suffix)
        chosen = name + "_" + std::to_string(suffix);
    taken->insert(folded(chosen));
    return chosen;
}

void give_back_name(const std::string& name, std::set<std::string>* taken)
{
    taken->erase(folded(name));
}
