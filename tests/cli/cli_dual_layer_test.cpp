// quorvane-cli on DVD-9 images: two volumes mastered by genisoimage and joined as the discs hold
// them. The second layer's executables are listed and saved after the first's, and a second
// layer that cannot be read costs only its own executables. Expected bytes come from pycdlib's
// reading of each layer (tests/fixtures/make_dual_layer.py).
#include "cli/cli.h"
#include "tests/cli/cli_runner.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace {

std::string dual(const std::string& name)
{
    return "../fixtures/dual_layer/" + name;
}

std::string separator()
{
#if defined(_WIN32)
    return "\\";
#else
    return "/";
#endif
}

const char* const second_layer_lost = "quorvane-cli: warning: the second layer cannot be read, left out\n";

// The JSON of one executable up to its size, as the listing writes it; `layer` -1 for a disc
// of one volume, whose listing names no layer.
std::string json_head(const std::string& name, bool primary, int layer)
{
    std::string head = "{\"name\": \"" + name + "\", \"primary\": " + (primary ? "true" : "false");
    if (layer >= 0)
        head += ", \"layer\": " + std::to_string(layer);
    return head + ", \"size\": ";
}

// True when the listing holds exactly these executables, in this order. Each one's path on the
// disc, which the heads do not name, is passed over.
::testing::AssertionResult lists_in_order(const std::string& listed, const std::vector<std::string>& heads)
{
    const std::string json = std::regex_replace(listed, std::regex(R"("path": "[^"]*", )"), "");
    std::size_t at = 0;
    for (const std::string& head : heads) {
        const std::size_t found = json.find(head, at);
        if (found == std::string::npos)
            return ::testing::AssertionFailure() << head << " not found after byte " << at << " of " << json;
        at = found + head.size();
    }
    std::size_t items = 0;
    for (std::size_t i = json.find("{\"name\""); i != std::string::npos; i = json.find("{\"name\"", i + 1))
        ++items;
    if (items != heads.size())
        return ::testing::AssertionFailure() << items << " executables listed, not " << heads.size() << ": " << json;
    return ::testing::AssertionSuccess();
}

}  // namespace

TEST(CliDualLayer, BothLayersListedAndSavedInEveryMastering)
{
    for (const char* image : {"dual", "dual_jr", "dual_sparse"}) {
        SCOPED_TRACE(image);
        const std::string layer0 = dual(std::string(image) + ".layer0/");
        const std::string layer1 = dual(std::string(image) + ".layer1/");
        // The first layer's files, then the second's, each in search order; a name on both gets
        // _2 when saved.
        const struct {
            std::string saved_as;
            std::string expected;  // pycdlib's extraction
            int layer;
        } files[] = {
            {"SLUS_209.46", layer0 + "SLUS_209.46", 0},
            {"A.ELF", layer0 + "DATA/A.ELF", 0},
            {"A.ELF_2", layer1 + "DATA/A.ELF", 1},
            {"M.ELF", layer1 + "MOVIE/M.ELF", 1},
        };

        cli_output listed = cli_invoke({"list", dual(std::string(image) + ".iso"), "--json"});
        ASSERT_EQ(listed.code, CLI_DONE) << listed.err;
        EXPECT_EQ(listed.err, "");
        std::vector<std::string> heads;
        for (const auto& f : files)
            heads.push_back(json_head(f.saved_as == "A.ELF_2" ? "A.ELF" : f.saved_as, heads.empty(), f.layer) +
                            std::to_string(read_bytes(f.expected).size()) + ",");
        EXPECT_TRUE(lists_in_order(listed.out, heads));

        cli_output plain = cli_invoke({"list", dual(std::string(image) + ".iso")});
        ASSERT_EQ(plain.code, CLI_DONE) << plain.err;
        // Second-layer lines say so; the first layer's look as on any disc.
        EXPECT_NE(plain.out.find("  primary\nA.ELF                  3000  0x00100008  0x"), std::string::npos) << plain.out;
        EXPECT_NE(plain.out.find("  layer 1\nM.ELF                  4100  0x00100008  0x"), std::string::npos) << plain.out;
        EXPECT_EQ(plain.out.substr(plain.out.size() - 10), "  layer 1\n") << plain.out;

        const std::string folder = temp_folder("dual");
        cli_output saved = cli_invoke({"extract", dual(std::string(image) + ".iso"), "--all", "-o", folder});
        ASSERT_EQ(saved.code, CLI_DONE) << saved.err;
        std::string paths;
        for (const auto& f : files) {
            paths += folder + separator() + f.saved_as + "\n";
            EXPECT_EQ(read_bytes(folder + separator() + f.saved_as), read_bytes(f.expected)) << f.saved_as;
        }
        EXPECT_EQ(saved.out, paths);
    }
}

TEST(CliDualLayer, ASecondLayerThatCannotBeReadCostsOnlyItsOwn)
{
    const struct {
        const char* image;
        int code;
        const char* err;
        std::vector<std::string> listed;  // the executables' heads in the JSON, in order
        const char* cut;                  // the warning of an image that ends before its second volume
    } cases[] = {
        {"dual.iso", CLI_DONE, "",
         {json_head("SLUS_209.46", true, 0), json_head("A.ELF", false, 0), json_head("A.ELF", false, 1),
          json_head("M.ELF", false, 1)}, ""},
        // Sectors past the first volume that hold no descriptor are no second layer.
        {"longer.iso", CLI_DONE, "", {json_head("SLUS_209.46", true, -1), json_head("A.ELF", false, -1)}, ""},
        {"back.iso", CLI_PARTLY, second_layer_lost, {json_head("SLUS_209.46", true, 0), json_head("A.ELF", false, 0)}, ""},
        {"past.iso", CLI_PARTLY, second_layer_lost, {json_head("SLUS_209.46", true, 0), json_head("A.ELF", false, 0)}, ""},
        // The second volume runs past the image's end: the image is short, and says so.
        {"cut.iso", CLI_PARTLY, second_layer_lost, {json_head("SLUS_209.46", true, 0), json_head("A.ELF", false, 0)},
         "quorvane-cli: warning: the image ends at 0.00 GB but its volume is 0.01 GB long: it is cut short, or one part "
         "of a split image\n"},
        // MOVIE sharing the root's extent: the root's entries once, MOVIE left out.
        {"loop.iso", CLI_DONE, "",
         {json_head("SLUS_209.46", true, 0), json_head("A.ELF", false, 0), json_head("A.ELF", false, 1)}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.image);
        cli_output listed = cli_invoke({"list", dual(c.image), "--json"});
        EXPECT_EQ(listed.code, c.code);
        EXPECT_EQ(listed.err, std::string(c.cut) + c.err);
        EXPECT_TRUE(lists_in_order(listed.out, c.listed));

        // Saving every executable saves the first layer's whole, with the same code.
        const std::string folder = temp_folder("damaged_layer");
        cli_output saved = cli_invoke({"extract", dual(c.image), "--all", "-o", folder});
        EXPECT_EQ(saved.code, c.code);
        EXPECT_EQ(saved.err, std::string(c.cut) + c.err);
        EXPECT_EQ(read_bytes(folder + separator() + "SLUS_209.46"), read_bytes(dual("dual.layer0/SLUS_209.46")));

        // The primary alone never looks at the second layer.
        const std::string primary_folder = temp_folder("damaged_layer_primary");
        cli_output primary = cli_invoke({"extract", dual(c.image), "-o", primary_folder});
        EXPECT_EQ(primary.code, CLI_DONE);
        EXPECT_EQ(primary.err, c.cut);
        EXPECT_EQ(primary.out, primary_folder + separator() + "SLUS_209.46\n");
    }
}
