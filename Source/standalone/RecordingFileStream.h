#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>

namespace juce::qorvane_standalone
{

// The file stream under one WAV writer of a take. It buffers 32768 bytes, as
// the file stream would, but writes them itself and counts what the disk took:
// a juce::FileOutputStream reports a short write (a full disk, a file size
// limit) neither from its own buffer's flush nor in its status.
//
// The first write the disk refuses or cuts short raises the shared flag and
// calls onFailure, on the thread that wrote (the recorder thread while a take
// runs). From then on nothing more is written. When the stream closes, the
// WAV header of a file that lost bytes is rewritten to the whole frames that
// reached the disk, and the file is cut to them.
class RecordingFileStream : public juce::OutputStream
{
public:
    static constexpr size_t bufferBytes = 32768;

    RecordingFileStream (const juce::File& file,
                         std::shared_ptr<std::atomic<bool>> failedFlag,
                         std::function<void()> onFailure);

    ~RecordingFileStream() override;

    bool openedOk() const noexcept { return opened; }

    void flush() override;
    juce::int64 getPosition() override;
    bool setPosition (juce::int64 newPosition) override;
    bool write (const void* data, size_t numBytes) override;
    bool writeRepeatedByte (juce::uint8 byte, size_t numTimes) override;

    // Rewrites the RIFF and data chunk sizes of a WAV file to the whole frames
    // among its first contentEnd bytes, writes the pad byte an odd data chunk
    // needs and cuts the file after it. False when the file holds no complete
    // WAV header or a write fails.
    static bool fitWavHeaderToContent (const juce::File& wavFile, juce::int64 contentEnd);

    // True when a WAV file holds at least one whole frame: a complete header
    // whose data chunk claims a frame that the file holds.
    static bool holdsWholeFrame (const juce::File& wavFile);

private:
    bool flushBuffer();
    bool writeToFile (const char* data, size_t numBytes);
    void markFailed();

    // A juce::FileOutputStream writes nothing more once a write has failed.
    juce::FileOutputStream file;
    const bool opened;
    juce::HeapBlock<char> buffer;
    size_t numBuffered = 0;
    juce::int64 position = 0;
    juce::int64 bytesOnDisk = 0;    // from the start of the file, as ::write reported them
    bool failed = false;

    std::shared_ptr<std::atomic<bool>> failedFlag;
    std::function<void()> onFailure;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RecordingFileStream)
};

} // namespace juce::qorvane_standalone
