/*
 * Tests the embedded-resource helpers with WAV images built in memory and with the real embedded
 * files. makeWav builds a RIFF image from a WavShape, whose defaults are a file isAcceptedCabWav
 * should accept; each table row changes one or two fields and states whether the result must be
 * accepted. The other tests check the numeric sort keys parsed from file names, the order and
 * count of the factory cabinet catalogue, the suffix lookup in getEmbeddedResources, and
 * hasXmlRootTag on JUCE's binary XML form, on plain text, and on malformed input.
 */
#include "processor/EmbeddedResources.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

namespace
{
    // The defaults describe a 48 kHz mono 24-bit PCM file with a 16-byte format chunk and 12 data
    // bytes, which is four 3-byte frames.
    struct WavShape
    {
        uint16_t formatTag = 1, channels = 1;
        uint32_t rate = 48000;
        uint16_t bits = 24;
        uint32_t dataBytes = 12;
        uint32_t formatChunkSize = 16;
        bool oddChunkBeforeData = false;
        bool dataBeforeFormat = false;
        bool includeFormat = true, includeData = true;
        int trailingBytes = 0;      // bytes after the last chunk
        int truncateDataBy = 0;     // data content cut short of its declared size
    };

    // Writes the low byte first. Only the lowest `bytes` bytes of v are kept, so a value written
    // into 2 bytes loses its upper half.
    void appendLE (std::vector<uint8_t>& b, uint32_t v, int bytes)
    {
        for (int i = 0; i < bytes; ++i)
            b.push_back ((uint8_t) (v >> (8 * i)));
    }

    // The declared size is passed apart from the content, so a caller can write a header that
    // disagrees with its payload. An odd-length payload gets one zero pad byte that the declared
    // size does not count.
    void appendChunk (std::vector<uint8_t>& b, const char* id, const std::vector<uint8_t>& content, uint32_t declaredSize)
    {
        b.insert (b.end(), id, id + 4);
        appendLE (b, declaredSize, 4);
        b.insert (b.end(), content.begin(), content.end());

        if (content.size() % 2 == 1)
            b.push_back (0);
    }

    std::vector<uint8_t> makeWav (const WavShape& s)
    {
        std::vector<uint8_t> fmt;
        appendLE (fmt, s.formatTag, 2);
        appendLE (fmt, s.channels, 2);
        appendLE (fmt, s.rate, 4);
        // Byte rate is rate × channels × bits / 8. With the defaults that is 48000 × 1 × 24 / 8 =
        // 144000, and the block align on the next line is 3.
        appendLE (fmt, s.rate * s.channels * s.bits / 8u, 4);
        appendLE (fmt, (uint32_t) (s.channels * s.bits / 8u), 2);
        appendLE (fmt, s.bits, 2);
        // Pads the chunk with zeros up to 18 bytes, or cuts it to 14 bytes. The cut drops the
        // bits-per-sample field, which sits at bytes 14 and 15.
        fmt.resize (s.formatChunkSize, 0);

        std::vector<uint8_t> body { 'W', 'A', 'V', 'E' };
        // Holds the bytes actually written. For the "data runs past the end" row that is 64 − 10 =
        // 54 bytes, although the header declares 64.
        std::vector<uint8_t> data (s.dataBytes - (uint32_t) s.truncateDataBy, 0x11);

        const auto addFormat = [&] { if (s.includeFormat) appendChunk (body, "fmt ", fmt, (uint32_t) fmt.size()); };
        // The data header is written by hand so that its declared size stays dataBytes even when
        // the content is shorter. The pad byte is skipped for truncated content, so the file
        // simply ends early.
        const auto addData = [&] { if (s.includeData) { body.insert (body.end(), { 'd', 'a', 't', 'a' }); appendLE (body, s.dataBytes, 4); body.insert (body.end(), data.begin(), data.end()); if (s.truncateDataBy == 0 && data.size() % 2 == 1) body.push_back (0); } };

        if (s.dataBeforeFormat) { addData(); addFormat(); }
        else
        {
            addFormat();
            if (s.oddChunkBeforeData)
                appendChunk (body, "LIST", { 1, 2, 3, 4, 5 }, 5);
            addData();
        }

        // The 40 zero bytes in the empty-data and no-data rows keep those files longer than 43
        // bytes. Without them the no-data file is 12 + 24 = 36 bytes, so its refusal would come
        // from its length rather than from the missing chunk.
        body.insert (body.end(), (size_t) s.trailingBytes, 0);

        std::vector<uint8_t> file { 'R', 'I', 'F', 'F' };
        // The RIFF size counts everything after the size field, including the "WAVE" id.
        appendLE (file, (uint32_t) body.size(), 4);
        file.insert (file.end(), body.begin(), body.end());
        return file;
    }
}

