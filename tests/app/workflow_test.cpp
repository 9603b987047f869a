// The choice dialog's lists: the primary's label and the ticks.
#include "app/choice_list.h"
#include "disc/iso_tree.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

TEST(ChoiceList, FirstLabelledPrimaryAndTickedOthersPlain)
{
    // Names as an image's entries hold them: 256 bytes each, inside larger records.
    iso_file_entry entries[3] = {};
    std::strcpy(entries[0].name, "SLUS_209.46");
    std::strcpy(entries[1].name, "MODULE.ELF");
    std::strcpy(entries[2].name, "SLUS_209.46");  // a second file of the same name
    const candidate_list list{nullptr, entries[0].name, sizeof(iso_file_entry), 3};
    char primary[primary_label_size];
    const char* labels[3] = {};
    std::int32_t ticks[3] = {7, 7, 7};
    choice_list_build(list, primary, labels, ticks);
    EXPECT_STREQ(labels[0], "SLUS_209.46 (primary)");
    EXPECT_EQ(labels[0], primary);
    EXPECT_EQ(labels[1], entries[1].name) << "the label is the name itself";
    EXPECT_STREQ(labels[2], "SLUS_209.46");
    EXPECT_EQ(ticks[0], 1);
    EXPECT_EQ(ticks[1], 0);
    EXPECT_EQ(ticks[2], 0);
}

TEST(ChoiceList, LongestNameKeepsItsWholeSuffix)
{
    char names[2][256] = {};
    std::memset(names[0], 'N', 255);
    std::strcpy(names[1], "B");
    const candidate_list list{nullptr, names[0], 256, 2};
    char primary[primary_label_size];
    const char* labels[2];
    std::int32_t ticks[2];
    choice_list_build(list, primary, labels, ticks);
    EXPECT_EQ(std::string(primary), std::string(255, 'N') + " (primary)");
    EXPECT_STREQ(labels[1], "B");
}
