/*
 * Checks the plugin's parameter layout against the spec tables through a processor fixture: group
 * order and sizes, each parameter's ID, name, type, automation flag and default, the centred and
 * skewed ranges, step snapping, cabinet index ranges, and how texts read back, non-finite values
 * included. The tests pair the spec's descriptors, and its groups table, with the host's
 * parameters by position. Either table's order must therefore follow host order. Real-unit checks
 * go through `convertFrom0to1`, because the host values are normalised.
 */
#include "ProcessorFixture.h"

#include "parameters/ParameterLayout.h"

#include <cmath>
#include <limits>
#include <map>
#include <set>

using namespace ParameterSpec;

class ParameterLayoutTest : public ProcessorFixture {};

TEST_F (ParameterLayoutTest, GroupsHoldTheirParametersInHostOrder)
{
    const auto& tree = processor->getParameterTree();
    const auto groupsSeen = tree.getSubgroups (false);

    // Group names and parameter counts in host order. The counts sum to the 169 asserted below:
    // 7+29+10+74+5+13+13+13+5.
    const std::vector<std::pair<juce::String, int>> expected {
        { "General", 7 }, { "Amps", 29 }, { "Delay", 10 }, { "Reverb", 74 }, { "Chorus", 5 },
        { "Pedals", 13 }, { "Cabs", 13 }, { "EQ", 13 }, { "Advanced", 5 } };

    ASSERT_EQ ((size_t) groupsSeen.size(), expected.size());
    // Non-recursive `getParameters (false)` returns only the top-level parameters of the tree, so
    // a count of zero means none sits outside a group.
    ASSERT_EQ (tree.getParameters (false).size(), 0) << "every parameter belongs to a group";

    // `hostIndex` carries on across groups, so a passing loop shows each group holds one unbroken
    // run of host indices, in the listed order, with no gaps.
    int hostIndex = 0;

    for (size_t g = 0; g < expected.size(); ++g)
    {
        const auto* group = groupsSeen[(int) g];
        EXPECT_EQ (group->getName(), expected[g].first);
        // The expected ID comes from the spec's `groups` entry at the same position, so that table
        // must list groups in this same order.
        EXPECT_EQ (group->getID(), juce::String (groups[g].id));
        EXPECT_EQ (group->getSeparator(), "/");

        // Recursive, so parameters in any nested subgroup are counted and numbered too.
        const auto params = group->getParameters (true);
        ASSERT_EQ (params.size(), expected[g].second) << group->getName();

        for (auto* p : params)
            EXPECT_EQ (p->getParameterIndex(), hostIndex++) << p->getName (100);
    }

    EXPECT_EQ (hostIndex, 169);
    EXPECT_EQ (processor->getParameters().size(), 169);
}

TEST_F (ParameterLayoutTest, EveryParameterMatchesItsTableRow)
{
    std::set<juce::String> ids;
    std::map<Kind, int> kinds;
    int notAutomatable = 0;

    // Descriptor `i` is paired with host parameter `i`. This holds only while the descriptor table
    // follows host order, which the group test checks.
    for (int i = 0; i < numParameters; ++i)
    {
        const auto& d = descriptors[(size_t) i];
        auto* p = processor->getParameters()[i];
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        ASSERT_NE (ranged, nullptr);

        EXPECT_EQ (ranged->getParameterID(), juce::String (d.id));
        EXPECT_EQ (ranged->getVersionHint(), 0);
        EXPECT_EQ (p->getName (1024), juce::String (d.name));
        EXPECT_EQ (p->getLabel(), juce::String());
        EXPECT_EQ (p->getCategory(), juce::AudioProcessorParameter::genericParameter);
        EXPECT_FALSE (p->isMetaParameter());
        EXPECT_FALSE (p->isOrientationInverted());
        EXPECT_EQ (p->isAutomatable(), d.automation == Automation::automatable) << d.id;
        // The default is normalised, so it is converted back to real units before it is compared
        // with the table's value.
        EXPECT_NEAR (ranged->convertFrom0to1 (p->getDefaultValue()), d.defaultValue, 1.0e-4f) << d.id;
        // A freshly built processor must hold every parameter at its default.
        EXPECT_NEAR (p->getValue(), p->getDefaultValue(), 1.0e-6f) << d.id;

        // `insert` reports `false` in `.second` when the ID is already present, which flags a
        // duplicate.
        EXPECT_TRUE (ids.insert (d.id).second) << "duplicate ID " << d.id;
        ++kinds[d.kind];
        notAutomatable += p->isAutomatable() ? 0 : 1;

        switch (d.kind)
        {
            case Kind::floating: EXPECT_NE (dynamic_cast<juce::AudioParameterFloat*> (p), nullptr) << d.id; break;
            case Kind::boolean:  EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (p), nullptr) << d.id; break;
            case Kind::choice:   EXPECT_NE (dynamic_cast<juce::AudioParameterChoice*> (p), nullptr) << d.id; break;
            case Kind::integer:  EXPECT_NE (dynamic_cast<juce::AudioParameterInt*> (p), nullptr) << d.id; break;
        }
    }

    // The four kind counts add to 169, so every parameter falls under one of the four kinds.
    EXPECT_EQ (kinds[Kind::floating], 130);
    EXPECT_EQ (kinds[Kind::boolean], 35);
    EXPECT_EQ (kinds[Kind::choice], 2);
    EXPECT_EQ (kinds[Kind::integer], 2);
    EXPECT_EQ (notAutomatable, 72);

    // A group ID equal to any parameter ID fails the test.
    for (const auto& g : groups)
        EXPECT_EQ (ids.count (g.id), 0u) << "group ID clashes with a parameter: " << g.id;
}

