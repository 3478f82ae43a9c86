/*
 * Pins down how INI text is read: the syntax of integers, the lookup of sections and keys, and the
 * defaults returned when something is absent. The tests write small files and query them through
 * one IniReader, which has to follow later changes of the file on disk. Sources that are missing,
 * are not regular files or hold arbitrary bytes must read as data or as empty, without an error or
 * a hang.
 */
#include "params/IniReader.h"
#include "support/TempDir.h"

#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

using tessivar::IniReader;
using tessivar::ParseIniInteger;
using tessivar::testing::TempDir;
using namespace std::literals;

namespace {

struct IntegerCase
{
    const char *text;
    // Nothing means the text is rejected as a whole; there is no partial result for "12a".
    std::optional<std::int32_t> value;
};

TEST(ParseIniInteger, FollowsTheIntegerSyntax)
{
    // Blanks may lead but not trail, and a sign goes with decimal digits only. Hexadecimal is
    // limited by its 32 bits, not by its digit count: "$FFFFFFFF" is the bit pattern of -1,
    // sixteen digits with leading zeros still give 1, and "$100000000" needs a 33rd bit and fails.
    const IntegerCase cases[] = {
        {"74", 74},
        {"   74", 74},
        {"\t7", 7},
        {"+5", 5},
        {"-5", -5},
        {"007", 7},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"$1F", 31},
        {"x10", 16},
        {"X10", 16},
        {"0x10", 16},
        {"0XfF", 255},
        {"$FFFFFFFF", -1},
        {"$0000000000000001", 1},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        {"$100000000", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"abc", std::nullopt},
        {"12a", std::nullopt},
        {"12 ", std::nullopt},
        {"--5", std::nullopt},
        {"+-5", std::nullopt},
        {"-$10", std::nullopt},
        {"+", std::nullopt},
        {"$", std::nullopt},
        {"0x", std::nullopt},
        {"$G", std::nullopt},
        {"1.5", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ParseIniInteger(c.text), c.value) << '"' << c.text << '"';
}

TEST(IniReader, MissingFileReadsAsEmpty)
{
    TempDir dir;
    IniReader ini(dir.file("absent.ini"));
    // Starts with an entry so that the check below proves the list is emptied, not merely left
    // without additions.
    std::vector<std::string> names{"stale"};
    ini.ReadIniSections(names);
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(ini.ReadIniString("A", "Type", "Range"), "Range");
    EXPECT_EQ(ini.ReadIniInteger("A", "Controller", 9), 9);
    EXPECT_FALSE(ini.IniValueExists("A", "Type"));
}

TEST(IniReader, ReadsKeysAsTheParameterFileUsesThem)
{
    TempDir dir;
    // Mixes CR LF, lone CR and lone LF as line ends, and puts a key before the first section.
    // "Filter" and "filter" are listed separately, yet a lookup ignores case and reaches the first
    // of them.
    IniReader ini(dir.write("p.ini", "orphan=1\r\n"
                                     "; a comment\r\n"
                                     "[Filter]\r\n"
                                     "Type=\r\n"
                                     "Controller=\r\n"
                                     "CONTROLLER=99\r\n"
                                     "controller2=12\r\n"
                                     "RangeMax =   74   \r\n"
                                     "Text=a=b\r\n"
                                     "\r\n"
                                     "[Second]\rKey=cr\r"
                                     "[filter]\nType=List\n"));
    std::vector<std::string> names;
    ini.ReadIniSections(names);
    EXPECT_EQ(names, (std::vector<std::string>{"Filter", "Second", "filter"}));

    // A key that is present but empty gives its empty text, not the default; read as an integer it
    // gives the default.
    EXPECT_EQ(ini.ReadIniString("Filter", "Type", "Range"), "");
    // Asked twice with different defaults: the results 0 and 5 show that the default comes back,
    // not a fixed 0 and not the 99 of the second spelling.
    EXPECT_EQ(ini.ReadIniInteger("Filter", "Controller", 0), 0);
    EXPECT_EQ(ini.ReadIniInteger("Filter", "Controller", 5), 5); // the first spelling wins
    EXPECT_EQ(ini.ReadIniInteger("FILTER", "Controller2", 0), 12);
    // The reader strips the blanks around key and value itself, since ParseIniInteger would reject
    // "74   ".
    EXPECT_EQ(ini.ReadIniInteger("Filter", "RangeMax", 0), 74);
    // The first equals sign ends the key; later ones belong to the value.
    EXPECT_EQ(ini.ReadIniString("Filter", "Text", ""), "a=b");
    EXPECT_EQ(ini.ReadIniString("Second", "Key", ""), "cr");
    EXPECT_TRUE(ini.IniValueExists("filter", "TYPE"));
    EXPECT_FALSE(ini.IniValueExists("Filter", "orphan"));
    EXPECT_FALSE(ini.IniValueExists("Filter", "; a comment"));
    EXPECT_FALSE(ini.IniValueExists("Nowhere", "Type"));
}

// Changes the file behind one open reader in ways that are harder and harder to notice: by size,
// by inode, by modification time, and last by nanoseconds alone. A reader that keeps parsed text
// has to compare all of these before reusing it.
TEST(IniReader, EveryReadSeesTheFileAsItIsNow)
{
    TempDir dir;
    const std::string path = dir.write("p.ini", "[A]\nController=1\n");
    IniReader ini(path);
    EXPECT_EQ(ini.ReadIniInteger("A", "Controller", 0), 1);

    dir.write("p.ini", "[A]\nController=22\n");
    EXPECT_EQ(ini.ReadIniInteger("A", "Controller", 0), 22);

    // Same size, swapped in by rename: another inode.
    dir.write("q.ini", "[A]\nController=33\n");
    std::filesystem::rename(dir.file("q.ini"), path);
    EXPECT_EQ(ini.ReadIniInteger("A", "Controller", 0), 33);

    // Same size, same inode, rewritten in place: the modification time tells.
    dir.write("p.ini", "[A]\nController=44\n");
    // Moved on by a full second, so the times differ even where the file system stores them
    // coarsely.
    std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) +
                                               std::chrono::seconds(1));
    EXPECT_EQ(ini.ReadIniInteger("A", "Controller", 0), 44);

    // Rewritten within the same second: modification times a nanosecond apart.
    const auto setModified = [&](long nanoseconds) {
        // UTIME_OMIT leaves the access time alone; the modification time gets a fixed second, so
        // that two calls can differ in nanoseconds only.
        const timespec times[2] = {{0, UTIME_OMIT}, {1700000000, nanoseconds}};
        return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
    };
    ASSERT_TRUE(setModified(500));
    // This read matters for the step below: it makes the reader meet the file at nanosecond 500
    // before the content changes.
    EXPECT_EQ(ini.ReadIniInteger("A", "Controller", 0), 44);
    dir.write("p.ini", "[A]\nController=55\n");
    ASSERT_TRUE(setModified(501));
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    if (st.st_mtim.tv_nsec == 501) { // the file system keeps nanoseconds
        EXPECT_EQ(ini.ReadIniInteger("A", "Controller", 0), 55);
    }

    std::filesystem::remove(path);
    EXPECT_FALSE(ini.IniValueExists("A", "Controller"));
}

