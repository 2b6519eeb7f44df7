/*
 * Loads a user impulse response file from an absolute path into a one-channel buffer for the bank.
 * A path must first name an absolute file on this system; its bytes are then read whole under a
 * size cap, and the WAV or AIFF container is rebuilt with only its format and sample chunks before
 * JUCE's decoder reads that copy from memory. Decoded channels are mixed to one, and a result with
 * any non-finite or only zero samples is refused. loadUserIRFiles walks a saved list under a file
 * count and a total byte budget, and the index helpers map a saved path or 1-based index to a
 * 1-based slot, 0 meaning none.
 */
#include "UserIRLoader.h"

#include "processor/UserFolders.h"
#include "processor/WellFormedUtf8.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <pwd.h>

#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
 #include <cerrno>
#endif

namespace
{
    using Bytes = std::vector<juce::uint8>;

    //==============================================================================
    // Reading the file: regular files only, bounded, and without ever blocking
    // on a FIFO or a device that a crafted path might name.
    bool hasAcceptedExtension (const juce::String& path)
    {
        // Case-insensitive suffix check on the resolved full path; any other extension is refused
        // before the file is opened.
        return path.endsWithIgnoreCase (".wav") || path.endsWithIgnoreCase (".aif") || path.endsWithIgnoreCase (".aiff");
    }

   #if JUCE_LINUX || JUCE_MAC || JUCE_BSD
    // Reads at most maxFileBytes into out; on a failure after reading began, out is left empty.
    bool readWholeRegularFile (const juce::String& fullPath, Bytes& out)
    {
        struct stat info {};

        // A first look without opening: a FIFO, socket, device or directory is
        // refused before anything could wait on it.
        if (::stat (fullPath.toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode))
            return false;

        // Opened non-blocking and checked again on the descriptor, in case the
        // name was swapped for something else in between.
        const int fd = ::open (fullPath.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);

        if (fd < 0)
            return false;

        // Type and size are taken again from the open descriptor, so the limits hold for the file
        // actually being read; an empty file is refused here.
        bool ok = ::fstat (fd, &info) == 0 && S_ISREG (info.st_mode)
                  && info.st_size > 0 && (juce::int64) info.st_size <= UserIRLimits::maxFileBytes;

        if (ok)
        {
            // One byte more than the limit: a file that grew meanwhile is seen.
            out.resize ((size_t) UserIRLimits::maxFileBytes + 1);
            size_t total = 0;

            // Loops until end of file, an error or a full buffer; a read interrupted by a signal
            // is simply retried.
            for (;;)
            {
                const auto got = ::read (fd, out.data() + total, out.size() - total);

                if (got < 0 && errno == EINTR)
                    continue;

                // got == 0 is end of file and keeps ok; any other negative result, including
                // EAGAIN from the non-blocking descriptor, fails the read.
                if (got <= 0)
                {
                    ok = got == 0;
                    break;
                }

                total += (size_t) got;

                // A full buffer means the file now holds at least maxFileBytes + 1 bytes, which
                // the check below refuses.
                if (total == out.size())
                    break;
            }

            // With a limit of L bytes, a file that grew to L + 5 stops at total L + 1 and fails; a
            // file of exactly L bytes ends on got == 0 and passes.
            ok = ok && total > 0 && (juce::int64) total <= UserIRLimits::maxFileBytes;
            out.resize (ok ? total : 0);
        }

        ::close (fd);
        return ok;
    }
   #else
    // The size is checked before opening, then the whole file is read in one call that must return
    // every byte.
    bool readWholeRegularFile (const juce::String& fullPath, Bytes& out)
    {
        const juce::File file (fullPath);

        if (! file.existsAsFile())
            return false;

        const auto size = file.getSize();

        if (size <= 0 || size > UserIRLimits::maxFileBytes)
            return false;

        juce::FileInputStream stream (file);

        if (! stream.openedOk())
            return false;

        out.resize ((size_t) size);
        // A short read, for example from a file that shrank after getSize, counts as failure.
        return stream.read (out.data(), (int) size) == (int) size;
    }
   #endif

