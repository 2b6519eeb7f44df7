#pragma once

// Shared set-up of the standalone tests: a home of its own for every test, the
// message loop, and the holder running on a private JACK server.

#include "JackServer.h"

#include "standalone/AudioSetupPolicy.h"
#include "standalone/StandaloneSettings.h"
#include "standalone/VyrStandalonePluginHolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

namespace StandaloneTest
{

// Points HOME at a fresh folder for the life of the object, so that settings,
// presets and recordings never touch a real home or another test's.
class ScopedTemporaryHome
{
public:
    ScopedTemporaryHome()
    {
        if (const char* old = std::getenv ("HOME"))
            previous = old;

        folder = juce::File::createTempFile ("qorvane-standalone-home");
        folder.createDirectory();
        setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
        unsetenv ("XDG_CONFIG_HOME");
    }

    ~ScopedTemporaryHome()
    {
        folder.deleteRecursively();

        if (previous.isNotEmpty())
            setenv ("HOME", previous.toRawUTF8(), 1);
    }

    const juce::File& getFolder() const noexcept { return folder; }

private:
    juce::File folder;
    juce::String previous;
};

// An assertion of JUCE's own that a test provokes on purpose ("file.cpp:line"),
// which then does not fail it.
class ScopedExpectedAssertion
{
public:
    explicit ScopedExpectedAssertion (const juce::String& where);
    ~ScopedExpectedAssertion();

private:
    juce::String location;
};

// Runs the message loop until the condition holds or timeoutMs pass; returns
// the condition.
inline bool pumpUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto start = juce::Time::getMillisecondCounter();

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() - start > (juce::uint32) timeoutMs)
            return condition();

        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    return true;
}

inline void pumpFor (int ms)
{
    pumpUntil ([] { return false; }, ms);
}

inline juce::Array<juce::qorvane_standalone::VyrStandalonePluginHolder::PluginInOuts> oneInTwoOut()
{
    juce::Array<juce::qorvane_standalone::VyrStandalonePluginHolder::PluginInOuts> channels;
    channels.add ({ 1, 2 });
    return channels;
}

// The set-up the program prefers: 128 samples, input channel 0 only.
inline juce::AudioDeviceManager::AudioDeviceSetup preferredSetup()
{
    juce::AudioDeviceManager::AudioDeviceSetup setup;
    setup.sampleRate = 0;
    setup.bufferSize = 128;
    setup.useDefaultInputChannels = false;
    setup.inputChannels.clear();
    setup.inputChannels.setBit (0);
    setup.useDefaultOutputChannels = true;
    return setup;
}

// The program as it starts: a home of its own, a JACK server of its own, the
// settings file, the holder and the audio set-up policy.
class HolderOnJack : public ::testing::Test
{
protected:
    void SetUp() override
    {
        home = std::make_unique<ScopedTemporaryHome>();
        ASSERT_TRUE (server.start()) << "jackd did not start";
        server.makeDefaultForThisProcess();
        settingsFile = std::make_unique<juce::PropertiesFile> (juce::qorvane_standalone::getStandaloneSettingsOptions());
    }

    void TearDown() override
    {
        holder.reset();
        settingsFile.reset();
        server.stop();
        home.reset();
    }

    // Creates the holder as the program does and waits until JACK runs it.
    void startHolder()
    {
        const auto setup = preferredSetup();
        holder = std::make_unique<juce::qorvane_standalone::VyrStandalonePluginHolder> (settingsFile.get(), false, juce::String(),
                                                                                         &setup, oneInTwoOut(), false);
        const auto policyResult = juce::qorvane_standalone::applyPreferredAudioSetupAtStart (holder->deviceManager, settingsFile.get(), 1, 2);

        // On a loaded machine a JACK client open now and then fails once; the
        // device is then opened again, as the settings panel would.
        juce::String reopenError;

        for (int attempt = 0; attempt < 3 && holder->deviceManager.getCurrentAudioDevice() == nullptr; ++attempt)
        {
            pumpFor (200);
            reopenError = holder->deviceManager.setAudioDeviceSetup (holder->deviceManager.getAudioDeviceSetup(), true);
        }

        ASSERT_TRUE (pumpUntil ([this]
        {
            auto* device = holder->deviceManager.getCurrentAudioDevice();
            return device != nullptr && device->isPlaying() && device->getTypeName() == "JACK";
        }, 30000)) << "the holder did not start on JACK: type \"" << holder->deviceManager.getCurrentAudioDeviceType()
                   << "\", device " << (holder->deviceManager.getCurrentAudioDevice() != nullptr ? "open" : "none")
                   << ", policy \"" << policyResult << "\", reopening \"" << reopenError << "\", set-up "
                   << holder->deviceManager.getAudioDeviceSetup().outputDeviceName << " / "
                   << holder->deviceManager.getAudioDeviceSetup().inputDeviceName;
        ASSERT_TRUE (server.waitForPort ("^QORVANE:out_2$", 30000));
    }

    // The metronome playing, not yet into anything.
    void startGuitar()
    {
        ASSERT_TRUE (metronome.start (server, "guitar"));
        guitarPort = metronome.getOutputPort (server);
        ASSERT_FALSE (guitarPort.empty());
    }

    // The metronome playing into the holder's input.
    void connectGuitar()
    {
        ASSERT_NO_FATAL_FAILURE (startGuitar());
        ASSERT_TRUE (server.connect (guitarPort, "QORVANE:in_1"));
    }

    juce::File recordingsFolder() const { return home->getFolder().getChildFile ("Recordings"); }

