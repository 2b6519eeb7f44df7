// The DI and Amp recorder of the standalone holder.

#include "VyrStandalonePluginHolder.h"

#include "RecordingFileStream.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace juce::qorvane_standalone
{

namespace
{
    constexpr int writerBufferSamples = 32768;
    constexpr int bitsPerSample = 24;
    constexpr int maxTakeNumber = 2147483646;

    // Attempts to find another free take number when a second program takes
    // the same one between the look-up and the creation of its files.
    constexpr int maxClaimAttempts = 64;

    int findFreeNumberFrom (const juce::File& folder, int first)
    {
        for (int n = juce::jmax (1, first); n > 0 && n <= maxTakeNumber; ++n)
            if (! VyrStandalonePluginHolder::getDiFile (folder, n).exists()
                && ! VyrStandalonePluginHolder::getAmpFile (folder, n).exists())
                return n;

        return -1;
    }

    enum class Claim { created, exists, failed };

    // Creates an empty file that did not exist before, atomically, so that two
    // programs recording into one folder never share a take's file.
    Claim claimNewFile (const juce::File& file)
    {
        const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);

        if (fd >= 0)
        {
            ::close (fd);
            return Claim::created;
        }

        return errno == EEXIST ? Claim::exists : Claim::failed;
    }

    juce::String describeDuration (juce::int64 samples, double rate)
    {
        return juce::String ((double) samples / juce::jmax (1.0, rate), 1) + " s";
    }
}

//==============================================================================
juce::File VyrStandalonePluginHolder::getDiFile (const juce::File& folder, int takeNumber)
{
    return folder.getChildFile ("QORVANE Rec " + juce::String (takeNumber) + " DI.wav");
}

juce::File VyrStandalonePluginHolder::getAmpFile (const juce::File& folder, int takeNumber)
{
    return folder.getChildFile ("QORVANE Rec " + juce::String (takeNumber) + " Amp.wav");
}

int VyrStandalonePluginHolder::findNextRecordingNumber (const juce::File& folder)
{
    return findFreeNumberFrom (folder, 1);
}

juce::String VyrStandalonePluginHolder::startRecording (const juce::File& folder)
{
    if (isRecording.load())
        return {};

    if ((bool) shouldMuteInput.getValue())
        return "Input is muted. Switch to LIVE before recording.";

    if (folder.getFullPathName().isEmpty())
        return "Choose a recordings folder first.";

    if (! folder.isDirectory() && ! folder.createDirectory().wasOk())
        return "Couldn't create the recordings folder.";

    auto* device = deviceManager.getCurrentAudioDevice();

    // A device that died (a JACK server gone) stays with the manager, closed:
    // it counts as none.
    if (device == nullptr || ! device->isOpen())
        return "No active audio device is available.";

    const auto diChannels = juce::jmax (1, device->getActiveInputChannels().countNumberOfSetBits());
    const auto ampChannels = juce::jmax (1, device->getActiveOutputChannels().countNumberOfSetBits());
    const auto rate = juce::jmax (device->getCurrentSampleRate(), 1.0);

    if (device->getInputChannelNames().isEmpty())
        return "No usable input channel is active.";

    if (auto* parameter = findSafeModeParameter(); parameter != nullptr && parameter->getValue() > 0.5f)
    {
        safeModeForcedByRecording = false;
    }
    else
    {
        safeModeForcedByRecording = true;
        setSafeMode (true);
    }

    // The number, and both files created empty under it. Another program may
    // take the same number at the same moment: the loser moves on.
    int n = -1;
    juce::String claimError;

    for (int attempt = 0, from = 1; attempt < maxClaimAttempts; ++attempt)
    {
        n = findFreeNumberFrom (folder, from);

        if (n <= 0)
            break;

        const auto diFile = getDiFile (folder, n);
        const auto ampFile = getAmpFile (folder, n);
        const auto diClaim = claimNewFile (diFile);

        if (diClaim == Claim::created)
        {
            const auto ampClaim = claimNewFile (ampFile);

            if (ampClaim == Claim::created)
                break;

            diFile.deleteFile();

            if (ampClaim == Claim::failed)
            {
                claimError = "Couldn't open the recording file:\n" + ampFile.getFullPathName();
                break;
            }
        }
        else if (diClaim == Claim::failed)
        {
            claimError = "Couldn't open the recording file:\n" + diFile.getFullPathName();
            break;
        }

        from = n + 1;
        n = -1;
    }

    recordingNumber = juce::jmax (0, n);

    if (claimError.isNotEmpty() || n <= 0)
    {
        failStart();
        return claimError.isNotEmpty() ? claimError : juce::String ("Couldn't allocate a new recording number.");
    }

    diFilePath = getDiFile (folder, n).getFullPathName();
    ampFilePath = getAmpFile (folder, n).getFullPathName();

    diLosses.droppedBlocks = 0;
    diLosses.droppedSamples = 0;
    diLosses.writeFailed = std::make_shared<std::atomic<bool>> (false);
    diLosses.nothingKept = false;
    ampLosses.droppedBlocks = 0;
    ampLosses.droppedSamples = 0;
    ampLosses.writeFailed = std::make_shared<std::atomic<bool>> (false);
    ampLosses.nothingKept = false;
    takeSampleRate = rate;

    auto error = createRecordingWriter (diWriter, diWriterPtr, diFilePath, rate, diChannels);

    if (error.isEmpty())
        error = createRecordingWriter (ampWriter, ampWriterPtr, ampFilePath, rate, ampChannels);

    if (error.isNotEmpty())
    {
        failStart();
        return error;
    }

    // The audio thread touches the taps only once isRecording is set; the
    // memory reserved when the device started covers these sizes.
    diTap.setSize (diChannels, 0, false, false, true);
    ampTap.setSize (ampChannels, 0, false, false, true);

    takeDevice = device;
    isRecording = true;
    postRecordingState (true);
    return {};
}

