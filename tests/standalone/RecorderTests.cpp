// Takes recorded by the holder on a real JACK server, and the ways a take can
// end: the stop button, a server that dies, a program that is killed, a disk
// that cannot keep up.

#include "FakeAudioDevice.h"
#include "RawNames.h"
#include "RealtimeGuard.h"
#include "ScopedFileSizeLimit.h"
#include "StandaloneTestSupport.h"

#include "standalone/RecordingFileStream.h"
#include "standalone/RecordingsFolder.h"

#include <juce_audio_plugin_client/utility/juce_CreatePluginFilter.h>

#include <signal.h>
#include <sys/resource.h>

using namespace StandaloneTest;
using juce::qorvane_standalone::VyrStandalonePluginHolder;

namespace
{
    // What the window would show: notices posted by the holder.
    struct Notices
    {
        juce::StringArray errors;
        juce::Array<int> finished;

        void attach (VyrStandalonePluginHolder& holder)
        {
            holder.onRecordingError = [this] (const juce::String& text) { errors.add (text); };
            holder.onRecordingFinished = [this] (int n) { finished.add (n); };
        }
    };

    juce::String fileContent (const juce::File& file) { return file.loadFileAsString(); }

    // Holds the recorder thread until released.
    struct StalledDisk : juce::TimeSliceClient
    {
        juce::WaitableEvent entered, release;

        int useTimeSlice() override
        {
            entered.signal();
            release.wait (30000);
            return 1000;
        }
    };
}

class Recorder : public HolderOnJack
{
protected:
    // Lets the take run for that many seconds of the server's audio, counted
    // by a client of its own: a busy machine's server runs behind the clock.
    void recordFor (double seconds)
    {
        JackEar clock;
        ASSERT_TRUE (clock.open (server, "clock", 1, seconds + 1.0));
        clock.setRecording (true);
        const auto wanted = (size_t) (seconds * server.getSampleRate());
        ASSERT_TRUE (pumpUntil ([&] { return clock.getNumRecorded() >= wanted; }, 120000));
        ASSERT_TRUE (holder->isRecording.load());
    }

    Notices notices;
};

TEST_F (Recorder, ThreeSecondTakeWritesDiAndAmpFilesOfEqualLength)
{
    startHolder();
    // Starting a take is refused while the input is muted, so each test that records unmutes
    // first.
    holder->shouldMuteInput = false;
    connectGuitar();
    notices.attach (*holder);

    // Entries already named like take 1, a file and a folder, stay as they are.
    const auto folder = recordingsFolder();
    // A folder takes the DI name of take 1 and a plain file takes its Amp name; either entry alone
    // makes number 1 taken, so the holder must choose 2 and leave both entries alone.
    folder.getChildFile ("QORVANE Rec 1 DI.wav").createDirectory();
    folder.getChildFile ("QORVANE Rec 1 DI.wav").getChildFile ("keep.txt").replaceWithText ("folder");
    folder.getChildFile ("QORVANE Rec 1 Amp.wav").replaceWithText ("not a take");

    // An empty string means the start was accepted; any other value is the text of a refusal.
    ASSERT_EQ (holder->startRecording (folder), juce::String());
    EXPECT_EQ (holder->recordingNumber, 2);
    // recordingState turns true only once messages have run, so the test waits for it before
    // timing the take.
    ASSERT_TRUE (pumpUntil ([this] { return (bool) holder->recordingState.getValue(); }, 30000));

    recordFor (3.0);
    holder->stopRecording (true, {});

    // The finished notice is posted only after both files are closed, so the test pumps messages
    // until it arrives.
    ASSERT_TRUE (pumpUntil ([this] { return notices.finished.size() == 1; }, 30000));
    EXPECT_EQ (notices.finished[0], 2);
    EXPECT_TRUE (notices.errors.isEmpty());
    EXPECT_FALSE ((bool) holder->recordingState.getValue());

    const auto di = readWav (folder.getChildFile ("QORVANE Rec 2 DI.wav"));
    const auto amp = readWav (folder.getChildFile ("QORVANE Rec 2 Amp.wav"));

    ASSERT_TRUE (di.readable);
    ASSERT_TRUE (amp.readable);
    EXPECT_EQ (di.channels, 1);
    EXPECT_EQ (amp.channels, 2);
    EXPECT_EQ (di.bitsPerSample, 24);
    EXPECT_EQ (amp.bitsPerSample, 24);
    EXPECT_EQ (di.sampleRate, (double) server.getSampleRate());
    EXPECT_EQ (amp.sampleRate, (double) server.getSampleRate());
    // The take is timed by the clock client rather than by the holder, so only a rough length is
    // checked: at 48000 Hz, anything from 120000 to 168000 frames passes.
    EXPECT_NEAR ((double) di.frames, 3.0 * server.getSampleRate(), 0.5 * server.getSampleRate());
    // Both files are fed from the same audio callbacks, so their lengths may differ by no more
    // than one JACK period.
    EXPECT_LE (std::abs (di.frames - amp.frames), (juce::int64) server.getPeriod());
    EXPECT_GT (di.peak, 0.1f) << "the DI file does not hold the guitar";
    EXPECT_GT (amp.peak, 0.01f) << "the Amp file does not hold the processed guitar";

    // The file and the folder that were named like take 1 still hold exactly what the test put
    // there.
    EXPECT_EQ (fileContent (folder.getChildFile ("QORVANE Rec 1 Amp.wav")), "not a take");
    EXPECT_EQ (fileContent (folder.getChildFile ("QORVANE Rec 1 DI.wav").getChildFile ("keep.txt")), "folder");
}

TEST_F (Recorder, LimiterIsForcedOnlyForTheTakeAndSavedAsTheUserHadIt)
{
    // userLimiter is the user's limiter setting before the take; closeDuringTake chooses whether
    // the take ends with stopRecording or with the holder being destroyed while it records.
    struct Case { const char* name; bool userLimiter; bool closeDuringTake; };
    const Case cases[] = {
        { "off, take stopped",           false, false },
        { "on, take stopped",            true,  false },
        { "off, program closed in take", false, true  },
        { "on, program closed in take",  true,  true  },
    };

    // Each case builds its own holder with startHolder and destroys it before the next case
    // begins.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        startHolder();
        holder->shouldMuteInput = false;
        // The safe mode value stands for the limiter here: the checks read 1.0 as on and 0.0 as
        // off.
        writeSafeMode (*holder->processor, c.userLimiter);

        ASSERT_EQ (holder->startRecording (recordingsFolder()), juce::String());
        // startRecording forces the limiter on, whatever the user had set.
        EXPECT_EQ (readSafeMode (*holder->processor), 1.0f) << "the limiter is on during a take";
        pumpFor (200);

        if (c.closeDuringTake)
        {
            // The window's close: the state is saved, then the holder goes.
            holder->savePluginState();
            EXPECT_EQ (readSafeMode (*holder->processor), 1.0f) << "saving must not switch the running limiter off";
            holder.reset();

            // A new processor, like the one the next launch would build, loads the saved state. It
            // must come back with the user's own setting, not the setting forced for the take.
            auto restored = juce::createPluginFilterOfType (juce::AudioProcessor::wrapperType_Standalone);
            juce::MemoryBlock state;
            // The holder keeps its state base64-encoded under filterState in the settings file.
            ASSERT_TRUE (state.fromBase64Encoding (settingsFile->getValue ("filterState")));
            restored->setStateInformation (state.getData(), (int) state.getSize());
            EXPECT_EQ (readSafeMode (*restored), c.userLimiter ? 1.0f : 0.0f);
        }
        else
        {
            holder->stopRecording (true, {});
            // Stopping the take puts the user's setting back straight away.
            EXPECT_EQ (readSafeMode (*holder->processor), c.userLimiter ? 1.0f : 0.0f);
            holder.reset();
        }
    }
}

TEST_F (Recorder, RepatchingTheInputDuringATakeKeepsItGoing)
{
    startHolder();
    holder->shouldMuteInput = false;
    notices.attach (*holder);

    // A JACK client named guitar provides a port that the test patches by hand, later in the take,
    // in place of connectGuitar.
    ASSERT_TRUE (metronome.start (server, "guitar"));
    guitarPort = metronome.getOutputPort (server);
    ASSERT_FALSE (guitarPort.empty());

    auto* device = holder->deviceManager.getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    // A single active input bit means the server's capture port is connected to QORVANE's input.
    ASSERT_TRUE (pumpUntil ([&] { return device->getActiveInputChannels().countNumberOfSetBits() == 1; }, 30000))
        << "QORVANE's input is not patched to the server's capture port";

    ASSERT_EQ (holder->startRecording (recordingsFolder()), juce::String());
    // Half a second of the take is recorded before any patching starts.
    recordFor (0.5);

    // JACK's driver restarts the device whenever the ports it has open are
    // patched anew: once for the unplugged capture port, once for the guitar.
    const auto captureSources = server.listPorts ("^system:capture_1$");
    ASSERT_EQ (captureSources.size(), 1u);
    // Once the port is unplugged, no input channel is active. The test waits for that before it
    // plugs in the guitar, so the two device restarts come one after the other.
    ASSERT_TRUE (server.disconnect (captureSources[0], "QORVANE:in_1"));
    ASSERT_TRUE (pumpUntil ([&] { return device->getActiveInputChannels().isZero(); }, 30000));
    ASSERT_TRUE (server.connect (guitarPort, "QORVANE:in_1"));
    ASSERT_TRUE (pumpUntil ([&] { return device->getActiveInputChannels().countNumberOfSetBits() == 1; }, 30000));

    recordFor (1.0);
    // Neither restart may end the take or raise an error.
    EXPECT_TRUE (notices.errors.isEmpty()) << notices.errors.joinIntoString ("\n");
    holder->stopRecording (true, {});

    // The test waits for a notice of either kind, so a failure shows the error text instead of a
    // timeout.
    ASSERT_TRUE (pumpUntil ([this] { return notices.finished.size() + notices.errors.size() > 0; }, 30000));
    EXPECT_EQ (notices.finished, juce::Array<int> { 1 });
    EXPECT_TRUE (notices.errors.isEmpty()) << notices.errors.joinIntoString ("\n");

    const auto di = readWav (recordingsFolder().getChildFile ("QORVANE Rec 1 DI.wav"));
    const auto amp = readWav (recordingsFolder().getChildFile ("QORVANE Rec 1 Amp.wav"));
    EXPECT_EQ (di.channels, 1);
    EXPECT_EQ (amp.channels, 2);
    // A DI peak above 0.1 shows that the source patched in during the take reached the file, not
    // only the audio recorded before it.
    EXPECT_GT (di.peak, 0.1f) << "the guitar patched in during the take is not in the DI file";
    EXPECT_LE (std::abs (di.frames - amp.frames), (juce::int64) server.getPeriod());
}

TEST_F (Recorder, ServerKilledMidTakeEndsInTheDeviceErrorWithReadableFiles)
{
    startHolder();
    holder->shouldMuteInput = false;
    connectGuitar();
    notices.attach (*holder);

    ASSERT_EQ (holder->startRecording (recordingsFolder()), juce::String());
    // One and a half seconds are recorded, so each file holds more than a second of frames before
    // the server goes.
    recordFor (1.5);

    // The server disappears without the holder being told anything first.
    server.kill();

    ASSERT_TRUE (pumpUntil ([this] { return ! notices.errors.isEmpty(); }, 30000)) << "no error after the server died";
    // Extra message rounds give any later notice time to arrive, so the empty finished list below
    // is not just a matter of checking too early.
    pumpFor (200);

    EXPECT_EQ (notices.errors[0], "Recording stopped because the active audio device became unavailable.");
    EXPECT_TRUE (notices.finished.isEmpty()) << "a take cut short is no success";
    EXPECT_FALSE (holder->isRecording.load());
    EXPECT_FALSE ((bool) holder->recordingState.getValue());
    // The limiter was off before this take, so ending the take this way must switch it off again.
    EXPECT_EQ (readSafeMode (*holder->processor), 0.0f);

    for (auto name : { "QORVANE Rec 1 DI.wav", "QORVANE Rec 1 Amp.wav" })
    {
        const auto facts = readWav (recordingsFolder().getChildFile (name));
        EXPECT_TRUE (facts.readable) << name;
        // More than one second of frames survived in each file.
        EXPECT_GT (facts.frames, (juce::int64) server.getSampleRate()) << name;
    }

    // Closing the program after that must not hang on the dead device.
    holder.reset();
}

