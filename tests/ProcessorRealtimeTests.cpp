#include "ProcessorFixture.h"
#include "RealtimeGuard.h"

#include <random>

class ProcessorRealtimeTest : public ProcessorFixture {};

// The audio thread's calls allocate nothing and take no lock, whatever the
// parameters do between blocks.
TEST_F (ProcessorRealtimeTest, BlocksAllocateNothingAndTakeNoLock)
{
    FakePlayHead head;
    processor->setPlayHead (&head);

    juce::MemoryBlock otherState;
    {
        std::unique_ptr<QorvaneAudioProcessor> other (static_cast<QorvaneAudioProcessor*> (createPluginFilter()));
        other->getValueTreeState().getParameter ("eq2k")->setValueNotifyingHost (0.9f);
        other->getValueTreeState().getParameter ("cabEqBypass")->setValueNotifyingHost (0.0f);
        other->getStateInformation (otherState);
    }

    std::mt19937 random (7);
    const auto automatable = [this]
    {
        std::vector<juce::AudioProcessorParameter*> list;
        for (auto* p : processor->getParameters())
            if (p->isAutomatable())
                list.push_back (p);
        return list;
    }();

    for (const int maximumBlock : { 256, 64 })
    {
        processor->prepareToPlay (48000.0, maximumBlock);
        processor->startTuner();
        processor->setTunerMute (maximumBlock == 64);

        juce::AudioBuffer<float> buffer (2, 1024);
        juce::MidiBuffer midi;
        RealtimeGuard::Counts total;

        for (int block = 0; block < 400; ++block)
        {
            // Between blocks: automation jumps, the transport, a restore now and then.
            auto* p = automatable[(size_t) (random() % automatable.size())];
            p->setValueNotifyingHost ((float) (random() % 1001) / 1000.0f);
            head.playing = (block / 50) % 2 == 1;
            head.bpm = 80.0 + (block % 7) * 10.0;

            if (block % 97 == 0)
                processor->setStateInformation (otherState.getData(), (int) otherState.getSize());

            // New cabinets, loaded as the editor's tick does, for the audio thread to crossfade to.
            if (block % 23 == 0)
            {
                p = processor->getValueTreeState().getParameter (block % 2 == 0 ? "cab1Index" : "cab2Index");
                p->setValueNotifyingHost ((float) (random() % 25) / 24.0f);
            }

            processor->serviceEditorTick();

            const int n = 1 + (int) (random() % 1024);
            buffer.setSize (2, n, false, false, true);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    buffer.setSample (ch, i, 0.5f * std::sin (0.01f * (float) (block * 1024 + i)));

            {
                RealtimeGuard::Scope guard;
                processor->processBlock (buffer, midi);
                const auto c = guard.counts();
                total.allocations += c.allocations;
                total.locks += c.locks;
            }

            for (int ch = 0; ch < 2; ++ch)
                ASSERT_TRUE (std::isfinite (buffer.getMagnitude (ch, 0, n)));
        }

        EXPECT_EQ (total.allocations, 0) << "maximum block " << maximumBlock;
        EXPECT_EQ (total.locks, 0) << "maximum block " << maximumBlock;
    }

    processor->stopTuner();
    processor->setPlayHead (nullptr);
}

TEST (RealtimeGuardItself, SeesAllocationsAndLocks)
{
    RealtimeGuard::Scope guard;
    std::vector<int> allocated (100, 3);
    EXPECT_EQ (allocated[99], 3);
    juce::CriticalSection lock;
    { const juce::ScopedLock sl (lock); }

    EXPECT_GE (guard.counts().allocations, 1);
    EXPECT_GE (guard.counts().locks, 1);
}
