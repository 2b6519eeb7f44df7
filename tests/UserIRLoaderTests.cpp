/*
 * Tests for the user IR loader. WAV and AIFF files are built byte by byte through small little-
 * and big-endian writers, or written with JUCE's own writers, into a folder private to each test.
 * The tests check that loadUserIRFile and loadUserIRFiles mix files to one channel, refuse
 * malformed, oversized or unreadable input without dropping the other files, and give back a
 * bank's paths after a round trip through PluginState. The path helpers userIRDisplayName,
 * indexOfUserIRPath and resolveUserIRIndex are checked on plain strings. SetUp creates the folder
 * before each fixture test and TearDown removes it, so files made by write and writeAudio last for
 * one test only.
 */
#include "dsp/cab/UserIRLoader.h"
#include "processor/PluginState.h"
#include "RawNames.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <functional>
#include <limits>

namespace
{
    using Bytes = std::vector<juce::uint8>;

    // Appends four characters, the width of every RIFF and IFF chunk tag.
    void putTag (Bytes& b, const char* t)         { b.insert (b.end(), t, t + 4); }
    // Writes the low n bytes of v, lowest first: v = 0x1234 with n = 2 gives 0x34, 0x12. Any bytes
    // above n are dropped.
    void putLe (Bytes& b, juce::uint32 v, int n)  { for (int i = 0; i < n; ++i) b.push_back ((juce::uint8) (v >> (8 * i))); }
    // Same bytes in the opposite order: v = 0x1234 with n = 2 gives 0x12, 0x34, as AIFF stores its
    // numbers.
    void putBe (Bytes& b, juce::uint32 v, int n)  { for (int i = n - 1; i >= 0; --i) b.push_back ((juce::uint8) (v >> (8 * i))); }

    // The defaults give a 16-bit mono 48 kHz integer PCM WAV. Each hostile case changes one or two
    // fields from these.
    struct WavSpec
    {
        // WAV format tag: 1 is integer PCM and 3 is IEEE float, which the float cases pair with 32
        // bits.
        int formatTag = 1;
        int channels = 1;
        juce::uint32 rate = 48000;
        int bits = 16;
        Bytes data;
        juce::int64 claimedDataLength = -1;     // -1: the real length
        Bytes chunkBeforeData;                  // whole chunk bytes, header included
        // The first tag of the file. The RF64 case swaps it while keeping plain RIFF sizes.
        const char* riff = "RIFF";
    };

    // Lays out the RIFF header, a 16-byte fmt chunk, the optional extra chunk, then the data
    // chunk, and patches the RIFF length in last.
    Bytes wavBytes (const WavSpec& s)
    {
        Bytes b;
        putTag (b, s.riff);
        // Placeholder; its real value is known only after every chunk is appended.
        putLe (b, 0, 4); // patched below
        putTag (b, "WAVE");
        putTag (b, "fmt ");
        // A fmt body of 16 bytes, so no extension follows.
        putLe (b, 16, 4);
        putLe (b, (juce::uint32) s.formatTag, 2);
        putLe (b, (juce::uint32) s.channels, 2);
        putLe (b, s.rate, 4);
        // Byte rate = rate × block align. At 48000 Hz, mono, 16 bits this is 48000 × 2 = 96000.
        // Integer division makes 12 bits give a block align of 1.
        putLe (b, s.rate * (juce::uint32) (s.channels * s.bits / 8), 4);
        putLe (b, (juce::uint32) (s.channels * s.bits / 8), 2);
        putLe (b, (juce::uint32) s.bits, 2);
        // Placed between fmt and data, so a reader has to step over it using its own size field to
        // reach the samples.
        b.insert (b.end(), s.chunkBeforeData.begin(), s.chunkBeforeData.end());
        putTag (b, "data");
        // A non-negative claimedDataLength is written as is and may claim far more bytes than
        // follow. Otherwise the real byte count is written.
        putLe (b, (juce::uint32) (s.claimedDataLength >= 0 ? s.claimedDataLength : (juce::int64) s.data.size()), 4);
        b.insert (b.end(), s.data.begin(), s.data.end());
        // RIFF chunks are padded to an even length. The pad byte is not counted in the data length
        // but is counted in the RIFF length.
        if ((s.data.size() & 1) != 0)
            b.push_back (0);
        // Counts everything after the 8-byte tag and size. With 100 data bytes and no extra chunk
        // the file is 44 + 100 = 144 bytes, giving 136. The same 44-byte header is what the 3 MiB
        // cases subtract.
        const auto riffLength = (juce::uint32) (b.size() - 8);
        for (int i = 0; i < 4; ++i)
            b[(size_t) 4 + (size_t) i] = (juce::uint8) (riffLength >> (8 * i));
        return b;
    }

