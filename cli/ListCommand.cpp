/*
 * Lists an archive's files. ListItems gathers them through the component's OnListfile callback.
 * ListCommand then writes each one as a tab-separated text line or as a member of a JSON array.
 * OnMessage records the file that a failure concerns, so that OpenFailureText can explain a failed
 * listing.
 */
#include "ListCommand.h"

#include <string>

#include "CommandSupport.h"
#include "FailureTexts.h"
#include "Json.h"
#include "OperatorTexts.h"
#include "PublicPaths.h"
#include "SevenZip.h"
#include "StandardText.h"

namespace {

// Fields in the order of the text columns; the time in UTC, whatever the zone.
std::string JsonItem(const TListedItem& item, const std::string& crc) {
  return "{\"path\": " + json::Quote(item.Path) + ", \"packed\": " + std::to_string(item.Packed) +
         ", \"size\": " + std::to_string(item.Size) +
         ", \"crc\": " + (item.Crc ? "\"" + crc + "\"" : std::string("null")) + ", \"modified\": \"" +
         DateTimeText(item.Modified, TTimeText::Utc) + "\"}";
}

std::string TextItem(const TListedItem& item, const std::string& crc) {
  return LinePath(item.Path, TBackslash::Escaped) + "\t" + std::to_string(item.Packed) + "\t" +
         std::to_string(item.Size) + "\t" + (item.Crc ? crc : "-") + "\t" +
         DateTimeText(item.Modified, TTimeText::Local) + "\n";
}

}  // namespace

int32_t ListItems(TSevenZip& zip, std::vector<TListedItem>& items) {
  zip.OnListfile = [&](TObject*, const WideString& name, int64_t, int64_t size, int64_t packed, int64_t attr,
                       int64_t crc, const WideString&, double) {
    if (TSevenZip::IsFolderAttributes(attr)) return;  // the files only, as the window lists them
    std::optional<uint32_t> itemCrc;
    // Only a file with bytes keeps the callback's crc value. An empty file gets none, so its
    // column reads "-" in text and null in JSON.
    if (size > 0) itemCrc = uint32_t(crc);
    items.push_back({name, size, packed, itemCrc, zip.ListedTime});
  };
  // The component's result is passed on unchanged; ListCommand treats any negative value as a
  // failure to read the archive.
  return zip.List();
}

int ListCommand(TSevenZip& zip, const std::string& archive, bool json) {
  TArchiveInput input;
  if (!input.Open(archive)) return kExitFailure;
  zip.SZFileName = ComponentPath(input.Path);
  std::vector<TListedItem> items;
  TJobOutcome outcome;  // the file a failure concerns, when it is not the archive itself
  zip.OnMessage = [&](TObject*, int, const std::string&, const WideString& name) {
    outcome.MessageName = name;
  };
  if (ListItems(zip, items) < 0) {
    PrintError(OpenFailureText(zip, outcome, input.Shown()));
    return kExitFailure;
  }
  std::string out;
  // Each item is preceded by ",\n  " except the first, which gets only "\n  ". For example, an
  // empty archive yields "items": []} and two items yield a newline-separated pair closed by
  // "\n]}".
  if (json) out += "{\"format\": \"patchpacker-list\", \"version\": 1, \"items\": [";
  for (size_t i = 0; i < items.size(); ++i) {
    const TListedItem& item = items[i];
    const std::string crc = item.Crc ? CrcText(*item.Crc) : std::string();
    if (json)
      out += (i == 0 ? "\n  " : ",\n  ") + JsonItem(item, crc);
    else
      out += TextItem(item, crc);
    // Passes the gathered text on in pieces once it passes 65536 bytes, so a listing of many items
    // never holds all its lines in one string.
    if (out.size() > (1 << 16)) standard_text::Output(out), out.clear();
  }
  if (json) out += items.empty() ? "]}\n" : "\n]}\n";
  standard_text::Output(out);
  return kExitSuccess;
}
