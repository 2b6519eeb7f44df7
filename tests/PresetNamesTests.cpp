/*
 * Tests the preset-name helpers: splitting a name into folder and leaf, display names for clashing
 * leaves, sanitising typed names, ordering entries and folders, flattening groups into one list,
 * and listing and resolving preset files on disk. The helper entry builds entries from names, and
 * scan groups, sorts and flattens a listing, so tests can compare whole lists by name.
 * PresetTreeTest writes a small preset tree under a temporary path before each test and deletes it
 * afterwards. The listing, scan, spelling and resolving tests read that tree.
 */
#include "presets/PresetNames.h"

#include <gtest/gtest.h>

using namespace vyrnox::presets;

namespace
{
    // The separator makeDisplayName is expected to put between folder and leaf, given as UTF-8
    // bytes with a space on each side.
    const juce::String bullet (juce::CharPointer_UTF8 (" \xe2\x80\xa2 "));

    // The leaf is the part after the last "/", or the whole name when splitting fails, as for
    // "Bare". The last field is always false here.
    PresetEntry entry (const juce::String& name, bool readOnly = false)
    {
        juce::String folder, leaf;
        const bool split = splitPresetName (name, "/", folder, leaf);
        return { name, split ? leaf : name, readOnly, false };
    }

    std::vector<juce::String> namesOf (const std::vector<PresetEntry>& entries)
    {
        std::vector<juce::String> names;

        for (const auto& e : entries)
            names.push_back (e.name);

        return names;
    }

    // The product's read-only rule: bare names and the two factory banks.
    bool readOnlyRule (const juce::String& name)
    {
        // Bank prefixes match in any case, so "factory/Y" counts as read-only, and so does every
        // name without a folder.
        return ! name.containsChar ('/') || name.startsWithIgnoreCase ("Factory/") || name.startsWithIgnoreCase ("Qor/");
    }

    // A scan as the controller makes it: listed names grouped by folder, then sorted and flattened.
    struct Scan
    {
        PresetGroups groups;
        std::vector<PresetEntry> loose, flat;
    };

    Scan scan (const juce::File& root)
    {
        juce::StringArray names;
        // Names come back without the extension and relative to root, as "Factory/Default".
        listPresetFiles (root, ".vyr", names);

        Scan s;

        for (const auto& name : names)
        {
            juce::String folder, leaf;
            auto e = entry (name, readOnlyRule (name));

            // Names that do not split go to loose. With the fixture's tree, every listed name has
            // a folder.
            if (splitPresetName (name, "/", folder, leaf))
                s.groups[folder].push_back (e);
            else
                s.loose.push_back (e);
        }

        // Groups and loose entries are sorted first, and the flat list is built from the sorted
        // result.
        sortPresetGroups (s.groups, s.loose);
        s.flat = buildFlatList (s.groups, s.loose);
        return s;
    }

    // A preset folder on disk with the strays a real one collects.
    class PresetTreeTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            root = folder.getFile().getChildFile ("Presets");

            // Both "user" and "User" hold presets, and "User" holds both "Zed" and "zed", so the
            // expectations below rely on a file system that keeps spellings apart.
            for (const char* path : { "Factory/Default.vyr", "Factory/Clean 10.vyr", "Factory/Clean 2.vyr",
                                      "Factory/Lead.vyr", "Factory/Upper.VYR",
                                      "Qor/HEAVY 10.vyr", "Qor/HEAVY 2.vyr", "Qor/HEAVY 1.vyr",
                                      "Ambient/Pad.vyr", "Ambient/Lead.vyr",
                                      "user/Lead.vyr", "user/My Tone.vyr", "User/Zed.vyr", "User/zed.vyr",
                                      // never listed: in the root, two levels down, other extensions, a
                                      // temporary file a crashed save left behind
                                      "Stray.vyr", "Factory/Deep/Hidden.vyr", "Factory/notes.txt",
                                      "User/.qorvane-save-1f2e3d.tmp", "User/Backup.vyr.bak" })
            {
                const auto file = root.getChildFile (path);
                // Each file's folder is made first. The text "x" only makes the file exist.
                ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
                ASSERT_TRUE (file.replaceWithText ("x"));
            }
        }

        juce::TemporaryFile folder;
        juce::File root;

        void TearDown() override { folder.getFile().deleteRecursively(); }
    };
}

//==============================================================================
TEST (PresetNames, SplitTakesTheFirstFolderAndTheLastLeaf)
{
    struct Case { const char* name; const char* separator; bool ok; const char* folder; const char* leaf; };
    // The folder is the text before the first separator and the leaf the text after the last, so
    // "A/B/C" gives "A" and "C". An empty part or an empty separator fails the split.
    const Case cases[] {
        { "Factory/Default", "/", true,  "Factory", "Default" },
        { "A/B/C",           "/", true,  "A",       "C" },
        { "Bare",            "/", false, "",        "" },
        { "/Leaf",           "/", false, "",        "" },
        { "Folder/",         "/", false, "",        "" },
        { "A/B/",            "/", false, "",        "" },   // the last leaf is empty
        { "A::B",            "::", true, "A",       "B" },
        { "A/B",             "",  false, "",        "" },
    };

    for (const auto& c : cases)
    {
        // The "unchanged" values are checked only on success, so a failing call may leave them as
        // they are or not.
        juce::String folder ("unchanged"), leaf ("unchanged");
        const bool ok = splitPresetName (c.name, c.separator, folder, leaf);
        EXPECT_EQ (ok, c.ok) << c.name;

        if (c.ok)
        {
            EXPECT_EQ (folder, juce::String (c.folder)) << c.name;
            EXPECT_EQ (leaf, juce::String (c.leaf)) << c.name;
        }

        // folderOfPreset falls back to "User" for every name that does not split, "/Leaf"
        // included.
        EXPECT_EQ (folderOfPreset (c.name, c.separator), c.ok ? juce::String (c.folder) : juce::String ("User")) << c.name;
    }
}

TEST (PresetNames, DisplayNameAddsTheFolderOnlyForSharedLeaves)
{
    // "Factory/Clean" and "User/clean" share a leaf only when case is ignored.
    const std::vector<PresetEntry> listed { entry ("Factory/Clean", true), entry ("User/clean"),
                                            entry ("Factory/Solo", true), entry ("User/Mine") };

    // The clash is found ignoring case, yet each shown leaf keeps its own spelling.
    EXPECT_EQ (makeDisplayName ("User/clean", listed, "/"), "User" + bullet + "clean");
    EXPECT_EQ (makeDisplayName ("Factory/Clean", listed, "/"), "Factory" + bullet + "Clean");
    EXPECT_EQ (makeDisplayName ("Factory/Solo", listed, "/"), "Solo");
    EXPECT_EQ (makeDisplayName ("Bare", listed, "/"), "Bare");

    // A current preset that is not listed and shares its leaf with one listed preset: just the leaf.
    EXPECT_EQ (makeDisplayName ("Gone/Mine", listed, "/"), "Mine");
    // With one Clean only, no folder.
    EXPECT_EQ (makeDisplayName ("Factory/Clean", { entry ("Factory/Clean", true) }, "/"), "Clean");
}