    // Each float's IEEE bit pattern goes out as four little-endian bytes. memcpy keeps NaN and
    // infinity exactly as their bit patterns.
    Bytes floatData (std::initializer_list<float> values)
    {
        Bytes b;
        for (float v : values)
        {
            juce::uint32 bits;
            std::memcpy (&bits, &v, 4);
            putLe (b, bits, 4);
        }
        return b;
    }

    // Writes frames × channels little-endian samples. Every sample whose index is divisible by 7
    // holds value, and the rest hold value / 3 (333 for 1000), so the content is neither silent
    // nor constant. Index 0 always holds value.
    Bytes pcm16Data (int frames, int channels, int16_t value = 1000)
    {
        Bytes b;
        for (int i = 0; i < frames * channels; ++i)
            putLe (b, (juce::uint32) (juce::uint16) (i % 7 == 0 ? value : (int16_t) (value / 3)), 2);
        return b;
    }

    // The same sample pattern as pcm16Data, but big-endian, as AIFF expects.
    Bytes pcm16DataBigEndian (int frames, int channels, int16_t value = 1000)
    {
        Bytes b;
        for (int i = 0; i < frames * channels; ++i)
            putBe (b, (juce::uint32) (juce::uint16) (i % 7 == 0 ? value : (int16_t) (value / 3)), 2);
        return b;
    }

    // frames is what COMM claims, whatever the size of sound. offset goes into SSND's offset field
    // unchecked against the chunk.
    struct AiffSpec
    {
        int channels = 1;
        juce::uint32 frames = 0;     // claimed in COMM
        int bits = 16;
        Bytes sound;                 // sample bytes
        juce::uint32 offset = 0;
    };

    // Builds a FORM/AIFF file with an 18-byte COMM chunk and an SSND chunk whose block size is
    // zero, then patches the FORM length in big-endian.
    Bytes aiffBytes (const AiffSpec& s)
    {
        Bytes b;
        putTag (b, "FORM");
        putBe (b, 0, 4);
        putTag (b, "AIFF");
        putTag (b, "COMM");
        // 18 = channels 2 + frames 4 + bits 2 + rate 10.
        putBe (b, 18, 4);
        putBe (b, (juce::uint32) s.channels, 2);
        putBe (b, s.frames, 4);
        putBe (b, (juce::uint32) s.bits, 2);
        const juce::uint8 rate48k[10] { 0x40, 0x0e, 0xbb, 0x80, 0, 0, 0, 0, 0, 0 };
        b.insert (b.end(), rate48k, rate48k + 10);
        putTag (b, "SSND");
        // The size covers the 8 bytes of offset and block size plus the samples. The offset does
        // not change it, so a large offset points outside the chunk.
        putBe (b, (juce::uint32) (8 + s.sound.size()), 4);
        putBe (b, s.offset, 4);
        putBe (b, 0, 4);
        b.insert (b.end(), s.sound.begin(), s.sound.end());
        if ((s.sound.size() & 1) != 0)
            b.push_back (0);
        // As for RIFF, the length excludes the first 8 bytes.
        const auto formLength = (juce::uint32) (b.size() - 8);
        for (int i = 0; i < 4; ++i)
            b[(size_t) 4 + (size_t) i] = (juce::uint8) (formLength >> (8 * (3 - i)));
        return b;
    }

