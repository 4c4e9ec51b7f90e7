/*
 * Checks case conversion and trimming of UTF-8 text through tables of inputs and expected results.
 * It covers several alphabets, malformed bytes that must survive unchanged, and white space beyond
 * ASCII.
 */
#include "foundation/text/text_case.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Ostrel::Utils::ToLowerInvariant;
using Ostrel::Utils::ToUpperInvariant;
using Ostrel::Utils::Trim;

TEST(TextCase, LowerCasesLatinGreekAndCyrillicWithoutTheLocale) {
  const struct {
    const char* in;
    const char* lower;
  } cases[] = {
      {"TEN", "ten"},
      {"ДЕСЯТЬ", "десять"},
      {"ÄÖÜ", "äöü"},
      {"Ё", "ё"},
      {"ŒUF", "œuf"},
      {"ÇA ÉTÉ", "ça été"},
      {"ŁÓDŹ", "łódź"},
      {"ΑΒΓ ΆΩ", "αβγ άω"},
      {"ЄЇ Ґ", "єї ґ"},
      {"1 KG, 16 T!", "1 kg, 16 t!"},
      {"×÷ 日本 ß", "×÷ 日本 ß"},  // not letters with a case: unchanged
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToLowerInvariant(c.in), c.lower) << c.in;
    // The round trip also rules out expanding ß to SS in upper case, since that would come back as
    // ss.
    EXPECT_EQ(ToLowerInvariant(ToUpperInvariant(c.lower)), c.lower) << c.lower;
  }
  EXPECT_EQ(ToUpperInvariant("яйцо ei"), "ЯЙЦО EI");
}

TEST(TextCase, BytesThatAreNotUtf8AreKeptAsTheyAre) {
  // The literals are split because B is a hex digit and would otherwise join the \xC3 escape. The
  // string ends in a three-byte sequence cut after two bytes.
  const std::string broken = std::string("A\xC3") + "B\xFF\x80" + "Ä" + "\xE2\x82";
  EXPECT_EQ(ToLowerInvariant(broken), std::string("a\xC3") + "b\xFF\x80" + "ä" + "\xE2\x82");
  // C2 is the first byte of the no-break space C2 A0, but alone it is not white space.
  EXPECT_EQ(Trim(std::string(" \xC2")), std::string_view("\xC2"));
  EXPECT_EQ(Trim(std::string("\x80 ")), std::string_view("\x80"));
}

TEST(TextCase, TrimRemovesUnicodeWhiteSpaceAtBothEndsOnly) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"  Apple ", "Apple"},
      {"\t\r\n1 kg\n", "1 kg"},
      {"\u00A0яйцо\u00A0", "яйцо"},
      {"\u3000\u2003a b\u202F", "a b"},
      {"   ", ""},
      {"", ""},
      {"x", "x"},
  };
  for (const auto& c : cases) EXPECT_EQ(Trim(c.in), c.out) << c.in;
}

}  // namespace