//==============================================================================
TEST (PresetNames, SanitiserTable)
{
    // At 70 characters, it is six over the 64 the sanitiser keeps.
    const juce::String seventy ("Seventy characters of a very long preset name that the prompt accepts!");
    ASSERT_EQ (seventy.length(), 70);

    struct Case { juce::String typed, clean; };
    // Forbidden and control characters become spaces, runs of spaces collapse, and the ends are
    // trimmed. Trailing dots and ".vyr" are stripped repeatedly, and a reserved device name leaves
    // nothing, with or without an extension, while "COM10" and "CONSOLE" pass. For example,
    // "Lead*2|<3>" becomes "Lead 2 3" because the closing ">" turns into a space that the trim
    // removes.
    const Case cases[] {
        { "  My:Tone?? .vyr",           "My Tone" },
        { "Clean",                      "Clean" },
        { "lead",                       "lead" },
        { "a/b",                        "a b" },
        { "back\\slash",                "back slash" },
        { "Lead*2|<3>",                 "Lead 2 3" },
        { "\"Quoted\"",                 "Quoted" },
        { "Tab\tand\nnewline",          "Tab and newline" },
        { juce::String ("bell") + juce::String::charToString (7) + "x", "bell x" },
        { juce::String::charToString (1) + "ctl" + juce::String::charToString (31), "ctl" },
        { "many     spaces",            "many spaces" },
        { "Lead..2",                    "Lead..2" },
        { "v1.2",                       "v1.2" },
        { "Trailing...",                "Trailing" },
        { "Trailing. . .",              "Trailing" },
        { "Twice.vyr.vyr",              "Twice" },
        { "Dotted .vyr .",              "Dotted" },
        { "...",                        "" },
        { ".",                          "" },
        { "..",                         "" },
        { "   ",                        "" },
        { "?*:|",                       "" },
        { ".vyr",                       "" },
        { "CON",                        "" },
        { "con.txt",                    "" },
        { "nul",                        "" },
        { "LPT3",                       "" },
        { "COM1.preset",                "" },
        { "aux .x",                     "" },
        { "COM10",                      "COM10" },
        { "CONSOLE",                    "CONSOLE" },
        { seventy,                      seventy.substring (0, 64) },
        // a cut that lands on a trailing dot or an extension leaves neither
        { juce::String::repeatedString ("A", 63) + ".tail",  juce::String::repeatedString ("A", 63) },
        { juce::String::repeatedString ("B", 60) + ".vyr!!", juce::String::repeatedString ("B", 60) },
    };

    for (const auto& c : cases)
        EXPECT_EQ (sanitisePresetName (c.typed), c.clean) << "typed: " << c.typed;
}

TEST (PresetNames, SanitisedNamesFitAFileName)
{
    // 64 four-byte characters would make a 260-byte file name; the leaf is cut to fit 255 with ".vyr".
    juce::String wide;

    for (int i = 0; i < 70; ++i)
        wide += juce::String (juce::CharPointer_UTF8 ("\xf0\x9f\x8e\xb8"));   // a guitar

    const auto clean = sanitisePresetName (wide);
    // Sixty-three such characters plus ".vyr" would take 63 × 4 + 4 = 256 bytes, one over 255, so
    // 62 stay, using 252 bytes.
    EXPECT_EQ (clean.length(), 62);
    EXPECT_LE ((clean + ".vyr").getNumBytesAsUTF8(), (size_t) 255);

    // Two-byte characters: 64 of them fit.
    EXPECT_EQ (sanitisePresetName (juce::String::repeatedString (juce::CharPointer_UTF8 ("\xc3\xa9"), 70)).length(), 64);
}

//==============================================================================
TEST (PresetNames, EntryAndFolderOrders)
{
    // Natural order on lower-cased text: numbers by value, case ignored.
    EXPECT_TRUE (PresetEntryLess (entry ("User/Lead 2"), entry ("User/Lead 10"), false));
    // The order is strict: swapping the pair gives false.
    EXPECT_FALSE (PresetEntryLess (entry ("User/Lead 10"), entry ("User/Lead 2"), false));
    // Case is ignored, so "alpha" sorts before "Beta" even though 'B' has the lower character
    // code.
    EXPECT_TRUE (PresetEntryLess (entry ("User/alpha"), entry ("User/Beta"), false));

    // In the Factory group the default preset heads the list whatever its leaf.
    EXPECT_TRUE (PresetEntryLess (entry ("factory/default", true), entry ("Factory/Amp", true), true));
    EXPECT_FALSE (PresetEntryLess (entry ("Factory/Amp", true), entry ("Factory/Default", true), true));
    // With the last argument false, the Factory rule is off and the leaves compare plainly.
    EXPECT_TRUE (PresetEntryLess (entry ("Factory/Amp", true), entry ("Factory/Default", true), false));

    // Folder names follow the same natural order: case is ignored and "Bank 9" comes before "Bank
    // 10".
    EXPECT_TRUE (folderNameLess ("ambient", "Qor"));
    EXPECT_TRUE (folderNameLess ("Bank 9", "Bank 10"));

    PresetGroups groups;

    // Indexing with [] makes empty groups. orderFolders still lists them, puts Factory first and
    // leaves out User.
    for (const char* folder : { "Qor", "User", "Factory", "Ambient", "Bank 10", "Bank 9" })
        groups[folder];

    EXPECT_EQ (orderFolders (groups), juce::StringArray ("Factory", "Ambient", "Bank 9", "Bank 10", "Qor"));
}