    class UserIRFiles : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // CTest runs each test in its own process, many at once: the
            // process id keeps one test's folder from being another's.
            const auto name = "qorvane-user-irs-" + juce::String ((int) getpid());
            // getNonexistentChildFile chooses a name not already present, so a folder left behind
            // by an earlier run is not reused.
            folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile (name, "", false);
            // An assertion in SetUp ends the test before its body, so no test runs without its
            // folder.
            ASSERT_TRUE (folder.createDirectory());
        }

        // Removes the folder together with everything the test made in it.
        void TearDown() override { folder.deleteRecursively(); }

        juce::File write (const juce::String& name, const Bytes& bytes)
        {
            auto f = folder.getChildFile (name);
            // Overwrites any file with the same name. The result is not checked here; the reading
            // tests catch a failed write.
            f.replaceWithData (bytes.data(), bytes.size());
            return f;
        }

        // Writes a file with JUCE's own writers; channel c holds its own signal.
        juce::File writeAudio (const juce::String& name, bool aiff, double rate, int bits, int channels, int frames)
        {
            auto f = folder.getChildFile (name);
            std::unique_ptr<juce::AudioFormat> format;
            if (aiff)
                format = std::make_unique<juce::AiffAudioFormat>();
            else
                format = std::make_unique<juce::WavAudioFormat>();

            // A raw pointer because the writer is given the stream on success. Only when no writer
            // comes back does this code delete the stream itself.
            auto* stream = new juce::FileOutputStream (f);
            // Arguments are the sample rate, channel count, bit depth, no metadata and quality 0.
            std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (stream, rate, (unsigned int) channels, bits, {}, 0));
            if (writer == nullptr)
            {
                delete stream;
                ADD_FAILURE() << "no writer for " << name;
                return f;
            }

            // Every channel c is filled with signal(c, i), so a mix that takes the wrong channels
            // shows in the comparison.
            juce::AudioBuffer<float> content (channels, frames);
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < frames; ++i)
                    content.setSample (c, i, signal (c, i));
            // The writer is destroyed when the function returns, which completes the file before
            // the caller reads it.
            writer->writeFromAudioSampleBuffer (content, 0, frames);
            return f;
        }

        // A decaying sine whose frequency grows with channel + 1, plus a 0.1 × channel offset. At
        // i = 0, channel 1 gives exactly 0.1. With at most four channels the peak stays under 0.5
        // + 0.3, inside full scale.
        static float signal (int channel, int i)
        {
            return 0.5f * std::sin (0.05f * (float) i * (float) (channel + 1)) * std::exp (-0.001f * (float) i) + 0.1f * (float) channel;
        }

        juce::File folder;
    };
}

//==============================================================================
// WAV at 16, 24 and 32-bit float and AIFF, mono, stereo and four channels: one
// mono entry each, stereo and wider files as the mean of their first two channels.
TEST_F (UserIRFiles, LoadsWavAndAiffAsMono)
{
    // Tolerances follow the bit depth. 1/16384 is two 16-bit steps and 1/64 is two 8-bit steps.
    // Float data must come back exactly.
    struct Case { const char* name; bool aiff; double rate; int bits; int channels; float tolerance; };
    const Case cases[] {
        { "Mono 16.wav",      false, 48000.0, 16, 1, 1.0f / 16384.0f },
        { "Stereo 24.wav",    false, 44100.0, 24, 2, 1.0e-6f },
        { "Quad float.wav",   false, 96000.0, 32, 4, 0.0f },
        { "Mono 8.wav",       false, 22050.0, 8,  1, 1.0f / 64.0f },
        { "Mono 16.aiff",     true,  48000.0, 16, 1, 1.0f / 16384.0f },
        { "Stereo 24.aif",    true,  44100.0, 24, 2, 1.0e-6f },
        { "Quad 24.AIFF",     true,  48000.0, 24, 4, 1.0e-6f },
    };

    for (const auto& c : cases)
    {
        // 2000 frames stay well under the length and size limits at every rate used.
        const int frames = 2000;
        const auto file = writeAudio (c.name, c.aiff, c.rate, c.bits, c.channels, frames);
        const auto ir = loadUserIRFile (file.getFullPathName());
        ASSERT_TRUE (ir.has_value()) << c.name;

        EXPECT_EQ (ir->samples.getNumChannels(), 1) << c.name;
        EXPECT_EQ (ir->samples.getNumSamples(), frames) << c.name;
        // The file's rate is kept as is; nothing is resampled.
        EXPECT_EQ (ir->sampleRate, c.rate) << c.name;
        EXPECT_EQ (ir->path, file.getFullPathName()) << c.name;
        EXPECT_EQ (ir->name, file.getFileNameWithoutExtension()) << c.name;

        float worst = 0.0f;
        for (int i = 0; i < frames; ++i)
        {
            // Mono files compare against channel 0 itself. Wider files compare against the mean of
            // channels 0 and 1, so channels 2 and 3 of the quad files must not count.
            const float expected = c.channels == 1 ? signal (0, i) : 0.5f * (signal (0, i) + signal (1, i));
            worst = std::max (worst, std::abs (ir->samples.getSample (0, i) - expected));
        }
        EXPECT_LE (worst, c.tolerance) << c.name;
    }
}

