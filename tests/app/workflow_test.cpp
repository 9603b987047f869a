// The choice dialog's lists: the labels that tell candidates apart, the primary's suffix and
// the ticks.
#include "app/choice_list.h"
#include "platform/alloc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The strings live in the static table below, so the `c_str()` pointers handed to
// `choice_list_build` stay valid for the whole test.
struct candidate {
    std::string name;
    std::string path;
};

struct labels_case {
    const char* title;
    std::vector<candidate> candidates;  // the primary first
    // Expected text by index: `labels[i]` belongs to `candidates[i]`, so both lists of a row must
    // have the same length and order.
    std::vector<std::string> labels;
};

// A name is shared only on an exact match, case included; then each of its holders shows its path,
// and the suffix goes on after that choice. In the last row the path is 300 + 6 characters and the
// suffix 10, so the primary's label must come back with all 316.
const labels_case labels_cases[] = {
    {"names of their own keep the name",
     {{"SLUS_209.46", "SLUS_209.46"}, {"MODULE.ELF", "DATA\\MODULE.ELF"}},
     {"SLUS_209.46 (primary)", "MODULE.ELF"}},
    {"a shared name shows the path, also on the primary",
     {{"SLES_123.45", "SLES_123.45"}, {"OTHER.ELF", "OTHER.ELF"}, {"SLES_123.45", "BACKUP\\SLES_123.45"}},
     {"SLES_123.45 (primary)", "OTHER.ELF", "BACKUP\\SLES_123.45"}},
    {"the primary in a folder beside a same-named one in the root",
     {{"MAIN.ELF", "GAME\\MAIN.ELF"}, {"MAIN.ELF", "MAIN.ELF"}},
     {"GAME\\MAIN.ELF (primary)", "MAIN.ELF"}},
    {"three of one name in three folders, among others",
     {{"SLUS_209.46", "SLUS_209.46"},
      {"G0017.ELF", "A\\G0017.ELF"},
      {"G0001.ELF", "A\\G0001.ELF"},
      {"G0017.ELF", "B\\C\\G0017.ELF"},
      {"G0017.ELF", "D\\G0017.ELF"}},
     {"SLUS_209.46 (primary)", "A\\G0017.ELF", "G0001.ELF", "B\\C\\G0017.ELF", "D\\G0017.ELF"}},
    {"names that differ only in case are not shared",
     {{"MAIN.ELF", "MAIN.ELF"}, {"main.elf", "X\\main.elf"}},
     {"MAIN.ELF (primary)", "main.elf"}},
    {"a path longer than a name keeps its whole suffix",
     {{"P.ELF", std::string(300, 'D') + "\\P.ELF"}, {"P.ELF", "P.ELF"}},
     {std::string(300, 'D') + "\\P.ELF (primary)", "P.ELF"}},
};

}  // namespace

TEST(ChoiceList, SharedNamesShowTheirPathsThePrimaryIsLabelledAndTicked)
{
    for (const labels_case& c : labels_cases) {
        std::vector<const char*> names;
        std::vector<const char*> paths;
        // By reference on purpose: a copy would die at the end of each pass and leave its pointers
        // dangling in `names` and `paths`.
        for (const candidate& k : c.candidates) {
            names.push_back(k.name.c_str());
            paths.push_back(k.path.c_str());
        }
        const auto count = static_cast<std::uint32_t>(names.size());
        // The last member is left to its default, under which the first candidate counts as the
        // primary; the next test passes false instead.
        const candidate_list list{nullptr, names.data(), paths.data(), count};
        std::vector<const char*> labels(count, nullptr);
        // 7 is neither tick value, so an entry the call fails to write shows up as a mismatch.
        std::vector<std::int32_t> ticks(count, 7);
        char* primary = nullptr;
        ASSERT_TRUE(choice_list_build(list, labels.data(), ticks.data(), &primary)) << c.title;
        // Two char pointers compare by address here: the first label must be the very buffer
        // returned through `primary`.
        EXPECT_EQ(labels[0], primary) << c.title;
        for (std::uint32_t i = 0; i < count; ++i) {
            // The `std::string` on the right makes this a comparison of text, not of addresses.
            EXPECT_EQ(labels[i], c.labels[i]) << c.title << ": label " << i;
            EXPECT_EQ(ticks[i], i == 0 ? 1 : 0) << c.title << ": tick " << i;
            // Every label but the primary's is the list's own text, not a copy.
            if (i > 0)
                EXPECT_TRUE(labels[i] == names[i] || labels[i] == paths[i]) << c.title << ": label " << i;
        }
        // `labels[0]` points into this buffer, so it is released only after the last check that
        // reads the labels.
        mem_free(primary);
    }
}

TEST(ChoiceList, WithoutAPrimaryNoLabelSaysSoAndTheFirstIsTicked)
{
    const struct {
        const char* title;
        std::vector<const char*> names, paths, labels;
    } cases[] = {
        {"two of their own names", {"A.ELF", "B.ELF"}, {"A.ELF", "X\\B.ELF"}, {"A.ELF", "B.ELF"}},
        {"one name twice", {"M.ELF", "M.ELF", "C.ELF"}, {"M.ELF", "D\\M.ELF", "C.ELF"}, {"M.ELF", "D\\M.ELF", "C.ELF"}},
    };
    for (const auto& c : cases) {
        const auto count = static_cast<std::uint32_t>(c.names.size());
        // False says that the first candidate is no primary: it gets no suffix, yet is still the
        // one ticked.
        const candidate_list list{nullptr, c.names.data(), c.paths.data(), count, false};
        std::vector<const char*> labels(count, nullptr);
        std::vector<std::int32_t> ticks(count, 7);
        char* primary = reinterpret_cast<char*>(&ticks);  // must be cleared
        ASSERT_TRUE(choice_list_build(list, labels.data(), ticks.data(), &primary)) << c.title;
        // With no suffix to add there is no buffer handed back, hence no `mem_free` in this test.
        EXPECT_EQ(primary, nullptr) << c.title;
        for (std::uint32_t i = 0; i < count; ++i) {
            // Both sides are plain char pointers, so `EXPECT_EQ` would compare addresses; this
            // form compares the text.
            EXPECT_STREQ(labels[i], c.labels[i]) << c.title << ": label " << i;
            EXPECT_EQ(ticks[i], i == 0 ? 1 : 0) << c.title << ": tick " << i;
        }
    }
}
