/*
 * Builds the parameter layout from the ParameterSpec tables. Each group becomes a parameter group,
 * filled with every descriptor that names it. Each descriptor's kind picks one of the Finite
 * parameter classes, its range shape picks a NormalisableRange, and its text style picks the text
 * conversions. Float printers are wrapped so that a value that is not finite prints as the
 * descriptor's default. Boolean styles also carry their two words for parsing text back. The
 * cabinet index takes its maximum from the catalogue size passed to create. The file also holds
 * the fixed choice lists.
 */
#include "ParameterLayout.h"

#include "FiniteParameters.h"
#include "ParameterRanges.h"
#include "ParameterText.h"

#include <cmath>

namespace ParameterLayout
{
namespace
{
    using namespace ParameterSpec;
    using FloatToText = std::function<juce::String (float, int)>;
    using TextToFloat = std::function<float (const juce::String&)>;
    using BoolToText = std::function<juce::String (bool, int)>;

    // Printer and parser for a float parameter. A null toText leaves the parameter class to print
    // its own text.
    struct FloatText
    {
        FloatToText toText;
        TextToFloat fromText;
    };

    FloatText floatTextFor (TextStyle style)
    {
        using namespace ParameterText;

        // Each custom style pairs a printer with a parser. Styles with no parser of their own read
        // text back through plainFromText.
        switch (style)
        {
            case TextStyle::knobPercent:             return { knobPercentToText, knobPercentFromText };
            case TextStyle::inputGain:               return { inputGainToText, plainFromText };
            case TextStyle::decibel:                 return { decibelToText, plainFromText };
            case TextStyle::gateThreshold:           return { gateThresholdToText, gateThresholdFromText };
            case TextStyle::wholeMilliseconds:       return { wholeMillisecondsToText, plainFromText };
            case TextStyle::feedbackPercent:         return { percentToText, feedbackPercentFromText };
            case TextStyle::percent:                 return { percentToText, percentFromText };
            case TextStyle::percentOrPlain:          return { percentToText, percentOrPlainFromText };
            case TextStyle::decaySeconds:            return { decaySecondsToText, decaySecondsFromText };
            case TextStyle::frequency:               return { frequencyToText, frequencyFromText };
            case TextStyle::hertz:                   return { hertzToText, plainFromText };
            case TextStyle::milliseconds:            return { millisecondsToText, plainFromText };
            case TextStyle::millisecondsOneDecimal:  return { millisecondsOneDecimalToText, plainFromText };
            case TextStyle::seconds:                 return { secondsToText, plainFromText };
            case TextStyle::multiplier:              return { multiplierToText, multiplierFromText };
            case TextStyle::twoDecimals:             return { twoDecimalsToText, plainFromText };
            case TextStyle::threeDecimals:           return { threeDecimalsToText, plainFromText };

            // The class's own text, read back without ever producing a non-finite value.
            case TextStyle::classDefault:
            // Boolean styles are listed here as well, so a float descriptor that carries one falls
            // back like classDefault.
            case TextStyle::ampModel: case TextStyle::powerAmpTube: case TextStyle::modulationType:
            case TextStyle::stereoMode: case TextStyle::chorusPlacement: case TextStyle::driveVoicing:
            case TextStyle::phase: case TextStyle::eqBypass:
                break;
        }

        // No printer is set, so the parameter's own text is used, but parsing still goes through
        // plainFromText.
        return { nullptr, plainFromText };
    }

    // Printer for a switch plus the two words that boolFromOwnText accepts back as true and false.
    struct BoolText
    {
        BoolToText toText;
        const char* trueText;
        const char* falseText;
    };

    BoolText boolTextFor (TextStyle style)
    {
        using namespace ParameterText;

        switch (style)
        {
            case TextStyle::ampModel:        return { ampModelToText, "7170", "777" };
            case TextStyle::powerAmpTube:    return { powerAmpTubeToText, "6L6", "EL84" };
            case TextStyle::modulationType:  return { modulationTypeToText, "Vibrato", "Chorus" };
            case TextStyle::stereoMode:      return { stereoModeToText, "Stereo", "Mono" };
            case TextStyle::chorusPlacement: return { chorusPlacementToText, "Post", "Pre" };
            case TextStyle::driveVoicing:    return { driveVoicingToText, "Vintage", "Modern" };
            case TextStyle::phase:           return { phaseToText, "Flip", "Normal" };
            case TextStyle::eqBypass:        return { eqBypassToText, "Off", "On" };
            // Any other style leaves both text and parsing to AudioParameterBool.
            default:                         return { nullptr, nullptr, nullptr };
        }
    }

    juce::NormalisableRange<float> makeRange (const Range& r)
    {
        switch (r.shape)
        {
            case RangeShape::chorusRate:
                return ParameterRanges::makeChorusRateRange();

            // setSkewForCentre puts shapeValue at proportion 0.5. For example, a range of
            // 20..20000 centred on 1000 maps the knob's middle to 1000.
            case RangeShape::centred:
            {
                juce::NormalisableRange<float> range (r.start, r.end, r.interval);
                range.setSkewForCentre (r.shapeValue);
                return range;
            }

            // Here shapeValue is used directly as the skew factor.
            case RangeShape::fixedSkew:
                return { r.start, r.end, r.interval, r.shapeValue };

            case RangeShape::linear:
            case RangeShape::cabIndex:
            case RangeShape::none:
                break;
        }

        // Linear, cabIndex and none shapes all get a plain linear range with the descriptor's
        // step.
        return { r.start, r.end, r.interval };
    }