// A bank written into the state comes back from it: the same files in the same
// order, the slots found by their paths even when a file has gone missing.
TEST_F (UserIRFiles, BankRoundTripsThroughTheState)
{
    const auto a = writeAudio ("Alpha.wav", false, 48000.0, 24, 1, 1500);
    const auto b = writeAudio ("Beta.aiff", true, 44100.0, 16, 2, 900);
    const auto c = writeAudio ("Gamma.wav", false, 48000.0, 32, 2, 1200);

    AmpCore::UserIRBank bank;
    // The loaded IRs are moved into the bank, which keeps them in the order of the listed paths.
    bank.replaceAll (std::move (loadUserIRFiles (juce::StringArray { a.getFullPathName(), b.getFullPathName(), c.getFullPathName() }).irs));
    ASSERT_EQ (bank.getPaths().size(), 3);
    EXPECT_EQ (bank.getNames(), juce::StringArray ({ "Alpha", "Beta", "Gamma" }));
    // One replaceAll on a fresh bank gives generation 1.
    EXPECT_EQ (bank.getGeneration(), 1);

    juce::XmlElement root ("QorvaneParameters");
    // The numbers are the two slots' 1-based indices: slot 1 holds Gamma (3) and slot 2 holds Beta
    // (2). The paths come from the bank.
    PluginState::writeUserIRState (root, "vyrQORVANEUserIRState", bank.getPaths(), true, 3, true, 2);

    // Saved, then restored with Beta gone.
    const auto text = root.toString();
    ASSERT_TRUE (b.deleteFile());
    const auto restored = juce::parseXML (text);
    ASSERT_NE (restored, nullptr);
    // Reading is given a list of tag names; the one written here is first.
    const auto record = PluginState::readUserIRState (*restored, { "vyrQORVANEUserIRState", "vyrTOLVUserIRState" });
    ASSERT_TRUE (record.found);
    // Reading the state does not touch the files, so Beta's path comes back although its file is
    // gone.
    EXPECT_EQ (record.irPaths, bank.getPaths());

    auto loaded = loadUserIRFiles (record.irPaths);
    // The missing Beta is skipped and the others keep their order.
    EXPECT_EQ (loaded.paths, (juce::StringArray { a.getFullPathName(), c.getFullPathName() }));

    // Slot 1 held Gamma (index 3): found at 2 by its path. Slot 2 held Beta: gone.
    EXPECT_EQ (resolveUserIRIndex (loaded.paths, record.irPaths, record.cabUserPath[0], record.cab1UserIndex), 2);
    // Beta's path matches nothing loaded, so slot 2 resolves to 0, meaning no IR.
    EXPECT_EQ (resolveUserIRIndex (loaded.paths, record.irPaths, record.cabUserPath[1], record.cab2UserIndex), 0);

    AmpCore::UserIRBank restoredBank;
    restoredBank.replaceAll (std::move (loaded.irs));
    EXPECT_EQ (restoredBank.getPaths(), loaded.paths);
    EXPECT_EQ (restoredBank.getNames(), juce::StringArray ({ "Alpha", "Gamma" }));

    const auto list = restoredBank.getList();
    // Gamma moved from index 2 to 1 after Beta dropped out, and kept its 1200 frames.
    EXPECT_EQ ((*list)[1].samples.getNumSamples(), 1200);
    EXPECT_EQ ((*list)[0].sampleRate, 48000.0);
}

