// Names handed out once per run: file names within one source's folder, and the folders of
// several sources.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

// The names of one folder, compared without regard to case, and for each name asked for the
// number its next clash starts from, so that the thousandth file of one name costs as little
// as the second: a disc may hold 100,000 executables called the same.
struct taken_names {
    std::unordered_set<std::string> taken;  // folded
    std::unordered_map<std::string, std::uint32_t> next_suffix;  // folded name asked for -> number
    // Each numbered name handed out: the folded name it stands for and its number.
    std::unordered_map<std::string, std::pair<std::string, std::uint32_t>> numbered;
    std::uint64_t lookups = 0;  // names looked up in `taken` so far: what the clashes have cost
};

// `name` itself, or numbered "_2", "_3", ... when `taken` holds it already in any case: Windows
// and the FAT and exFAT file systems of USB sticks do not tell "MAIN.ELF" from "main.elf", so
// the second would land on the first. The name returned is added to `taken`. A name asked for
// again goes on from the number its last clash reached, so n names of one kind cost some n
// lookups in all, not n^2 / 2.
std::string take_unique_name(const std::string& name, taken_names* taken);

// Frees a name that take_unique_name handed out for a file that was then not made, so that the
// next file of that name takes it.
void give_back_name(const std::string& name, taken_names* taken);
