/*
 * Tests WellFormedUtf8 against a table of byte sequences, each giving its input bytes, whether
 * they are well-formed, and the text expected once ill-formed parts are replaced. A parameterized
 * test runs every case through check (by pointer and length, and by C string), toString, repaired
 * with its flag, and repairedString. It also checks that the repaired text is itself well-formed
 * and comes back from JUCE unchanged. A second test shows that check and toString judge only the
 * bytes inside the given length.
 */
#include "processor/WellFormedUtf8.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace
{
    // what also names the generated test, bytes is the input, wellFormed is the expected verdict,
    // and repaired is the exact expected output.
    struct Utf8Case
    {
        const char* what;
        std::string bytes;
        bool wellFormed;
        std::string repaired;
    };

    // Each maximal subpart that cannot be decoded adds one copy. For example, E2 82 at the end is
    // one started sequence and gives one copy, while C0 AF gives two because C0 never begins a
    // valid sequence, so each byte stands alone.
    const std::string fffd = WellFormedUtf8::replacementCharacter;

    // The replacements follow the Unicode Standard's table of maximal subparts
    // (chapter 3, "U+FFFD Substitution of Maximal Subparts").
    const Utf8Case utf8Cases[] = {
        { "empty",                     "",                         true,  "" },
        { "ascii",                     "Clean/Default",            true,  "Clean/Default" },
        { "two-byte accent",           "Caf\xc3\xa9",              true,  "Caf\xc3\xa9" },
        { "three-byte capital sharp s","\xe1\xba\x9e",             true,  "\xe1\xba\x9e" },
        { "four-byte, highest",        "\xf4\x8f\xbf\xbf",         true,  "\xf4\x8f\xbf\xbf" },
        { "last before surrogates",    "\xed\x9f\xbf",             true,  "\xed\x9f\xbf" },
        { "first after surrogates",    "\xee\x80\x80",             true,  "\xee\x80\x80" },
        { "latin-1 e acute",           "Caf\xe9",                  false, "Caf" + fffd },
        { "ends in a two-byte lead",   "notes\xc3",                false, "notes" + fffd },
        { "ends in a three-byte lead", "notes\xe9",                false, "notes" + fffd },
        { "ends in half a sequence",   "a\xe2\x82",                false, "a" + fffd },
        { "lone continuation",         "a\x80" "b",                false, "a" + fffd + "b" },
        { "overlong slash",            "a\xc0\xaf" "b",            false, "a" + fffd + fffd + "b" },
        { "overlong three-byte",       "\xe0\x80\xaf",             false, fffd + fffd + fffd },
        { "overlong four-byte",        "\xf0\x80\x80\xaf",         false, fffd + fffd + fffd + fffd },
        { "encoded surrogate",         "\xed\xa0\x80",             false, fffd + fffd + fffd },
        { "past U+10FFFF",             "\xf4\x90\x80\x80",         false, fffd + fffd + fffd + fffd },
        { "F5 lead",                   "\xf5\x80",                 false, fffd + fffd },
        { "FF byte",                   "x\xff",                    false, "x" + fffd },
        { "bad third byte keeps it",   "\xe1\x80" "A",             false, fffd + "A" },
        { "bad lead before good char", "\xc3\xc3\xa9",             false, fffd + "\xc3\xa9" },
    };

    class WellFormedUtf8Table : public ::testing::TestWithParam<Utf8Case> {};
}

TEST_P (WellFormedUtf8Table, ChecksAndRepairsAsRfc3629AndTheUnicodeStandardSay)
{
    const auto& c = GetParam();

    // All three entry points must give the same verdict, since toString yields a value only for
    // well-formed input.
    EXPECT_EQ (WellFormedUtf8::check (c.bytes.data(), c.bytes.size()), c.wellFormed);
    EXPECT_EQ (WellFormedUtf8::check (c.bytes.c_str()), c.wellFormed);
    EXPECT_EQ (WellFormedUtf8::toString (c.bytes.c_str()).has_value(), c.wellFormed);

    bool replaced = ! c.wellFormed;
    EXPECT_EQ (WellFormedUtf8::repaired (c.bytes.data(), c.bytes.size(), &replaced), c.repaired);
    EXPECT_EQ (replaced, ! c.wellFormed);

    // What is repaired is well-formed, and JUCE reads it back byte for byte.
    const auto repaired = WellFormedUtf8::repairedString (c.bytes.data(), c.bytes.size());
    EXPECT_TRUE (WellFormedUtf8::check (repaired.toRawUTF8()));
    EXPECT_EQ (std::string (repaired.toRawUTF8()), c.repaired);
}

INSTANTIATE_TEST_SUITE_P (Utf8, WellFormedUtf8Table, ::testing::ValuesIn (utf8Cases),
                          [] (const auto& info)
                          {
                              std::string name;
                              // Only alphanumeric characters are kept because gtest parameter
                              // names allow just letters, digits and underscores, so "two-byte
                              // accent" becomes "twobyteaccent".
                              for (const char* p = info.param.what; *p != 0; ++p)
                                  if (std::isalnum (static_cast<unsigned char> (*p)))
                                      name += *p;
                              return name;
                          });

TEST (WellFormedUtf8Checks, LooksOnlyAtTheBytesItIsGiven)
{
    // A sequence cut by the length is ill-formed even when the byte after it
    // would complete it.
    const char text[] = "ab\xc3\xa9";
    EXPECT_TRUE (WellFormedUtf8::check (text, 4));
    EXPECT_FALSE (WellFormedUtf8::check (text, 3));
    EXPECT_TRUE (WellFormedUtf8::check (text, 2));
    // A null pointer with zero length is the empty input and counts as well-formed.
    EXPECT_TRUE (WellFormedUtf8::check (nullptr, 0));

    const auto cut = WellFormedUtf8::toString (text, 3);
    EXPECT_FALSE (cut.has_value());
    const auto whole = WellFormedUtf8::toString (text, 4);
    ASSERT_TRUE (whole.has_value());
    // The four bytes hold "ab" plus one two-byte character, so the JUCE string's length, counted
    // in characters, is 3.
    EXPECT_EQ (whole->length(), 3);
}