TEST_F (ParameterLayoutTest, HostIndicesAndDefaultTextsOfNamedRows)
{
    struct Row { int index; const char* name; const char* defaultText; };
    // The rows need not follow index order. Each row ties a host index to its name and to the text
    // shown for its default, for example index 47 showing "3.00 s".
    const Row rows[] {
        { 0, "Input", "0.0 dB" },
        { 2, "Gate", "OFF" },
        { 7, "Amp Selected", "7170" },
        { 8, "777 Amp Vol1", "50 %" },
        { 37, "TIME Delay Time", "250 ms" },
        { 38, "TIME Delay Feedback", "50 %" },
        { 45, "TIME Delay Division", "1/4" },
        { 47, "FLOOD Reverb Decay", "3.00 s" },
        { 49, "FLOOD Reverb HPF", "100 Hz" },
        { 50, "FLOOD Reverb LPF", "6.00 kHz" },
        { 52, "Reverb Dev Lite Damping", "50 %" },
        { 55, "Reverb Dev Lite Width", "1.80" },
        { 61, "Reverb Dev Lite Bass Mult", "1.60x" },
        { 71, "Reverb Dev Lite Decay Max Seconds", "10.00 s" },
        { 72, "Reverb Dev Lite Bandwidth", "0.780" },
        { 73, "Reverb Dev Lite Input AP1 Ms", "3.38 ms" },
        { 83, "Reverb Dev Lite Loop AP1 Gain", "-0.68" },
        { 110, "Reverb Dev Lite Feedback Floor", "0.000" },
        { 114, "Reverb Dev Lite Tail Ext RT60", "4.50 s" },
        { 116, "Reverb Dev Lite Tail Ext Delay Ms", "90.0 ms" },
        { 118, "Reverb Dev Audible Length Debug", "Off" },
        { 119, "FLOOD Reverb Power", "Off" },
        { 126, "KAMI Level", "0.0" },
        { 134, "SHI Drive", "18.0 dB" },
        { 142, "Cab 1 Level", "0.0" },
        { 143, "Cab 1 Delay", "0.000" },
        { 152, "UNMUD Threshold", "-6.0 dB" },
        { 153, "EQ HPF", "80 Hz" },
        { 154, "EQ LPF", "9.00 kHz" },
        { 165, "Input Hi-pass", "140" },
        { 120, "CIRCLE Chorus Rate", "0.15 Hz" },
        { 135, "SHI Frequency", "1.00 kHz" },
        { 136, "SHI Amount", "50 %" },
        { 138, "Cab 1", "1" },
        { 139, "Cab 2", "2" },
        { 163, "EQ Power", "Off" },
        { 168, "MO/ST", "MO" },
    };

    for (const auto& row : rows)
    {
        auto* p = processor->getParameters()[row.index];
        EXPECT_EQ (p->getName (1024), juce::String (row.name)) << row.index;
        EXPECT_EQ (p->getText (p->getDefaultValue(), 1024), juce::String (row.defaultText)) << row.name;
    }
}

