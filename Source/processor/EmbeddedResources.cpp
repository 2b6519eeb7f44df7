/*
 * Builds lists of the resources compiled into the program, and the factory cabinet catalogue, from
 * the generated resource table. forEachResource walks that table and hands each entry that has a
 * file name and data to a visitor. getEmbeddedResources filters those entries by suffix, and
 * buildFactoryCabCatalogue keeps only the WAV files that pass isAcceptedCabWav, taking each one's
 * length from cabWavSeconds. The catalogue is built once, on the first call to getFactoryCabIRs,
 * and its entries point straight into the program's constant data, so nothing is copied or freed.
 * hasXmlRootTag reads just enough of a document to tell its root tag.
 */
#include "EmbeddedResources.h"

#include "ShallowXml.h"
#include "WellFormedUtf8.h"

#include <BinaryData.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace
{
    // Natural order ignoring case, so digit runs compare by value: "Cab 2" sorts before "Cab 10".
    int compareNatural (const juce::String& a, const juce::String& b)
    {
        return a.compareNatural (b, false);
    }

    // Little-endian, the byte order RIFF stores its fields in. The caller must already have
    // checked that four bytes are there.
    uint32_t readLE32 (const uint8_t* p) noexcept
    {
        return (uint32_t) p[0] | ((uint32_t) p[1] << 8) | ((uint32_t) p[2] << 16) | ((uint32_t) p[3] << 24);
    }

    uint16_t readLE16 (const uint8_t* p) noexcept
    {
        return (uint16_t) ((uint32_t) p[0] | ((uint32_t) p[1] << 8));
    }

    bool hasSuffixIgnoringCase (const juce::String& name, const juce::String& suffix)
    {
        return name.endsWithIgnoreCase (suffix);
    }

    // Resource name, file name, bytes: only those with a file name and data.
    template <typename Visit>
    void forEachResource (Visit&& visit)
    {
        for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
        {
            const char* resourceName = BinaryData::namedResourceList[i];
            const char* fileName = BinaryData::getNamedResourceOriginalFilename (resourceName);

            // Entries without an original file name or without data are skipped, so every visitor
            // gets a non-null pointer and a positive size.
            if (fileName == nullptr)
                continue;

            int size = 0;
            const char* data = BinaryData::getNamedResource (resourceName, size);

            if (data == nullptr || size <= 0)
                continue;

            visit (juce::String (resourceName), juce::String (juce::CharPointer_UTF8 (fileName)), data, size);
        }
    }

    std::vector<FactoryCabIR> buildFactoryCabCatalogue()
    {
        std::vector<FactoryCabIR> catalogue;

        forEachResource ([&] (const juce::String&, const juce::String& fileName, const char* data, int size)
        {
            if (! hasSuffixIgnoringCase (fileName, ".wav") || ! isAcceptedCabWav (data, (size_t) size))
                return;

            // The display name drops everything from the last dot: "Vyr Cab 3.wav" becomes "Vyr
            // Cab 3".
            catalogue.push_back ({ data, (size_t) size,
                                   fileName.upToLastOccurrenceOf (".", false, false).trim(),
                                   parseFactoryCabKey (fileName),
                                   cabWavSeconds (data, (size_t) size) });
        });

        sortFactoryCabCatalogue (catalogue);
        return catalogue;
    }
}

void sortFactoryCabCatalogue (std::vector<FactoryCabIR>& catalogue)
{
    // Numbered cabinets come first, by number; every other file has key INT_MAX and follows them,
    // ordered by name. For example "Vyr Cab 2.wav" (key 2) precedes "Vyr Cab 10.wav" (key 10), and
    // "Room.wav" comes after both. The stable sort keeps table order among entries that compare
    // equal.
    std::stable_sort (catalogue.begin(), catalogue.end(), [] (const FactoryCabIR& a, const FactoryCabIR& b)
    {
        if (a.sortKey != b.sortKey)
            return a.sortKey < b.sortKey;

        return compareNatural (a.name, b.name) < 0;
    });
}

