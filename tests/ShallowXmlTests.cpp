#include "processor/ShallowXml.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

namespace
{
    juce::String nested (int levels)
    {
        // A stream grows geometrically; a String appended to a million times would not.
        juce::MemoryOutputStream text;

        for (int i = 0; i < levels; ++i)
            text << "<e" << i % 10 << ">";

        for (int i = levels; --i >= 0;)
            text << "</e" << i % 10 << ">";

        return text.toString();
    }

    // The depth of a parsed element, walked without recursion.
    int depthOf (const juce::XmlElement& root)
    {
        int deepest = 0;
        std::vector<std::pair<const juce::XmlElement*, int>> pending { { &root, 1 } };

        while (! pending.empty())
        {
            const auto [element, depth] = pending.back();
            pending.pop_back();
            deepest = std::max (deepest, depth);

            for (auto* child : element->getChildIterator())
                pending.emplace_back (child, depth + 1);
        }

        return deepest;
    }

    // One element with this many attributes, whose names go round this many
    // different ones, each sorting before the last.
    juce::String attributes (int count, int distinct)
    {
        juce::MemoryOutputStream text;
        text << "<a";

        for (int i = count; --i >= 0;)
            text << " n" << juce::String (i % distinct).paddedLeft ('0', 8) << "=\"\"";

        text << "/>";
        return text.toString();
    }

    juce::MemoryBlock wrapText (const juce::String& text)
    {
        juce::MemoryOutputStream out;
        out.writeInt (0x21324356);
        out.writeInt ((int) text.getNumBytesAsUTF8());
        out << text;
        out.writeByte (0);
        return out.getMemoryBlock();
    }
}

// Each text is either refused or parsed by JUCE to exactly the depth the walk
// allowed: a refusal is never needed for a document of ours, and nothing the
// walk lets through is deeper than the limit.
TEST (ShallowXml, RefusesDeepDocumentsAndOnlyThose)
{
    const juce::String header ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> ");
    const juce::String deep = nested (ShallowXml::maximumDepth + 1);

    struct Case { const char* what; juce::String text; bool accepted; };
    const Case cases[] {
        { "a state of ours", header + "<QorvaneParameters tunerFastModeSession=\"1\"><PARAM id=\"a\" value=\"1.0\"/>"
                                      "<vyrQORVANEPresetDocument currentPresetPath=\"Factory/Default\" cleanSnapshotValid=\"1\">"
                                      "<cleanSnapshot>&lt;QorvaneParameters&gt;&lt;PARAM id=&quot;a&quot;/&gt;&#10;&#x3c;/x&gt;</cleanSnapshot>"
                                      "</vyrQORVANEPresetDocument></QorvaneParameters>", true },
        { "an empty root", "<QorvaneParameters/>", true },
        { "the limit", nested (ShallowXml::maximumDepth), true },
        { "one past the limit", deep, false },
        { "comments, blanks and instructions", "<!-- c --> <?pi x?>\n<a  b = 'x' <?p <c>?> ><!-- <b><b><b> -->\r\n<c/> text </a >", true },
        // JUCE's parser would loop for ever on these.
        { "an instruction inside the root", "<a><?x?>t</a>", false },
        { "an instruction after text", "<a>s<?x?>t</a>", false },
        { "an instruction after a comment", "<a><!-- c --><?x?>t</a>", false },
        // Entities in one value, each costing the parser a copy of what it
        // has decoded so far: 0 + 1 + ... + 131071 is just inside the bound.
        { "entities at the bound", "<a v=\"" + juce::String::repeatedString ("&lt;", 131072) + "\"/>", true },
        { "one entity more", "<a v=\"" + juce::String::repeatedString ("&lt;", 131073) + "\"/>", false },
        { "entities in text cost no more than reading them", "<a>" + juce::String::repeatedString ("&lt;", 200000) + "</a>", true },
        { "no '<' before the root", "ab/>", false },
        { "a quoted value holding tags", "<a v=\"</a></a></a>&amp;\">" + nested (ShallowXml::maximumDepth - 1) + "</a>", true },
        { "closing tags hidden in a value", "<a v=\"" + juce::String::repeatedString ("</a>", 40) + "\">" + deep + "</a>", false },
        { "closing tags hidden in CDATA", "<a><![CDATA[" + juce::String::repeatedString ("</a>", 40) + "]]>" + deep + "</a>", false },
        { "closing tags hidden in a comment", "<a><!--" + juce::String::repeatedString ("</a>", 40) + "-->" + deep + "</a>", false },
        { "a comment between = and the value", "<a v= <!-- --> \"</a></a>\">" + deep + "</a>", false },
        { "a document type", "<!DOCTYPE a [<!ENTITY e \"<b><b></b></b>\">]><a>&e;</a>", false },
        { "an unknown entity", "<a>&nbsp;</a>", false },
        { "an unquoted value", "<a v=1></a>", false },
        { "a gap after <", "< a></a>", false },
        { "an unclosed root", "<a><b></b>", false },
        // Element and attribute names, which the parser pools process-wide:
        // the element's own name and its attributes', then elements alone.
        { "names at the bound", attributes (ShallowXml::maximumNames - 1, 10), true },
        { "one attribute more", attributes (ShallowXml::maximumNames, 10), false },
        { "different names at the bound", attributes (ShallowXml::maximumDistinctNames - 1, ShallowXml::maximumDistinctNames - 1), true },
        { "one different name more", attributes (ShallowXml::maximumDistinctNames, ShallowXml::maximumDistinctNames), false },
        { "elements at the bound", "<r>" + juce::String::repeatedString ("<e/>", ShallowXml::maximumNames - 1) + "</r>", true },
        { "one element more", "<r>" + juce::String::repeatedString ("<e/>", ShallowXml::maximumNames) + "</r>", false },
        { "an attribute's name at the length bound", "<a " + juce::String::repeatedString ("n", ShallowXml::maximumNameLength) + "=\"\"/>", true },
        { "an attribute's name a byte longer", "<a " + juce::String::repeatedString ("n", ShallowXml::maximumNameLength + 1) + "=\"\"/>", false },
        { "an element's name at the length bound", "<r><" + juce::String::repeatedString ("t", ShallowXml::maximumNameLength) + "/></r>", true },
        { "an element's name a byte longer", "<r><" + juce::String::repeatedString ("t", ShallowXml::maximumNameLength + 1) + "/></r>", false },
        { "nothing", "", false },
        { "text only", "hello", false },
    };

    for (const auto& c : cases)
    {
        const bool accepted = ShallowXml::isWithinDepth (c.text);
        EXPECT_EQ (accepted, c.accepted) << c.what;

        const auto parsed = ShallowXml::parse (c.text);
        EXPECT_EQ (parsed != nullptr, accepted) << c.what;

        if (parsed != nullptr)
            EXPECT_LE (depthOf (*parsed), ShallowXml::maximumDepth) << c.what;
    }
}

