// The folder each source's files go to when one extract run saves several sources.
#pragma once

#include "cli/taken_names.h"

#include <string>

// The source's file name without its folders and its last extension ("discs/Game (USA).cue"
// gives "Game (USA)"), made safe as a file name; numbered "_2", "_3", ... when `taken` holds
// it already, in any case (Windows folder names are not case-sensitive). The name returned is
// added to `taken`.
std::string source_folder_name(const char* source, taken_names* taken);