TEST_F (Recorder, RecAfterTheServerDiedSaysNoDeviceIsActive)
{
    startHolder();
    holder->shouldMuteInput = false;
    // The limiter starts off, so a refused start that touched it anyway would show up as 1.0.
    writeSafeMode (*holder->processor, false);

    server.kill();

    // JUCE keeps the dead device, closed.
    ASSERT_TRUE (pumpUntil ([this]
    {
        // The pointer to the current device stays set after the server dies; only isOpen turns
        // false.
        auto* device = holder->deviceManager.getCurrentAudioDevice();
        return device != nullptr && ! device->isOpen();
    }, 30000)) << "the device did not close with its server";

    // A device that is present but closed is refused with the same text as no device at all.
    EXPECT_EQ (holder->startRecording (recordingsFolder()), "No active audio device is available.");
    EXPECT_FALSE (holder->isRecording.load());
    EXPECT_EQ (readSafeMode (*holder->processor), 0.0f) << "a refused start leaves the limiter as it was";
    // getDiFile with the number 1 names take 1's DI file, and nothing has been made under that
    // name.
    EXPECT_FALSE (VyrStandalonePluginHolder::getDiFile (recordingsFolder(), 1).exists());

    holder.reset();
}

TEST_F (Recorder, KilledProgramLeavesReadableFiles)
{
    const auto folder = recordingsFolder();
    // The child program's output is written here; the test reads it for the RECORDING 1 line.
    const auto log = home->getFolder().getChildFile ("child.log");

    ChildProcess program;
    // The child records into the folder, on this test's server, with HOME pointing at the
    // temporary home.
    ASSERT_TRUE (program.start ({ QORVANE_RECORDER_CHILD, folder.getFullPathName().toStdString() },
                                { server.environmentEntry(), "HOME=" + home->getFolder().getFullPathName().toStdString() },
                                log.getFullPathName().toStdString()));

    // Waiting also stops if the child exits, so that the next check can print its log.
    ASSERT_TRUE (pumpUntil ([&] { return log.loadFileAsString().contains ("RECORDING 1") || ! program.isRunning(); }, 30000));
    ASSERT_TRUE (program.isRunning()) << log.loadFileAsString();

    // Two and a half seconds of audio, then a crash.
    const auto diFile = folder.getChildFile ("QORVANE Rec 1 DI.wav");
    // A mono 24-bit frame takes 3 bytes, so at 48000 Hz this is 360000 bytes of audio. The file
    // grows past that only once 2.5 s have been written.
    const auto bytesWanted = (juce::int64) (2.5 * server.getSampleRate() * 3);
    ASSERT_TRUE (pumpUntil ([&] { return diFile.getSize() > bytesWanted; }, 30000));
    // The child is killed in the middle of the take, with no stop and no close of its files.
    program.kill();

    for (auto name : { "QORVANE Rec 1 DI.wav", "QORVANE Rec 1 Amp.wav" })
    {
        const auto facts = readWav (folder.getChildFile (name));
        SCOPED_TRACE (name);
        EXPECT_TRUE (facts.readable);
        // Everything but the last second at most.
        EXPECT_GE (facts.frames, (juce::int64) (1.4 * server.getSampleRate()));
    }
}

TEST_F (Recorder, ADiskThatFillsEndsTheTakeInAnErrorAndLeavesFilesTheirHeadersDescribe)
{
    // Files may not grow past the limit: the Amp file (6 bytes a frame) meets
    // it first, at about 0.35 s for 100 kB; the DI file (3 bytes) later.
    struct Case { const char* name; const char* stop; const char* limitBytes; bool stoppedByUser; };
    const Case cases[] = {
        // The take must end by itself, long before anyone presses STOP.
        { "the disk fills mid-take",          "never",    "100000", false },
        // STOP as the limit is met: what fails is the last flush, as the files close.
        { "STOP just after the disk filled",  "at-limit", "115000", true  },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case writes into its own subfolder, named after its stop mode, so the second case
        // never sees files from the first.
        const auto folder = recordingsFolder().getChildFile (juce::String (c.stop));
        const auto log = home->getFolder().getChildFile (juce::String ("child ") + c.stop + ".log");

        ChildProcess program;
        // The child receives the folder, when to press stop, and the file size limit in bytes.
        ASSERT_TRUE (program.start ({ QORVANE_RECORDER_CHILD, folder.getFullPathName().toStdString(), c.stop, c.limitBytes },
                                    { server.environmentEntry(), "HOME=" + home->getFolder().getFullPathName().toStdString() },
                                    log.getFullPathName().toStdString()));

        // The child is expected to exit by itself once its take has ended.
        ASSERT_TRUE (program.waitForExit (30000)) << "the take did not end: " << log.loadFileAsString();

        const auto output = log.loadFileAsString();
        EXPECT_TRUE (output.contains ("RECORDING 1")) << output;
        // The STOP line appears only when the child pressed stop, which happens only in the
        // at-limit case.
        EXPECT_EQ (output.contains ("STOP\n"), c.stoppedByUser) << output;
        EXPECT_FALSE (output.contains ("FINISHED")) << "a take the disk cut short is no success: " << output;
        // The error names the incomplete take, says that writing the Amp file failed, and gives
        // that file's full path.
        EXPECT_TRUE (output.contains ("ERROR Take 1 is incomplete.")) << output;
        EXPECT_TRUE (output.contains ("Writing the Amp file failed")) << output;
        EXPECT_TRUE (output.contains (folder.getChildFile ("QORVANE Rec 1 Amp.wav").getFullPathName())) << output;

        for (auto name : { "QORVANE Rec 1 DI.wav", "QORVANE Rec 1 Amp.wav" })
        {
            SCOPED_TRACE (name);
            const auto file = folder.getChildFile (name);
            // An empty string means the sizes in the header agree with the length of the file.
            EXPECT_EQ (checkWavHeaderMatchesFile (file), juce::String());
            // Neither file grew beyond the limit.
            EXPECT_LE (file.getSize(), juce::String (c.limitBytes).getLargeIntValue());
            // Some audio reached both files before the limit was met.
            EXPECT_GT (readWav (file).frames, 0);
        }
    }
}