// The binary form as JUCE writes it: a deep text inside is refused before any
// parser sees it, however deep; a shallow one reads as getXmlFromBinary reads it.
TEST (ShallowXml, ReadsTheBinaryWrapper)
{
    juce::XmlElement state ("QorvaneParameters");
    state.createNewChildElement ("PARAM")->setAttribute ("id", "kleanBass");
    juce::MemoryBlock ours;
    juce::AudioProcessor::copyXmlToBinary (state, ours);

    const auto parsed = ShallowXml::parseBinary (ours.getData(), ours.getSize());
    ASSERT_NE (parsed, nullptr);
    EXPECT_TRUE (parsed->isEquivalentTo (&state, false));

    for (const int levels : { 33, 2000, 1000000 })
    {
        const auto bytes = wrapText (nested (levels));
        EXPECT_EQ (ShallowXml::parseBinary (bytes.getData(), bytes.getSize()), nullptr) << levels;
    }

    // A length that runs past the bytes, a wrong magic and too few bytes.
    auto truncated = wrapText ("<a><b/></a>");
    truncated.setSize (truncated.getSize() - 5);
    EXPECT_EQ (ShallowXml::parseBinary (truncated.getData(), truncated.getSize()), nullptr);

    auto wrongMagic = wrapText ("<a/>");
    static_cast<char*> (wrongMagic.getData())[0] = 'X';
    EXPECT_EQ (ShallowXml::parseBinary (wrongMagic.getData(), wrongMagic.getSize()), nullptr);
    EXPECT_EQ (ShallowXml::parseBinary ("VC2!", 4), nullptr);
    EXPECT_EQ (ShallowXml::parseBinary (nullptr, 100), nullptr);
}

// A state or preset written by something else may hold bytes that are not
// UTF-8: each ill-formed part becomes U+FFFD before the text is read, so no
// value keeps a byte that JUCE's walk would step past, and the caller learns
// that something was replaced.
TEST (ShallowXml, TheWrappersTextIsRepairedBeforeItIsRead)
{
    struct Case { const char* value; const char* expected; bool replaced; };
    const Case cases[] {
        { "Caf\xc3\xa9",       "Caf\xc3\xa9",                               false },
        { "Caf\xe9",           "Caf\xef\xbf\xbd",                          true },    // Latin-1
        { "Caf\xc3",           "Caf\xef\xbf\xbd",                          true },    // cut after its lead byte
        { "a\x80z",            "a\xef\xbf\xbdz",                           true },    // a lone continuation byte
        { "a\xc0\xafz",        "a\xef\xbf\xbd\xef\xbf\xbdz",               true },    // an overlong "/"
        { "s\xed\xa0\x80",     "s\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd",    true },    // an encoded surrogate
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.expected);
        const std::string text = std::string ("<a v=\"") + c.value + "\"/>";

        juce::MemoryOutputStream out;
        out.writeInt (0x21324356);
        out.writeInt ((int) text.size());
        out.write (text.data(), text.size());
        out.writeByte (0);

        bool replaced = ! c.replaced;
        const auto parsed = ShallowXml::parseBinary (out.getData(), out.getDataSize(), &replaced);
        ASSERT_NE (parsed, nullptr);
        EXPECT_EQ (parsed->getStringAttribute ("v"), juce::String (juce::CharPointer_UTF8 (c.expected)));
        EXPECT_EQ (replaced, c.replaced);
    }
}

// The bounds on attribute values: each one counts on its own, in double and
// single quotes alike and in nested elements, and the work adds up over the
// whole document; text between elements is not a value and is not counted.
// Keys, the values of one attribute, add up their lookups among the elements
// before them.
TEST (ShallowXml, BoundsEveryAttributeValue)
{
    const ShallowXml::ValueBounds bounds { 40, 4, 100, "k", 20 };
    const auto entities = [] (int n) { return juce::String::repeatedString ("&lt;", n); };

    struct Case { const char* name; juce::String text; bool accepted; };
    const Case cases[] {
        { "plain values",                  "<a b=\"x\" c='y'><d e=\"z\"/></a>", true },
        { "a value at the length bound",   "<a b=\"" + juce::String::repeatedString ("x", 40) + "\"/>", true },
        { "one byte longer",               "<a b=\"" + juce::String::repeatedString ("x", 41) + "\"/>", false },
        { "entities at the bound",         "<a b='" + entities (4) + "'/>", true },
        { "one entity more",               "<a b='" + entities (5) + "'/>", false },
        { "character references count",    "<a b=\"&#60;&#x3c;&#60;&#x3c;&#60;\"/>", false },
        // 4 entities x 25 bytes, then a value with none or with 1 x 4 bytes.
        { "work at the bound",             "<a b='" + entities (4) + "xxxxxxxxx'><c d='x'/></a>", true },
        { "work past the bound in a child", "<a b='" + entities (4) + "xxxxxxxxx'><c d='" + entities (1) + "'/></a>", false },
        { "entities in text are not values", "<a>" + entities (100) + "</a>", true },
        // Keys: (9 + 1) x 1 element before, then (4 + 1) x 2.
        { "key work at the bound",         "<a><b k='xxxxxxxxx'/><c k=\"xxxx\"/></a>", true },
        { "a key byte more",               "<a><b k='xxxxxxxxx'/><c k=\"xxxxx\"/></a>", false },
        { "empty keys are charged too",    "<a>" + juce::String::repeatedString ("<b k=''/>", 6) + "</a>", false },
        { "a key on the first element",    "<a k='" + juce::String::repeatedString ("x", 40) + "'/>", true },
        { "only that attribute is a key",  "<a><b kk='xxxxxxxxxxxxxxxxxxxx' K='xxxxxxxxxxxxxxxxxxxx'/></a>", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (ShallowXml::isWithinBounds (c.text, ShallowXml::maximumDepth, bounds), c.accepted);
        EXPECT_TRUE (ShallowXml::isWithinDepth (c.text)) << "only the bounds refuse it";
    }
}