TEST(IniReader, ReadsTextFromMemoryAsFromAFile)
{
    TempDir dir;
    const std::string text = "[A]\nController=7\n[b]\nValue0=1\nvalue0=2\n";
    const IniReader file(dir.write("p.ini", text));
    // The path given here serves as a name; the text is the only source of values.
    const IniReader memory = IniReader::FromText(dir.file("nowhere.ini"), text);
    std::vector<std::string> fromFile, fromMemory;
    file.ReadIniSections(fromFile);
    memory.ReadIniSections(fromMemory);
    EXPECT_EQ(fromMemory, fromFile);
    EXPECT_EQ(memory.ReadIniInteger("a", "CONTROLLER", 0), 7);
    EXPECT_EQ(memory.ReadIniString("B", "Value0", ""), "1");
    EXPECT_EQ(memory.path(), dir.file("nowhere.ini")); // named, never looked for
}

TEST(IniReader, FoldersAndFifosReadAsEmptyWithoutBlocking)
{
    TempDir dir;
    std::filesystem::create_directory(dir.file("folder.ini"));
    // Opening a FIFO for reading normally waits for a writer, and none comes here, so a plain open
    // would hang the test.
    ASSERT_EQ(::mkfifo(dir.file("fifo.ini").c_str(), 0600), 0);
    for (const char *name : {"folder.ini", "fifo.ini"}) {
        IniReader ini(dir.file(name));
        std::vector<std::string> names;
        ini.ReadIniSections(names);
        EXPECT_TRUE(names.empty()) << name;
        EXPECT_EQ(ini.ReadIniString("A", "B", "d"), "d") << name;
    }
}

TEST(IniReader, SurvivesArbitraryBytes)
{
    TempDir dir;
    // The sv literal carries its length, so the zero bytes inside stay part of the text; a plain
    // literal would end at the first one.
    std::string bytes{"[N\0ul]\nKey=a\0b\n[\xff\xfe\x80]\nLong="sv};
    // A value of 1048576 characters, to show that long lines are not cut.
    bytes += std::string(1 << 20, 'x');
    // A header without its closing bracket still opens a section, and "[]" opens one with an empty
    // name, the fourth in the list.
    bytes += "\n[unclosed\nK=v\n[]\n";
    for (int i = 0; i < 256; ++i)
        bytes += static_cast<char>(i);
    IniReader ini(dir.write("junk.ini", bytes));
    std::vector<std::string> names;
    ini.ReadIniSections(names);
    ASSERT_GE(names.size(), 4u);
    EXPECT_EQ(names[0], std::string("N\0ul", 4));
    EXPECT_EQ(ini.ReadIniString(names[0], "Key", ""), std::string("a\0b", 3));
    EXPECT_EQ(ini.ReadIniString("\xff\xfe\x80", "Long", "").size(), 1u << 20);
    EXPECT_EQ(ini.ReadIniString("unclosed", "K", ""), "v");
    EXPECT_EQ(names[3], "");
}

} // namespace
