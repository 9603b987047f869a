// A small strict JSON reader for the tests: each line of a JSON Lines output parsed as one
// object, its top-level members kept as decoded strings (texts) or as their raw JSON (others).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

struct json_member {
    bool is_string;
    std::string value;  // the decoded text for a string, else the member's JSON as written
};

using json_object = std::map<std::string, json_member>;

// The object on `line`, or nothing when the line is not exactly one valid JSON object in
// valid UTF-8.
std::optional<json_object> json_parse_object(const std::string& line);

// The items of an array given as its JSON text (a member's raw value): objects, or strings.
// Nothing when the text is not such an array.
std::optional<std::vector<json_object>> json_parse_object_array(const std::string& raw);
std::optional<std::vector<std::string>> json_parse_string_array(const std::string& raw);

// `text` cut at its line feeds; a last line without one counts too, an empty tail does not.
std::vector<std::string> text_lines(const std::string& text);
