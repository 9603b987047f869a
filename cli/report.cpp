/*
 * Formats the results of each source, as plain text or as one JSON line, and writes them to the
 * stream it is given. A listing must run list_report_begin, list_report_executable for each file,
 * then list_report_end, because in JSON the first call leaves an object and its array open and
 * only the last closes them. The list_report passed between them carries the stream, the format
 * and the count that decides the commas. Extract results and errors of a whole source are instead
 * built as one string and written at once.
 */
#include "cli/report.h"

#include "exec/safe_file_name.h"

#include "cli/json_text.h"

namespace {

void put(std::FILE* out, const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), out);
}

// The object comes back without its closing brace: callers append fields that start with a comma,
// then close it themselves. Only the source goes through the argument conversion, the game's name
// and ID being quoted as they are.
std::string json_source(const source_place& place)
{
    std::string json = "{\"source\": " + json_quoted_argument(place.source);
    // Only the name is tested, so an ID must be set whenever a name is: json_quoted reads through
    // the pointer.
    if (place.game_name)
        json += ", \"game\": {\"name\": " + json_quoted(place.game_name) + ", \"id\": " + json_quoted(place.game_id) + "}";
    return json;
}

}  // namespace

// The keys a source may give several times, shown as lists.
bool listed_key(const std::string& key)
{
    // These keys give a list even when they occur once, so a reader finds the same JSON type
    // either way.
    return key == "part" || key == "parent";
}

// Each key is written once, at its first place, since a JSON object should not repeat one. The
// fields part=a, size=5, part=b give "part": ["a", "b"] and then "size". For a key that is not
// listed, the first value stands and later ones are dropped.
std::string container_json(const std::vector<container_field>* container)
{
    if (!container)
        return "null";
    std::string json = "{";
    for (std::size_t i = 0; i < container->size(); ++i) {
        const container_field& f = (*container)[i];
        bool seen = false;
        for (std::size_t j = 0; j < i; ++j)
            seen = seen || (*container)[j].key == f.key;
        if (seen)
            continue;
        // A size above 1 means that something already follows the opening brace, so a comma is
        // due.
        json += (json.size() > 1 ? ", " : "") + json_quoted(f.key.c_str()) + ": ";
        if (listed_key(f.key)) {
            std::string items;
            for (std::size_t j = i; j < container->size(); ++j)
                if ((*container)[j].key == f.key)
                    items += (items.empty() ? "" : ", ") + json_quoted((*container)[j].value.c_str());
            json += "[" + items + "]";
        } else if (f.number) {
            // Written without quotes or checks, so a field marked as a number must hold text that
            // is valid JSON by itself.
            json += f.value;
        } else if (f.value == "yes" || f.value == "no") {
            json += f.value == "yes" ? "true" : "false";
        } else {
            json += json_quoted(f.value.c_str());
        }
    }
    return json + "}";
}

namespace {

// The plain line: "container chd  layout 2048  version 5  ...", a list's items joined by ", ".
std::string container_line(const std::vector<container_field>& container)
{
    std::string line = "container";
    for (std::size_t i = 0; i < container.size(); ++i) {
        const container_field& f = container[i];
        bool seen = false;
        for (std::size_t j = 0; j < i; ++j)
            seen = seen || container[j].key == f.key;
        if (seen)
            continue;
        // The first field shows its value alone, so the kind has to come first: kind=chd,
        // version=5 gives "container chd  version 5". Unlike the JSON form, repeated values of any
        // key are joined here, listed or not.
        line += i == 0 ? " " : "  " + f.key + " ";
        std::string value;
        for (std::size_t j = i; j < container.size(); ++j)
            if (container[j].key == f.key)
                value += (value.empty() ? "" : ", ") + container[j].value;
        line += printable(value.c_str());
    }
    return line;
}

}  // namespace

// The name is returned with its bytes unaltered; list_report_begin passes it through printable
// before showing it.
std::string place_name(const source_place& place)
{
    std::string name = place.source;
    if (place.game_name)
        name += std::string(" (") + place.game_name + ", " + place.game_id + ")";
    return name;
}