std::vector<EmbeddedResource> getEmbeddedResources (const juce::String& suffix)
{
    std::vector<EmbeddedResource> resources;

    forEachResource ([&] (const juce::String& resourceName, const juce::String& fileName, const char* data, int size)
    {
        if (hasSuffixIgnoringCase (fileName, suffix))
            resources.push_back ({ resourceName, fileName, data, size });
    });

    std::sort (resources.begin(), resources.end(), [] (const EmbeddedResource& a, const EmbeddedResource& b)
    {
        return compareNatural (a.fileName, b.fileName) < 0;
    });

    return resources;
}

EmbeddedResource getEmbeddedResource (const char* resourceName)
{
    int size = 0;
    // A null name gives the empty entry instead of reaching the lookup.
    const char* data = resourceName != nullptr ? BinaryData::getNamedResource (resourceName, size) : nullptr;

    if (data == nullptr || size <= 0)
        return {};

    const char* fileName = BinaryData::getNamedResourceOriginalFilename (resourceName);
    // A resource without an original file name still returns its data, with an empty fileName.
    return { juce::String (resourceName), fileName != nullptr ? juce::String (juce::CharPointer_UTF8 (fileName)) : juce::String(),
             data, size };
}

bool hasXmlRootTag (const void* data, int size, const juce::String& tag)
{
    if (data == nullptr || size <= 0)
        return false;

    // The binary form is tried first. Only when it gives no element are the bytes read as text,
    // and then only when WellFormedUtf8 yields a string from them.
    auto xml = ShallowXml::parseBinary (data, (size_t) size);

    if (xml == nullptr)
        if (const auto text = WellFormedUtf8::toString (static_cast<const char*> (data), (size_t) size))
            xml = ShallowXml::parse (*text);

    return xml != nullptr && xml->getTagName().equalsIgnoreCase (tag);
}

const std::vector<FactoryCabIR>& getFactoryCabIRs()
{
    // A function-local static: built on the first call, with its initialisation synchronised by
    // the language, then shared read-only. Cabinet indices into it never shift while the program
    // runs.
    static const std::vector<FactoryCabIR> catalogue = buildFactoryCabCatalogue();
    return catalogue;
}

int getNumFactoryCabIRs()
{
    return (int) getFactoryCabIRs().size();
}

int parseFactoryCabKey (const juce::String& fileName)
{
    static const juce::String prefix ("Vyr Cab ");

    // Anything not shaped like "Vyr Cab <digits>.wav" gets INT_MAX, which sorts after every
    // numbered cabinet.
    if (! fileName.startsWithIgnoreCase (prefix) || ! fileName.endsWithIgnoreCase (".wav"))
        return INT_MAX;

    const auto afterPrefix = fileName.substring (prefix.length());
    // Cuts at the last ".wav" found in a lowercased copy, so ".WAV" works too; " 07 " is then
    // trimmed to "07".
    const auto t = afterPrefix.substring (0, afterPrefix.toLowerCase().lastIndexOf (".wav")).trim();

    if (! t.containsOnly ("0123456789"))
        return INT_MAX;

    // Leading zeros and very long runs of digits still give a sensible key.
    const auto value = t.isEmpty() ? 0 : t.getLargeIntValue();
    // Clamped to 1..INT_MAX. An empty digit run, as in "Vyr Cab .wav", gives 0, which is raised to
    // 1; "007" gives 7; anything above INT_MAX becomes INT_MAX.
    return (int) juce::jlimit ((juce::int64) 1, (juce::int64) INT_MAX, value);
}