// A disk with no room at all (a file size limit of 0 bytes): not one frame of
// the take reaches its files. They are removed, and the error says so for each
// instead of naming a file that holds nothing.
TEST_F (Recorder, ADiskWithNoRoomLeavesNoTakeFileAndSaysNothingWasKept)
{
    startHolder();
    holder->shouldMuteInput = false;
    notices.attach (*holder);
    // The folder is made in advance, so the count at the end sees only what the take left in it.
    ASSERT_TRUE (recordingsFolder().createDirectory());

    {
        // The take both starts and fails under a file size limit of zero.
        ScopedFileSizeLimit noRoom (0);
        ASSERT_EQ (holder->startRecording (recordingsFolder()), juce::String());
        EXPECT_TRUE (pumpUntil ([this] { return ! notices.errors.isEmpty(); }, 30000)) << "the take did not end";
    }

    // The wait's result is checked again as a hard stop, because errors[0] below needs an entry.
    ASSERT_FALSE (notices.errors.isEmpty());
    EXPECT_FALSE (holder->isRecording.load());
    EXPECT_TRUE (notices.finished.isEmpty());
    // The error gives a heading for the take, then one line per file, DI first.
    EXPECT_EQ (notices.errors[0], "Take 1 is incomplete.\n"
                                  "Writing the DI file failed; nothing was recorded, and no file was kept.\n"
                                  "Writing the Amp file failed; nothing was recorded, and no file was kept.");

    // Both names were removed, so the folder holds neither a file nor a folder.
    EXPECT_EQ (recordingsFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0)
        << "a take file was left";
}

TEST_F (Recorder, BlocksTheDiskCouldNotTakeEndInAnErrorSayingWhatWasLost)
{
    startHolder();
    holder->shouldMuteInput = false;
    notices.attach (*holder);

    ASSERT_EQ (holder->startRecording (recordingsFolder()), juce::String());

    // A disk that stalls: the writer thread is held up, the writers' buffers
    // (32768 samples, under a second) fill and later blocks are refused.
    StalledDisk stall;
    // The stall is added after the take has started, so the recorder thread picks it up along with
    // the take's writers.
    holder->recorderThread.addTimeSliceClient (&stall);
    // From now until release is signalled, the recorder thread is held.
    ASSERT_TRUE (stall.entered.wait (30000));
    // 1.5 s is more than the buffers can hold (32768 samples is about 0.68 s at 48000 Hz), so
    // later blocks are refused.
    recordFor (1.5);
    // removeTimeSliceClient waits for a call already in progress, so removing the stall before
    // releasing it would wait out the full 30 s.
    stall.release.signal();
    holder->recorderThread.removeTimeSliceClient (&stall);
    holder->stopRecording (true, {});

    ASSERT_TRUE (pumpUntil ([this] { return ! notices.errors.isEmpty(); }, 30000));
    EXPECT_TRUE (notices.finished.isEmpty());
    EXPECT_TRUE (notices.errors[0].startsWith ("Take 1 is incomplete.")) << notices.errors[0];
    // Both files report missing blocks, because both writers depend on the held thread.
    EXPECT_TRUE (notices.errors[0].contains ("DI file is missing")) << notices.errors[0];
    EXPECT_TRUE (notices.errors[0].contains ("Amp file is missing")) << notices.errors[0];

    // What was buffered is in the files.
    EXPECT_TRUE (readWav (recordingsFolder().getChildFile ("QORVANE Rec 1 DI.wav")).readable);
}

//==============================================================================
// Refusals before anything is written, on a holder without an open device.
class RecorderRefusals : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Settings and folders made by this holder land under a temporary home.
        home = std::make_unique<ScopedTemporaryHome>();
        // No JACK server of this test answers here, whatever the environment says.
        setenv ("JACK_DEFAULT_SERVER", "qorvane-no-such-server", 1);
        // The device is closed straight away, so each start here reaches the device check only
        // after every earlier check has passed.
        holder = std::make_unique<VyrStandalonePluginHolder> (nullptr, false, juce::String(), nullptr, oneInTwoOut(), false);
        holder->deviceManager.closeAudioDevice();
    }

    std::unique_ptr<ScopedTemporaryHome> home;
    std::unique_ptr<VyrStandalonePluginHolder> holder;
};

