#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

// A made-up user impulse response as a 24-bit WAV file at 48 kHz: firstTap at
// the first sample and secondTap at secondTapIndex, on every channel. Returns
// the file, which holds nothing when it could not be written.
inline juce::File writeImpulseResponse (const juce::File& folder, const juce::String& fileName, float firstTap,
                                        int channels = 1, int length = 1024, int secondTapIndex = 31, float secondTap = -0.2f)
{
    const auto file = folder.getChildFile (fileName);
    juce::AudioBuffer<float> ir (channels, length);
    ir.clear();

    for (int ch = 0; ch < channels; ++ch)
    {
        ir.setSample (ch, 0, firstTap);
        ir.setSample (ch, secondTapIndex, secondTap);
    }

    juce::WavAudioFormat wav;
    auto* stream = file.createOutputStream().release();
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream, 48000.0, (unsigned int) channels, 24, {}, 0));

    if (writer == nullptr)
        delete stream;
    else
        writer->writeFromAudioSampleBuffer (ir, 0, ir.getNumSamples());

    return file;
}
