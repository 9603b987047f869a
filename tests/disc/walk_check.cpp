/*
 * Creates directory trees on disk from lists of paths, records what the directory walker hands out
 * for them, and compares the record with the expected entries and with the platform's own listing
 * order. A case first makes its tree, may then hold one directory locked, records the walk as
 * plain data, releases the lock and only afterwards judges the record. In tree lists, expected
 * entries and walked paths alike, a final backslash marks a directory. Making and clearing trees
 * goes through wide extended-length paths, while the walk and the comparison listing take narrow
 * ones.
 */
#include "tests/disc/walk_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

namespace {

constexpr std::int32_t F = DIR_WALKER_FILE;
constexpr std::int32_t D = DIR_WALKER_DIRECTORY;

std::wstring widen(const std::string& text)
{
    // The trees' names are ASCII.
    return std::wstring(text.begin(), text.end());
}

bool ends_with_backslash(const std::string& path)
{
    // The test for empty comes first because back() on an empty string is undefined.
    return !path.empty() && path.back() == '\\';
}

// The directory that holds an entry: everything up to the backslash before its last component.
std::string parent_of(const std::string& path)
{
    // A directory's own final backslash is dropped first, or the search would find that one and
    // return the directory as its own parent.
    std::string p = ends_with_backslash(path) ? path.substr(0, path.size() - 1) : path;
    std::size_t cut = p.find_last_of('\\');
    // The backslash stays on the result, so it equals the path under which the parent itself is
    // handed out: "GAME\DATA\" gives "GAME\". A path of one component gives an empty string.
    return cut == std::string::npos ? std::string() : p.substr(0, cut + 1);
}

// The name comes back without a final backslash, "DATA" for "GAME\DATA\", so that it can be
// compared with the names platform_listing returns.
std::string name_of(const std::string& path)
{
    std::string p = ends_with_backslash(path) ? path.substr(0, path.size() - 1) : path;
    std::size_t cut = p.find_last_of('\\');
    return cut == std::string::npos ? p : p.substr(cut + 1);
}

std::string describe(const walk_entry& e)
{
    return "{" + e.path + ", " + std::to_string(e.kind) + ", " + std::to_string(e.level) + "}";
}

}  // namespace