void VyrStandalonePluginHolder::failStart()
{
    releaseWriter (diWriter, diWriterPtr);
    releaseWriter (ampWriter, ampWriterPtr);
    restoreSafeModeAfterRecording();
    postRecordingState (false);
    recordingNumber = 0;
}

juce::String VyrStandalonePluginHolder::createRecordingWriter (std::unique_ptr<juce::AudioFormatWriter::ThreadedWriter>& slot,
                                                               std::atomic<juce::AudioFormatWriter::ThreadedWriter*>& pointer,
                                                               const juce::String& filePath,
                                                               double sampleRate,
                                                               int numChannels)
{
    releaseWriter (slot, pointer);

    const juce::File file (filePath);
    const auto openError = "Couldn't open the recording file:\n" + file.getFullPathName();

    // A take's file is always new: one that already holds data (another
    // program's take) is never appended to.
    if (! file.existsAsFile() && claimNewFile (file) != Claim::created)
        return openError;

    if (file.getSize() != 0)
        return openError;

    // The first write the disk refuses ends the take: the recorder thread
    // only posts that news, the message thread stops the take.
    std::weak_ptr<VyrStandalonePluginHolder*> alive = lifetimeToken;
    auto& losses = (&pointer == &diWriterPtr) ? diLosses : ampLosses;

    auto fileStream = std::make_unique<RecordingFileStream> (file, losses.writeFailed, [alive]
    {
        juce::MessageManager::callAsync ([alive]
        {
            if (auto holder = alive.lock())
                (*holder)->handleWriteFailure();
        });
    });

    if (! fileStream->openedOk())
        return openError;

    auto* stream = fileStream.release();

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream, sampleRate, (unsigned int) numChannels,
                                                                          bitsPerSample, {}, 0));

    if (writer == nullptr)
    {
        delete stream;
        return "Couldn't create the WAV writer.";
    }

    slot = std::make_unique<juce::AudioFormatWriter::ThreadedWriter> (writer.release(), recorderThread, writerBufferSamples);

    // The header is rewritten with the length so far at least once a second,
    // so a program that dies mid-take leaves a file that plays up to then.
    slot->setFlushInterval (juce::jmax (1, juce::roundToInt (sampleRate / 2.0)));

    pointer = slot.get();
    return {};
}

void VyrStandalonePluginHolder::writeRecorderTap (const float* const* channels,
                                                  int numChannels,
                                                  int numSamples,
                                                  juce::AudioBuffer<float>& tap,
                                                  std::atomic<juce::AudioFormatWriter::ThreadedWriter*>& writerPointer) noexcept
{
    // Counted before the pointer is read: a stop that has cleared the pointer
    // and then sees no tap in flight may delete the writer.
    tapsInFlight.fetch_add (1);

    auto* writer = writerPointer.load();
    const auto tapChannels = tap.getNumChannels();

    if (numSamples > 0 && writer != nullptr && tapChannels >= 1)
    {
        if (tap.getNumSamples() != numSamples)
            tap.setSize (tapChannels, numSamples, false, false, true);

        for (int i = 0; i < tapChannels; ++i)
        {
            if (i < numChannels && channels != nullptr && channels[i] != nullptr)
                tap.copyFrom (i, 0, channels[i], numSamples);
            else
                tap.clear (i, 0, numSamples);
        }

        if (! writer->write (tap.getArrayOfReadPointers(), numSamples))
        {
            auto& losses = (&writerPointer == &diWriterPtr) ? diLosses : ampLosses;
            losses.droppedBlocks.fetch_add (1);
            losses.droppedSamples.fetch_add (numSamples);
        }
    }

    tapsInFlight.fetch_sub (1);
}

void VyrStandalonePluginHolder::waitForTapsToLeave() const noexcept
{
    // A tap is a copy and a push: microseconds. A device that died is in no
    // tap at all, so this never waits for a callback that may not come.
    while (tapsInFlight.load() != 0)
        std::this_thread::yield();
}

