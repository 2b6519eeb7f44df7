#include "ProcessorFixture.h"

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

class ProcessorTunerTest : public ProcessorFixture
{
protected:
    // Runs blocks of a sine through the processor; returns the output of the last block.
    std::vector<float> run (double frequency, int blocks, int blockSize = 256)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;

        for (int b = 0; b < blocks; ++b)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (ch, i, 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency
                                                                      * (double) (position + i) / 48000.0));
            position += blockSize;
            processor->processBlock (buffer, midi);
        }

        return { buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize };
    }

    juce::int64 position = 0;
};

TEST_F (ProcessorTunerTest, NothingToTuneBeforePrepareOrAfterRelease)
{
    EXPECT_FLOAT_EQ (processor->getTunerReferenceHz(), 440.0f);
    processor->setTunerReferenceHz (445.0f);
    EXPECT_FLOAT_EQ (processor->getTunerReferenceHz(), 440.0f) << "no engine keeps no reference";
    processor->startTuner();
    EXPECT_FALSE (processor->isTunerRunning());

    processor->prepareToPlay (48000.0, 256);
    processor->startTuner();
    EXPECT_TRUE (processor->isTunerRunning());

    processor->releaseResources();
    EXPECT_FALSE (processor->isTunerRunning());
    processor->startTuner();
    EXPECT_FALSE (processor->isTunerRunning());
}

TEST_F (ProcessorTunerTest, ReferenceIsClampedAndFastModeReachesTheEngine)
{
    processor->prepareToPlay (48000.0, 256);

    for (const auto [given, stored] : { std::pair { 500.0f, 470.0f }, { 380.0f, 390.0f }, { 442.0f, 442.0f } })
    {
        processor->setTunerReferenceHz (given);
        EXPECT_FLOAT_EQ (processor->getTunerReferenceHz(), stored) << given;
    }

    processor->setTunerFastMode (false);
    processor->prepareToPlay (44100.0, 128);
    EXPECT_FALSE (processor->isTunerFastMode()) << "the fast mode outlives a prepare";
    EXPECT_FLOAT_EQ (processor->getTunerReferenceHz(), 440.0f) << "the reference lives in the engine";
}

TEST_F (ProcessorTunerTest, MuteSilencesExactlyWhileTheTunerRuns)
{
    processor->prepareToPlay (48000.0, 256);
    processor->setTunerMute (true);
    run (220.0, 4);

    auto out = run (220.0, 1);
    EXPECT_GT (*std::max_element (out.begin(), out.end()), 0.05f) << "mute without a running tuner changes nothing";

    processor->startTuner();
    run (220.0, 6); // 30 ms is 1440 samples: six blocks cover it

    for (int b = 0; b < 20; ++b)
        for (float x : run (220.0, 1))
            ASSERT_EQ (x, 0.0f);

    processor->stopTuner();
    run (220.0, 6);
    out = run (220.0, 1);
    EXPECT_GT (*std::max_element (out.begin(), out.end()), 0.05f) << "closing the tuner restores the sound";
}

TEST_F (ProcessorTunerTest, TheRunningTunerHearsTheInputAfterItsGain)
{
    setValue (Param::inputGain, -12.0f);
    processor->prepareToPlay (48000.0, 256);
    processor->startTuner();

    // Played at the pace of a sound card, so that the engine's ring (0.45 s)
    // never overflows however slowly its thread runs: time a busy machine
    // spent elsewhere is not made up in a burst of more than a tenth of a
    // second. The limit only ends a wait for a reading that never comes.
    constexpr double blockMs = 1000.0 * 256 / 48000.0;
    auto playedUntilMs = juce::Time::getMillisecondCounterHiRes();
    const auto deadline = playedUntilMs + 120000.0;
    TunerReading reading;

    while (juce::Time::getMillisecondCounterHiRes() < deadline)
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();
        playedUntilMs = std::max (playedUntilMs, now - 100.0);

        for (; playedUntilMs + blockMs <= now; playedUntilMs += blockMs)
            run (110.0, 1);

        reading = processor->tunerReading.read();

        if (reading.hasPitch && reading.midiNote == 45)
            break;

        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }

    EXPECT_TRUE (reading.hasPitch);
    EXPECT_EQ (reading.midiNote, 45);
    EXPECT_NEAR (reading.cents, 0.0f, 1.0f);
    processor->stopTuner();
}

//==============================================================================
// The tuner view stays open through whatever the host or the device does: a
// release and a prepare (a device change, a new sample rate), or a first
// prepare that comes after the view opened. While it is open its engine runs
// and its mute applies; once it is closed neither does.
struct TunerLifeCase
{
    const char* name;
    std::vector<const char*> steps;     // "prepare", "prepare44k", "release", "open", "close"
    bool open;
};

void PrintTo (const TunerLifeCase& c, std::ostream* os) { *os << c.name; }

class ProcessorTunerLifeTest : public ProcessorTunerTest, public ::testing::WithParamInterface<TunerLifeCase> {};

TEST_P (ProcessorTunerLifeTest, AnOpenTunerRunsAndMutesAfterEveryPrepare)
{
    processor->setTunerMute (true);

    for (const juce::String step : GetParam().steps)
    {
        if (step == "prepare")         processor->prepareToPlay (48000.0, 256);
        else if (step == "prepare44k") processor->prepareToPlay (44100.0, 256);
        else if (step == "release")    processor->releaseResources();
        else if (step == "open")       processor->startTuner();
        else if (step == "close")      processor->stopTuner();
    }

    const bool open = GetParam().open;
    EXPECT_EQ (processor->isTunerRunning(), open);

    run (220.0, 10); // past the 30 ms mute ramp and the warm-up
    float peak = 0.0f;

    for (int b = 0; b < 20; ++b)
        for (float x : run (220.0, 1))
            peak = std::max (peak, std::abs (x));

    if (open)
        EXPECT_EQ (peak, 0.0f) << "the open tuner's mute applies";
    else
        EXPECT_GT (peak, 0.05f) << "a closed tuner mutes nothing";

    processor->stopTuner();
}

INSTANTIATE_TEST_SUITE_P (Paths, ProcessorTunerLifeTest,
                          ::testing::Values (TunerLifeCase { "OpenedBeforeTheFirstPrepare", { "open", "prepare" }, true },
                                             TunerLifeCase { "OpenAcrossReleaseAndPrepare", { "prepare", "open", "release", "prepare" }, true },
                                             TunerLifeCase { "OpenAcrossANewRate", { "prepare", "open", "release", "prepare44k" }, true },
                                             TunerLifeCase { "OpenAcrossAPrepareAlone", { "prepare", "open", "prepare44k" }, true },
                                             TunerLifeCase { "ClosedWhileReleased", { "prepare", "open", "release", "close", "prepare" }, false },
                                             TunerLifeCase { "ClosedBeforeTheRelease", { "prepare", "open", "close", "release", "prepare" }, false }),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });
