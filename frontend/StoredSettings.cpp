/*
 * Reads "Name = Value" lines into a map and then applies them in kPublishedOrder, so properties
 * are set in the same order whatever their order in the text. Each value is converted by its
 * property's type: paths and texts through Wide, integers through Number, booleans, enumerations
 * through Choice, and option sets through SetBits. Any name Apply does not know as a property is
 * treated as an event and given to the binder. Every failure, whether a line without '=', a value
 * that does not parse, a handler the binder refuses, or a name not in the order, throws
 * std::runtime_error naming the property.
 */
#include "StoredSettings.h"

#include <map>
#include <sstream>
#include <stdexcept>

#include "SevenZip.h"
#include "StoredSettingsBytes.h"

namespace {

// The order properties are applied in; a name left out of this list is reported as an unknown
// property.
const char* const kPublishedOrder[] = {"AddRootDir",       "SFXCreate",
                                       "SFXModule",        "AddOptions",
                                       "ExtractOptions",   "ExtrBaseDir",
                                       "LZMACompressType", "LZMACompressStrength",
                                       "LZMAStrength",     "LPPMDmem",
                                       "LPPMDsize",        "SZFileName",
                                       "NumberOfFiles",    "VolumeSize",
                                       "Password",         "OnListfile",
                                       "OnAddfile",        "OnExtractfile",
                                       "OnProgress",       "OnPreProgress",
                                       "OnMessage",        "OnSetAddName",
                                       "OnSetExtractName", "OnExtractOverwrite",
                                       "OnOpenVolume",     "VerifyBeforePublish",
                                       "OnTestProgress"};

std::string Trim(const std::string& s) {
  // "\r" counts as a blank, so text with CRLF line ends parses like text with LF.
  size_t a = s.find_first_not_of(" \t\r");
  size_t b = s.find_last_not_of(" \t\r");
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

std::u16string Wide(const std::string& utf8) {
  // Converted in the same way as the window's path fields.
  std::u16string wide = TSevenZip::PathFromSystem(utf8);
  for (char16_t& c : wide)
    if (c == 0xF05C) c = u'\\';  // a stored "\" is a separator
  return wide;
}

int Number(const std::string& name, const std::string& value) {
  try {
    size_t used = 0;
    // stoi throws on no digits or out of range; both are caught and reported below as not a
    // number.
    int n = std::stoi(value, &used);
    // Trailing characters are refused, so "12abc" fails even though stoi reads the 12.
    if (used == value.size()) return n;
  } catch (...) {
  }
  throw std::runtime_error("stored setting " + name + ": not a number: " + value);
}

bool Boolean(const std::string& name, const std::string& value) {
  if (value == "true") return true;
  if (value == "false") return false;
  throw std::runtime_error("stored setting " + name + ": not true or false: " + value);
}

// "[A, B]" with the names in the given order, bit i for name i.
uint8_t SetBits(const std::string& name, const std::string& value, std::initializer_list<const char*> names) {
  // The brackets are required; "[]" gives 0.
  if (value.size() < 2 || value.front() != '[' || value.back() != ']')
    throw std::runtime_error("stored setting " + name + ": not a set: " + value);
  uint8_t bits = 0;
  std::stringstream items(value.substr(1, value.size() - 2));
  std::string item;
  while (std::getline(items, item, ',')) {
    item = Trim(item);
    // Empty items are skipped, so "[A, , B]" and "[A,]" are accepted.
    if (item.empty()) continue;
    int bit = 0;
    bool known = false;
    // bit ends at the matching name's index: with names {"AddRecurseDirs", "AddSolid", ...},
    // "AddSolid" gives bit 1, and "[AddRecurseDirs, AddSolid]" gives 3.
    for (const char* n : names) {
      if (item == n) known = true;
      if (known) break;
      ++bit;
    }
    if (!known) throw std::runtime_error("stored setting " + name + ": unknown element " + item);
    bits = uint8_t(bits | (1u << bit));
  }
  return bits;
}

int Choice(const std::string& name, const std::string& value, std::initializer_list<const char*> names) {
  // The value's position in names is the enumeration's value, for example "NORMAL" in {"SAVE",
  // "FAST", "NORMAL", ...} gives 2.
  int index = 0;
  for (const char* n : names) {
    if (value == n) return index;
    ++index;
  }
  throw std::runtime_error("stored setting " + name + ": unknown value " + value);
}

void Apply(TSevenZip& zip, const std::string& name, const std::string& value, const TEventBinder& bindEvent) {
  if (name == "AddRootDir") {
    zip.AddRootDir = Wide(value);
  } else if (name == "SFXCreate") {
    zip.SetSFXCreate(Boolean(name, value));
  } else if (name == "SFXModule") {
    zip.SFXModule = Wide(value);
  } else if (name == "AddOptions") {
    zip.AddOptions = AddOpts::FromBits(SetBits(name, value,
                                               {"AddRecurseDirs", "AddSolid", "AddStoreOnlyFilename",
                                                "AddIncludeDriveLetter", "AddEncryptFilename"}));
  } else if (name == "ExtractOptions") {
    zip.ExtractOptions = ExtractOpts::FromBits(SetBits(name, value, {"ExtractNoPath", "ExtractOverwrite"}));
  } else if (name == "ExtrBaseDir") {
    zip.ExtrBaseDir = Wide(value);
  } else if (name == "LZMACompressType") {
    zip.LZMACompressType = TCompressType(Choice(name, value, {"LZMA", "PPMD"}));
  } else if (name == "LZMACompressStrength") {
    zip.LZMACompressStrength =
        TCompressStrength(Choice(name, value, {"SAVE", "FAST", "NORMAL", "MAXIMUM", "ULTRA"}));
  } else if (name == "LZMAStrength") {
    zip.LZMAStrength = TLZMAStrength(Number(name, value));
  } else if (name == "LPPMDmem") {
    zip.LPPMDmem = TPPMDMem(Number(name, value));
  } else if (name == "LPPMDsize") {
    zip.LPPMDsize = TPPMDSize(Number(name, value));
  } else if (name == "SZFileName") {
    zip.SZFileName = Wide(value);
  } else if (name == "NumberOfFiles") {
    zip.NumberOfFiles = Number(name, value);
  } else if (name == "VolumeSize") {
    zip.SetVolumeSize(Number(name, value));
  } else if (name == "Password") {
    zip.Password = Wide(value);
  } else if (name == "VerifyBeforePublish") {
    zip.VerifyBeforePublish = Boolean(name, value);
  } else if (!value.empty() && !bindEvent(zip, name, value)) {
    throw std::runtime_error("stored setting " + name + ": no handler " + value);
  }
}

}  // namespace

void ApplyStoredSettings(TSevenZip& zip, const std::string& text, const TEventBinder& bindEvent) {
  std::map<std::string, std::string> stored;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    line = Trim(line);
    // Blank lines and lines starting with '#' are comments.
    if (line.empty() || line[0] == '#') continue;
    size_t eq = line.find('=');
    if (eq == std::string::npos) throw std::runtime_error("stored settings: no '=' in: " + line);
    // A name given twice keeps its last value.
    stored[Trim(line.substr(0, eq))] = Trim(line.substr(eq + 1));
  }
  for (const char* name : kPublishedOrder) {
    auto it = stored.find(name);
    if (it != stored.end()) Apply(zip, name, it->second, bindEvent);
    // Erasing each published name leaves in the map only names the order does not list.
    stored.erase(name);
  }
  // Only the first name left, in the map's sorted order, is reported.
  if (!stored.empty()) throw std::runtime_error("stored settings: unknown property " + stored.begin()->first);
}

std::string StoredSettingsText() {
  // Built into the program from resources/SevenZip1.settings.
  return std::string(reinterpret_cast<const char*>(kStoredSettingsBytes), sizeof kStoredSettingsBytes);
}
