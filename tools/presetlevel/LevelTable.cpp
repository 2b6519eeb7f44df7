#include "LevelTable.h"

namespace LevelTable
{
namespace
{
    bool setOutput (juce::StringArray& lines, const Output& o)
    {
        const int section = lines.indexOf ("[" + o.path + "]");

        if (section < 0)
            return false;

        int end = section + 1;

        while (end < lines.size() && ! lines[end].trimStart().startsWith ("["))
            ++end;

        int lastEntry = section;
        // A level rounded to 0.0 from below is written "0.0", never "-0.0",
        // which would read back as 0 and be written differently next time.
        const float value = o.value == 0.0f ? 0.0f : o.value;
        const auto newLine = o.outputId + " = " + juce::String (value, 1) + "   # levelled by qorvane_presetlevel";

        for (int i = section + 1; i < end; ++i)
        {
            const auto code = lines[i].upToFirstOccurrenceOf ("#", false, false).trim();

            if (code.upToFirstOccurrenceOf ("=", false, false).trim() == o.outputId)
            {
                lines.set (i, newLine);
                return true;
            }

            if (code.isNotEmpty())
                lastEntry = i;
        }

        lines.insert (lastEntry + 1, newLine);
        return true;
    }
}

juce::String withOutputs (const juce::String& table, const std::vector<Output>& outputs, juce::StringArray& missing)
{
    juce::StringArray lines;
    lines.addLines (table);

    // Blank lines at the end are no part of any section: one line break ends
    // the text, however often the table is levelled.
    while (! lines.isEmpty() && lines[lines.size() - 1].trim().isEmpty())
        lines.remove (lines.size() - 1);

    for (const auto& o : outputs)
        if (! setOutput (lines, o))
            missing.add (o.path);

    return lines.joinIntoString ("\n") + "\n";
}
}