TEST_F (RecorderRefusals, StartRecordingSaysWhyAndLeavesEverythingAsItWas)
{
    // A plain file sits where a folder would have to go, so making Rec beneath it fails.
    const auto blocker = home->getFolder().getChildFile ("plain file");
    blocker.replaceWithText ("x");

    struct Case { const char* name; bool muted; juce::File folder; juce::String expected; };
    const Case cases[] = {
        { "muted",               true,  home->getFolder().getChildFile ("Rec"),        "Input is muted. Switch to LIVE before recording." },
        { "no folder",           false, juce::File(),                                  "Choose a recordings folder first." },
        { "folder under a file", false, blocker.getChildFile ("Rec"),                  "Couldn't create the recordings folder." },
        { "no device",           false, home->getFolder().getChildFile ("Rec"),        "No active audio device is available." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        // Each refusal is tried with the limiter both off and on, so a refusal that changed the
        // limiter either way would show.
        for (bool limiter : { false, true })
        {
            writeSafeMode (*holder->processor, limiter);
            holder->shouldMuteInput = c.muted;

            EXPECT_EQ (holder->startRecording (c.folder), c.expected);
            EXPECT_FALSE (holder->isRecording.load());
            // A refused start uses up no take number.
            EXPECT_EQ (holder->recordingNumber, 0);
            EXPECT_EQ (readSafeMode (*holder->processor), limiter ? 1.0f : 0.0f);
            // Nothing named like take 1 is made in the folder that was asked for.
            EXPECT_FALSE (c.folder.getChildFile ("QORVANE Rec 1 DI.wav").exists());
        }
    }
}

TEST (RecordingNumbers, TheNextTakeSkipsEveryEntryOfEitherName)
{
    // Each entry is a name plus whether it is made as a folder (true) or as a file.
    struct Case { const char* name; std::vector<std::pair<const char*, bool>> entries; int expected; };
    // A number counts as taken if either of its two names exists, as a file or a folder. Names
    // that differ only by a zero-padded number or by letter case do not count, so in the last case
    // take 1 is still free.
    const Case cases[] = {
        { "empty folder",                    {},                                                                        1 },
        { "DI of 1 and Amp of 2",            { { "QORVANE Rec 1 DI.wav", false }, { "QORVANE Rec 2 Amp.wav", false } }, 3 },
        { "folder named like the DI of 1",   { { "QORVANE Rec 1 DI.wav", true } },                                      2 },
        { "folder named like the Amp of 1",  { { "QORVANE Rec 1 Amp.wav", true } },                                     2 },
        { "other names",                     { { "QORVANE Rec 01 DI.wav", false }, { "qorvane rec 1 di.wav", false } }, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // createTempFile returns a name not yet in use, and making it a directory gives each case
        // an empty folder.
        const auto folder = juce::File::createTempFile ("qorvane-takes");
        folder.createDirectory();

        for (auto& [entry, isFolder] : c.entries)
        {
            if (isFolder)
                folder.getChildFile (entry).createDirectory();
            else
                folder.getChildFile (entry).replaceWithText ("x");
        }

        EXPECT_EQ (VyrStandalonePluginHolder::findNextRecordingNumber (folder), c.expected);
        folder.deleteRecursively();
    }
}

TEST_F (RecorderRefusals, AnExistingFileIsNeverAppendedTo)
{
    const auto taken = home->getFolder().getChildFile ("QORVANE Rec 1 DI.wav");
    taken.replaceWithText ("another program's take");

    // Asked to write to a file that already exists, the call refuses and puts the path in its
    // message.
    EXPECT_EQ (holder->createRecordingWriter (holder->diWriter, holder->diWriterPtr, taken.getFullPathName(), 48000.0, 1),
               "Couldn't open the recording file:\n" + taken.getFullPathName());
    // The writer pointer stays null, so no audio is passed to any writer.
    EXPECT_EQ (holder->diWriterPtr.load(), nullptr);
    EXPECT_EQ (taken.loadFileAsString(), "another program's take");
}

TEST (RecordingFileRepair, AHeaderIsFittedToTheWholeFramesThatReachedTheDisk)
{
    // A file written in full, then cut where a disk that filled would have
    // cut it; the header still claims all of it until it is fitted.
    // With the disk full, the file may not grow by the pad byte either.
    struct Case { const char* name; int channels; juce::int64 keptBytes; juce::int64 expectedFrames; bool fits; bool full = false; };
    // Worked cases for mono 24-bit (3 bytes a frame). 17 bytes hold 5 frames (15 bytes), an odd
    // count, and the 16th byte already on disk serves as the pad. 15 bytes need a pad byte added,
    // giving 16. On a full disk the file cannot grow, so the last frame is dropped, leaving 12
    // bytes and 4 frames. 13 bytes hold 4 frames, an even 12, so no pad is needed. In stereo, 47
    // bytes hold 7 frames of 6 bytes.
    const Case cases[] = {
        { "mono, cut in a frame after an odd count: the cut byte pads",  1, 3 * 5 + 2, 5, true  },
        { "mono, cut after an odd count: a pad byte is added",           1, 3 * 5,     5, true  },
        { "mono, cut after an odd count on a full disk: the last frame goes", 1, 3 * 5, 4, true, true },
        { "mono, cut in a frame after an even count: no pad",            1, 3 * 4 + 1, 4, true  },
        { "stereo, cut in a frame",                                      2, 6 * 7 + 5, 7, true  },
        { "nothing after the header",                                    1, 0,         0, true  },
        { "cut inside the header",                                       1, -20,       0, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = juce::File::createTempFile ("qorvane-cut.wav");
        // The stream's position right after the writer has written its header, which is where the
        // audio data starts.
        juce::int64 dataStart = 0;

        {
            auto stream = std::make_unique<juce::FileOutputStream> (file);
            ASSERT_TRUE (stream->openedOk());
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), 48000.0, (unsigned int) c.channels, 24, {}, 0));
            ASSERT_NE (writer, nullptr);
            // The writer owns the stream from now on. Its position is read here, before any audio
            // has been written.
            dataStart = stream.release()->getPosition();   // the writer has written its header

            // 100 frames at 0.25, so a repaired file should peak at 0.25.
            juce::AudioBuffer<float> audio (c.channels, 100);

            for (int i = 0; i < 100; ++i)
                for (int ch = 0; ch < c.channels; ++ch)
                    audio.setSample (ch, i, 0.25f);

            // When the writer is destroyed at the end of this block, it writes a header for all
            // 100 frames. The cut below makes that header wrong.
            ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, 100));
        }

        // kept is less than dataStart in the -20 case, so the cut falls inside the header.
        const auto kept = dataStart + c.keptBytes;
        {
            juce::FileOutputStream cut (file);
            ASSERT_TRUE (cut.setPosition (kept));
            // Truncating at the set position shortens the file to exactly kept bytes.
            ASSERT_TRUE (cut.truncate().wasOk());
        }
        ASSERT_EQ (file.getSize(), kept);

        {
            // No file of this process may grow past its present size: writes
            // beyond it fail (EFBIG) as on a disk that is full.
            rlimit previous {};
            // The limit and the signal handler are saved so that both can be restored after the
            // call.
            ASSERT_EQ (getrlimit (RLIMIT_FSIZE, &previous), 0);
            // With SIGXFSZ ignored, a write beyond the limit fails with EFBIG instead of ending
            // the process.
            const auto previousHandler = signal (SIGXFSZ, SIG_IGN);

            if (c.full)
            {
                // The soft limit is set to the file's current size. The hard limit stays as it
                // was, so the old limit can be restored.
                const rlimit full { (rlim_t) kept, previous.rlim_max };
                ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &full), 0);
            }

            // fitWavHeaderToContent returns whether it could make the header match the bytes that
            // are there.
            EXPECT_EQ (juce::qorvane_standalone::RecordingFileStream::fitWavHeaderToContent (file, kept), c.fits);
            setrlimit (RLIMIT_FSIZE, &previous);
            signal (SIGXFSZ, previousHandler);
        }

        if (c.full)
        {
            // On a full disk the file may shrink, as in the 12-byte case, but it may never grow.
            EXPECT_LE (file.getSize(), kept);
        }

        if (c.fits)
        {
            EXPECT_EQ (checkWavHeaderMatchesFile (file), juce::String());
            const auto facts = readWav (file);
            EXPECT_EQ (facts.frames, c.expectedFrames);
            EXPECT_EQ (facts.channels, c.channels);

            // A file with no frames has no peak to check.
            if (c.expectedFrames > 0)
            {
                EXPECT_NEAR (facts.peak, 0.25f, 0.001f);
            }
        }
        else
        {
            EXPECT_EQ (file.getSize(), kept) << "a file it cannot fit is left as it is";
        }

        file.deleteFile();
    }
}