    //==============================================================================
    juce::uint32 le32 (const juce::uint8* p) noexcept { return (juce::uint32) p[0] | ((juce::uint32) p[1] << 8) | ((juce::uint32) p[2] << 16) | ((juce::uint32) p[3] << 24); }
    // WAV stores its lengths and fields little-endian and AIFF big-endian; isTag compares the four
    // ASCII bytes of a chunk id.
    juce::uint16 le16 (const juce::uint8* p) noexcept { return (juce::uint16) (p[0] | (p[1] << 8)); }
    juce::uint32 be32 (const juce::uint8* p) noexcept { return ((juce::uint32) p[0] << 24) | ((juce::uint32) p[1] << 16) | ((juce::uint32) p[2] << 8) | (juce::uint32) p[3]; }
    juce::uint16 be16 (const juce::uint8* p) noexcept { return (juce::uint16) ((p[0] << 8) | p[1]); }
    bool isTag (const juce::uint8* p, const char* tag) noexcept { return std::memcmp (p, tag, 4) == 0; }

    // Writers for the rebuilt container; putPad adds the zero byte that keeps the chunk after an
    // odd-length body on an even offset.
    void putTag (Bytes& b, const char* tag)   { b.insert (b.end(), tag, tag + 4); }
    void putLe32 (Bytes& b, juce::uint32 v)   { for (int i = 0; i < 4; ++i) b.push_back ((juce::uint8) (v >> (8 * i))); }
    void putBe32 (Bytes& b, juce::uint32 v)   { for (int i = 3; i >= 0; --i) b.push_back ((juce::uint8) (v >> (8 * i))); }
    void putBytes (Bytes& b, const juce::uint8* p, size_t n) { b.insert (b.end(), p, p + n); }
    void putPad (Bytes& b, size_t n)          { if ((n & 1) != 0) b.push_back (0); }

    // What the container says, once it has been checked against the bytes.
    struct SampleLayout
    {
        int channels = 0;
        int bitsPerSample = 0;
        double sampleRate = 0.0;
        juce::int64 frames = 0;
    };

    // body is the byte offset of a chunk's contents and length its declared size; found makes the
    // first chunk of each kind the one kept.
    struct ChunkView
    {
        size_t body = 0;
        size_t length = 0;
        bool found = false;
    };

    // Walks the chunks after a 12-byte container header; every chunk must lie
    // inside the bytes, whatever its type (a truncated file or a header that
    // claims more than is there is refused, never trusted).
    template <typename ReadLength, typename OnChunk>
    bool walkChunks (const Bytes& bytes, ReadLength readLength, OnChunk onChunk)
    {
        const size_t size = bytes.size();
        size_t pos = 12;

        // Needs a whole 8-byte header (4-byte id, 4-byte length); fewer trailing bytes end the
        // walk without error.
        while (pos + 8 <= size)
        {
            const auto* header = bytes.data() + pos;
            const size_t length = readLength (header + 4);
            const size_t body = pos + 8;

            // Written as a subtraction so a huge declared length cannot overflow body + length;
            // body <= size holds because pos + 8 <= size.
            if (length > size - body)
                return false;

            onChunk (header, body, length);
            // Bodies are padded to even length: a 3-byte chunk whose body starts at 20 puts the
            // next header at 24.
            pos = body + length + (length & 1);
        }

        return true;
    }

    // Checks shared by both formats: channel count, 8, 16, 24 or 32 bits, a finite rate within
    // limits, and at least one frame that fits in dataBytes and lasts at most maxSeconds.
    bool acceptableLayout (const SampleLayout& layout, size_t dataBytes)
    {
        if (layout.channels < 1 || layout.channels > UserIRLimits::maxChannelsInFile)
            return false;

        if (layout.bitsPerSample != 8 && layout.bitsPerSample != 16 && layout.bitsPerSample != 24 && layout.bitsPerSample != 32)
            return false;

        if (! std::isfinite (layout.sampleRate)
            || layout.sampleRate < UserIRLimits::minSampleRate || layout.sampleRate > UserIRLimits::maxSampleRate)
            return false;

        // Bytes per frame, e.g. 6 for two channels at 24 bits; int64 keeps frames * frameBytes
        // from overflowing.
        const auto frameBytes = (juce::int64) layout.channels * (layout.bitsPerSample / 8);

        return layout.frames >= 1
               && layout.frames * frameBytes <= (juce::int64) dataBytes
               && (double) layout.frames <= UserIRLimits::maxSeconds * layout.sampleRate;
    }

