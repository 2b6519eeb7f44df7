/*
 * Loads a batch of user impulse-response files into a list, keeping within limits on file count,
 * duration, file size and total sample memory. For each path, load runs check: a size test, then a
 * cheap parse of the WAV or AIFF header that rejects long or malformed files, then the bank's full
 * loader. Each file ends in one verdict, and load adds it to the outcome's counters. The running
 * counts feed every later check, so earlier files use up the budget first. Finally the kept IRs
 * are sorted by name, ignoring case, and the preferred file's 1-based position is chosen.
 */
#include "UserIRBatchLoader.h"

#include <algorithm>
#include <cmath>

#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
 #include <sys/stat.h>
#endif

namespace
{
    // One per file; load turns each into a counter, and only loaded keeps the IR.
    enum class Verdict { loaded, tooLong, badSize, unreadable, overLimit };

    // Only regular files are opened: a FIFO would block the reader.
    bool isRegularFile (const juce::File& file)
    {
       #if JUCE_LINUX || JUCE_MAC || JUCE_BSD
        // stat follows links, so a link to a regular file passes and a dangling link fails.
        struct stat info {};
        return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
       #else
        // On other platforms existsAsFile only tells files apart from directories.
        return file.existsAsFile();
       #endif
    }

    bool readTag (juce::InputStream& in, char (&tag)[4])
    {
        // A short read at the end of the file returns false, and that ends the chunk walks.
        return in.read (tag, 4) == 4;
    }

    bool tagIs (const char (&tag)[4], const char* expected)
    {
        // Compares exactly four bytes, case-sensitively, so the expected text must have at least
        // four characters.
        return std::equal (tag, tag + 4, expected);
    }

    // The 80-bit extended float of an AIFF COMM chunk.
    double readExtended (const juce::uint8* p)
    {
        // Bytes 0-1 hold the sign bit and a 15-bit exponent biased by 16383; bytes 2-9 hold the
        // 64-bit mantissa, whose top bit is the integer part.
        const int exponent = ((p[0] & 0x7f) << 8) | p[1];
        juce::uint64 mantissa = 0;

        for (int i = 0; i < 8; ++i)
            mantissa = (mantissa << 8) | p[2 + i];

        // Infinity, NaN and zero all give 0, which check rejects as having no sample rate.
        if (exponent == 0x7fff || (exponent == 0 && mantissa == 0))
            return 0.0;

        // Example: 44100 Hz is stored as exponent 16398 and mantissa 44100 << 48, so
        // 44100·2^48·2^(16398−16383−63) = 44100.
        const double value = std::ldexp ((double) mantissa, exponent - 16383 - 63);
        return (p[0] & 0x80) != 0 ? -value : value;
    }

    // Walks the chunks after the 12-byte RIFF header; a data chunk met before fmt gives nullopt.
    std::optional<UserIRBatchLoader::Header> readWavHeader (juce::InputStream& in)
    {
        UserIRBatchLoader::Header header;
        int blockAlign = 0;
        bool haveFormat = false;

        while (! in.isExhausted())
        {
            char tag[4];

            if (! readTag (in, tag))
                break;

            // The length is read unsigned and then widened, so a value above 2^31 stays positive
            // instead of wrapping negative.
            const auto length = (juce::int64) (juce::uint32) in.readInt();
            const auto body = in.getPosition();

            // Only the first 16 bytes of fmt are read; the seek below uses the declared length,
            // which skips any extension bytes.
            if (tagIs (tag, "fmt ") && length >= 16)
            {
                in.readShort(); // format tag
                header.channels = (int) (juce::uint16) in.readShort();
                header.sampleRate = (double) (juce::uint32) in.readInt();
                in.readInt();   // bytes per second
                blockAlign = (int) (juce::uint16) in.readShort();
                haveFormat = true;
            }
            else if (tagIs (tag, "data"))
            {
                if (! haveFormat || blockAlign <= 0)
                    return std::nullopt;

                // For example, 96000 data bytes with a block align of 4 give 24000 frames. The
                // declared length is used as given, and a partial last frame is dropped.
                header.frames = length / blockAlign;
                return header;
            }

            // Chunks are padded to an even size, so a 17-byte chunk skips 18 bytes; a failed seek
            // ends the walk.
            if (! in.setPosition (body + length + (length & 1)))
                break;
        }

        return std::nullopt;
    }

    // AIFF integers are big-endian, and COMM alone holds the channel count, the frame count and
    // the rate.
    std::optional<UserIRBatchLoader::Header> readAiffHeader (juce::InputStream& in)
    {
        while (! in.isExhausted())
        {
            char tag[4];

            if (! readTag (in, tag))
                break;

            const auto length = (juce::int64) (juce::uint32) in.readIntBigEndian();
            const auto body = in.getPosition();

            if (tagIs (tag, "COMM") && length >= 18)
            {
                juce::uint8 comm[18];

                if (in.read (comm, 18) != 18)
                    return std::nullopt;

                UserIRBatchLoader::Header header;
                // COMM layout: channels (2 bytes), frames (4), sample size (2, unused here), then
                // the 10-byte extended rate at offset 8.
                header.channels = (comm[0] << 8) | comm[1];
                header.frames = (juce::int64) (((juce::uint32) comm[2] << 24) | ((juce::uint32) comm[3] << 16)
                                               | ((juce::uint32) comm[4] << 8) | (juce::uint32) comm[5]);
                header.sampleRate = readExtended (comm + 8);
                return header;
            }

            if (! in.setPosition (body + length + (length & 1)))
                break;
        }

        return std::nullopt;
    }

