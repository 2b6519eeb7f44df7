#pragma once

// The VST3 interfaces a host talks to below JUCE's AudioPluginInstance: the
// component that JUCE's instance hands out as its platform-specific data, its
// unit information (the program lists) and a memory stream for its state. The
// definitions come with JUCE's own VST3 hosting, compiled into this test.
#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>
#undef JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY
