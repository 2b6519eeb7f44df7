#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// Parsing of the documents the program reads from outside: plug-in states,
// preset files and the default preset. JUCE's XML parser, its element
// destructor and juce::ValueTree::fromXml all recurse once per nesting level,
// so a document nested tens of thousands deep overflows a host thread's stack
// before anything could refuse it. Each text is therefore walked first, without
// recursion, and refused unless it is a plain document no deeper than
// maximumDepth; our own documents are four levels deep.
//
// The walk follows the parser's own reading of the text (comments, processing
// instructions, quoted attribute values, CDATA and entities) and refuses
// whatever it does not read the same way: a DOCTYPE (whose entities could
// expand into elements), named entities beyond the five predefined ones, and
// every construct the parser would fail on anyway.
//
// The parser also keeps every element's and attribute's name in one sorted,
// process-wide pool, finding its place by comparing it with some two dozen
// names and inserting it by moving every name after it. The pool lets a name
// go only some 30 s after the last element using it has, so its cost grows
// with the square of the distinct names of every document read in that time,
// and with the length of each. So names are bounded in number, distinct
// number and length, far above what our own documents hold: a state with a
// full bank of 512 user impulse responses has some 1,400 names, the default
// preset some 320, a settings file of as many values as StandaloneSettings.h
// lets in some 12,300, none of them more than 30 distinct names or longer
// than 30 bytes.
//
// And the parser appends each entity of an attribute value, and each run of
// text before one, to the value decoded so far, measuring and copying it
// every time: a value's cost grows with the square of its entities. So the
// bytes decoded before each entity are summed over the document and bounded:
// our largest state (a bank of 512 user impulse responses whose paths of 4,096
// bytes are all double quotes, each one entity) sums to some 4.3e9, and the
// worst document at the bound takes JUCE some 0.15 s. Any thread.
namespace ShallowXml
{
    constexpr int maximumDepth = 32;
    constexpr int maximumNames = 16384;         // element and attribute names in the whole document
    constexpr int maximumDistinctNames = 256;   // of those, different ones
    constexpr int maximumNameLength = 64;       // bytes of a name
    constexpr juce::int64 maximumEntityWork = juce::int64 (1) << 33;   // bytes decoded before each entity, summed

    // True when the text holds one well-formed root element nested at most
    // maxDepth levels (the root is level 1), with names and entities within
    // the bounds above, and no processing instruction in any element's
    // content.
    bool isWithinDepth (const juce::String& xmlText, int maxDepth = maximumDepth);

    // The parser appends each entity of an attribute value, and each run of
    // text between two, to the value read so far, measuring and mostly
    // copying it every time: a value's cost grows with its entities times its
    // length. Bounds on both, for text from a file that may be planted.
    //
    // A reader that keeps the values of one attribute as keys (JUCE's
    // PropertiesFile, the "name" of each value) looks each key up among those
    // read before it, comparing it with every one of them up to where the two
    // differ: the cost of a key is at most its length, plus one, times the
    // elements before it. That is bounded too, summed over the document.
    struct ValueBounds
    {
        int maxLength;              // bytes of one value as written (UTF-8)
        int maxEntities;            // entities in one value
        juce::int64 maxWork;        // entities times length, summed over all values
        const char* keyName;        // the attribute whose values are keys (ASCII)
        juce::int64 maxKeyWork;     // (bytes of a key + 1) times the elements before it, summed
    };

    // isWithinDepth, and every attribute value within the bounds.
    bool isWithinBounds (const juce::String& xmlText, int maxDepth, const ValueBounds& valueBounds);

    // juce::parseXML of the text, or null when the text is refused.
    std::unique_ptr<juce::XmlElement> parse (const juce::String& xmlText);

    // juce::AudioProcessor::getXmlFromBinary of the bytes ("VC2!", a 32-bit
    // little-endian length, then UTF-8 text), or null when they are refused.
    // The text comes from outside (a host, a preset file): each ill-formed
    // UTF-8 sequence in it is replaced by U+FFFD before anything reads it,
    // and `replaced` (when given) tells whether any was.
    std::unique_ptr<juce::XmlElement> parseBinary (const void* data, size_t sizeInBytes, bool* replaced = nullptr);
}