    std::unique_ptr<ScopedTemporaryHome> home;
    JackServer server;
    JackMetronome metronome;
    std::string guitarPort;
    std::unique_ptr<juce::PropertiesFile> settingsFile;
    std::unique_ptr<juce::qorvane_standalone::VyrStandalonePluginHolder> holder;
};

struct WavFacts
{
    bool readable = false;
    int channels = 0, bitsPerSample = 0;
    double sampleRate = 0.0;
    juce::int64 frames = 0;
    float peak = 0.0f;
};

// Opens a WAV file with JUCE's reader, as a sound editor would.
inline WavFacts readWav (const juce::File& file)
{
    WavFacts facts;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));

    if (reader == nullptr)
        return facts;

    facts.readable = true;
    facts.channels = (int) reader->numChannels;
    facts.bitsPerSample = (int) reader->bitsPerSample;
    facts.sampleRate = reader->sampleRate;
    facts.frames = reader->lengthInSamples;

    if (facts.frames > 0)
    {
        juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) facts.frames);
        reader->read (&buffer, 0, (int) facts.frames, 0, true, true);

        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            facts.peak = juce::jmax (facts.peak, buffer.getMagnitude (ch, 0, buffer.getNumSamples()));
    }

    return facts;
}

// Whether a WAV file's header tells the truth about its size: the RIFF size
// and the data chunk, the last chunk, end exactly where the file does (after
// the pad byte of an odd chunk), the data holds whole frames, and JUCE's reader
// reads every frame the header claims. Empty when it does, else what is wrong.
inline juce::String checkWavHeaderMatchesFile (const juce::File& file)
{
    juce::MemoryBlock bytes;

    if (! file.loadFileAsData (bytes) || bytes.getSize() < 12)
        return "no file or no header";

    const auto* data = static_cast<const juce::uint8*> (bytes.getData());
    const auto fileSize = (juce::int64) bytes.getSize();

    if (memcmp (data, "RIFF", 4) != 0 || memcmp (data + 8, "WAVE", 4) != 0)
        return "not a RIFF WAVE file";

    juce::String problems;
    const auto riffSize = (juce::int64) juce::ByteOrder::littleEndianInt (data + 4);

    if (riffSize + 8 != fileSize)
        problems << "the RIFF size claims " << (riffSize + 8) << " bytes, the file holds " << fileSize << "; ";

    int blockAlign = 0;

    for (juce::int64 chunk = 12; chunk + 8 <= fileSize;)
    {
        const auto size = (juce::int64) juce::ByteOrder::littleEndianInt (data + chunk + 4);

        if (memcmp (data + chunk, "fmt ", 4) == 0)
            blockAlign = juce::ByteOrder::littleEndianShort (data + chunk + 8 + 12);

        if (memcmp (data + chunk, "data", 4) == 0)
        {
            const auto end = chunk + 8 + size + (size & 1);

            if (end != fileSize)
                problems << "the data chunk claims " << size << " bytes and ends at " << end
                         << ", the file ends at " << fileSize << "; ";

            if (blockAlign <= 0 || size % blockAlign != 0)
                problems << "the data chunk holds no whole number of frames; ";
            else if (problems.isEmpty())
            {
                const auto facts = readWav (file);

                if (! facts.readable || facts.frames != size / blockAlign)
                    problems << "JUCE's reader does not read the " << (size / blockAlign) << " frames claimed; ";
            }

            return problems;
        }

        chunk += 8 + size + (size & 1);
    }

    return problems + "no data chunk";
}

// An ear on the guitar's port and on the program's two outputs for a second:
// the guitar must have played, and each output carried it, audible, finite and
// sane (a peak of 4 would be a fault, a loud finite one still is).
inline void expectTheGuitarAtBothOutputs (JackServer& server, const std::string& guitarPort, int waitMs)
{
    JackEar ear;
    ASSERT_TRUE (ear.open (server, "ear", 3, 2.0));
    ASSERT_TRUE (ear.connectInput (guitarPort, 0));
    ASSERT_TRUE (ear.connectInput ("QORVANE:out_1", 1));
    ASSERT_TRUE (ear.connectInput ("QORVANE:out_2", 2));
    ear.setRecording (true);
    ASSERT_TRUE (pumpUntil ([&] { return ear.getNumRecorded() >= (size_t) server.getSampleRate(); }, waitMs));
    ear.setRecording (false);

    const auto played = ear.getRecorded (0);
    ASSERT_GT (rmsDb (played.data(), played.size()), -40.0) << "the metronome did not play";

    for (int output = 1; output <= 2; ++output)
    {
        const auto heard = ear.getRecorded (output);
        EXPECT_GT (rmsDb (heard.data(), heard.size()), -50.0) << "nothing came out of output " << output;
        EXPECT_TRUE (std::all_of (heard.begin(), heard.end(), [] (float x) { return std::isfinite (x) && std::abs (x) <= 4.0f; }))
            << "output " << output;
    }

    ear.close();
}

inline float readSafeMode (juce::AudioProcessor& processor)
{
    for (auto* parameter : processor.getParameters())
        if (auto* withID = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
            if (withID->paramID == "safeMode")
                return parameter->getValue();

    return -1.0f;
}

inline void writeSafeMode (juce::AudioProcessor& processor, bool on)
{
    for (auto* parameter : processor.getParameters())
        if (auto* withID = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
            if (withID->paramID == "safeMode")
                parameter->setValueNotifyingHost (on ? 1.0f : 0.0f);
}

} // namespace StandaloneTest