TEST (FactoryCabWavCheck, AcceptsAndRefusesHeaders)
{
    struct Row { const char* name; WavShape shape; bool accepted; };
    // Starts from a default shape and applies one edit, so each row states only how it differs
    // from the accepted default.
    const auto with = [] (auto change) { WavShape s; change (s); return s; };

    const Row rows[] {
        { "24-bit PCM mono",               WavShape(),                                                  true },
        { "float stereo",                  with ([] (WavShape& s) { s.formatTag = 3; s.channels = 2; s.bits = 32; }), true },
        { "16-bit",                        with ([] (WavShape& s) { s.bits = 16; }),                    true },
        { "odd chunk before data (padded)", with ([] (WavShape& s) { s.oddChunkBeforeData = true; }),   true },
        { "data before fmt",               with ([] (WavShape& s) { s.dataBeforeFormat = true; }),     true },
        { "short tail after last chunk",   with ([] (WavShape& s) { s.trailingBytes = 7; }),           true },
        { "longer fmt chunk",              with ([] (WavShape& s) { s.formatChunkSize = 18; }),        true },
        { "8-bit",                         with ([] (WavShape& s) { s.bits = 8; }),                     false },
        { "48-bit",                        with ([] (WavShape& s) { s.bits = 48; }),                    false },
        { "three channels",                with ([] (WavShape& s) { s.channels = 3; }),                 false },
        { "4000 Hz",                       with ([] (WavShape& s) { s.rate = 4000; }),                  false },
        { "768 kHz",                       with ([] (WavShape& s) { s.rate = 768000; }),                false },
        { "extensible format",             with ([] (WavShape& s) { s.formatTag = 0xfffe; }),           false },
        { "fmt chunk too small",           with ([] (WavShape& s) { s.formatChunkSize = 14; }),        false },
        { "empty data",                    with ([] (WavShape& s) { s.dataBytes = 0; s.trailingBytes = 40; }), false },
        { "no data chunk",                 with ([] (WavShape& s) { s.includeData = false; s.trailingBytes = 40; }), false },
        { "no fmt chunk",                  with ([] (WavShape& s) { s.includeFormat = false; s.dataBytes = 64; }), false },
        { "data runs past the end",        with ([] (WavShape& s) { s.dataBytes = 64; s.truncateDataBy = 10; }), false },
    };

    for (const auto& row : rows)
    {
        const auto bytes = makeWav (row.shape);
        EXPECT_EQ (isAcceptedCabWav (bytes.data(), bytes.size()), row.accepted) << row.name;
    }

    // Built from the default shape, which the first row shows is accepted, so the changed 'RIFF'
    // id is the only reason for refusal.
    auto notRiff = makeWav ({});
    notRiff[0] = 'X';
    EXPECT_FALSE (isAcceptedCabWav (notRiff.data(), notRiff.size()));
    EXPECT_FALSE (isAcceptedCabWav (nullptr, 100));

    const auto good = makeWav ({});
    // The default file is 56 bytes: 12 for the RIFF header and "WAVE", 24 for the format chunk and
    // 20 for the data chunk. Passing 43 cuts it below a 44-byte canonical header.
    EXPECT_FALSE (isAcceptedCabWav (good.data(), 43)) << "shorter than a header";
}