std::string printable(const char* text)
{
    std::string shown;
    const char* c = text;
    while (*c != '\0') {
        const auto byte = static_cast<unsigned char>(*c);
        const std::size_t length = utf8_sequence_length(c);
        // C1 controls (U+0080 to U+009F, 0xC2 0x80 to 0xC2 0x9F) act on terminals as C0 do.
        const bool control = byte < 0x20 || byte == 0x7F ||
                             (length == 2 && byte == 0xC2 && static_cast<unsigned char>(c[1]) <= 0x9F);
        if (control || length == 0) {
            shown += '?';
            // A C1 control takes two bytes and gives one '?', while a broken sequence gives one
            // '?' for each byte. For C0 and DEL the loop advances only if utf8_sequence_length
            // returns at least 1.
            c += control ? length : 1;
            continue;
        }
        shown.append(c, length);
        c += length;
    }
    return shown;
}

list_report list_report_begin(std::FILE* out, bool json, const source_place& place, const list_heading& heading)
{
    const game_identity& id = *heading.identity;
    // An empty serial or patch file name becomes a null pointer, shown as "-" in plain and null in
    // JSON.
    const char* serial = id.serial[0] != '\0' ? id.serial : nullptr;
    const char* patch_file = id.patch_file[0] != '\0' ? id.patch_file : nullptr;
    if (!json) {
        // Several sources: each block under its source's name, blocks apart by an empty line.
        if (place.count > 1)
            std::fprintf(out, "%s%s:\n", place.index > 0 ? "\n" : "", printable(place_name(place).c_str()).c_str());
        std::fprintf(out, "serial %s  patch file %s\n", serial ? serial : "-", patch_file ? patch_file : "-");
        if (heading.show_container && heading.container)
            std::fprintf(out, "%s\n", container_line(*heading.container).c_str());
    } else {
        // The kind is put between quotes without escaping, so it must hold no quote, backslash or
        // control character. The array opened at the end stays open for the executables.
        put(out, json_source(place) + ", \"kind\": \"" + heading.kind +
                     "\", \"container\": " + container_json(heading.container) +
                     ", \"boot_name\": " + json_quoted_or_null(heading.boot_name) +
                     ", \"serial\": " + json_quoted_or_null(serial) +
                     ", \"version\": " + json_quoted_or_null(id.has_version ? id.version : nullptr) +
                     ", \"video_mode\": " + json_quoted_or_null(id.has_video_mode ? id.video_mode : nullptr) +
                     ", \"patch_file\": " + json_quoted_or_null(patch_file) + ", \"executables\": [");
    }
    return {out, json, 0};
}

void list_report_executable(list_report* report, const listed_executable& x)
{
    if (!report->json) {
        // The patch file's column is as wide as its names, so that the marks after it line up;
        // a line without a mark ends with the name.
        const char* mark = x.primary ? "  primary" : x.layer == 1 ? "  layer 1" : "";
        std::fprintf(report->out, "%-16s %10lu  0x%08lx  0x%08lx  %-*s%s\n", printable(x.name).c_str(),
                     static_cast<unsigned long>(x.size), static_cast<unsigned long>(x.entry),
                     static_cast<unsigned long>(x.checksum), mark[0] ? static_cast<int>(patch_file_size - 1) : 0,
                     x.patch_file ? x.patch_file : "-", mark);
    } else {
        // The longest text, with "false" and ten digits each for layer and size, is about 110
        // characters, so it is never cut. That matters because its final brace is removed below to
        // let more fields follow.
        char numbers[160];
        char layer[24] = "";
        // A negative layer leaves the field out altogether instead of writing -1 or null.
        if (x.layer >= 0)
            std::snprintf(layer, sizeof layer, ", \"layer\": %ld", static_cast<long>(x.layer));
        std::snprintf(numbers, sizeof numbers,
                      ", \"primary\": %s%s, \"size\": %lu, \"entry\": \"0x%08lx\", \"checksum\": \"0x%08lx\"}",
                      x.primary ? "true" : "false", layer, static_cast<unsigned long>(x.size),
                      static_cast<unsigned long>(x.entry), static_cast<unsigned long>(x.checksum));
        std::string fields = (report->shown == 0 ? "{\"name\": " : ", {\"name\": ") + json_quoted(x.name) +
                             ", \"path\": " + json_quoted(x.path) + numbers;
        fields.pop_back();  // the object goes on past the numbers
        put(report->out, fields + ", \"format\": \"" + x.format + "\", \"patch_file\": " +
                             json_quoted_or_null(x.patch_file) + ", \"achievements_hash\": " +
                             json_quoted_or_null(x.achievements_hash) + "}");
    }
    ++report->shown;
}

