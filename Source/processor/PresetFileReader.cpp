#include "PresetFileReader.h"

#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
 #include <cerrno>
#endif

namespace
{
    constexpr size_t headerBytes = 8;                 // "VC2!" and the text length, little-endian
    constexpr juce::uint32 binaryXmlMagic = 0x21324356;
    constexpr size_t chunkBytes = 65536;

    // The header of juce::AudioProcessor::copyXmlToBinary, with a text that
    // fits under the cap together with its terminating zero byte.
    bool isAcceptableHeader (const juce::uint8* header)
    {
        const auto textLength = (juce::int64) juce::ByteOrder::littleEndianInt (header + 4);
        return juce::ByteOrder::littleEndianInt (header) == binaryXmlMagic
               && (juce::int64) headerBytes + textLength + 1 <= PresetFileReader::maxPresetFileBytes;
    }

    // Reads on in chunks until the end of the file or one byte past maxBytes.
    // readSome returns the bytes it read (0 at the end of the file) or -1 on
    // an error.
    template <typename ReadSome>
    bool readRest (ReadSome&& readSome, juce::int64 maxBytes, juce::MemoryBlock& out)
    {
        juce::HeapBlock<char> chunk (chunkBytes);

        for (;;)
        {
            const auto room = (size_t) (maxBytes + 1 - (juce::int64) out.getSize());
            const auto n = readSome (chunk.get(), juce::jmin (chunkBytes, room));

            if (n < 0)
                return false;

            if (n == 0)
                return true;

            out.append (chunk.get(), (size_t) n);

            if ((juce::int64) out.getSize() > maxBytes)
                return false;
        }
    }

    // Reads the header, then the rest.
    template <typename ReadSome>
    bool readBounded (ReadSome&& readSome, juce::MemoryBlock& out)
    {
        juce::uint8 header[headerBytes];
        size_t got = 0;

        while (got < headerBytes)
        {
            const auto n = readSome (header + got, headerBytes - got);

            if (n <= 0)
                return false;

            got += (size_t) n;
        }

        if (! isAcceptableHeader (header))
            return false;

        out.append (header, headerBytes);
        return readRest (readSome, PresetFileReader::maxPresetFileBytes, out);
    }

    // Hands readFile a readSome of the file when it is a regular file of at
    // most maxBytes, opened without blocking; its result, or false.
    template <typename ReadFile>
    bool readRegular (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& out, ReadFile&& readFile)
    {
        out.reset();

        // A first look without opening: a FIFO, device or directory is never opened.
        if (! PresetFileReader::isRegularFile (file))
            return false;

        bool ok = false;

       #if JUCE_LINUX || JUCE_MAC || JUCE_BSD
        // Opened without blocking and checked again on the descriptor, in case the
        // name was given to something else in between.
        const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);

        if (fd < 0)
            return false;

        struct stat info {};

        if (::fstat (fd, &info) == 0 && S_ISREG (info.st_mode) && (juce::int64) info.st_size <= maxBytes)
        {
            ok = readFile ([fd] (void* dest, size_t size) -> juce::int64
            {
                for (;;)
                {
                    const auto n = ::read (fd, dest, size);

                    if (n >= 0 || errno != EINTR)
                        return (juce::int64) n;
                }
            });
        }

        ::close (fd);
       #else
        juce::FileInputStream in (file);

        if (in.openedOk() && in.getTotalLength() <= maxBytes)
            ok = readFile ([&in] (void* dest, size_t size) -> juce::int64 { return in.read (dest, (int) size); });
       #endif

        if (! ok)
            out.reset();

        return ok;
    }
}

bool PresetFileReader::isRegularFile (const juce::File& file)
{
    const auto path = file.getFullPathName();

    if (path.isEmpty())
        return false;

   #if JUCE_LINUX || JUCE_MAC || JUCE_BSD
    struct stat info {};
    return ::stat (path.toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
   #else
    return file.existsAsFile();
   #endif
}

bool PresetFileReader::read (const juce::File& file, juce::MemoryBlock& out)
{
    return readRegular (file, maxPresetFileBytes, out, [&out] (auto&& readSome) { return readBounded (readSome, out); });
}

bool PresetFileReader::readRegularFile (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& out)
{
    return readRegular (file, maxBytes, out, [&out, maxBytes] (auto&& readSome) { return readRest (readSome, maxBytes, out); });
}