void VyrStandalonePluginHolder::releaseWriter (std::unique_ptr<juce::AudioFormatWriter::ThreadedWriter>& slot,
                                               std::atomic<juce::AudioFormatWriter::ThreadedWriter*>& pointer)
{
    pointer = nullptr;
    waitForTapsToLeave();

    // Deleting a threaded writer writes what it still buffers, rewrites the
    // header and closes the file.
    slot.reset();
}

void VyrStandalonePluginHolder::stopRecording (bool restoreLimiter, const juce::String& errorText)
{
    const auto n = recordingNumber;
    recordingNumber = 0;

    const auto was = isRecording.exchange (false);
    takeDevice = nullptr;
    juce::String lossText;

    if (was)
    {
        releaseWriter (diWriter, diWriterPtr);
        releaseWriter (ampWriter, ampWriterPtr);
        removeFileWithNothingRecorded (diLosses, diFilePath);
        removeFileWithNothingRecorded (ampLosses, ampFilePath);
        lossText = describeLosses (n);
    }

    if (restoreLimiter)
        restoreSafeModeAfterRecording();

    postRecordingState (false);

    if (! was)
        return;

    auto error = errorText;

    if (lossText.isNotEmpty())
        error = error.isEmpty() ? lossText : error + "\n\n" + lossText;

    // A notice still on its way when the holder goes (a take closed by the
    // destructor) is dropped: whoever set the callbacks may be gone too.
    if (error.isNotEmpty())
    {
        if (onRecordingError != nullptr)
        {
            auto callback = onRecordingError;
            postToMessageThread ([callback, error] { callback (error); });
        }
    }
    else if (n > 0 && onRecordingFinished != nullptr)
    {
        auto callback = onRecordingFinished;
        postToMessageThread ([callback, n] { callback (n); });
    }
}

void VyrStandalonePluginHolder::removeFileWithNothingRecorded (TakeLosses& losses, const juce::String& filePath)
{
    // Only a file whose writing failed: the closed stream has cut it to the
    // whole frames that reached the disk, and none did (a cut header, or a
    // header alone). A take that simply recorded nothing keeps its files.
    if (losses.writeFailed == nullptr || ! losses.writeFailed->load() || filePath.isEmpty())
        return;

    const juce::File file (filePath);

    if (file.existsAsFile() && ! RecordingFileStream::holdsWholeFrame (file))
        losses.nothingKept = file.deleteFile();
}

void VyrStandalonePluginHolder::handleWriteFailure()
{
    // News that arrives after its take ended (its files failing as they
    // closed) finds no take running, or the next take's own flags.
    if (isRecording.load() && (diLosses.writeFailed->load() || ampLosses.writeFailed->load()))
        stopRecording (true, {});
}

juce::String VyrStandalonePluginHolder::describeLosses (int takeNumber) const
{
    juce::StringArray lines;

    const auto describe = [&] (const TakeLosses& losses, const juce::String& fileName, const juce::String& path)
    {
        if (losses.nothingKept)
        {
            lines.add ("Writing the " + fileName + " file failed; nothing was recorded, and no file was kept.");
            return;
        }

        if (const auto blocks = losses.droppedBlocks.load(); blocks > 0)
            lines.add ("The " + fileName + " file is missing " + juce::String (blocks)
                       + (blocks == 1 ? " block" : " blocks") + " ("
                       + describeDuration (losses.droppedSamples.load(), takeSampleRate)
                       + ") that the disk could not take in time.");

        if (losses.writeFailed != nullptr && losses.writeFailed->load())
            lines.add ("Writing the " + fileName + " file failed; it holds only what was written before:\n" + path);
    };

    describe (diLosses, "DI", diFilePath);
    describe (ampLosses, "Amp", ampFilePath);

    if (lines.isEmpty())
        return {};

    lines.insert (0, "Take " + juce::String (takeNumber) + " is incomplete.");
    return lines.joinIntoString ("\n");
}

//==============================================================================
juce::AudioProcessorParameter* VyrStandalonePluginHolder::findSafeModeParameter() const
{
    if (processor == nullptr)
        return nullptr;

    for (auto* parameter : processor->getParameters())
        if (auto* withID = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
            if (withID->paramID == "safeMode")
                return parameter;

    return nullptr;
}

void VyrStandalonePluginHolder::setSafeMode (bool on)
{
    if (auto* parameter = findSafeModeParameter())
    {
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (on ? 1.0f : 0.0f);
        parameter->endChangeGesture();
    }
}

void VyrStandalonePluginHolder::restoreSafeModeAfterRecording()
{
    if (safeModeForcedByRecording)
        setSafeMode (false);

    safeModeForcedByRecording = false;
}

void VyrStandalonePluginHolder::postRecordingState (bool recording)
{
    postToMessageThread ([this, recording] { recordingState = recording; });
}

void VyrStandalonePluginHolder::postToMessageThread (std::function<void()> call)
{
    std::weak_ptr<VyrStandalonePluginHolder*> alive = lifetimeToken;

    juce::MessageManager::callAsync ([alive, call = std::move (call)]
    {
        if (alive.lock() != nullptr)
            call();
    });
}

} // namespace juce::qorvane_standalone
