/*
 * Checks LevelTable::withOutputs, which takes the text of a presets table, a list of outputs
 * naming a section, a key and a level, and a StringArray that collects the sections it cannot
 * find. The first test replaces one key, adds another and misses a section, all in one call. The
 * second feeds its own result back in, under four kinds of line ending, and expects the same text.
 */
#include "LevelTable.h"

#include <gtest/gtest.h>

// The level tool's edit of the presets table: the output lines it owns, and
// nothing else of the text.
namespace
{
    // The HEAVY 1 section has an equals sign inside a comment and ends in a comment line, so a new
    // key must land after its last key line, not at the section's end.
    const juce::String table = "# factory presets\n"
                               "\n"
                               "[Factory/Clean]\n"
                               "# a clean one\n"
                               "channelSwitch = 777\n"
                               "ampKleanOutput = 7.0   # levelled by qorvane_presetlevel\n"
                               "cab1Index = 1            # ARAGONITE\n"
                               "\n"
                               "[Factory/Default]\n"
                               "\n"
                               "[Qor/HEAVY 1]\n"
                               "channelSwitch = 7170\n"
                               "amp7170Gain = 8   # a comment = with an equals sign\n"
                               "# a trailing comment\n"
                               "\n";
}

TEST (PresetLevelTable, ReplacesOrAddsTheOutputAndKeepsEverythingElse)
{
    juce::StringArray missing;
    const auto levelled = LevelTable::withOutputs (table,
                                                   { { "Factory/Clean", "ampKleanOutput", -1.1f },
                                                     { "Qor/HEAVY 1", "amp7170Output", -6.8f },
                                                     { "Qor/NOWHERE", "amp7170Output", 0.0f } },
                                                   missing);

    // Only the value of ampKleanOutput changes. amp7170Output goes between amp7170Gain and the
    // trailing comment, and the table's final blank line is gone.
    EXPECT_EQ (levelled, "# factory presets\n"
                         "\n"
                         "[Factory/Clean]\n"
                         "# a clean one\n"
                         "channelSwitch = 777\n"
                         "ampKleanOutput = -1.1   # levelled by qorvane_presetlevel\n"
                         "cab1Index = 1            # ARAGONITE\n"
                         "\n"
                         "[Factory/Default]\n"
                         "\n"
                         "[Qor/HEAVY 1]\n"
                         "channelSwitch = 7170\n"
                         "amp7170Gain = 8   # a comment = with an equals sign\n"
                         "amp7170Output = -6.8   # levelled by qorvane_presetlevel\n"
                         "# a trailing comment\n");
    EXPECT_EQ (missing, juce::StringArray ("Qor/NOWHERE"));
}

// Levelling a table that is already level writes the same bytes, however often
// it runs: no blank line gathers at the end.
TEST (PresetLevelTable, LevellingAgainChangesNothing)
{
    const std::vector<LevelTable::Output> outputs { { "Factory/Clean", "ampKleanOutput", 7.0f },
                                                    { "Qor/HEAVY 1", "amp7170Output", -0.0f } };

    // The table is trimmed first, so each pass tests one ending alone: none, one newline, three
    // newlines, or CRLF.
    for (const auto& ending : { juce::String(), juce::String ("\n"), juce::String ("\n\n\n"), juce::String ("\r\n") })
    {
        juce::StringArray missing;
        const auto once = LevelTable::withOutputs (table.trimEnd() + ending, outputs, missing);
        // missing is shared by both calls, so the emptiness check below covers both runs.
        const auto twice = LevelTable::withOutputs (once, outputs, missing);

        EXPECT_TRUE (missing.isEmpty());
        EXPECT_EQ (twice, once);
        // Even after a CRLF ending, the text closes with one bare newline after the last comment.
        EXPECT_TRUE (once.endsWith ("# a trailing comment\n")) << once;

        // A level rounded to nothing from below reads back as 0: it is written so.
        EXPECT_TRUE (once.contains ("\namp7170Output = 0.0   #")) << once;
    }
}