    //==============================================================================
    // WAV: only the format chunk and the whole frames of the data chunk are
    // handed on, so the decoder never parses a metadata chunk from the file.
    bool sanitiseWav (const Bytes& bytes, Bytes& clean, SampleLayout& layout)
    {
        if (bytes.size() < 12 || ! isTag (bytes.data(), "RIFF") || ! isTag (bytes.data() + 8, "WAVE"))
            return false;

        ChunkView fmt, data;

        const bool intact = walkChunks (bytes, [] (const juce::uint8* p) { return (size_t) le32 (p); },
                                        [&] (const juce::uint8* header, size_t body, size_t length)
                                        {
                                            if (isTag (header, "fmt ") && ! fmt.found)
                                                fmt = { body, length, true };
                                            else if (isTag (header, "data") && ! data.found)
                                                data = { body, length, true };
                                        });

        // The format chunk must hold the 16 bytes of basic fields; the 256-byte cap bounds what is
        // copied on.
        if (! intact || ! fmt.found || ! data.found || fmt.length < 16 || fmt.length > 256)
            return false;

        const auto* f = bytes.data() + fmt.body;
        // Fixed offsets in the format chunk: format tag at 0, channels at 2, sample rate at 4,
        // bits per sample at 14.
        const int formatTag = le16 (f);
        layout.channels = le16 (f + 2);
        layout.sampleRate = (double) le32 (f + 4);
        layout.bitsPerSample = le16 (f + 14);

        int sampleFormat = formatTag;

        // For the extensible tag the sample format is read as a 32-bit value at offset 24, which
        // needs the 40-byte extended chunk.
        if (formatTag == 0xfffe)
        {
            if (fmt.length < 40)
                return false;

            sampleFormat = (int) le32 (f + 24);
        }

        // Only integer PCM (1) and float (3) pass, and float only at 32 bits.
        if (sampleFormat != 1 && sampleFormat != 3)
            return false;

        if (sampleFormat == 3 && layout.bitsPerSample != 32)
            return false;

        // Guards the division below: fewer than 8 bits would make a frame zero bytes long.
        if (layout.channels < 1 || layout.bitsPerSample < 8)
            return false;

        const size_t frameBytes = (size_t) layout.channels * (size_t) (layout.bitsPerSample / 8);
        // Whole frames only: 1001 data bytes of 16-bit stereo (4 bytes a frame) give 250 frames,
        // and the trailing partial frame is dropped.
        layout.frames = (juce::int64) (data.length / frameBytes);

        if (! acceptableLayout (layout, data.length))
            return false;

        const size_t dataBytes = (size_t) layout.frames * frameBytes;
        // The RIFF length counts "WAVE", each chunk's 8-byte header, both bodies and their pad
        // bytes; reserve adds the 8 bytes of the RIFF header itself.
        const size_t riffLength = 4 + 8 + fmt.length + (fmt.length & 1) + 8 + dataBytes + (dataBytes & 1);

        clean.clear();
        clean.reserve (riffLength + 8);
        putTag (clean, "RIFF");
        putLe32 (clean, (juce::uint32) riffLength);
        putTag (clean, "WAVE");
        putTag (clean, "fmt ");
        putLe32 (clean, (juce::uint32) fmt.length);
        putBytes (clean, f, fmt.length);
        putPad (clean, fmt.length);
        putTag (clean, "data");
        putLe32 (clean, (juce::uint32) dataBytes);
        putBytes (clean, bytes.data() + data.body, dataBytes);
        putPad (clean, dataBytes);
        return true;
    }

    // The 80-bit extended sample rate of an AIFF COMM chunk.
    double readExtended (const juce::uint8* p)
    {
        // Sign in the top bit, then a 15-bit exponent biased by 16383, then a 64-bit mantissa
        // whose top bit is the integer bit.
        const int exponent = ((p[0] & 0x7f) << 8) | p[1];
        juce::uint64 mantissa = 0;

        for (int i = 0; i < 8; ++i)
            mantissa = (mantissa << 8) | p[2 + i];

        if (exponent == 0 && mantissa == 0)
            return 0.0;

        // The all-ones exponent marks infinity or NaN; NaN then fails acceptableLayout's
        // finiteness check.
        if (exponent == 0x7fff)
            return std::numeric_limits<double>::quiet_NaN();

        // Value is mantissa * 2^(exponent - 16383 - 63): 44100 has exponent 16398 and mantissa
        // about 44100 * 2^48, so ldexp scales by 2^-48.
        const double value = std::ldexp ((double) mantissa, exponent - 16383 - 63);
        return (p[0] & 0x80) != 0 ? -value : value;
    }

