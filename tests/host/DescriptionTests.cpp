/*
 * Checks what the built bundle reports to a host through JUCE's VST3 hosting: the description a
 * scan yields, the buses and MIDI flags of a created instance, and the program list reached
 * through the component's IUnitInfo interface. Each test gets its bundle, scan and instance from
 * the shared hosting helpers and never processes audio.
 */
#include "HostedQorvane.h"
#include "Vst3Interfaces.h"

#include <gtest/gtest.h>

namespace qorvane::host
{
    // What a host's plug-in scanner lists before anything is put on a track.
    TEST (HostedDescription, ScannerListsOneStereoDistortionEffect)
    {
        ASSERT_TRUE (getBundle().isDirectory()) << getBundle().getFullPathName();

        const auto types = scanBundle();
        // An ASSERT rather than an EXPECT, because the next line dereferences the first entry,
        // which an empty array would not have.
        ASSERT_EQ (types.size(), 1);

        const auto& description = *types.getFirst();
        EXPECT_EQ (description.pluginFormatName, "VST3");
        EXPECT_EQ (description.name, "QORVANE");
        EXPECT_EQ (description.manufacturerName, "vyrnox");
        EXPECT_EQ (description.version, "1.2.3");
        EXPECT_EQ (description.category, "Fx|Distortion");
        EXPECT_FALSE (description.isInstrument);
        EXPECT_EQ (description.numInputChannels, 2);
        EXPECT_EQ (description.numOutputChannels, 2);
    }

    TEST (HostedDescription, InstanceHasStereoBusesAndNoMidi)
    {
        juce::String error;
        const auto instance = createInstance (48000.0, 256, error);
        ASSERT_NE (instance, nullptr) << error;

        EXPECT_EQ (instance->getName(), "QORVANE");
        EXPECT_FALSE (instance->acceptsMidi());
        EXPECT_FALSE (instance->producesMidi());
        EXPECT_EQ (instance->getMainBusNumInputChannels(), 2);
        EXPECT_EQ (instance->getMainBusNumOutputChannels(), 2);
    }

    // Hosts and validators read the plug-in's program list through its unit
    // information: one list with one program, and that program has a name.
    TEST (HostedDescription, ProgramListHoldsOneNamedProgram)
    {
        juce::String error;
        const auto instance = createInstance (48000.0, 256, error);
        ASSERT_NE (instance, nullptr) << error;

        auto* component = getComponent (*instance);
        ASSERT_NE (component, nullptr);

        Steinberg::Vst::IUnitInfo* units = nullptr;
        // A successful queryInterface hands back a pointer that carries an added reference, which
        // the release at the end gives back.
        ASSERT_EQ (component->queryInterface (Steinberg::Vst::IUnitInfo::iid, reinterpret_cast<void**> (&units)), Steinberg::kResultOk);
        ASSERT_NE (units, nullptr);

        EXPECT_EQ (units->getProgramListCount(), 1);

        Steinberg::Vst::ProgramListInfo list {};
        ASSERT_EQ (units->getProgramListInfo (0, list), Steinberg::kResultOk);
        EXPECT_EQ (list.programCount, 1);

        Steinberg::Vst::String128 name {};
        // getProgramName takes the list's ID, not its position, so the ID read from
        // getProgramListInfo is passed.
        ASSERT_EQ (units->getProgramName (list.id, 0, name), Steinberg::kResultOk);
        // String128 holds UTF-16 code units, so it is read through JUCE's UTF-16 pointer; the zero
        // fill above ends the text even if nothing is written.
        EXPECT_EQ (juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (name))), "Default");

        units->release();
    }
}
