// The --json output of every command, read by strict parsers: the names it gives back, whatever
// they hold, and those of an archive another tool wrote that are no Unicode.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <set>
#include <string>

#include "PatchTreeFixture.h"
#include "ProgramRun.h"
#include "TestSupport.h"

namespace {

using CommandLine = PatchTreeFixture;

// Python's json reading a document as strict UTF-8, and refusing a string that holds a lone
// surrogate, which strict parsers (and any UTF-8 encoder) refuse.
constexpr char kStrictJsonReader[] = R"(
import json, sys
def check(v):
    if isinstance(v, str) and any(0xD800 <= ord(c) <= 0xDFFF for c in v):
        sys.exit('a lone surrogate in %r' % v)
    for w in (v.values() if isinstance(v, dict) else v if isinstance(v, list) else []):
        check(w)
check(json.loads(sys.stdin.buffer.read().decode('utf-8')))
)";

// The document, once Python's json (as above) and jq have read it.
QJsonObject StrictJson(const std::string& text) {
  TempDir t;
  WriteFile(t / "doc.json", text);
  std::string refusal;
  EXPECT_EQ(
      RunCommand("/usr/bin/python3 -c " + ShellQuote(kStrictJsonReader) + " < " + t / "doc.json" + " 2>&1",
                 &refusal),
      0)
      << refusal << text;
  EXPECT_EQ(RunCommand("jq -e . < " + t / "doc.json" + " > /dev/null 2>&1"), 0) << text;
  return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
}

std::set<std::string> Strings(const QJsonArray& array, const char* member = nullptr) {
  std::set<std::string> out;
  for (const QJsonValue& v : array) out.insert((member ? v.toObject()[member] : v).toString().toStdString());
  return out;
}

// Turns the "X" of the item "lone-X-😀.bin" in a 7z archive made with an uncompressed header
// (7zz -mhc=off) into a lone surrogate, 0xDC80, as a broken writer could leave it, and fixes the
// header's CRCs; with "damage" also flips a byte of the item's packed data.
constexpr char kLoneSurrogateMaker[] = R"(
import struct, sys, zlib
b = bytearray(open(sys.argv[1], 'rb').read())
offset, size = struct.unpack_from('<QQ', b, 12)
header = 32 + offset
at = b.index('lone-X-'.encode('utf-16-le'), header) + 10
b[at:at + 2] = b'\x80\xdc'
struct.pack_into('<I', b, 28, zlib.crc32(b[header:header + size]))
struct.pack_into('<I', b, 8, zlib.crc32(b[12:32]))
if len(sys.argv) > 2: b[32 + 20000] ^= 0x40
open(sys.argv[1], 'wb').write(b)
)";

// Every --json output is strict JSON and gives the names back as they are, whatever they hold; a
// name that is no Unicode (a lone surrogate in an archive another tool wrote) shows as U+FFFD.
TEST_F(CommandLine, JsonOutputIsStrictJsonAndGivesEveryNameBack) {
  const std::string odd = dir / "odd", empty = dir / "empty";
  // A Windows name holds no '"', '\' nor control character; and wine gives U+F05C to the
  // Windows program for a '\' in a Linux name, so a private-use name cannot be made for it here.
  const bool wine = ProgramUnderWine();
  std::set<std::string> names =
      wine ? std::set<std::string>{"中文", "del\x7f", "apostrophe's", "sp ace;semi,comma"}
           : std::set<std::string>{"back\\slash", "quo\"te", "ctl\x01\x1f\x7f",    "tab\tnew\nline",
                                   "esc\x1b[31m", "中文",    "private\xef\x81\x9c"};
  const std::string archive = dir / (wine ? "odd\xf0\x9f\x98\x80.z" : "odd\"\\\xf0\x9f\x98\x80.z");
  MakeDirs(odd), MakeDirs(empty);
  uint32_t seed = 1;
  for (const std::string& name : names) WriteFile(odd + "/" + name, RandomBytes(50000, seed++));

  const ProgramRun pack = Program("pack --json " + ShellQuote(odd) + " " + ShellQuote(archive));
  ASSERT_EQ(pack.status, 0) << pack.err;
  const QJsonObject summary = StrictJson(pack.out);
  EXPECT_EQ(summary["archive"].toString().toStdString(), Shown(archive));
  EXPECT_EQ(summary["files"].toInt(), int(names.size()));

  const ProgramRun list = Program("list --json " + ShellQuote(archive));
  ASSERT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(Strings(StrictJson(list.out)["items"].toArray(), "path"), names);

  names.insert("emoji\xf0\x9f\x98\x80");
  WriteFile(odd + "/emoji\xf0\x9f\x98\x80", "");
  const ProgramRun diff = Program("diff --json " + ShellQuote(empty) + " " + ShellQuote(odd));
  ASSERT_EQ(diff.status, 0) << diff.err;
  EXPECT_EQ(Strings(StrictJson(diff.out)["added"].toArray()), names);

  // A test that fails names the item whose data is damaged.
  const std::string one = dir / "one",
                    item = wine ? "中文 del\x7f.bin" : "esc\x1b[31m \"q\" back\\slash \x01.bin";
  MakeDirs(one);
  WriteFile(one + "/" + item, RandomBytes(50000, 9));
  const std::string damaged = dir / "damaged.z";
  ASSERT_EQ(Program("pack -q " + ShellQuote(one) + " " + ShellQuote(damaged)).status, 0);
  std::string bytes = ReadFile(damaged);
  bytes[32 + 20000] = char(bytes[32 + 20000] ^ 0x40);
  WriteFile(damaged, bytes);
  ProgramRun test = Program("test --json " + ShellQuote(damaged));
  EXPECT_EQ(test.status, 1) << test.err;
  EXPECT_EQ(StrictJson(test.out)["item"].toString().toStdString(), item);

  // An item whose name holds a lone surrogate and a character beyond the BMP, listed, and named by
  // a failed test.
  const std::string foreign = dir / "foreign", stored = "lone-X-\xf0\x9f\x98\x80.bin",
                    shown = "lone-\xef\xbf\xbd-\xf0\x9f\x98\x80.bin";
  MakeDirs(foreign);
  WriteFile(foreign + "/" + stored, RandomBytes(50000, 10));
  for (const std::string damage : {"", " damage"}) {
    const std::string made = dir / ("foreign" + damage + ".7z");
    ASSERT_EQ(RunCommand("cd " + ShellQuote(foreign) + " && 7zz a -mhc=off " + ShellQuote(made) + " " +
                         ShellQuote(stored) + " >/dev/null && /usr/bin/python3 -c " +
                         ShellQuote(kLoneSurrogateMaker) + " " + ShellQuote(made) + damage),
              0);
    if (damage.empty()) {
      const ProgramRun listed = Program("list --json " + ShellQuote(made));
      ASSERT_EQ(listed.status, 0) << listed.err;
      EXPECT_EQ(Strings(StrictJson(listed.out)["items"].toArray(), "path"), std::set<std::string>{shown});
      continue;
    }
    test = Program("test --json " + ShellQuote(made));
    EXPECT_EQ(test.status, 1) << test.err;
    EXPECT_EQ(StrictJson(test.out)["item"].toString().toStdString(), shown);
  }
}

}  // namespace
