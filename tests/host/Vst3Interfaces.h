#pragma once

// The VST3 interfaces a host talks to below JUCE's AudioPluginInstance: the
// component that JUCE's instance hands out as its platform-specific data, its
// unit information (the program lists) and a memory stream for its state. The
// definitions come with JUCE's own VST3 hosting, compiled into this test.
#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>
#undef JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY

#include <juce_audio_processors/juce_audio_processors.h>

namespace qorvane::host
{
    /** The VST3 component behind a hosted instance, or null for any other kind of instance. */
    inline Steinberg::Vst::IComponent* getComponent (juce::AudioPluginInstance& instance)
    {
        struct Visitor : juce::ExtensionsVisitor
        {
            void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
            Steinberg::Vst::IComponent* component = nullptr;
        };

        Visitor visitor;
        instance.getExtensions (visitor);
        return visitor.component;
    }
}