// The table is built on the first call and lives until the program ends, so references into it
// stay valid. Each tree lists a directory before its contents, because tree_make creates one level
// at a time. Expected paths are relative to the test folder, not to the start directory, whereas
// levels count from the start: "GAME\FILE.ELF" is at level 1 when the walk starts at "" and at
// level 0 when it starts at "GAME".
const std::vector<tree_case>& tree_cases()
{
    static const std::vector<std::string> game = {
        "GAME\\",           "GAME\\FILE.ELF",          "GAME\\DATA\\", "GAME\\DATA\\MOVIE.PSS",
        "GAME\\DATA\\SUB\\", "GAME\\DATA\\SUB\\X.BIN", "SYSTEM.CNF",   "SLUS_123.45",
    };
    // A depth of -1 stands for no limit. Otherwise a directory is entered only if its level is
    // below the limit: with 1, "GAME\" at level 0 is entered, while "GAME\DATA\" at level 1 is
    // returned but its contents are not.
    static const std::vector<tree_case> cases = {
        {"flat files", {"A.ELF", "B.BIN", "C.TXT"}, "", -1, nullptr,
         {{"A.ELF", F, 0}, {"B.BIN", F, 0}, {"C.TXT", F, 0}}},
        {"whole game tree", game, "", -1, nullptr,
         {{"GAME\\", D, 0}, {"GAME\\FILE.ELF", F, 1}, {"GAME\\DATA\\", D, 1}, {"GAME\\DATA\\MOVIE.PSS", F, 2},
          {"GAME\\DATA\\SUB\\", D, 2}, {"GAME\\DATA\\SUB\\X.BIN", F, 3}, {"SYSTEM.CNF", F, 0},
          {"SLUS_123.45", F, 0}}},
        {"subdirectory without final backslash", game, "GAME", -1, nullptr,
         {{"GAME\\FILE.ELF", F, 0}, {"GAME\\DATA\\", D, 0}, {"GAME\\DATA\\MOVIE.PSS", F, 1},
          {"GAME\\DATA\\SUB\\", D, 1}, {"GAME\\DATA\\SUB\\X.BIN", F, 2}}},
        {"subdirectory with final backslash", game, "GAME\\", -1, nullptr,
         {{"GAME\\FILE.ELF", F, 0}, {"GAME\\DATA\\", D, 0}, {"GAME\\DATA\\MOVIE.PSS", F, 1},
          {"GAME\\DATA\\SUB\\", D, 1}, {"GAME\\DATA\\SUB\\X.BIN", F, 2}}},
        {"max depth 0 enters nothing", game, "", 0, nullptr,
         {{"GAME\\", D, 0}, {"SYSTEM.CNF", F, 0}, {"SLUS_123.45", F, 0}}},
        {"max depth 1 enters the first level only", game, "", 1, nullptr,
         {{"GAME\\", D, 0}, {"GAME\\FILE.ELF", F, 1}, {"GAME\\DATA\\", D, 1}, {"SYSTEM.CNF", F, 0},
          {"SLUS_123.45", F, 0}}},
        {"max depth 2", game, "", 2, nullptr,
         {{"GAME\\", D, 0}, {"GAME\\FILE.ELF", F, 1}, {"GAME\\DATA\\", D, 1}, {"GAME\\DATA\\MOVIE.PSS", F, 2},
          {"GAME\\DATA\\SUB\\", D, 2}, {"SYSTEM.CNF", F, 0}, {"SLUS_123.45", F, 0}}},
        {"max depth far below the tree's depth", game, "GAME", 100, nullptr,
         {{"GAME\\FILE.ELF", F, 0}, {"GAME\\DATA\\", D, 0}, {"GAME\\DATA\\MOVIE.PSS", F, 1},
          {"GAME\\DATA\\SUB\\", D, 1}, {"GAME\\DATA\\SUB\\X.BIN", F, 2}}},
        {"empty directories", {"E\\", "F\\", "F\\G\\", "F\\G\\H\\"}, "", -1, nullptr,
         {{"E\\", D, 0}, {"F\\", D, 0}, {"F\\G\\", D, 1}, {"F\\G\\H\\", D, 2}}},
        {"names near the dot entries are returned", {".A", "..B", "C\\", "C\\.D", "C\\..E\\"}, "", -1, nullptr,
         {{".A", F, 0}, {"..B", F, 0}, {"C\\", D, 0}, {"C\\.D", F, 1}, {"C\\..E\\", D, 1}}},
        {"unlistable directory is returned, not entered, and its siblings follow",
         {"A\\", "A\\LOCKED\\", "A\\LOCKED\\SECRET.ELF", "A\\LOCKED\\INNER\\", "A\\NEXT\\", "A\\NEXT\\FILE.BIN",
          "A\\LAST.BIN", "Z.BIN"},
         "", -1, "A\\LOCKED",
         {{"A\\", D, 0}, {"A\\LOCKED\\", D, 1}, {"A\\NEXT\\", D, 1}, {"A\\NEXT\\FILE.BIN", F, 2},
          {"A\\LAST.BIN", F, 1}, {"Z.BIN", F, 0}}},
        {"unlistable directory as the last entry of its level", {"A\\", "A\\LOCKED\\", "A\\LOCKED\\SECRET.ELF"},
         "", -1, "A\\LOCKED", {{"A\\", D, 0}, {"A\\LOCKED\\", D, 1}}},
        {"unlistable directory beyond the depth limit is not tried", {"A\\", "A\\LOCKED\\", "A\\LOCKED\\S.ELF"},
         "", 1, "A\\LOCKED", {{"A\\", D, 0}, {"A\\LOCKED\\", D, 1}}},
    };
    return cases;
}

std::wstring long_path(const std::string& path)
{
    // The path must be made absolute before the prefix is added, since Windows does not resolve
    // relative parts or forward slashes behind \\?\. The prefix lifts the usual MAX_PATH limit.
    std::wstring wide = widen(path);
    wchar_t full[32768];
    DWORD length = GetFullPathNameW(wide.c_str(), 32768, full, nullptr);
    EXPECT_TRUE(length > 0 && length < 32768) << "GetFullPathNameW " << path;
    // GetFullPathNameW returns 0 on error and the size it needs when the buffer is too small; only
    // a smaller value is the length of the text in full.
    if (length == 0 || length >= 32768)
        return L"";
    return L"\\\\?\\" + std::wstring(full, length);
}

void folder_make(const std::string& folder)
{
    std::string p = ends_with_backslash(folder) ? folder : folder + "\\";
    // The search begins at index 3 to step over the root of a drive path such as "C:\". For
    // "C:\T\ONE" the appended backslash gives stops at 4 and 8, which create "C:\T" and then
    // "C:\T\ONE".
    for (std::size_t at = p.find('\\', 3); at != std::string::npos; at = p.find('\\', at + 1)) {
        std::wstring sub = long_path(p.substr(0, at));
        if (!CreateDirectoryW(sub.c_str(), nullptr)) {
            ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS)) << "creating " << p.substr(0, at);
        }
    }
}

