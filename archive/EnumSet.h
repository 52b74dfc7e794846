// A set of enumeration values held in one byte; element i is bit i.
#pragma once

#include <cstdint>
#include <initializer_list>

// Holds a set of enumeration values as the bits of one byte: value v is bit 1 << v, so only
// enumerators 0 to 7 fit. Include, Exclude and Has use OR, AND-NOT and AND; FromBits and Bits move
// the raw byte.
template <class E>
class EnumSet {
 public:
  constexpr EnumSet() = default;
  constexpr EnumSet(std::initializer_list<E> values) {
    for (E v : values) FBits = uint8_t(FBits | Bit(v));
  }
  static constexpr EnumSet FromBits(uint8_t bits) {
    EnumSet s;
    s.FBits = bits;
    return s;
  }
  constexpr bool Has(E v) const { return (FBits & Bit(v)) != 0; }
  constexpr void Include(E v) { FBits = uint8_t(FBits | Bit(v)); }
  constexpr void Exclude(E v) { FBits = uint8_t(FBits & ~Bit(v)); }
  constexpr uint8_t Bits() const { return FBits; }
  constexpr bool operator==(const EnumSet&) const = default;

 private:
  static constexpr uint8_t Bit(E v) { return uint8_t(1u << unsigned(v)); }
  uint8_t FBits = 0;
};
