// The one JSON writer and reader: how a name is written (escapes, separators, names that are not
// UTF-8), what the reader gives back, and the documents it refuses.
#include <gtest/gtest.h>

#include <string>

#include "Json.h"
#include "NativeNames.h"

namespace {

using platform::kBackslashInName;
using platform::kF05CInName;

// The bytes of a text, printable, for a failure's message.
std::string Shown(const std::string& bytes) {
  // Printable ASCII is copied as it is, and every other byte becomes "<xx>", including 0x7F and
  // each byte of a multibyte UTF-8 character; for example "a\n" is shown as "a<0a>".
  std::string out;
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F) {
      out += char(c);
    } else {
      // "<ff>" and its terminator take 5 bytes, so 8 is enough.
      char hex[8];
      std::snprintf(hex, sizeof hex, "<%02x>", c);
      out += hex;
    }
  }
  return out;
}

TEST(JsonQuoteTest, NamesAreWrittenByTheOneRule) {
  const struct {
    std::u16string name;
    std::string expected;
  } cases[] = {
      {u"plain.txt", "\"plain.txt\""},
      {u"dir\\file.txt", "\"dir/file.txt\""},  // the component's separator
      {std::u16string(u"a") + kBackslashInName + u"b", "\"a\\\\b\""},
      {u"say \"hi\"", "\"say \\\"hi\\\"\""},
      {u"line\nbreak\ttab\x01", "\"line\\u000abreak\\u0009tab\\u0001\""},
      {u"中文", "\"\xe4\xb8\xad\xe6\x96\x87\""},
      {u"\U0001F600", "\"\xf0\x9f\x98\x80\""},  // a pair, as one four-byte character
      {std::u16string(u"x") + char16_t(0xDC80) + u"y", "\"x\\ufffdy\""},  // a byte that was not UTF-8
      {std::u16string(1, char16_t(0xD800)), "\"\\ufffd\""},
      {std::u16string(1, kF05CInName), "\"\xef\x81\x9c\""},  // the character U+F05C itself
      {u"", "\"\""},
  };
  // Shown is given the expected text, so non-ASCII bytes in it are readable in the failure
  // message.
  for (const auto& c : cases) EXPECT_EQ(json::Quote(c.name), c.expected) << Shown(c.expected);
}

// The std::string overload takes text that is already UTF-8: backslashes are doubled, not treated
// as separators. Only bytes below 0x20 are escaped (0x1f is, 0x7f is not), and multibyte
// characters pass through byte for byte.
TEST(JsonQuoteTest, Utf8TextEscapesQuotesBackslashesAndControls) {
  const struct {
    std::string text, expected;
  } cases[] = {
      {"C:\\out\\patch.z", "\"C:\\\\out\\\\patch.z\""},
      {"a\"b", "\"a\\\"b\""},
      {std::string("nul\0end", 7), "\"nul\\u0000end\""},
      {"\x1f\x7f", "\"\\u001f\x7f\""},
      {"\xe4\xb8\xad", "\"\xe4\xb8\xad\""},
  };
  for (const auto& c : cases) EXPECT_EQ(json::Quote(c.text), c.expected) << Shown(c.text);
}

// What the writer writes, the reader reads back as the same name (the separator aside, which
// comes back as "/").
TEST(JsonReaderTest, ReadsBackWhatQuoteWrote) {
  // Quotes, controls, a non-BMP character and kBackslashInName each take a different path through
  // Quote.
  const std::u16string names[] = {
      u"plain",    u"say \"hi\"",           u"tab\tnewline\ncontrol\x1f",
      u"中文名字", u"emoji \U0001F600 end", std::u16string(u"a") + kBackslashInName + u"b",
  };
  for (const std::u16string& name : names) {
    const std::string text = json::Quote(name);
    json::TReader reader(text);
    // Quote wrote kBackslashInName as an escaped backslash, so the reader returns a real
    // backslash. The loop below maps it back before comparing, which works because none of these
    // names has a separator backslash.
    std::u16string back = reader.ReadString();
    // Finish checks that the quoted text is the whole document.
    reader.Finish();
    for (char16_t& c : back)
      if (c == u'\\') c = kBackslashInName;
    EXPECT_EQ(back, name) << Shown(text);
  }
}