TEST_F (ParameterLayoutTest, CentredAndSkewedRangesPutTheirCentreAtMidTravel)
{
    struct Row { Param p; float at0, atHalf, at1, skew; };
    // Each row gives the real values at 0, 0.5 and 1, and the range's skew. For the skewed rows
    // the skew follows from the centre, e.g. delay time: log 0.5 / log ((500 - 20) / (2000 - 20))
    // ≈ 0.48914.
    const Row rows[] {
        { Param::delayRackTime,      20.0f,  500.0f,  2000.0f,  0.48914f },
        { Param::qorFreq,            30.0f,  1000.0f, 5000.0f,  0.42423f },
        { Param::reverbRackHpf,      20.0f,  500.0f,  20000.0f, 0.18590f },
        { Param::reverbRackLpf,      20.0f,  3000.0f, 20000.0f, 0.36428f },
        { Param::cabEqHPF,           20.0f,  58.0f,   400.0f,   0.3f },
        { Param::cabEqLPF,           1000.0f, 2885.0f, 20000.0f, 0.3f },
        { Param::reverbRackPredelay, 0.0f,   100.0f,  200.0f,   1.0f },
        { Param::chorusRackRate,     0.1f,   0.5f,    5.0f,     1.0f },
    };

    for (const auto& row : rows)
    {
        auto& p = param (row.p);
        EXPECT_NEAR (p.convertFrom0to1 (0.0f), row.at0, 1.0e-3f) << idOf (row.p);
        EXPECT_NEAR (p.convertFrom0to1 (0.5f), row.atHalf, 1.0e-3f) << idOf (row.p);
        EXPECT_NEAR (p.convertFrom0to1 (1.0f), row.at1, 1.0e-3f) << idOf (row.p);
        EXPECT_NEAR (p.getNormalisableRange().skew, row.skew, 1.0e-4f) << idOf (row.p);
    }

    // With skew 1 the chorus rate is linear on each half of its travel, not overall. At 0.25: 0.1
    // + 0.5 × (0.5 - 0.1) = 0.3. At 0.75: 0.5 + 0.5 × (5 - 0.5) = 2.75.
    EXPECT_NEAR (param (Param::chorusRackRate).convertFrom0to1 (0.25f), 0.3f, 1.0e-5f);
    EXPECT_NEAR (param (Param::chorusRackRate).convertFrom0to1 (0.75f), 2.75f, 1.0e-5f);
    // A normalised 0.0625 on the lower half gives 0.1 + 0.125 × 0.4 = 0.15 Hz, the "0.15 Hz"
    // default text listed above.
    EXPECT_NEAR (param (Param::chorusRackRate).getDefaultValue(), 0.0625f, 1.0e-5f);
    // The 250 ms default lies below the 500 ms centre, so it sits below mid-travel.
    EXPECT_LT (param (Param::delayRackTime).getDefaultValue(), 0.5f);
}

TEST_F (ParameterLayoutTest, StepsAndLimitsSnapValues)
{
    struct Row { Param p; float in, out; };
    // Values go in as real units and are read back raw after snapping and clamping. For example,
    // output gain 1.234 becomes 1.2, while input gain keeps two decimals as 1.23. Cabinet indices
    // clamp into 1 to 25.
    const Row rows[] {
        { Param::kleanVol1,      3.333f, 3.333f },  // continuous knob
        { Param::ampKleanOutput, 2.26f,  2.3f },
        { Param::ampKleanOutput, 40.0f,  30.0f },
        { Param::compPedalCompression, 3.333f, 3.33f },
        { Param::cab1Index,      0.0f,   1.0f },
        { Param::cab2Index,      99.0f,  25.0f },
        { Param::inputGain,      1.234f, 1.23f },
        { Param::outputGain,     1.234f, 1.2f },
    };

    for (const auto& row : rows)
    {
        setValue (row.p, row.in);
        EXPECT_NEAR (processor->getValueTreeState().getRawParameterValue (idOf (row.p))->load(), row.out, 1.0e-4f) << idOf (row.p);
    }

    EXPECT_EQ (param (Param::delayRackDivision).getNumSteps(), 14);
    // At normalised 1 the division choice shows its last entry.
    EXPECT_EQ (param (Param::delayRackDivision).getText (1.0f, 0), "1/32");
}

TEST_F (ParameterLayoutTest, CabinetIndicesSpanTheCatalogue)
{
    auto* cab1 = dynamic_cast<juce::AudioParameterInt*> (&param (Param::cab1Index));
    auto* cab2 = dynamic_cast<juce::AudioParameterInt*> (&param (Param::cab2Index));
    ASSERT_NE (cab1, nullptr);
    ASSERT_NE (cab2, nullptr);

    EXPECT_EQ (cab1->getRange(), juce::Range<int> (1, 25));
    EXPECT_EQ (cab2->getRange(), juce::Range<int> (1, 25));
    EXPECT_EQ (cab1->get(), 1);
    EXPECT_EQ (cab2->get(), 2);

    // The maximum is at least 2, so the integer range always spans two values. A count of 0 or 1
    // gives 2, and larger counts pass through.
    EXPECT_EQ (ParameterLayout::cabIndexMaximum (25), 25);
    EXPECT_EQ (ParameterLayout::cabIndexMaximum (1), 2) << "a one-value range cannot be normalised";
    EXPECT_EQ (ParameterLayout::cabIndexMaximum (0), 2);
}