TEST (PresetNames, FlatListPlacesLooseEntries)
{
    PresetGroups groups;
    groups["Factory"] = { entry ("Factory/Default", true), entry ("Factory/B", true) };
    groups["User"] = { entry ("User/Mine") };
    // Two loose entries are read-only and two are writable, each pair out of order.
    std::vector<PresetEntry> loose { entry ("Zeta", true), entry ("Mid 10"), entry ("Alpha", true), entry ("Mid 9") };
    sortPresetGroups (groups, loose);

    // Read-only loose entries come first, then Factory with Default at its head, then the other
    // folders and User, with writable loose entries last.
    EXPECT_EQ (namesOf (buildFlatList (groups, loose)),
               (std::vector<juce::String> { "Alpha", "Zeta", "Factory/Default", "Factory/B", "User/Mine", "Mid 9", "Mid 10" }));

    // Without a Factory group the read-only loose entries come first, once.
    groups.erase ("Factory");
    groups["Amps"] = { entry ("Amps/X") };
    EXPECT_EQ (namesOf (buildFlatList (groups, loose)),
               (std::vector<juce::String> { "Alpha", "Zeta", "Amps/X", "User/Mine", "Mid 9", "Mid 10" }));

    // A Factory group spelled another way still takes them, and only once.
    groups["factory"] = { entry ("factory/Y", true) };
    // "factory" still heads the folders, right after the read-only loose entries, which appear
    // once.
    EXPECT_EQ (namesOf (buildFlatList (groups, loose)),
               (std::vector<juce::String> { "Alpha", "Zeta", "factory/Y", "Amps/X", "User/Mine", "Mid 9", "Mid 10" }));
}

//==============================================================================
TEST_F (PresetTreeTest, ListingIsOneFolderDeepAndOneBankPerSpelling)
{
    juce::StringArray names;
    listPresetFiles (root, ".vyr", names);
    // sort (false) sorts with case, so the check does not depend on the listing's own order. In
    // plain order, "Clean 10" precedes "Clean 2".
    names.sort (false);

    // Files in "user" and "User" merge into one "User" bank, and "Zed" and "zed" give one
    // "User/Zed". "Upper.VYR" counts despite its case, while the root file, the deeper file and
    // the other extensions are absent.
    EXPECT_EQ (names, juce::StringArray ({ "Ambient/Lead", "Ambient/Pad",
                                           "Factory/Clean 10", "Factory/Clean 2", "Factory/Default", "Factory/Lead", "Factory/Upper",
                                           "Qor/HEAVY 1", "Qor/HEAVY 10", "Qor/HEAVY 2",
                                           "User/Lead", "User/My Tone", "User/Zed" }));

    // Nothing for a missing root or an empty path.
    juce::StringArray none;
    listPresetFiles (root.getChildFile ("missing"), ".vyr", none);
    listPresetFiles (juce::File(), ".vyr", none);
    EXPECT_TRUE (none.isEmpty());
}

TEST_F (PresetTreeTest, FlatAndGroupedOrders)
{
    const auto s = scan (root);

    // Unlike the plain listing, the flat list puts Factory's Default first, orders numbers by
    // value and places the User bank last.
    EXPECT_EQ (namesOf (s.flat), (std::vector<juce::String> {
        "Factory/Default", "Factory/Clean 2", "Factory/Clean 10", "Factory/Lead", "Factory/Upper",
        "Ambient/Lead", "Ambient/Pad",
        "Qor/HEAVY 1", "Qor/HEAVY 2", "Qor/HEAVY 10",
        "User/Lead", "User/My Tone", "User/Zed" }));

    // orderFolders leaves User out, though scan keeps a single User group for both spellings,
    // making four groups in all.
    EXPECT_EQ (orderFolders (s.groups), juce::StringArray ("Factory", "Ambient", "Qor"));
    EXPECT_TRUE (s.loose.empty());
    ASSERT_EQ (s.groups.count ("User"), 1u);
    EXPECT_EQ (s.groups.size(), 4u);

    // Three presets share the leaf "Lead": each shows its folder; the rest show their leaf.
    EXPECT_EQ (makeDisplayName ("User/Lead", s.flat, "/"), "User" + bullet + "Lead");
    EXPECT_EQ (makeDisplayName ("Ambient/Lead", s.flat, "/"), "Ambient" + bullet + "Lead");
    EXPECT_EQ (makeDisplayName ("Factory/Lead", s.flat, "/"), "Factory" + bullet + "Lead");
    // "Zed" and "zed" merged into one listed entry, so its leaf stands alone.
    EXPECT_EQ (makeDisplayName ("User/Zed", s.flat, "/"), "Zed");
}

