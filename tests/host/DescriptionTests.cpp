#include "HostedQorvane.h"

#include <gtest/gtest.h>

namespace qorvane::host
{
    // What a host's plug-in scanner lists before anything is put on a track.
    TEST (HostedDescription, ScannerListsOneStereoDistortionEffect)
    {
        ASSERT_TRUE (getBundle().isDirectory()) << getBundle().getFullPathName();

        const auto types = scanBundle();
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
}