// The folder must exist and end in a backslash, as entries are appended to it directly. A failed
// assertion returns from here only and leaves what was already made.
void tree_make(const std::string& folder, const std::vector<std::string>& tree)
{
    for (const std::string& entry : tree) {
        std::wstring path = long_path(folder + entry);
        if (ends_with_backslash(entry)) {
            // Unlike in folder_make, a directory that already exists is a failure, and CREATE_NEW
            // below does the same for files: leftovers from another tree would turn up in the
            // walk.
            ASSERT_TRUE(CreateDirectoryW(path.c_str(), nullptr))
                << "creating " << entry << ": error " << GetLastError();
            continue;
        }
        HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE) << "creating " << entry << ": error " << GetLastError();
        DWORD written = 0;
        // A file's content is its own entry text, so "SYSTEM.CNF" holds 10 bytes.
        BOOL ok = WriteFile(file, entry.data(), static_cast<DWORD>(entry.size()), &written, nullptr);
        // Closed before the assertion, which would return and leave the handle open.
        CloseHandle(file);
        ASSERT_TRUE(ok) << "writing " << entry;
    }
}

namespace {

// Empties the folder depth first but leaves the folder itself. The count includes the folder being
// cleared: 1 is enough for a folder of files, and each nested level needs one more.
void tree_clear_wide(const std::wstring& folder, int levels_left)
{
    ASSERT_GT(levels_left, 0) << "tree deeper than expected";
    WIN32_FIND_DATAW data;
    // Any failure to list ends the call quietly, so a folder that does not exist counts as
    // cleared.
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do {
        std::wstring name = data.cFileName;
        if (name == L"." || name == L"..")
            continue;
        std::wstring path = folder + L"\\" + name;
        // DeleteFileW refuses read-only files, so the attributes are reset first. The result is
        // not checked here; the removal below reports what still cannot be deleted.
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            tree_clear_wide(path, levels_left - 1);
            EXPECT_TRUE(RemoveDirectoryW(path.c_str())) << "removing a directory: error " << GetLastError();
        } else {
            EXPECT_TRUE(DeleteFileW(path.c_str())) << "removing a file: error " << GetLastError();
        }
    } while (FindNextFileW(find, &data));
    // The checks in the loop are EXPECTs, so a failed removal does not skip this call. The handle
    // has to be closed before the caller removes this folder.
    FindClose(find);
}

}  // namespace

void tree_clear(const std::string& folder, int max_levels)
{
    std::string p = ends_with_backslash(folder) ? folder.substr(0, folder.size() - 1) : folder;
    tree_clear_wide(long_path(p), max_levels);
}

// Both path flags start true and are cleared by the first entry that breaks them. If opening
// fails, the result has no entries and the walker is not closed.
walk_result walk_record(const char* start, std::int32_t max_depth, std::size_t max_entries)
{
    walk_result result{};
    result.path_always_entry_path = true;
    result.path_always_terminated = true;
    dir_walker walker;
    result.open = dir_walker_open(&walker, start);
    if (result.open != DIR_WALKER_NONE)
        return result;
    const char* path = nullptr;
    std::int32_t kind = -1;
    std::int32_t level = -1;
    while (dir_walker_next(&walker, max_depth, &path, &kind, &level)) {
        if (path != walker.entry_path)
            result.path_always_entry_path = false;
        // Checked before the path is copied, because building a string from an unterminated buffer
        // would read past its end.
        if (!std::memchr(walker.entry_path, 0, sizeof walker.entry_path)) {
            result.path_always_terminated = false;
            break;
        }
        // The text is copied, so the record does not depend on the walker's buffer, which the next
        // step may overwrite.
        result.entries.push_back({walker.entry_path, kind, level});
        // Bounds a walk that would not end. After this break end_kind is the last entry's kind
        // rather than what the final call of a finished walk stores.
        if (result.entries.size() >= max_entries)
            break;
    }
    result.end_kind = kind;
    dir_walker_close(&walker);
    return result;
}

