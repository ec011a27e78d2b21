// The list of held files in the box that asks to close the programs
// holding them: who holds each, and how many the box lists before it only
// counts the rest.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ui/held_files_text.h"

namespace {

std::vector<HeldFileLine> Files(size_t count) {
    std::vector<HeldFileLine> files;
    for (size_t i = 0; i < count; ++i) files.push_back({"file" + std::to_string(i) + ".dat", {}});
    return files;
}

TEST(HeldFilesTextTest, EachFileWithItsHoldersThenTheRestCounted) {
    struct Case {
        const char* name;
        std::vector<HeldFileLine> files;
        std::string text;
    } cases[] = {
        {"no one named", {{"codecs.dat", {}}}, "codecs.dat: another program"},
        {"holders named",
         {{"Skins\\default.skin", {"Explorer (process 12)", "Indexer (process 40)"}}},
         "Skins\\default.skin: Explorer (process 12), Indexer (process 40)"},
        {"as many as are listed", Files(held_files_text::kMostListed),
         "file0.dat: another program\r\nfile1.dat: another program\r\nfile2.dat: another "
         "program\r\nfile3.dat: another program\r\nfile4.dat: another program"},
        {"one more than are listed", Files(held_files_text::kMostListed + 1),
         "file0.dat: another program\r\nfile1.dat: another program\r\nfile2.dat: another "
         "program\r\nfile3.dat: another program\r\nfile4.dat: another program\r\nand 1 more"},
        {"many more", Files(40), "and 35 more"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = held_files_text::ListText(c.files);
        if (c.files.size() > held_files_text::kMostListed + 1) {
            // Only the count differs from the case before.
            EXPECT_EQ(text.substr(text.rfind("\r\n") + 2), c.text);
            EXPECT_EQ(std::count(text.begin(), text.end(), '\n'),
                      static_cast<long>(held_files_text::kMostListed));
        } else {
            EXPECT_EQ(text, c.text);
        }
    }
}

}  // namespace