    std::unique_ptr<juce::RangedAudioParameter> makeParameter (const Descriptor& d, int numFactoryCabs)
    {
        // Version hint 0 is passed with every ID.
        const juce::ParameterID id { d.id, 0 };
        const bool automatable = d.automation == Automation::automatable;

        switch (d.kind)
        {
            case Kind::floating:
            {
                const auto text = floatTextFor (d.text);
                auto attributes = juce::AudioParameterFloatAttributes()
                                      .withAutomatable (automatable)
                                      .withValueFromStringFunction (text.fromText);

                // A host may ask for the text of a NaN (JUCE's range passes it
                // through): it reads as the default, as everywhere else, before
                // a text function rounds or truncates it to an integer.
                if (text.toText != nullptr)
                    attributes = attributes.withStringFromValueFunction (
                        [toText = text.toText, fallback = d.defaultValue] (float value, int maximumLength)
                        { return toText (std::isfinite (value) ? value : fallback, maximumLength); });

                return std::make_unique<FiniteFloatParameter> (id, d.name, makeRange (d.range), d.defaultValue, attributes);
            }

            case Kind::boolean:
            {
                auto attributes = juce::AudioParameterBoolAttributes().withAutomatable (automatable);
                const auto text = boolTextFor (d.text);

                if (text.toText != nullptr)
                {
                    // The words are converted to Strings once here, so each parse compares against
                    // ready Strings.
                    const juce::String trueText (text.trueText), falseText (text.falseText);
                    attributes = attributes.withStringFromValueFunction (text.toText)
                                           .withValueFromStringFunction ([trueText, falseText] (const juce::String& s)
                                                                         { return ParameterText::boolFromOwnText (s, trueText, falseText); });
                }

                // A default above 0.5 counts as on, so 1.0 gives true and 0.0 gives false.
                return std::make_unique<FiniteBoolParameter> (id, d.name, d.defaultValue > 0.5f, attributes);
            }

            case Kind::choice:
            {
                // Any choice list other than delayDivision gets the mono/stereo pair.
                const auto& choices = d.range.choices == Choices::delayDivision ? delayDivisionChoices() : monoStereoChoices();
                return std::make_unique<FiniteChoiceParameter> (id, d.name, choices, juce::roundToInt (d.defaultValue),
                                                                juce::AudioParameterChoiceAttributes().withAutomatable (automatable));
            }

            case Kind::integer:
            {
                const int maximum = cabIndexMaximum (numFactoryCabs);
                // Example: with 5 cabinets the range is 1..5, and a descriptor default of 7 is
                // clamped to 5. With 0 cabinets the range is 1..2.
                const int defaultIndex = juce::jmin (juce::roundToInt (d.defaultValue), maximum);
                return std::make_unique<FiniteIntParameter> (id, d.name, 1, maximum, defaultIndex,
                                                             juce::AudioParameterIntAttributes().withAutomatable (automatable));
            }
        }

        // Reached only for a kind value the switch does not list. Debug builds stop here, and an
        // empty pointer is returned.
        jassertfalse;
        return {};
    }
}

const juce::StringArray& delayDivisionChoices()
{
    // A choice's position is its index, so 0 is "1/1" and 5 is "1/4". Inserting or reordering
    // entries changes which division an existing index selects.
    static const juce::StringArray choices { "1/1", "1/2D", "1/2", "1/2T", "1/4D", "1/4", "1/4T",
                                             "1/8D", "1/8", "1/8T", "1/16D", "1/16", "1/16T", "1/32" };
    return choices;
}

const juce::StringArray& monoStereoChoices()
{
    // Index 0 is "MO" and index 1 is "ST".
    static const juce::StringArray choices { "MO", "ST" };
    return choices;
}

int cabIndexMaximum (int numFactoryCabs)
{
    // An integer parameter cannot normalise a range of one value, so a catalogue
    // of fewer than two cabinets still gets the range 1 .. 2.
    return juce::jmax (2, numFactoryCabs);
}

juce::AudioProcessorValueTreeState::ParameterLayout create (int numFactoryCabs)
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    // Groups are added in the order of the groups table, and parameters within a group in the
    // order of the descriptors table. A descriptor whose group matches no entry is never added.
    for (const auto& groupInfo : groups)
    {
        // "/" is the separator JUCE uses when joining this group's name with those of its
        // subgroups.
        auto group = std::make_unique<juce::AudioProcessorParameterGroup> (groupInfo.id, groupInfo.name, "/");

        for (const auto& d : descriptors)
            if (d.group == groupInfo.group)
                group->addChild (makeParameter (d, numFactoryCabs));

        layout.add (std::move (group));
    }

    return layout;
}
}