// Files a state could name to stall, flood or crash the host are refused, each
// on its own and without taking the rest of the list down.
TEST_F (UserIRFiles, HostileFilesAreRefused)
{
    const auto good = writeAudio ("Good.wav", false, 48000.0, 16, 1, 1000);
    const auto alsoGood = writeAudio ("Also Good.wav", false, 48000.0, 16, 1, 1000);

    // Each case makes its path only when run, so FIFOs, links and folders are created inside the
    // loop.
    struct Case { const char* what; std::function<juce::String()> make; };
    const std::vector<Case> cases {
        { "a data chunk that claims 4 GB", [&] { WavSpec s; s.data = pcm16Data (50, 1); s.claimedDataLength = 0xfffffff0u;
                                                 return write ("huge data.wav", wavBytes (s)).getFullPathName(); } },
        { "a metadata chunk that claims 2 GB", [&] { WavSpec s; s.data = pcm16Data (50, 1);
                                                     // Only the bext header is written, with no body, so
                                                     // a reader trusting its size seeks far past the end
                                                     // of the file.
                                                     putTag (s.chunkBeforeData, "bext"); putLe (s.chunkBeforeData, 0x7ffffff0u, 4);
                                                     return write ("huge bext.wav", wavBytes (s)).getFullPathName(); } },
        { "a truncated file", [&] { auto bytes = wavBytes ([] { WavSpec s; s.data = pcm16Data (4000, 1); return s; }());
                                    // Cuts 1000 of the 8000 sample bytes; the RIFF and data sizes
                                    // still claim the full length.
                                    bytes.resize (bytes.size() - 1000);
                                    return write ("truncated.wav", bytes).getFullPathName(); } },
        { "a NaN sample", [&] { WavSpec s; s.formatTag = 3; s.bits = 32;
                                s.data = floatData ({ 0.5f, std::numeric_limits<float>::quiet_NaN(), 0.1f });
                                return write ("nan.wav", wavBytes (s)).getFullPathName(); } },
        { "an infinite sample", [&] { WavSpec s; s.formatTag = 3; s.bits = 32;
                                      s.data = floatData ({ 0.5f, std::numeric_limits<float>::infinity(), 0.1f });
                                      return write ("inf.wav", wavBytes (s)).getFullPathName(); } },
        { "channels that sum past the float range", [&] { WavSpec s; s.formatTag = 3; s.bits = 32; s.channels = 2;
                                                          // Each value is finite, but 3.0e38 + 3.0e38 exceeds
                                                          // the float maximum, so adding the channels before
                                                          // halving gives infinity. The test expects the file
                                                          // to be refused.
                                                          s.data = floatData ({ 3.0e38f, 3.0e38f, 0.1f, 0.1f });
                                                          return write ("overflow.wav", wavBytes (s)).getFullPathName(); } },
        { "a FIFO", [&] { const auto f = folder.getChildFile ("pipe.wav");
                          // POSIX opening of a FIFO for reading blocks until a writer appears,
                          // which is the stall this case checks for.
                          EXPECT_EQ (::mkfifo (f.getFullPathName().toRawUTF8(), 0600), 0);
                          return f.getFullPathName(); } },
        { "a directory named x.wav", [&] { const auto f = folder.getChildFile ("x.wav"); f.createDirectory();
                                           return f.getFullPathName(); } },
        { "a link to a device", [&] { const auto f = folder.getChildFile ("zero.wav");
                                      // A link whose target yields zero bytes without end.
                                      EXPECT_EQ (::symlink ("/dev/zero", f.getFullPathName().toRawUTF8()), 0);
                                      return f.getFullPathName(); } },
        { "longer than 3 s", [&] { return writeAudio ("long.wav", false, 8000.0, 16, 1, 24001).getFullPathName(); } },
        { "larger than 3 MiB", [&] { WavSpec s; s.rate = 768000; s.data = pcm16Data ((3145728 - 44) / 2 + 1, 1);
                                     // (3145728 − 44) / 2 + 1 = 1572843 samples, so the file is 44
                                     // + 3145686 = 3145730 bytes, 2 over 3 MiB. At 768 kHz that is
                                     // about 2.05 s, so only the size limit applies.
                                     return write ("large.wav", wavBytes (s)).getFullPathName(); } },
        { "5000 channels", [&] { WavSpec s; s.channels = 5000; s.data = pcm16Data (5000, 2);
                                 // 20000 data bytes against a block align of 5000 × 2 = 10000, so
                                 // two frames.
                                 return write ("wide.wav", wavBytes (s)).getFullPathName(); } },
        { "sample rate 0", [&] { WavSpec s; s.rate = 0; s.data = pcm16Data (100, 1);
                                 // A zero rate also makes the byte rate zero.
                                 return write ("rate0.wav", wavBytes (s)).getFullPathName(); } },
        { "sample rate 10 MHz", [&] { WavSpec s; s.rate = 10000000; s.data = pcm16Data (100, 1);
                                      return write ("rate10m.wav", wavBytes (s)).getFullPathName(); } },
        { "12-bit samples", [&] { WavSpec s; s.bits = 12; s.data = pcm16Data (100, 1);
                                  // The header claims 12 bits but carries 16-bit samples; block
                                  // align works out to 1.
                                  return write ("bits12.wav", wavBytes (s)).getFullPathName(); } },
        { "RF64", [&] { WavSpec s; s.riff = "RF64"; s.data = pcm16Data (100, 1);
                        // The RF64 tag, with ordinary RIFF sizes and no ds64 chunk.
                        return write ("rf64.wav", wavBytes (s)).getFullPathName(); } },
        { "all zero", [&] { WavSpec s; s.data = Bytes (400, 0); return write ("silent.wav", wavBytes (s)).getFullPathName(); } },
        { "an empty file", [&] { return write ("empty.wav", {}).getFullPathName(); } },
        { "a WAV named .txt", [&] { WavSpec s; s.data = pcm16Data (100, 1); return write ("sound.txt", wavBytes (s)).getFullPathName(); } },
        { "a WAV named .flac", [&] { WavSpec s; s.data = pcm16Data (100, 1); return write ("sound.flac", wavBytes (s)).getFullPathName(); } },
        { "text named .wav", [&] { const char* t = "not a sound at all, only words";
                                   // Plain text with no RIFF header at all.
                                   return write ("words.wav", Bytes (t, t + std::strlen (t))).getFullPathName(); } },
        { "AIFF claiming more frames than it holds", [&] { AiffSpec s; s.frames = 100000; s.sound = pcm16DataBigEndian (100, 1);
                                                          // COMM claims 100000 frames; only 100 are present.
                                                          return write ("short.aiff", aiffBytes (s)).getFullPathName(); } },
        { "AIFF with its sound offset past the chunk", [&] { AiffSpec s; s.frames = 100; s.sound = pcm16DataBigEndian (100, 1); s.offset = 0x7fffffffu;
                                                            // An offset near 2^31 against 200 sound bytes.
                                                            return write ("offset.aiff", aiffBytes (s)).getFullPathName(); } },
        { "a relative path", [&] { return juce::String ("irs/Good.wav"); } },
        { "a Windows path", [&] { return juce::String ("C:\\Users\\me\\IRs\\Good.wav"); } },
        { "an empty path", [&] { return juce::String(); } },
        { "a missing file", [&] { return folder.getChildFile ("missing.wav").getFullPathName(); } },
    };

    for (const auto& c : cases)
    {
        // The path is made fresh for each case.
        const auto path = c.make();
        // The file alone is refused.
        EXPECT_FALSE (loadUserIRFile (path).has_value()) << c.what;

        // Among good files, only the bad one is left out.
        const auto loaded = loadUserIRFiles (juce::StringArray { good.getFullPathName(), path, alsoGood.getFullPathName() });
        // Listed between two good files, the bad one is dropped and the good ones keep their
        // order.
        EXPECT_EQ (loaded.paths, (juce::StringArray { good.getFullPathName(), alsoGood.getFullPathName() })) << c.what;
        EXPECT_EQ (loaded.irs.size(), (size_t) 2) << c.what;
    }
}

