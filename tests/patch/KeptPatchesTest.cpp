/*
 * Drives the kept-patch store against real files in temporary folders, so what is checked is what
 * lands on disk as well as what the calls return. Keep writes a patch under its map's folder and
 * hands back a KeptPatch, and that handle is what Load, Rename and Remove take to find the file
 * again. List and ProposedName are asked between those calls and must follow each change. Refusals
 * come as raised errors, whose text MessageOf catches for comparison.
 */
#include "patch/KeptPatches.h"

#include "PatchRig.h"
#include "patch/Morph.h"
#include "support/Raises.h"
#include "support/TempDir.h"

#include <functional>
#include <gtest/gtest.h>

using namespace tessivar;
using namespace tessivar::testing;

namespace {

// Joins each entry as map/name in the order given, so one comparison checks both which patches are
// listed and their order.
std::vector<std::string> names(const std::vector<KeptPatch> &kept)
{
    std::vector<std::string> out;
    for (const KeptPatch &k : kept)
        out.push_back(k.map + "/" + k.name);
    return out;
}

// A kept patch is a Standard MIDI File in its map's folder that reads back to the values
// kept; names count up per map, and the list shows every map's, the newest first.
TEST(KeptPatches, KeepListAndReadBack)
{
    const TempDir dir;
    // The folder "kept" does not exist yet inside the temporary one: a name must be proposed
    // without it, and the first Keep has to create it.
    KeptPatches kept(dir.file("kept"));
    const ParameterList &list = defaultMap().list();
    EXPECT_EQ(kept.ProposedName("Lead Synth"), "Lead Synth 1") << "no folder yet";

    const Patch first = RandomPatch(list, 1), second = RandomPatch(list, 2);
    const KeptPatch a = kept.Keep("Lead Synth", "Lead Synth 1", first, 3);
    kept.Keep("Lead Synth", "Lead Synth 7", second, 3);
    kept.Keep("Bass", "Fläche (warm)", second, 0);
    // Counting goes on from the highest number in use, not from the first gap: with 1 and 7 kept,
    // the next is 8 and not 2. For Bass, "Fläche (warm)" does not count, so its numbers start at
    // 1.
    EXPECT_EQ(kept.ProposedName("Lead Synth"), "Lead Synth 8");
    EXPECT_EQ(kept.ProposedName("Bass"), "Bass 1");

    EXPECT_EQ(a.path, dir.file("kept/Lead Synth/Lead Synth 1.mid"));
    EXPECT_EQ(readAll(a.path).substr(0, 4), "MThd");
    EXPECT_EQ(ValuesOf(KeptPatches::Load(a), list), ValuesOf(first, list));

    const std::vector<KeptPatch> all = kept.List();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(names(all).front(), "Bass/Fläche (warm)") << "the newest first";
    for (std::size_t i = 1; i < all.size(); ++i)
        EXPECT_GE(all[i - 1].kept, all[i].kept);

    kept.Remove(a);
    EXPECT_EQ(names(kept.List()),
              (std::vector<std::string>{"Bass/Fläche (warm)", "Lead Synth/Lead Synth 7"}));
    // The file went with the first Remove, so a second one through the same handle must raise
    // instead of passing silently.
    EXPECT_TRUE(MessageOf([&] { kept.Remove(a); })->starts_with("Cannot delete the kept patch"));
}

// Neither keeping nor renaming writes over a patch kept before.
TEST(KeptPatches, TwoPatchesNeverOverwriteEachOther)
{
    const TempDir dir;
    KeptPatches kept(dir.path().string());
    const ParameterList &list = defaultMap().list();
    const KeptPatch pad = kept.Keep("m", "Pad", RandomPatch(list, 1), 0);
    const KeptPatch lead = kept.Keep("m", "Lead", RandomPatch(list, 2), 0);
    // Taken before the refused calls, so that a file emptied or rewritten ahead of the refusal
    // would show.
    const std::string padBytes = readAll(pad.path), leadBytes = readAll(lead.path);

    EXPECT_EQ(MessageOf([&] { kept.Keep("m", "Pad", RandomPatch(list, 3), 0); }),
              "A patch named \"Pad\" is already kept for m; choose another name");
    EXPECT_EQ(MessageOf([&] { kept.Rename(lead, "Pad"); }),
              "A patch named \"Pad\" is already kept for m; choose another name");
    EXPECT_EQ(readAll(pad.path), padBytes);
    EXPECT_EQ(readAll(lead.path), leadBytes);
    kept.Keep("other map", "Pad", RandomPatch(list, 3), 0); // another map's folder

    // Names only capitals tell apart are one name on the disks a folder is copied to.
    const auto clashes = [&](const std::function<void()> &keep, const std::string &name,
                             const std::string &other) {
        EXPECT_EQ(MessageOf(keep), "A patch named \"" + other + "\" is already kept for m, and \"" +
                                       name +
                                       "\" would take its place on disks that do not tell "
                                       "capitals apart; choose another name");
    };
    clashes([&] { kept.Keep("m", "PAD", RandomPatch(list, 3), 0); }, "PAD", "Pad");
    clashes([&] { kept.Rename(lead, "pad"); }, "pad", "Pad");
    // In UTF-8, C3 A9 is é and C3 89 is É, so the comparison has to fold letters beyond ASCII too.
    const KeptPatch cafe = kept.Keep("m", "Caf\xC3\xA9", RandomPatch(list, 4), 0);
    clashes([&] { kept.Keep("m", "CAF\xC3\x89", RandomPatch(list, 5), 0); }, "CAF\xC3\x89",
            "Caf\xC3\xA9");
    // The only name this one clashes with is the patch's own, so the rename must go through.
    EXPECT_EQ(kept.Rename(cafe, "CAF\xC3\x89").name, "CAF\xC3\x89") << "its own capitals";
    EXPECT_EQ(readAll(pad.path), padBytes);

    const KeptPatch renamed = kept.Rename(lead, "Lead 2");
    EXPECT_EQ(readAll(renamed.path), leadBytes);
    EXPECT_EQ(renamed.kept, lead.kept) << "when it was kept stays";
    // Pad, Lead 2 and the renamed CAFÉ under m, and Pad under the other map: the refused calls
    // added nothing.
    EXPECT_EQ(kept.List().size(), 4u);
    for (const auto &file : std::filesystem::directory_iterator(dir.file("m")))
        EXPECT_FALSE(file.path().filename().string().starts_with('.')) << "a temporary file stayed";
}

// Each name is tried twice, by KeptNameProblem alone and through Keep, which must raise the very
// same words; nullopt stands for a name both accept. Accepted names must differ from one another,
// even in more than capitals, as they all go to the same map's folder. The longest is 251 bytes
// because ".mid" brings the file name to 255, the usual limit of a file system.
TEST(KeptPatches, NamesAFileSystemCannotHoldAreRefused)
{
    const struct
    {
        std::string name;
        std::optional<std::string> problem;
    } cases[] = {
        {"Warm Pad (2)", std::nullopt},
        {"Fläche", std::nullopt},
        {"", "A kept patch needs a name"},
        {"   ", "A kept patch needs a name"},
        {"a/b", "A kept patch's name cannot hold the character /"},
        {"a\\b", "A kept patch's name cannot hold the character \\"},
        {"Bass: low", "A kept patch's name cannot hold the character :"},
        {"why?", "A kept patch's name cannot hold the character ?"},
        {"tab\there", "A kept patch's name cannot hold control characters"},
        {".hidden", "A kept patch's name cannot begin with a dot or a space"},
        {"..", "A kept patch's name cannot begin with a dot or a space"},
        {"Pad.", "A kept patch's name cannot end with a dot or a space"},
        {std::string(251, 'x'), std::nullopt},
        {std::string(252, 'x'), "A kept patch's name is too long: at most 251 bytes"},
    };
    const TempDir dir;
    KeptPatches kept(dir.path().string());
    for (const auto &c : cases) {
        EXPECT_EQ(KeptNameProblem(c.name), c.problem) << c.name;
        EXPECT_EQ(
            MessageOf([&] { kept.Keep("m", c.name, RandomPatch(defaultMap().list(), 1), 0); }),
            c.problem)
            << c.name;
    }
}

TEST(KeptPatches, AFolderThatCannotBeWrittenIsToldAndKeepsNothing)
{
    const TempDir dir;
    // An ordinary file where the folder should be stops its creation even for a user whom
    // permissions would not stop.
    const std::string blocker = dir.write("not a folder", "x");
    KeptPatches kept(blocker);
    const auto message =
        MessageOf([&] { kept.Keep("m", "Pad", RandomPatch(defaultMap().list(), 1), 0); });
    ASSERT_TRUE(message);
    // Only the beginning is compared; what follows the colon is left open.
    EXPECT_TRUE(
        message->starts_with("Cannot create the folder of kept patches " + blocker + "/m: "))
        << *message;
    EXPECT_TRUE(kept.List().empty());
    EXPECT_EQ(readAll(blocker), "x");
}

} // namespace
