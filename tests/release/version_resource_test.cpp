// The version resource of both built executables, read back as the shell reads it.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// `found` turns true only after every version call has succeeded, so a false value means `fixed`
// is still zero. `block` holds the raw resource, and `string_value` looks its strings up in there,
// so it must live as long as the lookups.
struct version_resource {
    bool found = false;
    VS_FIXEDFILEINFO fixed{};
    std::vector<char> block;
};

version_resource read_resource(const char* path)
{
    version_resource r;
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeA(path, &handle);
    if (size == 0)
        return r;
    r.block.resize(size);
    if (!GetFileVersionInfoA(path, 0, size, r.block.data()))
        return r;
    void* fixed = nullptr;
    UINT length = 0;
    // The root query hands back a pointer into `block`, not a copy. The length check keeps the
    // structure copy below from reading past a shorter value.
    if (!VerQueryValueA(r.block.data(), "\\", &fixed, &length) || length < sizeof(VS_FIXEDFILEINFO))
        return r;
    r.fixed = *static_cast<VS_FIXEDFILEINFO*>(fixed);
    r.found = true;
    return r;
}

std::string string_value(version_resource& r, const char* name)
{
    void* text = nullptr;
    UINT length = 0;
    const std::string key = std::string("\\StringFileInfo\\040904E4\\") + name;
    if (!VerQueryValueA(r.block.data(), key.c_str(), &text, &length) || length == 0)
        return "<none>";
    return static_cast<const char*>(text);
}

}  // namespace

TEST(VersionResource, BothExecutablesCarryTheBuildsVersion)
{
    const struct {
        const char* path;
        const char* file_name;
        const char* description;
    } programs[] = {
        {QUORVANE_GUI_EXE, "quorvane.exe", "Quorvane: saves the executables of a PS2 game disc"},
        {QUORVANE_CLI_EXE, "quorvane-cli.exe", "quorvane-cli: lists and saves the executables of PS2 game discs"},
    };
    for (const auto& p : programs) {
        SCOPED_TRACE(p.path);
        version_resource r = read_resource(p.path);
        ASSERT_TRUE(r.found);
        EXPECT_EQ(r.fixed.dwSignature, 0xFEEF04BDu);
        // Major sits in the high 16 bits and minor in the low: 1.2 would be 0x00010002.
        EXPECT_EQ(r.fixed.dwFileVersionMS, static_cast<DWORD>(QUORVANE_VERSION_MAJOR << 16 | QUORVANE_VERSION_MINOR));
        // The patch takes the high half, and the low half must be zero.
        EXPECT_EQ(r.fixed.dwFileVersionLS, static_cast<DWORD>(QUORVANE_VERSION_PATCH << 16));
        EXPECT_EQ(r.fixed.dwProductVersionMS, r.fixed.dwFileVersionMS);
        EXPECT_EQ(r.fixed.dwFileType, static_cast<DWORD>(VFT_APP));
        EXPECT_EQ(string_value(r, "ProductName"), "Quorvane");
        EXPECT_EQ(string_value(r, "FileDescription"), p.description);
        EXPECT_EQ(string_value(r, "FileVersion"), QUORVANE_VERSION_TEXT);
        EXPECT_EQ(string_value(r, "ProductVersion"), QUORVANE_VERSION_TEXT);
        EXPECT_EQ(string_value(r, "OriginalFilename"), p.file_name);
        EXPECT_EQ(string_value(r, "LegalCopyright"), "Copyright (c) 2026 The Quorvane authors. MIT licence.");
    }
}