//==============================================================================
// The holder on a made-up device of 256-sample blocks whose callback the test
// drives itself, as the audio thread would.
class RecorderOnMadeUpDevice : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Pointing JACK at a server that does not exist keeps these tests off any real server.
        setenv ("JACK_DEFAULT_SERVER", "qorvane-no-such-server", 1);
        holder = std::make_unique<VyrStandalonePluginHolder> (nullptr, false, juce::String(), nullptr, oneInTwoOut(), false);
        notices.attach (*holder);

        FakeDeviceSpec card { "Card", { "In 1", "In 2" }, { "Out 1", "Out 2" }, { 256 }, 256 };
        holder->deviceManager.addAudioDeviceType (std::make_unique<FakeDeviceType> (FakeDriverSpec { "Made Up", { card } }));
        holder->deviceManager.setCurrentAudioDeviceType ("Made Up", true);
        // An empty string means the program's own audio set-up was accepted for the made-up card.
        ASSERT_EQ (juce::qorvane_standalone::applyPreferredAudioSetup (holder->deviceManager, nullptr, 1, 2), juce::String());

        auto* device = dynamic_cast<FakeDevice*> (holder->deviceManager.getCurrentAudioDevice());
        ASSERT_NE (device, nullptr);
        // This is the callback the device runs; play calls it directly, in place of an audio
        // thread.
        callback = device->getRunningCallback();
        ASSERT_NE (callback, nullptr);

        // A sine with a peak of 0.5 and a period of about 126 samples, so every 1024-sample block
        // reaches close to that peak.
        for (int i = 0; i < maxBlock; ++i)
            input.setSample (0, i, 0.5f * std::sin (0.05f * (float) i));

        holder->shouldMuteInput = false;

        // Twenty blocks run before any test starts a take. None of them reaches a file, so the
        // frame counts checked later include only blocks played after startRecording.
        for (int i = 0; i < 20; ++i)
            play (256);
    }

    // numSamples must not exceed maxBlock, the length of the buffers; the largest call in these
    // tests is 1000.
    void play (int numSamples)
    {
        const juce::AudioIODeviceCallbackContext context {};
        callback->audioDeviceIOCallbackWithContext (input.getArrayOfReadPointers(), 1,
                                                    output.getArrayOfWritePointers(), 2, numSamples, context);
    }

    juce::File takes() const { return home.getFolder().getChildFile ("Takes"); }

    static constexpr int maxBlock = 1024;
    ScopedTemporaryHome home;
    std::unique_ptr<VyrStandalonePluginHolder> holder;
    Notices notices;
    juce::AudioIODeviceCallback* callback = nullptr;
    juce::AudioBuffer<float> input { 1, maxBlock }, output { 2, maxBlock };
};

TEST_F (RecorderOnMadeUpDevice, ATakeAllocatesNothingAndBothFilesGetEverySample)
{
    ASSERT_EQ (holder->startRecording (takes()), juce::String());

    // Blocks of the announced size and shorter ones; the first block of the
    // take is the one whose taps once grew on the audio thread.
    const int blockSizes[] = { 256, 64, 256, 17, 1, 200, 256 };
    // Four rounds of 1050 samples make 4200; the 512 and 1000 added later bring the total to 5712,
    // which both files must hold.
    juce::int64 total = 0;

    {
        // The scope counts allocations made while it exists; countsAreChecked says whether this
        // build is able to count them.
        const RealtimeGuard::Scope scope;

        for (int round = 0; round < 4; ++round)
        {
            for (auto size : blockSizes)
            {
                play (size);
                total += size;
            }
        }

        if (RealtimeGuard::countsAreChecked())
        {
            EXPECT_EQ (scope.counts().allocations, 0) << "the audio callback allocated during a take";
        }
    }

    // Longer blocks than the device announced, which the holder cuts to its
    // size. (JUCE's device manager grows a buffer of its own for them first,
    // so these are left out of the count.)
    for (auto size : { 512, 1000 })
    {
        play (size);
        total += size;
    }

    holder->stopRecording (true, {});
    ASSERT_TRUE (pumpUntil ([&] { return notices.finished.size() == 1; }, 30000));

    const auto di = readWav (takes().getChildFile ("QORVANE Rec 1 DI.wav"));
    const auto amp = readWav (takes().getChildFile ("QORVANE Rec 1 Amp.wav"));
    // Equal counts show that no sample was dropped or added, including in the blocks longer than
    // 256.
    EXPECT_EQ (di.frames, total);
    EXPECT_EQ (amp.frames, total);
    EXPECT_NEAR (di.peak, 0.5f, 0.01f);
}

TEST_F (RecorderOnMadeUpDevice, DeviceClosedDuringATakeEndsItLaterOnTheMessageThread)
{
    // The limiter starts off, so the test can see it switched back off after a take ended by the
    // device.
    writeSafeMode (*holder->processor, false);
    ASSERT_EQ (holder->startRecording (takes()), juce::String());
    play (256);

    // The device manager stops the device inside its own lock: the holder
    // only notes it there.
    holder->deviceManager.closeAudioDevice();
    // Just after the close, the take still looks active and its writers are still in place.
    EXPECT_TRUE (holder->isRecording.load());
    EXPECT_NE (holder->diWriterPtr.load(), nullptr);

    // The end of the take is handled later, on the message thread; pumping messages lets that
    // happen.
    ASSERT_TRUE (pumpUntil ([&] { return ! notices.errors.isEmpty(); }, 30000));
    EXPECT_EQ (notices.errors[0], "Recording stopped because the active audio device became unavailable.");
    EXPECT_TRUE (notices.finished.isEmpty());
    EXPECT_FALSE (holder->isRecording.load());
    // Ending the take cleared the writer pointer as well.
    EXPECT_EQ (holder->diWriterPtr.load(), nullptr);
    EXPECT_EQ (readSafeMode (*holder->processor), 0.0f);
    EXPECT_TRUE (readWav (takes().getChildFile ("QORVANE Rec 1 Amp.wav")).readable);
}