TEST (FactoryCabCatalogue, SortKeys)
{
    // Per these rows, the key is the number after "Vyr Cab " and before a ".wav" extension,
    // matched case-insensitively, with spaces allowed around it and leading zeros dropped. Zero
    // and an empty number both give 1. A non-numeric name, another extension, a different prefix,
    // or a number too large for an int all give INT_MAX.
    const std::pair<const char*, int> rows[] {
        { "Vyr Cab 3.wav", 3 },
        { "vyr cab 10.WAV", 10 },
        { "Vyr Cab 0.wav", 1 },
        { "Vyr Cab 007.wav", 7 },
        { "Vyr Cab .wav", 1 },
        { "Vyr Cab  12 .wav", 12 },
        { "Vyr Cab Big.wav", INT_MAX },
        { "Vyr Cab 3.aif", INT_MAX },
        { "ARAGONITE.wav", INT_MAX },
        { "Vyr Cab 99999999999.wav", INT_MAX },
    };

    for (const auto& [name, key] : rows)
        EXPECT_EQ (parseFactoryCabKey (name), key) << name;
}

TEST (FactoryCabCatalogue, HoldsTheTwentyFiveCabinetsInNaturalOrder)
{
    const juce::StringArray expected { "ARAGONITE", "BRONZE I", "BRONZE II", "CARBIDE I", "COBALT I", "COBALT II",
                                       "COBALT III", "COPPER I", "COPPER II", "COPPER III", "GRAPHITE I", "GRAPHITE II",
                                       "IVORY I", "IVORY II", "LITHIUM I", "LITHIUM II", "LITHIUM III", "OBSIDIAN I",
                                       "OBSIDIAN II", "OBSIDIAN III", "STEEL I", "STEEL II", "STEEL III", "TUNGSTEN I",
                                       "TUNGSTEN II" };

    const auto& catalogue = getFactoryCabIRs();
    // The 25-name list above must match exactly, in natural case-insensitive order.
    ASSERT_EQ ((int) catalogue.size(), expected.size()) << "the cabinet index range depends on this count";
    EXPECT_EQ (getNumFactoryCabIRs(), 25);

    for (size_t i = 0; i < catalogue.size(); ++i)
    {
        EXPECT_EQ (catalogue[i].name, expected[(int) i]);
        // No factory file uses the numbered prefix, so every entry keeps the INT_MAX key and the
        // order comes from the names alone.
        EXPECT_EQ (catalogue[i].sortKey, INT_MAX);
        EXPECT_TRUE (isAcceptedCabWav (catalogue[i].data, catalogue[i].size));
    }

    // A second call returns the same object, so the catalogue is built once and held.
    EXPECT_EQ (&getFactoryCabIRs(), &catalogue) << "built once";
}

TEST (FactoryCabCatalogue, NumberedCabinetsComeFirstInNumberOrder)
{
    std::vector<FactoryCabIR> entries;

    for (const char* file : { "ARAGONITE.wav", "Vyr Cab 10.wav", "cobalt.wav", "Vyr Cab 3.wav", "Vyr Cab 9.wav", "Vyr Cab Big.wav", "BRONZE.wav" })
    {
        const juce::String f (file);
        // Data is null and the size is zero because sorting reads only the name and the key.
        // upToLastOccurrenceOf drops the extension.
        entries.push_back ({ nullptr, 0, f.upToLastOccurrenceOf (".", false, false), parseFactoryCabKey (f) });
    }

    sortFactoryCabCatalogue (entries);

    juce::StringArray names;
    for (const auto& e : entries)
        names.add (e.name);

    // Numbered names come first in key order (3, 9, 10). The INT_MAX names follow in natural order
    // with case ignored, so "cobalt" falls between "BRONZE" and "Vyr Cab Big".
    EXPECT_EQ (names.joinIntoString (","), "Vyr Cab 3,Vyr Cab 9,Vyr Cab 10,ARAGONITE,BRONZE,cobalt,Vyr Cab Big");
}

