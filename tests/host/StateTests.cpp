/*
 * Checks how a hosted instance handles saved state. It covers a round trip through
 * getStateInformation and setStateInformation into a second instance, restores of unreadable bytes
 * and of non-finite values, and deeply nested XML handed straight to the VST3 component on a
 * thread with a small stack. Each test makes its own instance with createInstance. Where a test
 * plays audio, it wraps processSine in prepareToPlay and releaseResources, and uses it to show the
 * instance still makes finite sound after a restore.
 */
#include "HostedQorvane.h"
#include "Vst3Interfaces.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <cmath>
#include <functional>

namespace qorvane::host
{
    namespace
    {
        constexpr double sampleRate = 48000.0;
        constexpr int blockSize = 256;

        // Plays blocks of one 0.25-amplitude sine on both channels and returns the largest
        // magnitude seen. The phase steps 0.03 radians per sample and carries on across blocks.
        // Any non-finite sample sets the peak to infinity, and jmax keeps it there for the rest of
        // the run, so a caller's isfinite check fails if any block went bad.
        float processSine (juce::AudioProcessor& p, int blocks)
        {
            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;
            float peak = 0.0f;

            for (int b = 0; b < blocks; ++b)
            {
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < blockSize; ++i)
                        buffer.setSample (ch, i, 0.25f * (float) std::sin (0.03 * (b * blockSize + i)));

                p.processBlock (buffer, midi);

                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < blockSize; ++i)
                    {
                        const float x = buffer.getSample (ch, i);
                        peak = std::isfinite (x) ? juce::jmax (peak, std::abs (x)) : std::numeric_limits<float>::infinity();
                    }
            }