TEST_F (RecorderOnMadeUpDevice, TheHolderGoingDuringATakeClosesBothFilesAndSaysNothing)
{
    ASSERT_EQ (holder->startRecording (takes()), juce::String());

    for (int i = 0; i < 10; ++i)
        play (256);

    // callback points into the holder's device set-up, so it is cleared before the holder is
    // destroyed.
    callback = nullptr;
    holder.reset();
    // Messages are pumped so that any notice queued by the holder would reach Notices.
    pumpFor (200);

    EXPECT_TRUE (notices.finished.isEmpty()) << "a notice from a holder that is gone";
    EXPECT_TRUE (notices.errors.isEmpty());

    for (auto name : { "QORVANE Rec 1 DI.wav", "QORVANE Rec 1 Amp.wav" })
    {
        SCOPED_TRACE (name);
        const auto facts = readWav (takes().getChildFile (name));
        EXPECT_TRUE (facts.readable);
        // Ten blocks of 256 make 2560 frames. Every block played reached both files before they
        // were closed.
        EXPECT_EQ (facts.frames, 10 * 256);
    }
}

TEST (RecorderChannels, TheFilesHaveTheDevicesActiveChannels)
{
    // The guitar is on the second input only, so a DI file that holds it has
    // kept every input channel.
    struct Case { const char* name; int inputMask; int outputMask; int diChannels; int ampChannels; bool ampSilent; };
    // The masks set the device's active channels: 0b11 means both inputs and 0b1111 means all four
    // outputs. With no output active, the Amp file gets a single silent channel.
    const Case cases[] = {
        { "two inputs, four outputs", 0b11, 0b1111, 2, 4, false },
        { "no output",                0b11, 0b0000, 2, 1, true  },
    };

    setenv ("JACK_DEFAULT_SERVER", "qorvane-no-such-server", 1);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        // The program's set-up never opens two inputs, and the processor takes
        // no such layout (nor one without outputs): JUCE's player asks for it
        // anyway and asserts. Only the files matter here.
        std::vector<std::unique_ptr<ScopedExpectedAssertion>> refusedLayout;

        // The expected assertions are declared before the holder, so they still exist while it is
        // built and while it is destroyed.
        for (auto line : { "355", "359", "362" })
                refusedLayout.push_back (std::make_unique<ScopedExpectedAssertion> (juce::String ("juce_AudioProcessor.cpp:") + line));

        ScopedTemporaryHome home;
        // Declared after the assertion scopes, the holder is destroyed before them.
        VyrStandalonePluginHolder holder (nullptr, false, juce::String(), nullptr, oneInTwoOut(), false);
        Notices notices;
        notices.attach (holder);

        FakeDeviceSpec card { "Card", { "In 1", "In 2" }, { "Out 1", "Out 2", "Out 3", "Out 4" }, { 256 }, 256 };
        holder.deviceManager.addAudioDeviceType (std::make_unique<FakeDeviceType> (FakeDriverSpec { "Made Up", { card } }));
        holder.deviceManager.setCurrentAudioDeviceType ("Made Up", true);

        auto setup = holder.deviceManager.getAudioDeviceSetup();
        // Turning off the default channels lets the masks below choose exactly which channels are
        // active.
        setup.useDefaultInputChannels = setup.useDefaultOutputChannels = false;
        setup.inputChannels = c.inputMask;
        setup.outputChannels = c.outputMask;
        ASSERT_EQ (holder.deviceManager.setAudioDeviceSetup (setup, true), juce::String());

        auto* device = dynamic_cast<FakeDevice*> (holder.deviceManager.getCurrentAudioDevice());
        ASSERT_NE (device, nullptr);
        auto* running = device->getRunningCallback();
        ASSERT_NE (running, nullptr);

        holder.shouldMuteInput = false;
        // Unmuting reaches muteInput only after messages have run, so the test waits for it before
        // recording.
        ASSERT_TRUE (pumpUntil ([&] { return ! holder.muteInput.load(); }, 30000));

        const auto folder = home.getFolder().getChildFile ("Takes");
        ASSERT_EQ (holder.startRecording (folder), juce::String());

        juce::AudioBuffer<float> input (2, 256), output (4, 256);
        input.clear();

        // Only channel 1, the second input, carries signal; channel 0 stays silent.
        for (int i = 0; i < 256; ++i)
            input.setSample (1, i, 0.5f * std::sin (0.05f * (float) i));

        const juce::AudioIODeviceCallbackContext context {};

        for (int block = 0; block < 10; ++block)
            running->audioDeviceIOCallbackWithContext (input.getArrayOfReadPointers(), 2, output.getArrayOfWritePointers(),
                                                       juce::BigInteger (c.outputMask).countNumberOfSetBits(), 256, context);

        holder.stopRecording (true, {});
        ASSERT_TRUE (pumpUntil ([&] { return notices.finished.size() == 1; }, 30000));

        const auto di = readWav (VyrStandalonePluginHolder::getDiFile (folder, 1));
        const auto amp = readWav (VyrStandalonePluginHolder::getAmpFile (folder, 1));
        EXPECT_EQ (di.channels, c.diChannels);
        EXPECT_EQ (amp.channels, c.ampChannels);
        EXPECT_EQ (di.frames, 10 * 256);
        EXPECT_EQ (amp.frames, 10 * 256);
        EXPECT_NEAR (di.peak, 0.5f, 0.01f);

        if (c.ampSilent)
            EXPECT_EQ (amp.peak, 0.0f);
        else
            EXPECT_GT (amp.peak, 0.01f);
    }
}