namespace {

// The "warnings" field of a source's line, there only when it has one.
std::string warnings_json(const char* warning)
{
    // The leading comma is part of the result, so callers can place it between two fields and an
    // absent warning leaves no stray comma.
    return warning ? ", \"warnings\": [" + json_quoted(warning) + "]" : "";
}

}  // namespace

void list_report_end(list_report* report, const std::vector<const char*>& left_out, int code, const char* warning)
{
    if (!report->json)
        return;
    std::string tail = "], \"left_out\": [";
    for (std::size_t i = 0; i < left_out.size(); ++i)
        tail += (i == 0 ? "" : ", ") + json_quoted(left_out[i]);
    // Closes the list, the object and the line, which keeps each source's JSON on a line of its
    // own.
    put(report->out, tail + "]" + warnings_json(warning) + ", \"code\": " + std::to_string(code) + "}\n");
}

void extract_report_saved(std::FILE* out, const std::string& file)
{
    // The path is not passed through printable, so the line holds the file's name exactly as
    // given.
    std::fprintf(out, "%s\n", file.c_str());
}

// Three passes sort the outcomes into lists, each in the order given: a reason means refused, the
// skipped flag means skipped, neither means saved. An outcome with both set would appear in two
// lists, so a caller sets at most one.
void extract_report_json(std::FILE* out, const source_place& place, const char* kind,
                         const std::vector<container_field>* container, const std::vector<save_outcome>& outcomes,
                         const std::vector<left_out_item>& left_out, int code, const char* warning)
{
    std::string json = json_source(place) + ", \"kind\": \"" + kind + "\", \"container\": " +
                       container_json(container) + ", \"saved\": [";
    // A flag and not the index decides the comma, since entries of other lists are passed over: if
    // outcome 0 was refused, outcome 1 is still the first one saved.
    bool first = true;
    for (const save_outcome& o : outcomes) {
        if (!o.reason.empty() || o.skipped)
            continue;
        json += (first ? "{\"name\": " : ", {\"name\": ") + json_quoted(o.name) + ", \"path\": " + json_quoted(o.path) +
                ", \"file\": " + json_quoted(o.file.c_str()) + ", \"size\": " + std::to_string(o.size) + "}";
        first = false;
    }
    json += "], \"skipped\": [";
    first = true;
    for (const save_outcome& o : outcomes) {
        if (!o.skipped)
            continue;
        json += (first ? "{\"name\": " : ", {\"name\": ") + json_quoted(o.name) + ", \"path\": " + json_quoted(o.path) +
                ", \"file\": " + json_quoted(o.file.c_str()) + "}";
        first = false;
    }
    json += "], \"refused\": [";
    first = true;
    for (const save_outcome& o : outcomes) {
        if (o.reason.empty())
            continue;
        json += (first ? "{\"name\": " : ", {\"name\": ") + json_quoted(o.name) + ", \"path\": " + json_quoted(o.path) +
                ", \"file\": " + json_quoted(o.file.c_str()) + ", \"reason\": " + json_quoted(o.reason.c_str()) + "}";
        first = false;
    }
    json += "], \"left_out\": [";
    for (std::size_t i = 0; i < left_out.size(); ++i)
        json += (i == 0 ? "{\"path\": " : ", {\"path\": ") + json_quoted(left_out[i].path) +
                ", \"reason\": " + json_quoted(left_out[i].reason) + "}";
    put(out, json + "]" + warnings_json(warning) + ", \"code\": " + std::to_string(code) + "}\n");
}

void report_error_json(std::FILE* out, const source_place& place, const std::string& message, int code)
{
    // The line starts with the same source and game fields as a successful one and ends with the
    // code; the "error" key tells them apart.
    put(out, json_source(place) + ", \"error\": " + json_quoted(message.c_str()) + ", \"code\": " +
                 std::to_string(code) + "}\n");
}
