// A pack's progress as one count that never goes back: packing, then verifying the packed archive,
// as stages of the same whole, so a bar or a percentage moves on from packing into verifying and the
// time left is estimated over both.
//
// Verifying a byte costs a small part of packing it: the item is decoded, and LZMA decodes many
// times faster than it encodes at the tool's level. Measured on a 23 MB folder of text and random
// bytes, verification took 0.73 s of a 34.6 s pack, and 1.22 s of 22.5 s with volumes (7-Zip's own
// test); the verification stage takes a twentieth of the bytes to pack in the count.
#pragma once

#include <cstdint>

class TJobProgress {
 public:
  // A pack of packTotal bytes begins.
  void Start(int64_t packTotal);
  // Bytes packed so far.
  void Packed(int64_t done);
  // Bytes verified so far of verification's own total.
  void Verified(int64_t done, int64_t total);

  int64_t Done() const { return FDone; }
  int64_t Total() const { return FPackTotal + VerifyShare(); }
  bool Verifying() const { return FVerifying; }

 private:
  // The count's part for verifying: a twentieth of the bytes to pack, at least 1.
  int64_t VerifyShare() const { return FPackTotal / 20 + 1; }

  int64_t FPackTotal = 0;  // bytes to pack
  int64_t FDone = 0;       // the count so far, of Total()
  bool FVerifying = false;
};