            return peak;
        }
    }

    // What a host stores in a project comes back in a new instance unchanged, and
    // saving that instance again gives the very same bytes.
    TEST (HostedState, RoundTripsThroughANewInstance)
    {
        juce::String error;
        const auto first = createInstance (sampleRate, blockSize, error);
        ASSERT_NE (first, nullptr) << error;

        // The normalised values set on the first instance. They are judged against what the first
        // instance itself reports afterwards, so any snapping a parameter does to the value set is
        // not counted as a loss in the round trip.
        const std::pair<const char*, float> edits[] { { "777 Amp Bass", 0.8f }, { "TIME Delay Division", 9.0f / 13.0f },
                                                      { "EQ 1 kHz", 0.75f }, { "MO/ST", 1.0f } };

        for (const auto& [name, value] : edits)
        {
            auto* parameter = findParameter (*first, name);
            ASSERT_NE (parameter, nullptr) << name;
            parameter->setValueNotifyingHost (value);
        }

        juce::MemoryBlock state;
        first->getStateInformation (state);
        ASSERT_GT (state.getSize(), 8u);
        EXPECT_EQ (std::memcmp (state.getData(), "VC2!", 4), 0);

        const auto second = createInstance (sampleRate, blockSize, error);
        ASSERT_NE (second, nullptr) << error;
        second->setStateInformation (state.getData(), (int) state.getSize());

        for (const auto& [name, value] : edits)
            EXPECT_NEAR (findParameter (*second, name)->getValue(), findParameter (*first, name)->getValue(), 1.0e-6f) << name;

        juce::MemoryBlock again;
        second->getStateInformation (again);
        // Byte-for-byte equality: a restore that dropped, reordered or rewrote anything fails here
        // even when the values above matched.
        EXPECT_EQ (again, state);

        second->prepareToPlay (sampleRate, blockSize);
        const float peak = processSine (*second, 40);
        EXPECT_TRUE (std::isfinite (peak));
        EXPECT_GT (peak, 0.0f);
        second->releaseResources();
    }

    TEST (HostedState, HostileBytesLeaveTheInstanceRunning)
    {
        juce::String error;
        const auto instance = createInstance (sampleRate, blockSize, error);
        ASSERT_NE (instance, nullptr) << error;
        instance->prepareToPlay (sampleRate, blockSize);

        // Well-formed XML whose four values are the text nan. copyXmlToBinary wraps it in JUCE's
        // usual binary form, so the framing reads correctly and only the values are bad.
        juce::XmlElement broken ("QorvaneParameters");
        for (const char* id : { "cab1Delay", "outputGain", "eq2k", "inputGain" })
        {
            auto* param = broken.createNewChildElement ("PARAM");
            param->setAttribute ("id", id);
            param->setAttribute ("value", "nan");
        }

        juce::MemoryBlock nanState;
        juce::AudioProcessor::copyXmlToBinary (broken, nanState);

        // Begins with the same four bytes as a saved state, but what follows is not XML; sizeof
        // counts the terminating zero.
        const char garbage[] = "VC2!\x10\x00\x00\x00<not xml at all";
        instance->setStateInformation (garbage, (int) sizeof (garbage));
        EXPECT_TRUE (std::isfinite (processSine (*instance, 10)));

        instance->setStateInformation (nanState.getData(), (int) nanState.getSize());

        // Every parameter, not only the four named above, must hold a finite value after the
        // restore.
        for (auto* parameter : instance->getParameters())
            EXPECT_TRUE (std::isfinite (parameter->getValue())) << parameter->getName (100);

        EXPECT_TRUE (std::isfinite (processSine (*instance, 10)));
        instance->releaseResources();
    }

    namespace
    {
        // A host's worker thread: far less stack than a main thread's 8 MB.
        constexpr size_t workerStackBytes = 512 * 1024;

        // Runs work on a new thread with a 512 KB stack and waits for it. The thread gets the
        // address of the local std::function, which lives until the join. Returns false when the
        // attributes or the thread could not be set up or joined, so a caller can tell work that
        // never ran from work that failed.
        bool runOnSmallStack (std::function<void()> work)
        {
            pthread_attr_t attributes;

            if (pthread_attr_init (&attributes) != 0)
                return false;

            pthread_attr_setstacksize (&attributes, workerStackBytes);
            pthread_t thread;
            const auto body = [] (void* w) -> void* { (*static_cast<std::function<void()>*> (w))(); return nullptr; };
            const bool started = pthread_create (&thread, &attributes, body, &work) == 0;
            pthread_attr_destroy (&attributes);
            return started && pthread_join (thread, nullptr) == 0;
        }

        // The bytes as a host hands a project's state to the component, below JUCE's
        // hosting layer (whose own restore parses the bytes as XML first).
        bool setComponentState (juce::AudioPluginInstance& instance, const juce::MemoryBlock& bytes)
        {
            auto* component = getComponent (instance);

            if (component == nullptr)
                return false;

            // The component reads its state from this stream, so it is rewound after writing. It
            // is released only after setState has returned, because runOnSmallStack joins before
            // it returns.
            auto* stream = new Steinberg::MemoryStream();
            Steinberg::int32 written = 0;
            stream->write (const_cast<void*> (bytes.getData()), (Steinberg::int32) bytes.getSize(), &written);
            stream->seek (0, Steinberg::IBStream::kIBSeekSet, nullptr);

            Steinberg::tresult result = Steinberg::kResultFalse;
            const bool ran = runOnSmallStack ([&] { result = component->setState (stream); });
            stream->release();
            // True only if every byte reached the stream and the component answered kResultTrue.
            // The nesting test expects true even for the states it refuses, so there a refusal
            // shows only in the unchanged state.
            return ran && written == (Steinberg::int32) bytes.getSize() && result == Steinberg::kResultTrue;
        }

        // Writes the layout AudioProcessor::copyXmlToBinary produces, by hand: marker, text
        // length, text, then a zero byte. levels counts the root, so 3 gives the PARAM followed by
        // two nested <n> elements. Writing text directly builds no XmlElement tree of the test's
        // depth.
        juce::MemoryBlock nestedState (int levels, const juce::String& gainValue)
        {
            juce::MemoryOutputStream text;
            text << "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <QorvaneParameters>"
                 << "<PARAM id=\"amp7170Gain\" value=\"" << gainValue << "\"/>";

            for (int i = 1; i < levels; ++i)
                text << "<n>";

            for (int i = 1; i < levels; ++i)
                text << "</n>";

            text << "</QorvaneParameters>";

            juce::MemoryOutputStream bytes;
            bytes.writeInt (0x21324356);   // "VC2!"
            bytes.writeInt ((int) text.getDataSize());
            bytes.write (text.getData(), text.getDataSize());
            bytes.writeByte (0);
            return bytes.getMemoryBlock();
        }

        std::vector<float> parameterValues (juce::AudioProcessor& p)
        {
            std::vector<float> values;

            for (auto* parameter : p.getParameters())
                values.push_back (parameter->getValue());

            return values;
        }
    }

    // A corrupt project or a hostile preset nested tens of thousands deep reaches
    // the plug-in on a host thread with a small stack: it is refused like any
    // unreadable state, and the instance keeps its sound.
    TEST (HostedState, DeeplyNestedStatesAreRefusedOnASmallStack)
    {
        juce::String error;
        const auto instance = createInstance (sampleRate, blockSize, error);
        ASSERT_NE (instance, nullptr) << error;

        juce::MemoryBlock before;
        instance->getStateInformation (before);
        const auto valuesBefore = parameterValues (*instance);

        // 1000 and 2000 levels are refused as well as the extreme depths, while 3 is restored
        // below, so the depth limit lies between 3 and 1000.
        for (const int levels : { 1000, 2000, 50000, 1000000 })
        {
            ASSERT_TRUE (setComponentState (*instance, nestedState (levels, "9.5"))) << levels;

            juce::MemoryBlock after;
            instance->getStateInformation (after);
            EXPECT_EQ (after, before) << levels << " levels";
            EXPECT_EQ (parameterValues (*instance), valuesBefore) << levels << " levels";
        }

        // The same path restores a state of our own depth: the refusals above were
        // not a path that restores nothing.
        ASSERT_TRUE (setComponentState (*instance, nestedState (3, "9.5")));
        juce::MemoryBlock restored;
        instance->getStateInformation (restored);
        EXPECT_NE (restored, before);

        instance->prepareToPlay (sampleRate, blockSize);
        EXPECT_TRUE (std::isfinite (processSine (*instance, 10)));
        instance->releaseResources();
    }
}
