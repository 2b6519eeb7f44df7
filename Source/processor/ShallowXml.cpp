#include "ShallowXml.h"

#include "WellFormedUtf8.h"

#include <cstring>
#include <limits>
#include <string_view>
#include <unordered_set>

namespace ShallowXml
{
namespace
{
    using Pointer = juce::String::CharPointerType;

    // The characters the parser takes into tag and attribute names.
    bool isNameChar (juce::juce_wchar c) noexcept
    {
        if (c < 128)
            return juce::CharacterFunctions::isLetterOrDigit (c) || c == '_' || c == '-' || c == ':' || c == '.';

        return c >= 160 && juce::CharacterFunctions::isLetterOrDigit (c);
    }

    bool startsWith (Pointer p, const char* text) noexcept
    {
        const auto length = (int) std::strlen (text);
        return juce::CharacterFunctions::compareUpTo (p, juce::CharPointer_ASCII (text), length) == 0;
    }

    // One pass over the text, iterative: `depth` counts the elements whose
    // content is being read. Every member returns false where the parser would
    // fail or read the text differently.
    class Walker
    {
    public:
        Walker (const juce::String& text, int maxDepth, const ValueBounds* valueBounds = nullptr)
            : p (text.getCharPointer()), limit (maxDepth), bounds (valueBounds),
              keyName (valueBounds != nullptr ? valueBounds->keyName : nullptr),
              keyNameLength (keyName != nullptr ? (int) std::strlen (keyName) : 0) {}

        bool run()
        {
            if (! skipSpaceAndComments() || *p != '<' || startsWith (p, "<!"))
                return false;

            if (! readStartTag())
                return false;

            while (depth > 0)
            {
                // JUCE's parser never gets past an instruction followed by
                // text inside an element: it skips the instruction, finds
                // text, steps back to read it as text from the instruction's
                // '<', and loops there. None of ours holds one.
                if (! skipSpaceAndComments (false) || *p == 0)
                    return false;

                if (*p != '<')
                {
                    if (! readText())
                        return false;
                }
                else if (p[1] == '/')
                {
                    if (! skipPast (">"))
                        return false;

                    --depth;
                }
                else if (startsWith (p, "<![CDATA["))
                {
                    if (! skipPast ("]]>"))
                        return false;
                }
                else if (! readStartTag())
                {
                    return false;
                }
            }

            return true;
        }

    private:
        // Blanks, comments and processing instructions (the header among them);
        // false at an instruction where none is allowed.
        bool skipSpaceAndComments (bool instructionsAllowed = true)
        {
            for (;;)
            {
                p.incrementToEndOfWhitespace();

                if (startsWith (p, "<!--"))
                {
                    p += 4;

                    if (! skipPast ("-->"))
                        return false;
                }
                else if (startsWith (p, "<?"))
                {
                    if (! instructionsAllowed)
                        return false;

                    p += 2;

                    if (! skipPast ("?>"))
                        return false;
                }
                else
                {
                    return true;
                }
            }
        }

        bool skipPast (const char* terminator)
        {
            const int at = p.indexOf (juce::CharPointer_ASCII (terminator));

            if (at < 0)
                return false;

            p += at + (int) std::strlen (terminator);
            return true;
        }

        // At '<': the name, the attributes, then "/>" or ">" (one level deeper).
        bool readStartTag()
        {
            ++p;

            if (! readName())
                return false;

            const auto elementsBefore = elements++;

            for (;;)
            {
                if (! skipSpaceAndComments())
                    return false;

                if (*p == '/' && p[1] == '>')
                {
                    p += 2;
                    return true;
                }

                if (*p == '>')
                {
                    ++p;
                    return ++depth <= limit;
                }

                const auto name = p;

                if (! readName())
                    return false;

                const bool isKey = keyName != nullptr
                                && p.getAddress() - name.getAddress() == keyNameLength
                                && startsWith (name, keyName);

                if (! skipSpaceAndComments() || *p != '=')
                    return false;

                ++p;
                juce::int64 length = 0;

                if (! skipSpaceAndComments() || ! readQuotedValue (length))
                    return false;

                if (isKey)
                {
                    keyWork += (length + 1) * elementsBefore;

                    if (keyWork > bounds->maxKeyWork)
                        return false;
                }
            }
        }

        // An element's or an attribute's name, both of which the parser pools.
        bool readName()
        {
            const auto start = p;

            if (! isNameChar (*p) || ++names > maximumNames)
                return false;

            while (isNameChar (*p))
                ++p;

            const auto length = (size_t) (p.getAddress() - start.getAddress());

            if (length > (size_t) maximumNameLength)
                return false;

            distinctNames.emplace (start.getAddress(), length);
            return (int) distinctNames.size() <= maximumDistinctNames;
        }