// The limits themselves are allowed: 3.0 s, 3 MiB, and a well-formed AIFF.
TEST_F (UserIRFiles, FilesAtTheLimitsAreAccepted)
{
    // 24000 frames at 8000 Hz is exactly 3.0 s; the refused case used 24001.
    EXPECT_TRUE (loadUserIRFile (writeAudio ("three seconds.wav", false, 8000.0, 16, 1, 24000).getFullPathName()).has_value());

    WavSpec s;
    s.rate = 768000;
    // (3145728 − 44) / 2 = 1572842 samples, so 44 + 3145684 = 3145728 bytes exactly.
    s.data = pcm16Data ((3145728 - 44) / 2, 1);
    const auto large = write ("three mebibytes.wav", wavBytes (s));
    // Confirms the header is the 44 bytes the sample count assumed.
    ASSERT_EQ (large.getSize(), 3145728);
    EXPECT_TRUE (loadUserIRFile (large.getFullPathName()).has_value());

    AiffSpec a;
    a.frames = 100;
    a.sound = pcm16DataBigEndian (100, 1);
    const auto ir = loadUserIRFile (write ("hand made.aiff", aiffBytes (a)).getFullPathName());
    ASSERT_TRUE (ir.has_value());
    // The rate comes from the COMM field.
    EXPECT_EQ (ir->sampleRate, 48000.0);
    // The first sample is pcm16DataBigEndian's value 1000, scaled by 1/32768.
    EXPECT_NEAR (ir->samples.getSample (0, 0), 1000.0f / 32768.0f, 1e-7f);
}