TEST_F (PresetTreeTest, BankSpellings)
{
    // folderSpelling answers with the first existing spelling in character order, so "user" maps
    // to "User" even though "user" exists too.
    EXPECT_EQ (folderSpelling (root, "user"), "User");
    EXPECT_EQ (folderSpelling (root, "FACTORY"), "Factory");
    EXPECT_EQ (folderSpelling (root, "qor"), "Qor");
    EXPECT_EQ (folderSpelling (root, "AMBIENT"), "Ambient");
    // With no folder of that name, the spelling comes back as given.
    EXPECT_EQ (folderSpelling (root, "Nowhere"), "Nowhere");

    ASSERT_TRUE (root.getChildFile ("ambient").createDirectory().wasOk());
    EXPECT_EQ (folderSpelling (root, "ambient"), "Ambient") << "the first spelling in character order";
}

// One reading of each folder, shared by the listing and the look-up of every
// name it finds, answers as the folders themselves do: the exact spelling
// first, else the first spelling in plain character order, in every folder of
// that name.
TEST_F (PresetTreeTest, OneReadingOfTheFoldersAnswersForEveryName)
{
    struct Case { const char* name; const char* file; };
    // Each case gives the file resolvePresetName should return, relative to root. A bare name is
    // looked up in the User bank, "Factory/Deep/hidden" resolves though the listing skips it, new
    // names get a path in the named folder, and "../x" gives no file.
    const Case cases[] {
        { "User/zed",             "User/zed.vyr" },
        { "User/ZED",             "User/Zed.vyr" },
        { "user/lead",            "user/Lead.vyr" },
        { "My Tone",              "user/My Tone.vyr" },
        { "factory/upper",        "Factory/Upper.VYR" },
        { "AMBIENT/pad.vyr",      "Ambient/Pad.vyr" },
        { "Factory/Deep/hidden",  "Factory/Deep/Hidden.vyr" },
        { "User/New",             "User/New.vyr" },
        { "Newbank/X",            "Newbank/X.vyr" },
        { "../x",                 "" },
    };

    // One PresetFolders reading of root serves every case, and each answer is checked against a
    // fresh reading.
    const PresetFolders shared (root);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = resolvePresetName (shared, c.name);
        // An empty File stands for no answer and is compared as an empty string.
        EXPECT_EQ (file == juce::File() ? juce::String() : file.getRelativePathFrom (root), juce::String (c.file));
        EXPECT_EQ (resolvePresetName (PresetFolders (root), c.name), file) << "a reading of its own";
    }

    juce::StringArray checkedTogether, checkedAlone;
    // Both listings pass each name they find to resolvePresetName. The first hands the callback
    // the reading the listing made; the second makes a new reading for each name.
    listPresetFiles (shared, ".vyr", checkedTogether,
                     [] (const juce::String& name, const PresetFolders& read) { return resolvePresetName (read, name); });
    listPresetFiles (root, ".vyr", checkedAlone,
                     [this] (const juce::String& name) { return resolvePresetName (PresetFolders (root), name); });

    // The two ways must give the same names in the same order, and below, the same names as the
    // plain listing.
    EXPECT_EQ (checkedTogether, checkedAlone);
    checkedTogether.sort (false);
    EXPECT_EQ (checkedTogether, juce::StringArray ({ "Ambient/Lead", "Ambient/Pad",
                                                     "Factory/Clean 10", "Factory/Clean 2", "Factory/Default", "Factory/Lead", "Factory/Upper",
                                                     "Qor/HEAVY 1", "Qor/HEAVY 10", "Qor/HEAVY 2",
                                                     "User/Lead", "User/My Tone", "User/Zed" }));
}