TEST (FactoryCabCatalogue, NaturalOrderRules)
{
    // The false argument makes compareNatural ignore case, which the last check relies on.
    const auto less = [] (const char* a, const char* b) { return juce::String (a).compareNatural (b, false) < 0; };

    EXPECT_TRUE (less ("COBALT I", "COBALT II"));
    EXPECT_TRUE (less ("COBALT II", "COBALT III"));
    EXPECT_TRUE (less ("COBALT", "COPPER"));
    EXPECT_TRUE (less ("Vyr Cab 9", "Vyr Cab 10"));
    EXPECT_TRUE (less ("aragonite", "BRONZE"));
}

TEST (EmbeddedResourceList, FindsResourcesBySuffixInFileNameOrder)
{
    // The suffix is upper case while the file names end in ".wav", so the suffix match ignores
    // case.
    const auto wavs = getEmbeddedResources (".WAV");
    ASSERT_EQ (wavs.size(), 25u);

    for (size_t i = 0; i < wavs.size(); ++i)
    {
        EXPECT_TRUE (wavs[i].fileName.endsWithIgnoreCase (".wav"));
        EXPECT_GT (wavs[i].size, 0);
        EXPECT_NE (wavs[i].data, nullptr);

        if (i > 0)
            EXPECT_LT (wavs[i - 1].fileName.compareNatural (wavs[i].fileName, false), 0);
    }

    EXPECT_EQ (wavs.front().fileName, "ARAGONITE.wav");
    // The resource name is the file name with the dot and spaces turned into underscores, as
    // "BRONZE I.wav" giving "BRONZE_I_wav" shows.
    EXPECT_EQ (wavs.front().resourceName, "ARAGONITE_wav");
    EXPECT_EQ (wavs[1].resourceName, "BRONZE_I_wav");
    EXPECT_TRUE (getEmbeddedResources (".nothing").empty());
}

TEST (EmbeddedResourceList, RecognisesXmlRootTagsInBothForms)
{
    juce::XmlElement root ("QorvaneParameters");
    juce::MemoryBlock binary;
    // copyXmlToBinary produces JUCE's binary state form rather than plain XML text, so this case
    // covers the binary path.
    juce::AudioProcessor::copyXmlToBinary (root, binary);

    // The lower-case tag still matches, so the tag comparison ignores case.
    EXPECT_TRUE (hasXmlRootTag (binary.getData(), (int) binary.getSize(), "qorvaneparameters"));
    EXPECT_FALSE (hasXmlRootTag (binary.getData(), (int) binary.getSize(), "Other"));

    const juce::String text ("<?xml version=\"1.0\"?><QorvaneParameters a=\"1\"/>");
    EXPECT_TRUE (hasXmlRootTag (text.toRawUTF8(), (int) text.getNumBytesAsUTF8(), "QorvaneParameters"));

    const char garbage[] = "VC2!\xff\xff\xff\x7f";
    // sizeof counts the terminating zero, giving 9 bytes. That is too few to hold any root tag,
    // whatever the leading bytes claim.
    EXPECT_FALSE (hasXmlRootTag (garbage, (int) sizeof (garbage), "QorvaneParameters"));
    EXPECT_FALSE (hasXmlRootTag (nullptr, 10, "QorvaneParameters"));
    // A zero size is refused even though the pointer holds a valid document.
    EXPECT_FALSE (hasXmlRootTag (text.toRawUTF8(), 0, "QorvaneParameters"));

    // Plain text is text only when it is well-formed UTF-8: an overlong form
    // or an encoded surrogate makes it none.
    for (const char* bad : { "<QorvaneParameters a=\"\xc0\xaf\"/>", "<QorvaneParameters a=\"\xed\xa0\x80\"/>" })
        EXPECT_FALSE (hasXmlRootTag (bad, (int) std::strlen (bad), "QorvaneParameters"));
}
