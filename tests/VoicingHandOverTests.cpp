#include "ProcessorFixture.h"
#include "RealtimeGuard.h"

#include "processor/PublishedRecord.h"

#include <array>
#include <atomic>
#include <cmath>
#include <functional>
#include <thread>

// The 7170's voicing values travel from the message thread's record to the
// audio thread as whole published copies: the audio thread never reads the
// record itself, never sees half of one edit and half of the next, and neither
// waits, allocates nor locks to take a copy.

namespace
{
    // Every word carries the same number: a copy made of two publications
    // shows two numbers.
    struct Stamped
    {
        std::array<std::uint32_t, 32> words {};
    };

    Stamped stamped (std::uint32_t k)
    {
        Stamped s;
        s.words.fill (k);
        return s;
    }

    ::testing::AssertionResult isWhole (const Stamped& s)
    {
        for (auto w : s.words)
            if (w != s.words[0])
                return ::testing::AssertionFailure() << "a mixed copy: " << s.words[0] << " and " << w;

        return ::testing::AssertionSuccess();
    }
}

TEST (PublishedRecord, ReaderTakesTheNewestCopyAndKeepsItUntilTheNext)
{
    PublishedRecord<Stamped> record (stamped (7));
    EXPECT_EQ (record.read().words[0], 7u) << "before any publication: the initial copy";

    for (std::uint32_t k : { 1u, 2u, 3u })
        record.publish (stamped (k));

    EXPECT_EQ (record.read().words[0], 3u) << "several publications between reads: the last";
    EXPECT_EQ (record.read().words[0], 3u) << "nothing new: the same copy again";

    // Enough rounds that every slot has served each side.
    for (std::uint32_t k = 10; k < 20; ++k)
    {
        record.publish (stamped (k));
        EXPECT_EQ (record.read().words[0], k);
        EXPECT_TRUE (isWhole (record.read()));
    }
}

TEST (PublishedRecord, ConcurrentReaderSeesOnlyWholeCopiesInOrderWithoutWaiting)
{
    constexpr std::uint32_t publications = 200000;

    PublishedRecord<Stamped> record (stamped (0));
    std::atomic<bool> writerDone { false };

    std::thread writer ([&]
    {
        for (std::uint32_t k = 1; k <= publications; ++k)
            record.publish (stamped (k));

        writerDone = true;
    });

    std::uint32_t last = 0;
    long reads = 0, mixed = 0, backwards = 0;
    RealtimeGuard::Counts counts;

    {
        RealtimeGuard::Scope guard;

        while (! writerDone.load())
        {
            const auto copy = record.read();
            ++reads;
            mixed += isWhole (copy) ? 0 : 1;
            backwards += copy.words[0] < last ? 1 : 0;
            last = copy.words[0];
        }

        counts = guard.counts();
    }

    writer.join();

    EXPECT_EQ (mixed, 0) << "of " << reads << " reads";
    EXPECT_EQ (backwards, 0) << "a read went back to an older copy";
    if (RealtimeGuard::countsAreChecked())
    {
        EXPECT_EQ (counts.allocations, 0);
        EXPECT_EQ (counts.locks, 0);
    }
    EXPECT_EQ (record.read().words[0], publications) << "the last publication arrives";
}

//==============================================================================
namespace
{
    // A voicing record whose every field is derived from k, so that a snapshot
    // made from parts of two records shows it.
    AmpVoicingValues voicingNumber (std::uint32_t k)
    {
        const auto f = (float) k;
        AmpVoicingValues v;
        v.s1Gain = f;
        v.s2Gain = f + 1.0f;
        v.s3Gain = f + 2.0f;
        v.s4Gain = f + 3.0f;
        v.s4Sat = f + 4.0f;
        v.s0Gain = f + 5.0f;
        v.inverterGain = f + 6.0f;
        v.preBloomMult = f + 7.0f;
        v.postBloomMult = f + 8.0f;
        v.hpfAfterS1 = (float) (20 + k % 10000);
        v.lpfAfterS1 = (float) (20000 - k % 10000);
        v.s4StageOn = (k & 1) != 0;
        v.newTriode = (k & 2) != 0;
        v.midPosition = (std::int32_t) (k % 5);
        v.trebleMode = (std::int32_t) ((k >> 2) & 1);
        return v;
    }

    // The number the snapshot's voicing came from, or -1 when its fields
    // disagree.
    long numberOf (const ParameterSnapshot& s)
    {
        const auto k = (std::uint32_t) s.s1Gain;

        const auto v = voicingNumber (k);
        const bool whole = s.s2Gain == v.s2Gain && s.s3Gain == v.s3Gain && s.s4Gain == v.s4Gain && s.s4Sat == v.s4Sat
                        && s.s0Gain == v.s0Gain && s.inverterGain == v.inverterGain && s.preBloomMult == v.preBloomMult
                        && s.postBloomMult == v.postBloomMult && s.preampHighPassFreq == v.hpfAfterS1
                        && s.preampLowPassFreq == v.lpfAfterS1 && s.s4StageOn == v.s4StageOn
                        && s.newTriode == v.newTriode && s.midPosition == v.midPosition && s.trebleMode == v.trebleMode;

        return whole ? (long) k : -1;
    }
}

class VoicingHandOverTest : public ProcessorFixture {};

