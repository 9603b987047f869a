// JSON strings of what the CLI prints: paths as given and names from a disc.
#pragma once

#include <cstdio>
#include <string>

// `text` as a JSON string, quotes included. Valid UTF-8 is kept as it is; each byte of a
// sequence that is not valid UTF-8 (overlong forms, surrogates, code points past U+10FFFF, a
// cut sequence: only a disc's name can hold one) is written as \u00XX, as are control
// characters and DEL, so that the output is always valid UTF-8 and valid JSON.
std::string json_quoted(const char* text);

// json_quoted(text), or null for a null pointer.
std::string json_quoted_or_null(const char* text);