    // AIFF and AIFF-C: only COMM and the sample frames of SSND are handed on.
    bool sanitiseAiff (const Bytes& bytes, Bytes& clean, SampleLayout& layout)
    {
        if (bytes.size() < 12 || ! isTag (bytes.data(), "FORM"))
            return false;

        // AIFF-C may carry a compression type after the 18 basic COMM bytes.
        const bool isAifc = isTag (bytes.data() + 8, "AIFC");

        if (! isAifc && ! isTag (bytes.data() + 8, "AIFF"))
            return false;

        ChunkView comm, ssnd;

        const bool intact = walkChunks (bytes, [] (const juce::uint8* p) { return (size_t) be32 (p); },
                                        [&] (const juce::uint8* header, size_t body, size_t length)
                                        {
                                            if (isTag (header, "COMM") && ! comm.found)
                                                comm = { body, length, true };
                                            else if (isTag (header, "SSND") && ! ssnd.found)
                                                ssnd = { body, length, true };
                                        });

        // COMM needs its 18 basic bytes and SSND its 8-byte offset and block-size header.
        if (! intact || ! comm.found || ! ssnd.found || comm.length < 18 || comm.length > 256 || ssnd.length < 8)
            return false;

        const auto* c = bytes.data() + comm.body;
        layout.channels = be16 (c);
        // Unlike WAV, AIFF states the frame count; acceptableLayout checks that it fits the sample
        // bytes after the offset.
        layout.frames = (juce::int64) be32 (c + 2);
        layout.bitsPerSample = be16 (c + 6);
        layout.sampleRate = readExtended (c + 8);

        // The compression type is checked only when COMM is long enough to hold it; uncompressed
        // integers of either byte order and 32-bit float pass.
        if (isAifc && comm.length >= 22)
        {
            const auto* kind = c + 18;
            const bool isFloat = isTag (kind, "fl32") || isTag (kind, "FL32");

            if (! (isTag (kind, "NONE") || isTag (kind, "twos") || isTag (kind, "sowt") || isFloat))
                return false;

            if (isFloat && layout.bitsPerSample != 32)
                return false;
        }

        const auto* s = bytes.data() + ssnd.body;
        const size_t offset = be32 (s);

        // offset counts bytes skipped before the first frame; ssnd.length >= 8 was checked, so the
        // subtraction cannot wrap.
        if (offset > ssnd.length - 8)
            return false;

        const size_t available = ssnd.length - 8 - offset;

        if (! acceptableLayout (layout, available))
            return false;

        const size_t dataBytes = (size_t) layout.frames * (size_t) layout.channels * (size_t) (layout.bitsPerSample / 8);
        // The FORM length counts the form type, COMM's header, body and pad, SSND's header and
        // 8-byte offset fields, the samples, and a pad when 8 + dataBytes is odd.
        const size_t formLength = 4 + 8 + comm.length + (comm.length & 1) + 8 + 8 + dataBytes + ((8 + dataBytes) & 1);

        clean.clear();
        clean.reserve (formLength + 8);
        putTag (clean, "FORM");
        putBe32 (clean, (juce::uint32) formLength);
        putTag (clean, isAifc ? "AIFC" : "AIFF");
        putTag (clean, "COMM");
        putBe32 (clean, (juce::uint32) comm.length);
        putBytes (clean, c, comm.length);
        putPad (clean, comm.length);
        putTag (clean, "SSND");
        putBe32 (clean, (juce::uint32) (8 + dataBytes));
        // Samples are copied from offset onward, so the rebuilt chunk starts them right after
        // these two fields.
        putBe32 (clean, 0); // offset
        putBe32 (clean, 0); // block size
        putBytes (clean, s + 8 + offset, dataBytes);
        putPad (clean, 8 + dataBytes);
        return true;
    }