bool isAcceptedCabWav (const void* data, size_t size)
{
    // 44 bytes is the smallest canonical header: 12 for RIFF/WAVE, 8 + 16 for the "fmt " chunk and
    // 8 for the "data" chunk header.
    constexpr size_t minimumSize = 44;
    constexpr size_t chunkHeaderSize = 8;

    if (data == nullptr || size < minimumSize)
        return false;

    const auto* bytes = static_cast<const uint8_t*> (data);

    if (std::memcmp (bytes, "RIFF", 4) != 0 || std::memcmp (bytes + 8, "WAVE", 4) != 0)
        return false;

    bool seenFormat = false, seenData = false;
    size_t offset = 12;

    // Chunks start at byte 12; each has a four-byte id followed by a four-byte little-endian
    // length.
    while (offset + chunkHeaderSize <= size)
    {
        const auto* header = bytes + offset;
        // Held in 64 bits so that offset + 8 + contentSize cannot wrap when a length field is near
        // 4 GB.
        const uint64_t contentSize = readLE32 (header + 4);

        // A chunk claiming more bytes than remain rejects the whole file. This is what lets
        // cabWavSeconds walk the chunks without checking bounds itself.
        if (offset + chunkHeaderSize + contentSize > size)
            return false;

        const auto* content = header + chunkHeaderSize;

        if (std::memcmp (header, "fmt ", 4) == 0)
        {
            // 16 bytes cover every field read below: format tag at 0, channels at 2, rate at 4 and
            // bits per sample at 14.
            if (contentSize < 16)
                return false;

            const auto formatTag = readLE16 (content);
            const auto channels = readLE16 (content + 2);
            const auto rate = readLE32 (content + 4);
            const auto bits = readLE16 (content + 14);

            // Format tag 1 is integer PCM and 3 is IEEE float.
            if ((formatTag != 1 && formatTag != 3)
                || (channels != 1 && channels != 2)
                || rate < 8000 || rate > 384000
                || (bits != 16 && bits != 24 && bits != 32))
                return false;

            seenFormat = true;
        }
        else if (std::memcmp (header, "data", 4) == 0)
        {
            if (contentSize == 0)
                return false;

            seenData = true;
        }

        // An odd-length chunk is followed by a pad byte: a 9-byte chunk at offset 12 puts the next
        // one at 12 + 8 + 9 + 1 = 30. If a final pad byte is missing, the loop simply ends.
        offset += chunkHeaderSize + (size_t) contentSize + (contentSize & 1u);
    }

    // Chunk order is not checked; both kinds only have to appear somewhere, and other chunks are
    // skipped.
    return seenFormat && seenData;
}

double cabWavSeconds (const void* data, size_t size)
{
    // Passing acceptance guarantees that every chunk lies inside the bytes and that the fmt chunk
    // has its 16 bytes, so the loop below can read without further checks.
    if (! isAcceptedCabWav (data, size))
        return 0.0;

    constexpr size_t chunkHeaderSize = 8;
    const auto* bytes = static_cast<const uint8_t*> (data);
    uint32_t frameBytes = 0, rate = 0;
    uint64_t dataBytes = 0;

    for (size_t offset = 12; offset + chunkHeaderSize <= size;)
    {
        const auto* header = bytes + offset;
        const uint64_t contentSize = readLE32 (header + 4);

        if (std::memcmp (header, "fmt ", 4) == 0)
        {
            rate = readLE32 (header + chunkHeaderSize + 4);
            // Bytes per frame are channels times bytes per sample: stereo 24-bit gives 2 × 3 = 6.
            frameBytes = (uint32_t) readLE16 (header + chunkHeaderSize + 2) * (readLE16 (header + chunkHeaderSize + 14) / 8u);
        }
        else if (std::memcmp (header, "data", 4) == 0)
        {
            // Several data chunks add up.
            dataBytes += contentSize;
        }

        offset += chunkHeaderSize + (size_t) contentSize + (contentSize & 1u);
    }

    // Integer division drops a trailing partial frame. For example, 288,000 data bytes of stereo
    // 24-bit audio at 48,000 Hz give 48,000 frames, which is 1.0 s.
    return frameBytes > 0 && rate > 0 ? (double) (dataBytes / frameBytes) / (double) rate : 0.0;
}