// Every value a parameter can show must read back to a value that shows the same
// text, whether a host sends the text back or a user types what they see.
TEST_F (ParameterLayoutTest, EveryParameterReadsItsOwnTextsBack)
{
    constexpr int steps = 400;

    for (auto* p : processor->getParameters())
    {
        // Capped at 400 intervals. A stepped parameter with fewer steps is sampled on exactly its
        // steps, e.g. a boolean with 2 steps gives `i` = 0 and 1.
        const int numSteps = juce::jmin (steps, p->getNumSteps() - 1);

        for (int i = 0; i <= numSteps; ++i)
        {
            const float normalised = (float) i / (float) numSteps;
            const auto text = p->getText (normalised, 0);
            const float readBack = p->getValueForText (text);

            ASSERT_TRUE (std::isfinite (readBack)) << p->getName (100) << " '" << text << "'";
            // Texts are compared rather than values. A text is rounded, so the read-back value
            // need only print the same text, not equal the sampled value.
            EXPECT_EQ (p->getText (readBack, 0), text) << p->getName (100) << " at " << normalised;
        }
    }
}

// A host may ask for the text of any normalised value, NaN included, and JUCE's
// range hands a NaN on: it shows as the default does. A frequency text used to
// truncate it to an integer ("-2147483648 Hz"), which is undefined behaviour.
TEST_F (ParameterLayoutTest, ANonFiniteValueShowsTheDefaultsText)
{
    for (const auto& d : descriptors)
    {
        // JUCE's own text of a float shows "nan"; only the product's texts are in question.
        if (d.kind != Kind::floating || d.text == TextStyle::classDefault)
            continue;

        const auto& p = *processor->getValueTreeState().getParameter (d.id);
        // A NaN must render exactly as the default renders.
        EXPECT_EQ (p.getText (std::numeric_limits<float>::quiet_NaN(), 0), p.getText (p.getDefaultValue(), 0)) << d.id;
    }

    // The NaN text of the cabinet EQ high-pass equals its default text.
    EXPECT_EQ (param (Param::cabEqHPF).getText (std::numeric_limits<float>::quiet_NaN(), 0), "80 Hz");
}

TEST_F (ParameterLayoutTest, TypedTextsThatUsedToReadWrong)
{
    struct Row { Param p; const char* text; float expected; };
    // Accepted spellings include choice labels in any case ("mono"), words for booleans, percent
    // or bare fractions, and "kHz" scaled by 1000. The bypass row maps "Off" to 1. Feedback typed
    // as "200" lands on 1.5.
    const Row rows[] {
        { Param::channelSwitch,        "777",      0.0f },
        { Param::channelSwitch,        "7170",     1.0f },
        { Param::delayRackModMode,     "Vibrato",  1.0f },
        { Param::delayRackStereoMode,  "Stereo",   1.0f },
        { Param::delayRackStereoMode,  "mono",     0.0f },
        { Param::chorusRackPrePost,    "Post",     1.0f },
        { Param::overdrivePedalVintageMode, "Vintage", 1.0f },
        { Param::cab1PhaseFlip,        "Flip",     1.0f },
        { Param::cabEqBypass,          "Off",      1.0f },
        { Param::cabEqBypass,          "On",       0.0f },
        { Param::kleanPowerAmp6L6,     "EL84",     0.0f },
        { Param::kleanPowerAmp6L6,     "6L6",      1.0f },
        { Param::qorAmount,            "50 %",     0.5f },
        { Param::qorAmount,            "0.25",     0.25f },
        { Param::qorFreq,              "2.50 kHz", 2500.0f },
        { Param::cabEqLPF,             "2.50 kHz", 2500.0f },
        { Param::cabEqHPF,             "120 Hz",   120.0f },
        { Param::delayRackFeedback,    "200",      1.5f },
        { Param::gateThreshold,        "off",      0.0f },
    };

    for (const auto& row : rows)
    {
        auto& p = param (row.p);
        // The parsed normalised value is converted to real units before comparison, so rows state
        // what a user means, not where the knob sits.
        EXPECT_NEAR (p.convertFrom0to1 (p.getValueForText (row.text)), row.expected, 1.0e-4f)
            << idOf (row.p) << " '" << row.text << "'";
    }
}

TEST_F (ParameterLayoutTest, NoTypedTextGivesANonFiniteValue)
{
    // Every text is tried on every parameter. Each result must be finite and lie within 0 to 1,
    // even for overflowing and infinite spellings.
    for (const char* text : { "nan", "NaN dB", "inf", "-inf", "1e39", "-1e39 %", "infinity" })
        for (auto* p : processor->getParameters())
        {
            const float v = p->getValueForText (text);
            EXPECT_TRUE (std::isfinite (v) && v >= 0.0f && v <= 1.0f) << p->getName (100) << " '" << text << "'";
        }
}