    //==============================================================================
    std::optional<AmpCore::UserIRBank::IR> decode (const Bytes& bytes, const juce::String& fullPath)
    {
        Bytes clean;
        SampleLayout layout;
        std::unique_ptr<juce::AudioFormat> format;

        // Tried as WAV, then AIFF; each sanitiser checks its own magic tag, so at most one
        // succeeds.
        if (sanitiseWav (bytes, clean, layout))
            format = std::make_unique<juce::WavAudioFormat>();
        else if (sanitiseAiff (bytes, clean, layout))
            format = std::make_unique<juce::AiffAudioFormat>();
        else
            return std::nullopt;

        // The reader decodes only the rebuilt bytes in clean, which is declared earlier and so
        // outlives it; the reader takes the stream, which is deleted if opening fails.
        std::unique_ptr<juce::AudioFormatReader> reader (
            format->createReaderFor (new juce::MemoryInputStream (clean.data(), clean.size(), false), true));

        // The decoder's view must agree with the sanitised header, and the rate and length limits
        // are checked again on what it reports.
        if (reader == nullptr
            || (int) reader->numChannels != layout.channels
            || reader->lengthInSamples != layout.frames
            || ! std::isfinite (reader->sampleRate)
            || reader->sampleRate < UserIRLimits::minSampleRate
            || reader->sampleRate > UserIRLimits::maxSampleRate
            || (double) reader->lengthInSamples > UserIRLimits::maxSeconds * reader->sampleRate)
            return std::nullopt;

        const int n = (int) layout.frames;
        // One channel is copied as it stands; otherwise the first two are averaged into the mono
        // buffer.
        const int channelsToRead = juce::jmin (UserIRLimits::channelsRead, layout.channels);
        juce::AudioBuffer<float> read (channelsToRead, n);
        // Cleared so any sample the reader leaves unwritten reads as zero.
        read.clear();

        if (! reader->read (read.getArrayOfWritePointers(), channelsToRead, 0, n))
            return std::nullopt;

        AmpCore::UserIRBank::IR ir;
        ir.samples.setSize (1, n);
        auto* mono = ir.samples.getWritePointer (0);

        if (channelsToRead == 1)
        {
            juce::FloatVectorOperations::copy (mono, read.getReadPointer (0), n);
        }
        else
        {
            const auto* left = read.getReadPointer (0);
            const auto* right = read.getReadPointer (1);

            for (int i = 0; i < n; ++i)
                mono[i] = (left[i] + right[i]) * 0.5f;
        }

        // Checked after the mix too: two huge finite samples can sum to infinity.
        for (int ch = 0; ch < channelsToRead; ++ch)
        {
            const auto* x = read.getReadPointer (ch);

            for (int i = 0; i < n; ++i)
                if (! std::isfinite (x[i]))
                    return std::nullopt;
        }

        // A buffer whose every sample is zero is refused.
        bool silent = true;

        for (int i = 0; i < n; ++i)
        {
            if (! std::isfinite (mono[i]))
                return std::nullopt;

            silent = silent && mono[i] == 0.0f;
        }

        if (silent)
            return std::nullopt;

        ir.sampleRate = reader->sampleRate;
        ir.name = userIRDisplayName (fullPath);
        ir.path = fullPath;
        return ir;
    }

    // Whether JUCE can expand a path that begins with "~": "~/..." from the
    // home, "~name/..." from that user's entry. It copies either folder's path
    // unchecked (a path that is not UTF-8 can make it write past its copy),
    // and leaves "~name" of a user it does not find as it stands, to be taken
    // against the working directory.
    bool tildeExpandsToReadableFolder (const juce::String& path)
    {
        // The text between "~" and the first "/": empty for "~/x", "name" for "~name/x".
        const auto user = path.substring (1).upToFirstOccurrenceOf ("/", false, false);

        if (user.isEmpty())
            return UserFolders::isHomeUsable();

        // The account's folder must be absolute and well-formed UTF-8 before JUCE is allowed to
        // expand it.
        const auto* entry = ::getpwnam (user.toRawUTF8());
        return entry != nullptr && entry->pw_dir != nullptr && entry->pw_dir[0] == '/' && WellFormedUtf8::check (entry->pw_dir);
    }

