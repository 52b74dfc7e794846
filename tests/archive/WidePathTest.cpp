/*
 * Checks the wide-string path helpers by feeding them fixed inputs and comparing exact results.
 * Text-to-text helpers share one table in which each row names the function for failure messages
 * and wraps it as a std::function. Separate tests cover delimiter search, integer parsing with its
 * partial results, conversion of FILETIME to a day count with a zone mode, and volume-number
 * padding.
 */
#include <gtest/gtest.h>

#include <functional>

#include "TestSupport.h"
#include "WidePath.h"

namespace {

// The apply member gives every helper the same value-in, value-out signature so one loop can run
// all rows.
struct TextCase {
  const char* function;
  std::function<WideString(const WideString&)> apply;
  const char* input;
  const char* expected;
};

// KeepNameOnly edits its argument in place, so it works on a copy to fit the table's signature.
WideString Keep(const WideString& s) {
  WideString copy = s;
  KeepNameOnly(copy);
  return copy;
}
WideString ToExe(const WideString& s) {
  return ReplaceExtension(s, u".exe");
}

TEST(WidePath, TextFunctionsFollowTheirRules) {
  // ReplaceExtension and ExtensionOf look only past the last separator, so a dot in a folder name
  // counts for nothing. ':' is never a separator. WithTrailingBackslash leaves empty text and
  // names already ending in / alone, and otherwise appends a backslash. UpperCaseWide raises é but
  // leaves ß, which has no single-character capital.
  const TextCase cases[] = {
      {"ReplaceExtension", ToExe, "D:\\out\\patch.z", "D:\\out\\patch.exe"},
      {"ReplaceExtension", ToExe, "D:\\a.b\\patch", "D:\\a.b\\patch.exe"},
      {"ReplaceExtension", ToExe, "patch.", "patch.exe"},
      {"ReplaceExtension", ToExe, ".z", ".exe"},
      {"ReplaceExtension", ToExe, "/srv/a.b/patch", "/srv/a.b/patch.exe"},
      {"ReplaceExtension", ToExe, "", ".exe"},
      {"PathPartOf", PathPartOf, "v1:patch.z", ""},  // ":" is part of a Linux name
      {"PathPartOf", PathPartOf, "D:\\x\\y.txt", "D:\\x\\"},
      {"PathPartOf", PathPartOf, "/home/a/b.txt", "/home/a/"},
      {"PathPartOf", PathPartOf, "", ""},
      {"NamePartOf", NamePartOf, "v1:patch.z", "v1:patch.z"},
      {"NamePartOf", NamePartOf, "D:\\x\\y.txt", "y.txt"},
      {"NamePartOf", NamePartOf, "/home/a/b.txt", "b.txt"},
      {"NamePartOf", NamePartOf, "plain", "plain"},
      {"NamePartOf", NamePartOf, "", ""},
      {"ExtensionOf", ExtensionOf, "a.TXT", ".TXT"},
      {"ExtensionOf", ExtensionOf, "name.", "."},
      {"ExtensionOf", ExtensionOf, ".cfg", ".cfg"},
      {"ExtensionOf", ExtensionOf, "D:\\dir.x\\file", ""},
      {"ExtensionOf", ExtensionOf, "/dir.x/file", ""},
      {"ExtensionOf", ExtensionOf, "backup.z.001", ".001"},
      {"ExtensionOf", ExtensionOf, "", ""},
      {"KeepNameOnly", Keep, "C:file", "C:file"},
      {"KeepNameOnly", Keep, "dir\\", ""},
      {"KeepNameOnly", Keep, "sub\\a.txt", "a.txt"},
      {"KeepNameOnly", Keep, "sub/a.txt", "a.txt"},
      {"KeepNameOnly", Keep, "", ""},
      {"StripTrailingBackslash", StripTrailingBackslash, "C:\\", "C:"},
      {"StripTrailingBackslash", StripTrailingBackslash, "a\\\\", "a\\"},
      {"StripTrailingBackslash", StripTrailingBackslash, "/home/", "/home"},
      {"StripTrailingBackslash", StripTrailingBackslash, "abc", "abc"},
      {"StripTrailingBackslash", StripTrailingBackslash, "", ""},
      {"WithTrailingBackslash", WithTrailingBackslash, "", ""},
      {"WithTrailingBackslash", WithTrailingBackslash, "D:\\patch\\", "D:\\patch\\"},
      {"WithTrailingBackslash", WithTrailingBackslash, "D:\\patch", "D:\\patch\\"},
      {"WithTrailingBackslash", WithTrailingBackslash, "/srv/patch/", "/srv/patch/"},
      {"WithTrailingBackslash", WithTrailingBackslash, "/srv/patch", "/srv/patch\\"},
      {"UpperCaseWide", UpperCaseWide, "d:\\Patch\\a.txt", "D:\\PATCH\\A.TXT"},
      {"UpperCaseWide", UpperCaseWide, "/srv/é补丁", "/SRV/É补丁"},
      {"UpperCaseWide", UpperCaseWide, "straße", "STRAßE"},
      {"UpperCaseWide", UpperCaseWide, "", ""},
  };
  for (const TextCase& c : cases)
    EXPECT_EQ(U8(c.apply(W(c.input))), c.expected) << c.function << "(\"" << c.input << "\")";
}

// Positions are 1-based with 0 for no match: in a\b the backslash is 2. The NUL in the five-unit
// string is searched past and does not match. ScanWideChar finds the terminator itself and returns
// nullptr for a missing character.
TEST(WidePath, LastDelimiterPosSkipsNulAndFindsNothingInEmptyText) {
  EXPECT_EQ(LastDelimiterPos(u"\\:", u""), 0);
  EXPECT_EQ(LastDelimiterPos(u"\\:", u"a\\b"), 2);
  EXPECT_EQ(LastDelimiterPos(u"\\:", WideString(u"a\\b\0c", 5)), 2);
  EXPECT_EQ(LastDelimiterPos(u".", u"abc"), 0);
  const char16_t text[] = u"abc";
  EXPECT_EQ(ScanWideChar(text, u'b'), text + 1);
  EXPECT_EQ(ScanWideChar(text, u'\0'), text + 3);
  EXPECT_EQ(ScanWideChar(text, u'x'), nullptr);
}

// Hex may be written $, 0x or x, and a sign or leading space is accepted. On failure value keeps
// what was parsed: 12ab leaves 12, and 2147483648 leaves the wrapped INT32_MIN bit pattern. Every
// case overwrites the -99.
TEST(WidePath, ParseIntegerAcceptsWholeNumbersOnly) {
  struct Case {
    const char* text;
    bool ok;
    int32_t value;
  };
  const Case cases[] = {
      {"001", true, 1},
      {"exe", false, 0},
      {"", false, 0},
      {"12ab", false, 12},
      {"$FF", true, 255},
      {"0x10", true, 16},
      {"x1f", true, 31},
      {"-5", true, -5},
      {"+7", true, 7},
      {" 42", true, 42},
      {"2147483647", true, 2147483647},
      {"2147483648", false, int32_t(0x80000000u)},
      {"-2147483648", true, INT32_MIN},
      {"4a", false, 4},
      {"-", false, 0},
  };
  for (const Case& c : cases) {
    int32_t value = -99;
    EXPECT_EQ(ParseInteger(c.text, value), c.ok) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
}

// kDay is 86400 s in 100 ns units. FILETIME 0 lands on day -109205 of a count whose day 0 falls in
// 1899. Mode 2 adds the local offset and -1 subtracts it.
TEST(WidePath, FileTimeToDateCountsDaysFrom1899AndAppliesTheLocalZone) {
  constexpr uint64_t kDay = 864000000000ull;
  EXPECT_DOUBLE_EQ(FileTimeToDate(U64ToFileTime(0), 0), -109205.0);
  EXPECT_DOUBLE_EQ(FileTimeToDate(U64ToFileTime(kDay), 0), -109204.0);
  // 1970-01-01 00:00 UTC is day 25569; the tests run in UTC+8.
  constexpr uint64_t kUnixEpoch = 116444736000000000ull;
  EXPECT_NEAR(FileTimeToDate(U64ToFileTime(kUnixEpoch), 0), 25569.0, 1e-9);
  EXPECT_NEAR(FileTimeToDate(U64ToFileTime(kUnixEpoch), 2), 25569.0 + 8.0 / 24, 1e-9);
  EXPECT_NEAR(FileTimeToDate(U64ToFileTime(kUnixEpoch), -1), 25569.0 - 8.0 / 24, 1e-9);
}

// Padding goes to three digits, and wider numbers are not cut.
TEST(WidePath, VolumeNumbersHaveAtLeastThreeDigits) {
  EXPECT_EQ(VolumeNumber(7), u"007");
  EXPECT_EQ(VolumeNumber(999), u"999");
  EXPECT_EQ(VolumeNumber(1000), u"1000");
}

}  // namespace