TEST(JsonReaderTest, EscapesBecomeTheirCharacters) {
  const struct {
    std::string text;
    std::u16string expected;
  } cases[] = {
      {R"("\" \\ \/ \b \f \n \r \t")", u"\" \\ / \b \f \n \r \t"},
      {R"("\u4e2d\u6587")", u"中文"},
      {R"("\u00E9\u00e9")", u"éé"},
      {R"("\ud83d\ude00")", u"\U0001F600"},
      {R"("\u0000")", std::u16string(1, u'\0')},
      {"\"\xf0\x9f\x98\x80\"", u"\U0001F600"},
  };
  for (const auto& c : cases) {
    json::TReader reader(c.text);
    EXPECT_EQ(reader.ReadString(), c.expected) << c.text;
  }
}

// Whitespace around the document is allowed. Peek reports the next value's kind without consuming
// it, and Skip passes over the nested object whole. Numbers come back as double, so -2.5e1 reads
// as -25.
TEST(JsonReaderTest, WalksObjectsArraysAndNumbers) {
  const std::string text =
      R"( {"name": "x", "sizes": [1, -2.5e1, 0], "skipped": {"deep": [true, false, null]},
                              "last": 7} )";
  json::TReader reader(text);
  reader.EnterObject();
  std::string key;
  ASSERT_TRUE(reader.NextKey(key));
  EXPECT_EQ(key, "name");
  EXPECT_EQ(reader.Peek(), json::TReader::TKind::String);
  EXPECT_EQ(reader.ReadString(), u"x");
  ASSERT_TRUE(reader.NextKey(key));
  EXPECT_EQ(key, "sizes");
  std::vector<double> sizes;
  // EnterArray is called once, then NextItem is true before each element and false after the last.
  for (reader.EnterArray(); reader.NextItem();) sizes.push_back(reader.ReadNumber());
  EXPECT_EQ(sizes, (std::vector<double>{1, -25, 0}));
  ASSERT_TRUE(reader.NextKey(key));
  EXPECT_EQ(key, "skipped");
  EXPECT_EQ(reader.Peek(), json::TReader::TKind::Object);
  reader.Skip();
  ASSERT_TRUE(reader.NextKey(key));
  EXPECT_EQ(key, "last");
  EXPECT_EQ(reader.ReadNumber(), 7);
  // NextKey returns false once the closing brace is consumed, leaving only the trailing space for
  // Finish.
  EXPECT_FALSE(reader.NextKey(key));
  reader.Finish();
}

// Each document is read whole (skipped value by value, then its end): every one is refused.
TEST(JsonReaderTest, RefusesWhatIsNotJson) {
  const struct {
    const char* why;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"unterminated string", "\"abc"},
      {"unknown escape", R"("a\x")"},
      {"short \\u escape", R"("\u12")"},
      {"\\u escape with no hex digit", R"("\u12g4")"},
      {"lone low surrogate escape", R"("\udc00")"},
      {"lone high surrogate escape", R"("\ud800")"},
      {"high surrogate with no low one", R"("\ud800\u0041")"},
      {"control character", "\"a\x01z\""},
      {"line break in a string", "\"a\nz\""},
      {"bad continuation byte", "\"\xc3\x28\""},
      {"overlong encoding", "\"\xc0\xaf\""},
      {"encoded surrogate", "\"\xed\xa0\x80\""},
      {"past U+10FFFF", "\"\xf4\x90\x80\x80\""},
      {"cut UTF-8", "\"\xe4\xb8\""},
      {"trailing comma in an object", R"({"a": 1,})"},
      {"missing comma", "[1 2]"},
      {"missing colon", R"({"a" 1})"},
      {"key not a string", "{a: 1}"},
      {"unclosed array", "[1, 2"},
      {"text after the document", "[1] x"},
      {"misspelt word", "tru"},
      {"not a number", "--1"},
      {"number with junk", "[1.2.3]"},
      {"nesting too deep", std::string(65, '[') + std::string(65, ']')},
  };
  // Skip alone accepts "[1] x" because its first value is complete, so Finish is needed to refuse
  // the trailing text. Both calls share one block, so a throw from either counts. The 65-deep case
  // is refused on depth.
  for (const auto& c : cases) {
    json::TReader reader(c.text);
    EXPECT_THROW(
        {
          reader.Skip();
          reader.Finish();
        },
        json::TParseError)
        << c.why;
  }
}

// The 13th byte of the text is the q after the backslash, which is where the bad escape is
// reported.
TEST(JsonReaderTest, AFaultSaysWhatAndWhere) {
  const std::string text = R"(["ok", "bad\q"])";
  json::TReader reader(text);
  try {
    reader.Skip();
    FAIL() << "no fault reported";
  } catch (const json::TParseError& e) {
    EXPECT_STREQ(e.what(), "bad escape at byte 13");
  }
}

}  // namespace
