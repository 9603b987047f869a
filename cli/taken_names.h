// Names handed out once per run: file names within one source's folder, and the folders of
// several sources.
#pragma once

#include <set>
#include <string>

// `name` itself, or numbered "_2", "_3", ... when `taken` holds it already in any case: Windows
// and the FAT and exFAT file systems of USB sticks do not tell "MAIN.ELF" from "main.elf", so
// the second would land on the first. The name returned is added to `taken`.
std::string take_unique_name(const std::string& name, std::set<std::string>* taken);

// Frees a name that take_unique_name handed out for a file that was then not made, so that the
// next file of that name takes it.
void give_back_name(const std::string& name, std::set<std::string>* taken);