        // Sets the value's length in bytes as written.
        bool readQuotedValue (juce::int64& length)
        {
            const auto quote = *p;

            if (quote != '"' && quote != '\'')
                return false;

            const auto start = ++p;
            int entities = 0;
            juce::int64 decoded = 0;    // bytes decoded before the current run of plain text
            auto run = p;

            for (;;)
            {
                const auto c = *p;

                if (c == 0)
                    return false;

                if (c == quote)
                {
                    length = (juce::int64) (p.getAddress() - start.getAddress());
                    ++p;
                    return isWithinValueBounds (length, entities);
                }

                if (c == '&')
                {
                    // The parser appends the run before the entity and then the
                    // entity, measuring and copying what it has decoded so far.
                    decoded += p.getAddress() - run.getAddress();
                    entityWork += decoded;

                    int bytes = 0;

                    if (entityWork > maximumEntityWork || ! readEntity (bytes))
                        return false;

                    decoded += bytes;
                    run = p;
                    ++entities;
                }
                else
                {
                    ++p;
                }

                // A value far too long is refused without reading all of it.
                if (bounds != nullptr && (p.getAddress() - start.getAddress() > bounds->maxLength || entities > bounds->maxEntities))
                    return false;
            }
        }

        bool isWithinValueBounds (juce::int64 length, int entities)
        {
            if (bounds == nullptr)
                return true;

            work += length * entities;
            return length <= bounds->maxLength && entities <= bounds->maxEntities && work <= bounds->maxWork;
        }

        // Character content up to the next tag; comments inside it are skipped.
        bool readText()
        {
            for (;;)
            {
                const auto c = *p;

                if (c == 0)
                    return false;

                if (c == '<')
                {
                    if (! startsWith (p, "<!--"))
                        return true;

                    p += 4;

                    if (! skipPast ("-->"))
                        return false;
                }
                else if (c == '&')
                {
                    // Text is gathered in a stream: its entities cost no more
                    // than reading them.
                    int bytes = 0;

                    if (! readEntity (bytes))
                        return false;
                }
                else
                {
                    ++p;
                }
            }
        }

        // The five predefined entities and character references: none of them
        // can turn into markup.
        // Sets decodedBytes to at most the bytes the entity decodes to.
        bool readEntity (int& decodedBytes)
        {
            ++p;

            for (const char* name : { "amp;", "quot;", "apos;", "lt;", "gt;" })
            {
                if (juce::CharacterFunctions::compareIgnoreCaseUpTo (p, juce::CharPointer_ASCII (name), (int) std::strlen (name)) == 0)
                {
                    p += (int) std::strlen (name);
                    decodedBytes = 1;
                    return true;
                }
            }

            decodedBytes = 4;   // a character reference: one character, at most four bytes

            if (*p != '#')
                return false;

            ++p;
            const bool hex = *p == 'x' || *p == 'X';

            if (hex)
                ++p;

            int digits = 0;

            for (; *p != ';'; ++p, ++digits)
            {
                const bool isDigit = hex ? juce::CharacterFunctions::getHexDigitValue (*p) >= 0 : (*p >= '0' && *p <= '9');

                if (! isDigit || digits >= (hex ? 8 : 12))
                    return false;
            }

            ++p;
            return digits > 0;
        }

        Pointer p;
        const int limit;
        const ValueBounds* const bounds;
        const char* const keyName;
        const int keyNameLength;
        int depth = 0;
        int elements = 0;
        int names = 0;
        std::unordered_set<std::string_view> distinctNames;
        juce::int64 work = 0;
        juce::int64 keyWork = 0;
        juce::int64 entityWork = 0;
    };
}

bool isWithinDepth (const juce::String& xmlText, int maxDepth)
{
    return Walker (xmlText, maxDepth).run();
}

bool isWithinBounds (const juce::String& xmlText, int maxDepth, const ValueBounds& valueBounds)
{
    return Walker (xmlText, maxDepth, &valueBounds).run();
}

std::unique_ptr<juce::XmlElement> parse (const juce::String& xmlText)
{
    if (! isWithinDepth (xmlText))
        return {};

    return juce::parseXML (xmlText);
}

std::unique_ptr<juce::XmlElement> parseBinary (const void* data, size_t sizeInBytes, bool* replaced)
{
    if (replaced != nullptr)
        *replaced = false;

    // The same reading of the wrapper as juce::AudioProcessor::getXmlFromBinary.
    constexpr size_t headerBytes = 8;

    if (data == nullptr || sizeInBytes <= headerBytes || juce::ByteOrder::littleEndianInt (data) != 0x21324356)
        return {};

    const auto textLength = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));

    if (textLength <= 0)
        return {};

    const auto available = (int) juce::jmin (sizeInBytes - headerBytes, (size_t) std::numeric_limits<int>::max());
    return parse (WellFormedUtf8::repairedString (static_cast<const char*> (data) + headerBytes,
                                                  (size_t) juce::jmin (available, textLength), replaced));
}
}