    Verdict check (const juce::String& path, const UserIRBatchLoader::Limits& limits,
                   const UserIRBatchLoader::Counts& counts, std::optional<AmpCore::UserIRBank::IR>& ir)
    {
        const juce::File file (path);
        const auto size = file.getSize();   // 0 for a FIFO, a dangling link or an unreadable entry

        // Size is checked first because it is the cheapest test; a size of 0 also catches entries
        // that can't be stat'ed.
        if (size <= 0 || size > limits.maxFileBytes)
            return Verdict::badSize;

        const auto header = UserIRBatchLoader::readHeader (file);

        // The negated comparison rejects a NaN rate as well as zero or negative ones.
        if (! header.has_value() || ! (header->sampleRate > 0.0) || header->channels < 1 || header->frames < 1)
            return Verdict::unreadable;

        // For example, 96000 frames at 48000 Hz last 2 s, which is then compared with maxSeconds.
        if ((double) header->frames / header->sampleRate > limits.maxSeconds)
            return Verdict::tooLong;

        // The count limit comes after the format checks, so a bad file is still tallied by its own
        // fault.
        if (counts.loaded >= limits.maxIRs)
            return Verdict::overLimit;

        // A first estimate at four bytes per header frame, made before the costly full load.
        if (counts.sampleBytes + 4 * header->frames > limits.maxSampleBytes)
            return Verdict::overLimit;

        // The bank's loader reads the file whole and checks every chunk against
        // the bytes present; silence, non-finite samples and lying headers end
        // here.
        ir = loadUserIRFile (path);

        if (! ir.has_value())
            return Verdict::unreadable;

        // Checked again with the loaded buffer's sample count, which the header's frame count need
        // not match.
        if (counts.sampleBytes + 4 * (juce::int64) ir->samples.getNumSamples() > limits.maxSampleBytes)
            return Verdict::overLimit;

        return Verdict::loaded;
    }

    int findPreferred (const std::vector<AmpCore::UserIRBank::IR>& irs, const juce::File& preferred)
    {
        // Returns a 1-based index, and 1 when there is no usable preferred file, even if the list
        // is empty.
        if (preferred == juce::File() || preferred.isDirectory() || ! preferred.exists())
            return 1;

        for (size_t i = 0; i < irs.size(); ++i)
            if (juce::File (irs[i].path) == preferred)
                return (int) i + 1;

        // The chosen file itself failed: an entry of the same name stands in,
        // an exact match before one that differs only in case.
        const auto name = preferred.getFileNameWithoutExtension();

        for (size_t i = 0; i < irs.size(); ++i)
            if (irs[i].name == name)
                return (int) i + 1;

        for (size_t i = 0; i < irs.size(); ++i)
            if (irs[i].name.equalsIgnoreCase (name))
                return (int) i + 1;

        return 1;
    }
}

std::optional<UserIRBatchLoader::Header> UserIRBatchLoader::readHeader (const juce::File& file)
{
    if (! isRegularFile (file))
        return std::nullopt;

    juce::FileInputStream in (file);

    if (! in.openedOk())
        return std::nullopt;

    char riff[4], form[4];

    if (! readTag (in, riff))
        return std::nullopt;

    in.readInt(); // container length: not trusted

    if (! readTag (in, form))
        return std::nullopt;

    if (tagIs (riff, "RIFF") && tagIs (form, "WAVE"))
        return readWavHeader (in);

    if (tagIs (riff, "FORM") && (tagIs (form, "AIFF") || tagIs (form, "AIFC")))
        return readAiffHeader (in);

    return std::nullopt;
}

UserIRBatchLoader::Outcome UserIRBatchLoader::load (const juce::StringArray& files, const juce::File& preferredFile,
                                                    const Limits& limits, const std::atomic<bool>& cancel)
{
    Outcome outcome;
    // Capped at maxIRs, since no more than that can be kept.
    outcome.irs.reserve ((size_t) juce::jmin (files.size(), limits.maxIRs));
    auto& counts = outcome.counts;

    for (const auto& path : files)
    {
        // Polled once per file, so a file already in progress finishes before the loop stops.
        if (cancel.load())
            break;

        std::optional<AmpCore::UserIRBank::IR> ir;
        auto verdict = Verdict::unreadable;

        // Any exception during reading or loading counts as unreadable, and the batch goes on.
        try
        {
            verdict = check (path, limits, counts, ir);
        }
        catch (...)
        {
            verdict = Verdict::unreadable;
        }

        switch (verdict)
        {
            case Verdict::tooLong:      ++counts.tooLong; break;
            case Verdict::badSize:      ++counts.badSize; break;
            case Verdict::unreadable:   ++counts.unreadable; break;
            case Verdict::overLimit:    ++counts.overLimit; break;

            case Verdict::loaded:
                // The totals grow only here, so each check sees only the files kept before it.
                counts.sampleBytes += 4 * (juce::int64) ir->samples.getNumSamples();
                ++counts.loaded;
                outcome.irs.push_back (std::move (*ir));
                break;
        }
    }

    // Names that compare equal keep the listing's order.
    std::stable_sort (outcome.irs.begin(), outcome.irs.end(),
                      [] (const AmpCore::UserIRBank::IR& a, const AmpCore::UserIRBank::IR& b)
                      { return a.name.compareIgnoreCase (b.name) < 0; });

    // Chosen after sorting so the index matches the final order.
    outcome.selectIndex = findPreferred (outcome.irs, preferredFile);
    return outcome;
}
