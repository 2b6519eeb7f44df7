#include "RecordingFileStream.h"

namespace juce::qorvane_standalone
{

namespace
{
    constexpr size_t headerBytesToRead = 4096;

    juce::uint32 readLittleEndian32 (const juce::uint8* p) noexcept
    {
        return juce::ByteOrder::littleEndianInt (p);
    }

    bool writeLittleEndian32At (juce::FileOutputStream& stream, juce::int64 where, juce::uint32 value)
    {
        return stream.setPosition (where) && stream.writeInt ((int) value);
    }

    // The first bytes of a WAV file, and where its data chunk and frames are.
    struct WavLayout
    {
        juce::HeapBlock<juce::uint8> header { headerBytesToRead, true };
        juce::int64 headerLength = 0;
        juce::int64 dataStart = -1;     // the first byte of the data, after the chunk's size
        juce::uint32 blockAlign = 0;    // bytes of one frame
    };

    // Reads the layout of the file's first contentEnd bytes; false when they
    // hold no complete WAV header up to its data chunk's size.
    bool readWavLayout (const juce::File& wavFile, juce::int64 contentEnd, WavLayout& layout)
    {
        if (juce::FileInputStream in (wavFile); in.openedOk())
            layout.headerLength = in.read (layout.header, (int) headerBytesToRead);

        layout.headerLength = juce::jmin (layout.headerLength, contentEnd);
        const auto* header = layout.header.get();

        if (layout.headerLength < 12 || memcmp (header, "RIFF", 4) != 0 || memcmp (header + 8, "WAVE", 4) != 0)
            return false;

        for (juce::int64 chunk = 12; chunk + 8 <= layout.headerLength;)
        {
            const auto* id = header + chunk;
            const auto size = (juce::int64) readLittleEndian32 (id + 4);

            if (memcmp (id, "fmt ", 4) == 0 && chunk + 8 + 14 <= layout.headerLength)
                layout.blockAlign = juce::ByteOrder::littleEndianShort (id + 8 + 12);

            if (memcmp (id, "data", 4) == 0)
            {
                layout.dataStart = chunk + 8;
                break;
            }

            chunk += 8 + size + (size & 1);
        }

        return layout.dataStart >= 0 && layout.blockAlign != 0 && contentEnd >= layout.dataStart;
    }
}

// Unbuffered underneath (a buffer size of 0): every write of ours is one
// ::write whose count the file stream's position then shows.
RecordingFileStream::RecordingFileStream (const juce::File& fileToWrite,
                                          std::shared_ptr<std::atomic<bool>> flag,
                                          std::function<void()> callback)
    : file (fileToWrite, 0),
      opened (file.openedOk()),
      buffer (bufferBytes),
      failedFlag (std::move (flag)),
      onFailure (std::move (callback))
{
    position = bytesOnDisk = file.getPosition();
}

RecordingFileStream::~RecordingFileStream()
{
    flush();

    if (failed && opened)
        fitWavHeaderToContent (file.getFile(), juce::jmin (bytesOnDisk, file.getFile().getSize()));
}

void RecordingFileStream::flush()
{
    flushBuffer();

    if (! failed && opened)
    {
        file.flush();

        if (file.getStatus().failed())
            markFailed();
    }
}

juce::int64 RecordingFileStream::getPosition()
{
    return position;
}

bool RecordingFileStream::setPosition (juce::int64 newPosition)
{
    if (newPosition == position)
        return true;

    flushBuffer();
    position = newPosition;

    // After a failure only the position moves: the writer above goes on
    // rewriting its header, which must not land on the disk any more.
    if (failed)
        return true;

    if (! file.setPosition (newPosition))
        markFailed();

    return true;
}

bool RecordingFileStream::write (const void* data, size_t numBytes)
{
    if (failed || ! opened)
        return false;

    if (numBuffered + numBytes > bufferBytes && ! flushBuffer())
        return false;

    if (numBytes >= bufferBytes)
    {
        const auto ok = writeToFile (static_cast<const char*> (data), numBytes);
        position = file.getPosition();
        return ok;
    }

    memcpy (buffer + numBuffered, data, numBytes);
    numBuffered += numBytes;
    position += (juce::int64) numBytes;
    return true;
}

bool RecordingFileStream::writeRepeatedByte (juce::uint8 byte, size_t numTimes)
{
    char block[256];
    memset (block, byte, sizeof (block));

    while (numTimes > 0)
    {
        const auto n = juce::jmin (numTimes, sizeof (block));

        if (! write (block, n))
            return false;

        numTimes -= n;
    }

    return true;
}

bool RecordingFileStream::flushBuffer()
{
    if (numBuffered == 0)
        return ! failed;

    const auto count = std::exchange (numBuffered, (size_t) 0);

    if (failed)
        return false;

    return writeToFile (buffer, count);
}

bool RecordingFileStream::writeToFile (const char* data, size_t numBytes)
{
    // A regular file cut short by a signal takes the rest on a second try;
    // one that takes nothing more is full.
    while (numBytes > 0)
    {
        const auto before = file.getPosition();
        file.write (data, numBytes);
        const auto written = file.getPosition() - before;

        bytesOnDisk = juce::jmax (bytesOnDisk, file.getPosition());

        if (written <= 0)
        {
            markFailed();
            return false;
        }

        data += written;
        numBytes -= (size_t) written;
    }

    return true;
}

void RecordingFileStream::markFailed()
{
    if (failed)
        return;

    failed = true;

    if (failedFlag != nullptr)
        failedFlag->store (true);

    if (onFailure != nullptr)
        onFailure();
}

bool RecordingFileStream::fitWavHeaderToContent (const juce::File& wavFile, juce::int64 contentEnd)
{
    WavLayout layout;

    if (! readWavLayout (wavFile, contentEnd, layout))
        return false;

    const auto dataStart = layout.dataStart;
    const auto blockAlign = layout.blockAlign;
    auto dataBytes = contentEnd - dataStart;
    dataBytes -= dataBytes % (juce::int64) blockAlign;

    // An odd chunk is followed by a pad byte: a byte of a cut frame becomes
    // it, or one more byte is written, or, when the disk takes none, the last
    // frame goes (frames of an odd size change the parity). A file stream
    // whose write failed writes nothing more: the pad has one of its own.
    juce::int64 pad = 0;

    if ((dataBytes & 1) != 0)
    {
        juce::FileOutputStream padStream (wavFile, 0);

        if (padStream.openedOk() && padStream.setPosition (dataStart + dataBytes) && padStream.writeByte (0))
            pad = 1;
        else
            dataBytes -= (juce::int64) blockAlign;
    }

    juce::FileOutputStream stream (wavFile, 0);

    if (! stream.openedOk())
        return false;

    const auto end = dataStart + dataBytes + pad;

    if (! writeLittleEndian32At (stream, 4, (juce::uint32) (end - 8))
        || ! writeLittleEndian32At (stream, dataStart - 4, (juce::uint32) dataBytes))
        return false;

    return stream.setPosition (end) && stream.truncate().wasOk();
}

bool RecordingFileStream::holdsWholeFrame (const juce::File& wavFile)
{
    const auto fileSize = wavFile.getSize();
    WavLayout layout;

    if (! readWavLayout (wavFile, fileSize, layout))
        return false;

    // The frames both the data chunk's size and the file hold.
    const auto claimed = (juce::int64) readLittleEndian32 (layout.header + layout.dataStart - 4);
    return juce::jmin (claimed, fileSize - layout.dataStart) >= (juce::int64) layout.blockAlign;
}

} // namespace juce::qorvane_standalone