// At most 512 paths are looked at.
TEST_F (UserIRFiles, AtMost512FilesAreLoaded)
{
    const auto good = writeAudio ("Good.wav", false, 48000.0, 16, 1, 64);
    juce::StringArray paths;
    // 600 distinct paths, more than the limit.
    for (int i = 0; i < 600; ++i)
    {
        // Distinct files: one file listed again is loaded only once.
        const auto copy = good.getSiblingFile ("Good " + juce::String (i) + ".wav");
        // Copies under new names, since a path listed twice would be loaded once and hide the
        // limit.
        ASSERT_TRUE (good.copyFileTo (copy));
        paths.add (copy.getFullPathName());
    }

    // Exactly the limit is kept, not all 600.
    EXPECT_EQ (loadUserIRFiles (paths).irs.size(), (size_t) UserIRLimits::maxFiles);
}

// A path beginning with "~" is expanded by JUCE from a home it copies
// unchecked, or from the named user's entry, or, for a user it does not know,
// taken against the working directory. Each home below holds the file the path
// names, and the working directory holds it under "~nosuchuser": only the
// well-formed absolute home's "~/ir.wav" names a file here; every other slot
// loads nothing, as for a relative path, and is matched as written.
TEST_F (UserIRFiles, ATildePathCountsOnlyUnderAReadableHome)
{
    // base is used as a std::string so that names holding single non-UTF-8 bytes can be made.
    const auto base = RawNames::pathOf (folder);
    // Aggregate order follows WavSpec: tag 1, mono, 48 kHz, 16 bits, 64 frames.
    const auto wav = wavBytes ({ 1, 1, 48000, 16, pcm16Data (64, 1) });
    RawNames raw;

    // One folder per home, plus the working directory with a relative subfolder and a folder named
    // like an unknown user's tilde path.
    for (const auto* name : { "/good", "/h\xe9", "/l\xe0-bas", "/cwd", "/cwd/relative", "/cwd/~nosuchuser-qorvane" })
        ASSERT_TRUE (raw.folder (base + name));

    // Every home and fallback location holds the same ir.wav, so a load succeeds only if a path
    // resolves to one of them.
    for (const auto* name : { "/good/ir.wav", "/h\xe9/ir.wav", "/l\xe0-bas/ir.wav", "/cwd/relative/ir.wav", "/cwd/~nosuchuser-qorvane/ir.wav" })
        ASSERT_TRUE (raw.file (base + name, wav.data(), wav.size()));

    // HOME and the working directory are process-wide, so both are saved here and restored at the
    // end.
    const auto previousHome = juce::String (std::getenv ("HOME"));
    const auto previousDirectory = juce::File::getCurrentWorkingDirectory();
    // Relative names now resolve inside base/cwd, where the relative home and the unknown user's
    // folder both hold the file.
    ASSERT_EQ (::chdir ((base + "/cwd").c_str()), 0);

    struct Case { std::string home; const char* path; bool loads; const char* description; };
    const Case cases[] {
        { base + "/good",      "~/ir.wav",                        true,  "a well-formed absolute home" },
        { base + "/h\xe9",     "~/ir.wav",                        false, "a home ending in byte 0xE9" },
        { base + "/l\xe0-bas", "~/ir.wav",                        false, "a Latin-1 home JUCE's copy overruns" },
        { "relative",          "~/ir.wav",                        false, "a relative home" },
        { base + "/good",      "~nosuchuser-qorvane/ir.wav",      false, "a user no entry names" },
    };

    for (const auto& c : cases)
    {
        // Labels any failure in this pass with its case.
        SCOPED_TRACE (c.description);
        ::setenv ("HOME", c.home.c_str(), 1);

        const auto one = loadUserIRFile (c.path);
        const auto bank = loadUserIRFiles ({ c.path });
        // An indexOfUserIRPath result of 1 means the path matched the single listed entry as
        // written, not through an expansion.
        const auto index = indexOfUserIRPath ({ c.path }, c.path);

        EXPECT_EQ (one.has_value(), c.loads);
        // The bank keeps a path only when its file loaded.
        EXPECT_EQ (bank.paths.size(), c.loads ? 1 : 0);
        EXPECT_EQ (bank.irs.size(), c.loads ? 1u : 0u);

        if (! c.loads)
            EXPECT_EQ (index, 1) << "a path that names no file here is matched as written";
    }

    ::setenv ("HOME", previousHome.toRawUTF8(), 1);
    // Restores the working directory saved before the cases ran.
    EXPECT_TRUE (previousDirectory.setAsCurrentWorkingDirectory());
}