// A writer thread stands in for the panel: it edits the record and publishes
// it as fast as it can while this thread plays blocks as the audio thread.
TEST_F (VoicingHandOverTest, AudioThreadTakesWholeRecordsWhileTheyArePublished)
{
    constexpr int blocks = 400, blockSize = 32;
    constexpr std::uint32_t burst = 200;             // publications per block; floats hold every number reached exactly

    setValue (Param::channelSwitch, 1.0f);           // the 7170: its filters take the record's frequencies
    processor->prepareToPlay (48000.0, blockSize);

    std::atomic<std::uint32_t> published { 0 };
    std::atomic<int> blocksDone { 0 };
    std::atomic<bool> stop { false };

    // A burst of publications for every block the audio thread plays, so that
    // they keep coming for as long as the blocks do, overlapping them.
    std::thread writer ([&]
    {
        std::uint32_t k = 0;

        for (int block = 0; ! stop.load(); ++block)
        {
            for (std::uint32_t i = 0; i < burst; ++i)
            {
                processor->ampVoicing = voicingNumber (++k);
                processor->publishAmpVoicing();
                published = k;
            }

            while (blocksDone.load() <= block && ! stop.load())
                std::this_thread::yield();
        }
    });

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    RealtimeGuard::Counts total;
    long previous = 0, mixed = 0, backwards = 0, changes = 0;

    for (int block = 0; block < blocks; ++block)
    {
        // Outside the guard: a new publication since the last block, so that
        // every block has one to take.
        while (published.load() == (std::uint32_t) previous)
            std::this_thread::yield();

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (ch, i, 0.3f * std::sin (0.05f * (float) (block * blockSize + i)));

        {
            RealtimeGuard::Scope guard;
            processor->processBlock (buffer, midi);
            const auto c = guard.counts();
            total.allocations += c.allocations;
            total.locks += c.locks;
        }

        const long k = numberOf (processor->getSnapshot());
        mixed += k < 0 ? 1 : 0;
        backwards += (k >= 0 && k < previous) ? 1 : 0;
        changes += k > previous ? 1 : 0;

        if (k >= 0)
            previous = k;

        ++blocksDone;
        ASSERT_TRUE (std::isfinite (buffer.getMagnitude (0, blockSize)));
    }

    stop = true;
    writer.join();

    EXPECT_EQ (mixed, 0) << "blocks whose voicing mixed two records";
    EXPECT_EQ (backwards, 0) << "blocks that went back to an older record";
    EXPECT_GT (changes, blocks / 2) << "the published records reached the blocks";
    if (RealtimeGuard::countsAreChecked())
    {
        EXPECT_EQ (total.allocations, 0);
        EXPECT_EQ (total.locks, 0);
    }

    processor->processBlock (buffer, midi);
    EXPECT_EQ (numberOf (processor->getSnapshot()), (long) published.load()) << "the last publication is played";
}

//==============================================================================
namespace
{
    struct SoundCase
    {
        const char* name;
        std::function<void (AmpVoicingValues&)> edit;
    };

    const SoundCase soundCases[] = {
        { "HPF after S1 at 400 Hz",   [] (AmpVoicingValues& v) { v.hpfAfterS1 = 400.0f; } },
        { "LPF after S1 at 2 kHz",    [] (AmpVoicingValues& v) { v.lpfAfterS1 = 2000.0f; } },
        { "S1 drive 0.5",             [] (AmpVoicingValues& v) { v.s1Gain = 0.5f; } },
        { "pre-bloom gain x 1",       [] (AmpVoicingValues& v) { v.preBloomMult = 1.0f; } },
    };

    // The 7170 playing a 110 Hz sine for half a second, as a fresh processor
    // plays it after the edit (published or not).
    std::vector<float> play7170 (const SoundCase* edit, bool publish)
    {
        constexpr double rate = 48000.0;
        constexpr int blockSize = 256, blocks = 94;

        std::unique_ptr<QorvaneAudioProcessor> p (static_cast<QorvaneAudioProcessor*> (createPluginFilter()));
        auto* model = p->getValueTreeState().getParameter (ParameterSpec::idOf (Param::channelSwitch));
        model->setValueNotifyingHost (1.0f);

        if (edit != nullptr)
        {
            edit->edit (p->ampVoicing);

            if (publish)
                p->publishAmpVoicing();
        }

        p->prepareToPlay (rate, blockSize);

        std::vector<float> out;
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;

        for (int block = 0; block < blocks; ++block)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (ch, i, 0.25f * (float) std::sin (juce::MathConstants<double>::twoPi * 110.0
                                                                        * (double) (block * blockSize + i) / rate));

            p->processBlock (buffer, midi);
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);
        }

        p->releaseResources();
        return out;
    }

    double rms (const std::vector<float>& x, size_t from)
    {
        double sum = 0.0;

        for (size_t i = from; i < x.size(); ++i)
            sum += (double) x[i] * x[i];

        return std::sqrt (sum / (double) (x.size() - from));
    }
}

// Only a published edit reaches the sound: the record alone is the message
// thread's, and an edit left unpublished plays exactly as before.
TEST_F (VoicingHandOverTest, PublishedEditsChangeTheSoundAndUnpublishedOnesDoNot)
{
    const auto before = play7170 (nullptr, false);
    const size_t settled = before.size() / 2;
    ASSERT_GT (rms (before, settled), 1.0e-3) << "the 7170 plays";

    for (const auto& c : soundCases)
    {
        SCOPED_TRACE (c.name);

        const auto unpublished = play7170 (&c, false);
        EXPECT_TRUE (unpublished == before) << "an unpublished edit changed the sound";

        const auto published = play7170 (&c, true);
        std::vector<float> difference (before.size());

        for (size_t i = 0; i < before.size(); ++i)
            difference[i] = published[i] - before[i];

        // Each of these moves the settled sound by -20 dB or more (of its level);
        // an edit that did not arrive moves it by nothing.
        EXPECT_GT (rms (difference, settled), 0.03 * rms (before, settled)) << "the published edit is not heard";
    }
}
