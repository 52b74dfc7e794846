/*
 * Fills an item's properties with one handler call per requested bit. Each property is read into
 * one shared variant, cleared before every call, and then converted. Properties not asked for keep
 * their defaults.
 */
#include "ItemReader.h"

TItemProperties ReadItemProperties(IInArchive& archive, const TLibraryStrings& strings, uint32_t index,
                                   uint32_t which) {
  TItemProperties item;
  TPropVariant value(strings);
  // Reads one property into value when it was asked for; the handler's status is not used: a
  // property it cannot give stays empty.
  const auto read = [&](TItemProperty property, PROPID id) {
    if ((which & property) == 0) return false;
    value.Clear();
    archive.GetProperty(index, id, &value.Value);
    return true;
  };
  const auto isTrue = [&] { return value.Value.vt == VT_BOOL && value.Value.boolVal != 0; };
  // A path that the handler does not give as a string reads as empty.
  if (read(kItemPath, kpidPath))
    item.Path =
        value.Value.vt == VT_BSTR ? TLibraryStrings::PathFromLibrary(value.Value.bstrVal) : WideString();
  if (read(kItemSize, kpidSize)) item.Size = value.AsUInt64();
  if (read(kItemPacked, kpidPackedSize)) item.Packed = value.AsUInt64();
  if (read(kItemAttributes, kpidAttributes)) item.Attributes = value.AsUInt32();
  if (read(kItemFolder, kpidIsFolder)) item.Folder = isTrue();
  if (read(kItemCrc, kpidCRC)) {
    // Crc reads 0 both when no CRC is given and when the CRC really is zero, so HasCrc records
    // whether a 32-bit value came.
    item.HasCrc = value.Value.vt == VT_UI4;
    item.Crc = value.AsUInt32();
  }
  if (read(kItemMethod, kpidMethod)) item.Method = value.AsText();
  if (read(kItemBlock, kpidBlock)) {
    // A block may come as a 32- or 64-bit number; HasBlock tells a given block 0 from none.
    item.HasBlock = value.Value.vt == VT_UI4 || value.Value.vt == VT_UI8;
    item.Block = value.AsUInt32();
  }
  if (read(kItemEncrypted, kpidEncrypted)) item.Encrypted = isTrue();
  if (read(kItemLastWrite, kpidLastWriteTime)) item.LastWrite = value.AsFileTime();
  return item;
}