TEST (UserIRPaths, DisplayNameIsTheFileNameWithoutItsExtension)
{
    // Only the last extension is removed, so "v2.1" stays in the name.
    EXPECT_EQ (userIRDisplayName ("/home/me/IRs/Big Room v2.1.wav"), "Big Room v2.1");
    // On this platform a backslash is an ordinary character in the name, not a separator.
    EXPECT_EQ (userIRDisplayName ("/home/me/IRs/4x12 back\\slash.aiff"), "4x12 back\\slash");
    // A name without an extension comes back unchanged.
    EXPECT_EQ (userIRDisplayName ("/irs/plain"), "plain");
}

TEST (UserIRPaths, IndexOfAPathAmongTheLoadedOnes)
{
    // Two entries differ only in case, so an exact match has to win over a case-insensitive one.
    const juce::StringArray loaded { "/irs/a.wav", "/irs/B.wav", "/irs/b.wav" };

    struct Case { const char* saved; int expected; };
    // Results are 1-based, and 0 means no match. "/irs/b.wav" gives 3 and "/irs/B.wav" gives 2 by
    // exact match. "/IRS/A.WAV" reaches 1 only case-insensitively. Blank, empty, unknown and
    // Windows-style paths give 0.
    const Case cases[] {
        { "/irs/a.wav", 1 }, { "/irs/b.wav", 3 }, { "/irs/B.wav", 2 }, { "/IRS/A.WAV", 1 },
        { "  ", 0 }, { "", 0 }, { "/irs/c.wav", 0 }, { "C:\\irs\\a.wav", 0 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (indexOfUserIRPath (loaded, c.saved), c.expected) << c.saved;
}

// A restored slot: found by its path first; by its index only when no path was
// saved, and then through the list as saved, since files that were dropped or
// listed twice shift the loaded positions.
TEST (UserIRPaths, RestoredSlotIndex)
{
    // The two helper lists let saved indices be read either as positions that match the loaded
    // list or as positions that are shifted.
    const juce::StringArray loaded { "/irs/a.wav", "/irs/b.wav" };
    const juce::StringArray sameAsLoaded = loaded;
    // A dropped file first and a duplicate last, so saved positions and loaded positions disagree.
    const juce::StringArray shifted { "/irs/gone.wav", "/irs/a.wav", "/irs/b.wav", "/irs/a.wav" };

    struct Case { const juce::StringArray* saved; const char* path; int index; int expected; };
    // A saved path decides alone: "/irs/gone.wav" gives 0 despite index 1. "  " with index 1 gives
    // 1, so a blank path counts as none. With no path, the index goes through the saved list. In
    // shifted, 1 is gone (0), 2 and 4 are a.wav (1), 3 is b.wav (2), and 5 is past the end (0), as
    // are 3 and 0 in sameAsLoaded.
    const Case cases[] {
        { &sameAsLoaded, "/irs/b.wav", 1, 2 }, { &sameAsLoaded, "/irs/gone.wav", 1, 0 }, { &sameAsLoaded, "", 2, 2 },
        { &sameAsLoaded, "", 3, 0 }, { &sameAsLoaded, "", 0, 0 }, { &sameAsLoaded, "  ", 1, 1 },
        { &shifted, "", 1, 0 }, { &shifted, "", 2, 1 }, { &shifted, "", 3, 2 }, { &shifted, "", 4, 1 }, { &shifted, "", 5, 0 },
        { &shifted, "/irs/b.wav", 2, 2 },
    };

    // The failure message carries the saved list, path and index, since the cases share one loop.
    for (const auto& c : cases)
        EXPECT_EQ (resolveUserIRIndex (loaded, *c.saved, c.path, c.index), c.expected)
            << c.saved->joinIntoString (",") << " " << c.path << " " << c.index;
}