    // Only absolute paths of this system name a file here: JUCE would resolve
    // anything else against the working directory.
    bool namesAbsoluteFile (const juce::String& path)
    {
        // A path holding a NUL character is refused, since the raw string handed to the system
        // would end at that character.
        return path.isNotEmpty() && juce::File::isAbsolutePath (path) && ! path.containsChar (0)
               && (! path.startsWithChar ('~') || tildeExpandsToReadableFolder (path));
    }
}

//==============================================================================
juce::String userIRDisplayName (const juce::String& fullPath)
{
    // "/irs/Cab 4x12.wav" gives "Cab 4x12".
    return juce::File (fullPath).getFileNameWithoutExtension();
}

std::optional<AmpCore::UserIRBank::IR> loadUserIRFile (const juce::String& path)
{
    if (! namesAbsoluteFile (path))
        return std::nullopt;

    // Resolved once here, "~" expansion included; every later step uses fullPath.
    const auto fullPath = juce::File (path).getFullPathName();

    if (fullPath.isEmpty() || ! hasAcceptedExtension (fullPath))
        return std::nullopt;

    Bytes bytes;

    if (! readWholeRegularFile (fullPath, bytes))
        return std::nullopt;

    return decode (bytes, fullPath);
}

LoadedUserIRs loadUserIRFiles (const juce::StringArray& paths)
{
    LoadedUserIRs loaded;
    // Paths past maxFiles are ignored without being looked at.
    const int count = juce::jmin (paths.size(), UserIRLimits::maxFiles);
    juce::StringArray seen;
    juce::int64 sampleBytes = 0;

    for (int i = 0; i < count; ++i)
    {
        if (! namesAbsoluteFile (paths[i]))
            continue;

        // Checked before the file is read: a state may list one file hundreds of times.
        const auto fullPath = juce::File (paths[i]).getFullPathName();

        // Exact match on the resolved path, so a file listed many times is read once.
        if (seen.contains (fullPath))
            continue;

        seen.add (fullPath);

        if (auto ir = loadUserIRFile (fullPath))
        {
            const auto bytes = (juce::int64) ir->samples.getNumChannels() * ir->samples.getNumSamples() * (juce::int64) sizeof (float);

            // The budget counts float bytes of the mono buffers; when one file would exceed it,
            // loading stops and the remaining paths are not tried.
            if (sampleBytes + bytes > UserIRLimits::maxTotalSampleBytes)
                break;

            sampleBytes += bytes;
            // paths and irs stay parallel: entry k of each describes the same file.
            loaded.paths.add (ir->path);
            loaded.irs.push_back (std::move (*ir));
        }
    }

    return loaded;
}

int indexOfUserIRPath (const juce::StringArray& loadedPaths, const juce::String& savedPath)
{
    // Returns a 1-based slot in loadedPaths, or 0 for a blank path or no match.
    const auto trimmed = savedPath.trim();

    if (trimmed.isEmpty())
        return 0;

    // A path from another system is compared as written; it matches nothing
    // loaded here, and JUCE is never asked to resolve it.
    const auto key = namesAbsoluteFile (savedPath) ? juce::File (savedPath).getFullPathName() : savedPath;

    // An exact match wins; a case-insensitive one is accepted only after, so "/a/X.wav" and
    // "/a/x.wav" loaded together keep their own slots.
    for (int i = 0; i < loadedPaths.size(); ++i)
        if (loadedPaths[i] == key)
            return i + 1;

    for (int i = 0; i < loadedPaths.size(); ++i)
        if (loadedPaths[i].equalsIgnoreCase (key))
            return i + 1;

    return 0;
}

int resolveUserIRIndex (const juce::StringArray& loadedPaths, const juce::StringArray& savedPaths,
                        const juce::String& savedPath, int savedIndex)
{
    // The saved path decides when it matches; the saved index is consulted only when no path was
    // saved.
    const int byPath = indexOfUserIRPath (loadedPaths, savedPath);

    if (byPath > 0)
        return byPath;

    // savedIndex is 1-based into savedPaths: 2 looks up savedPaths[1] and finds where that path
    // now sits among the loaded files; an out-of-range index gives 0.
    if (savedPath.trim().isEmpty() && savedIndex >= 1 && savedIndex <= savedPaths.size())
        return indexOfUserIRPath (loadedPaths, savedPaths[savedIndex - 1]);

    return 0;
}