// The directory must end in a backslash, since only "*" is appended. Names keep the order of the
// listing, and a directory that cannot be listed gives an empty result.
std::vector<std::string> platform_listing(const std::string& dir)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA((dir + "*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return names;
    do {
        std::string name = data.cFileName;
        if (name != "." && name != "..")
            names.push_back(name);
    } while (FindNextFileA(find, &data));
    FindClose(find);
    return names;
}

void expect_walk(const walk_result& walk, const std::string& folder, const std::vector<walk_entry>& expected,
                 const std::string& label)
{
    ASSERT_EQ(walk.open, DIR_WALKER_NONE) << label;
    EXPECT_EQ(walk.end_kind, DIR_WALKER_NONE) << label;
    EXPECT_TRUE(walk.path_always_entry_path) << label;
    EXPECT_TRUE(walk.path_always_terminated) << label;

    // The same entries, each once.
    std::set<std::string> got_set;
    std::map<std::string, walk_entry> got_by_path;
    for (const walk_entry& e : walk.entries) {
        // insert reports false for a path already in the set, which exposes repeats that the map
        // would silently overwrite.
        EXPECT_TRUE(got_set.insert(e.path).second) << label << ": handed out twice: " << e.path;
        got_by_path[e.path] = e;
    }
    std::set<std::string> want_set;
    for (const walk_entry& e : expected) {
        std::string full = folder + e.path;
        want_set.insert(full);
        auto it = got_by_path.find(full);
        if (it == got_by_path.end()) {
            ADD_FAILURE() << label << ": missing " << describe(e);
            continue;
        }
        EXPECT_EQ(it->second.kind, e.kind) << label << ": kind of " << e.path;
        EXPECT_EQ(it->second.level, e.level) << label << ": level of " << e.path;
    }
    for (const walk_entry& e : walk.entries)
        EXPECT_TRUE(want_set.count(e.path)) << label << ": unexpected " << describe(e);

    // Pre-order: an entry's directory was handed out before it, and everything between them lies
    // inside that directory. Entries of the walked directory itself have no such parent entry.
    std::string walked = walk.entries.empty() ? folder : parent_of(walk.entries.front().path);
    // In pre-order the first entry lies directly in the walked directory, so its parent gives that
    // directory whether or not the start had a final backslash.
    for (std::size_t i = 0; i < walk.entries.size(); ++i) {
        const std::string parent = parent_of(walk.entries[i].path);
        if (parent == walked)
            continue;
        std::size_t j = i;
        // Steps back until the entry before j is the parent; j reaching 0 means it was not handed
        // out earlier. For "GAME\", "GAME\FILE.ELF", "GAME\DATA\" and i = 2, j stops at 1, and the
        // loop below checks that entry 1 starts with "GAME\".
        while (j > 0 && walk.entries[j - 1].path != parent)
            --j;
        ASSERT_GT(j, 0u) << label << ": " << walk.entries[i].path << " before its directory";
        for (std::size_t k = j; k < i; ++k)
            EXPECT_EQ(walk.entries[k].path.rfind(parent, 0), 0u)
                << label << ": " << walk.entries[k].path << " between " << parent << " and " << walk.entries[i].path;
    }

    // Siblings in the order in which the platform lists their directory.
    std::map<std::string, std::vector<std::string>> children;
    for (const walk_entry& e : walk.entries)
        children[parent_of(e.path)].push_back(name_of(e.path));
    for (const auto& [dir, names] : children) {
        std::vector<std::string> listed = platform_listing(dir);
        // Entries the walk leaves out on purpose (too long, unlistable parents) are not listed
        // here: only the order of those handed out is compared.
        std::vector<std::string> order;
        // A listing of A, B, C with only A and C handed out becomes A, C. A name the listing lacks
        // leaves this list shorter, so the comparison fails for that too.
        for (const std::string& name : listed)
            if (std::find(names.begin(), names.end(), name) != names.end())
                order.push_back(name);
        EXPECT_EQ(names, order) << label << ": order of the entries of " << dir;
    }
}

// The folder must exist, be empty and end in a backslash. The tree is left in place, so clearing
// it is up to the caller.
void run_tree_case(const tree_case& c, const std::string& folder)
{
    SCOPED_TRACE(c.name);
    // A fatal failure inside tree_make returns only from tree_make; this wrapper stops the case as
    // well.
    ASSERT_NO_FATAL_FAILURE(tree_make(folder, c.tree));

    HANDLE lock = INVALID_HANDLE_VALUE;
    if (c.locked) {
        // Held open without any sharing, the directory cannot be opened for listing while the
        // walk runs: FindFirstFileA fails with a sharing violation, on Windows as under Wine.
        // Removing the directory's permissions on the host would not do here: the tests run as
        // root, and the Wine server, which opens the directory for FindFirstFileA, keeps root's
        // right to read any directory, so the listing would succeed.
        lock = CreateFileA((folder + c.locked).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        // Opening a directory with CreateFileA needs FILE_FLAG_BACKUP_SEMANTICS.
        ASSERT_NE(lock, INVALID_HANDLE_VALUE) << "locking " << c.locked << ": error " << GetLastError();
        WIN32_FIND_DATAA data;
        // Shows that the lock really blocks listing before the walk relies on it; otherwise a
        // wrong result could not be told from a lock without effect.
        HANDLE probe = FindFirstFileA((folder + c.locked + "\\*").c_str(), &data);
        EXPECT_EQ(probe, INVALID_HANDLE_VALUE) << "the locked directory still lists";
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        if (probe != INVALID_HANDLE_VALUE)
            FindClose(probe);
    }

    std::string start = folder + c.start;
    walk_result walk = walk_record(start.c_str(), c.max_depth);
    // While open, the handle would also keep the directory from being removed by tree_clear.
    if (lock != INVALID_HANDLE_VALUE)
        CloseHandle(lock);
    expect_walk(walk, folder, c.expected, c.name);
}