//==============================================================================
TEST (RecordingsFolderChoice, StoresAChosenFolderAndCallsBackAsTheRecordFlowNeeds)
{
    ScopedTemporaryHome home;
    const auto existing = home.getFolder().getChildFile ("Existing");
    existing.createDirectory();
    const auto plainFile = home.getFolder().getChildFile ("plain.txt");
    plainFile.replaceWithText ("x");

    // Folders whose names are not UTF-8, as JUCE's browser hands them over:
    // one that exists and one that would be made. The bad byte has bytes
    // after it, so that JUCE's walk of the answer stays inside the name.
    RawNames raw;
    const auto homePath = RawNames::pathOf (home.getFolder());
    ASSERT_TRUE (raw.folder (homePath + "/Caf\xe9 takes"));
    const auto notUtf8 = [&homePath] (const std::string& name)
    {
        const auto bytes = homePath + "/" + name;
        return juce::File (juce::String::fromUTF8 (bytes.c_str()));
    };

    // An empty expectedPath means nothing should be stored.
    struct Case { const char* name; juce::File result; bool firstRun; juce::String expectedPath; int expectedCallback; };
    const Case cases[] = {
        // expectedCallback: -1 none, 0 false, 1 true
        { "an existing folder",             existing,                                   false, existing.getFullPathName(), 1 },
        { "a new folder is made",           home.getFolder().getChildFile ("New/Deep"), false, home.getFolder().getChildFile ("New/Deep").getFullPathName(), 1 },
        { "first run, a folder",            existing,                                   true,  existing.getFullPathName(), 1 },
        { "cancelled",                      juce::File(),                               false, "",                          0 },
        { "first run, cancelled",           juce::File(),                               true,  "",                          -1 },
        { "a file, not a folder",           plainFile,                                  false, "",                          0 },
        { "first run, a file",              plainFile,                                  true,  "",                          -1 },
        { "a folder not UTF-8",             notUtf8 ("Caf\xe9 takes"),                  false, "",                          0 },
        { "a new folder not UTF-8",         notUtf8 ("New\xe9 takes"),                  false, "",                          0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::PropertiesFile::Options options;
        options.applicationName = "folders";
        options.folderName = home.getFolder().getFullPathName();
        juce::PropertiesFile settings (options);
        // Each case starts from empty settings.
        settings.clear();

        int called = -1;
        // completeChoice stores the result and then reports success, failure, or no callback at
        // all, as given in expectedCallback.
        juce::qorvane_standalone::RecordingsFolder::completeChoice (&settings, c.result, [&] (bool ok) { called = ok ? 1 : 0; }, c.firstRun);

        // The prompted flag is set in every case, including a cancel.
        EXPECT_TRUE (settings.getBoolValue ("recordingsFolderPrompted"));
        EXPECT_EQ (settings.getValue ("recordingsFolderPath"), c.expectedPath);
        EXPECT_EQ (called, c.expectedCallback);
        // isChosen is true exactly when a path was stored.
        EXPECT_EQ (juce::qorvane_standalone::RecordingsFolder::isChosen (&settings), c.expectedPath.isNotEmpty());
    }

    struct stat info {};
    // The case for a new folder with a name that is not UTF-8 created nothing on disk.
    EXPECT_NE (::stat ((homePath + "/New\xe9 takes").c_str(), &info), 0) << "no folder is made under a name that is not UTF-8";

    // A stored path that is not UTF-8 (a settings file written elsewhere) names no folder.
    juce::PropertiesFile::Options options;
    options.applicationName = "stored";
    options.folderName = home.getFolder().getFullPathName();
    juce::PropertiesFile settings (options);
    const std::string stored = homePath + "/Caf\xe9 takes";
    settings.setValue ("recordingsFolderPath", juce::String::fromUTF8 (stored.c_str()));
    // get returns an empty File for a stored path it cannot use.
    EXPECT_EQ (juce::qorvane_standalone::RecordingsFolder::get (&settings), juce::File());
    EXPECT_FALSE (juce::qorvane_standalone::RecordingsFolder::isChosen (&settings));

    // The default sits under the home, which here is the temporary one.
    EXPECT_EQ (juce::qorvane_standalone::RecordingsFolder::getDefault(),
               home.getFolder().getChildFile ("Documents/QORVANE/Recordings"));
}

// Under a home whose path is not UTF-8 no documents folder is known: no folder
// is proposed (nor made, as a proposed one is), and a folder the user picks,
// with a well-formed path, is taken.
TEST (RecordingsFolderChoice, AHomeNotUtf8ProposesNoFolderAndTakesAChosenOne)
{
    ScopedTemporaryHome home;
    const auto homePath = RawNames::pathOf (home.getFolder());
    const auto picked = home.getFolder().getChildFile ("Takes");

    RawNames raw;
    const std::string badHome = homePath + "/h\xe9";
    // A home whose name is not UTF-8 but has a Documents folder inside, so the name is the only
    // thing in the way.
    ASSERT_TRUE (raw.folder (badHome));
    ASSERT_TRUE (raw.folder (badHome + "/Documents"));
    // The whole tree is snapshotted so that anything created during the calls shows up later.
    const auto before = RawNames::tree (homePath);

    juce::PropertiesFile::Options options;
    options.applicationName = "folders";
    options.folderName = homePath;
    juce::PropertiesFile settings (options);
    settings.clear();

    // HOME is changed only around the two calls and is set back before the checks.
    setenv ("HOME", badHome.c_str(), 1);
    const auto proposed = juce::qorvane_standalone::RecordingsFolder::getDefault();
    int called = -1;
    juce::qorvane_standalone::RecordingsFolder::completeChoice (&settings, picked, [&] (bool ok) { called = ok ? 1 : 0; }, false);
    setenv ("HOME", homePath.c_str(), 1);

    EXPECT_EQ (proposed, juce::File());
    EXPECT_EQ (called, 1);
    EXPECT_EQ (settings.getValue ("recordingsFolderPath"), picked.getFullPathName());
    EXPECT_TRUE (juce::qorvane_standalone::RecordingsFolder::isChosen (&settings));

    auto after = RawNames::tree (homePath);
    // The picked folder is the only new entry allowed.
    after.erase (RawNames::pathOf (picked));
    EXPECT_EQ (RawNames::changes (before, after), "") << "no folder is made but the one picked";
}
