// A small set of enumeration members stored as bits, like a Delphi set.
#pragma once

#include <initializer_list>

namespace zorb {

// Bit n stands for the member with ordinal n; TBits must have a bit for every
// member. Written like a Delphi set: TFlagSet<TColour, std::uint8_t>{clRed, clBlue}.
template <class TEnum, class TBits>
class TFlagSet {
 public:
  constexpr TFlagSet() = default;
  constexpr TFlagSet(std::initializer_list<TEnum> aMembers) {
    for (TEnum member : aMembers) {
      Include(member);
    }
  }
  static constexpr TFlagSet FromBits(TBits aBits) {
    TFlagSet set;
    set.fBits = aBits;
    return set;
  }

  constexpr bool Contains(TEnum aMember) const { return (fBits & Bit(aMember)) != 0; }
  constexpr void Include(TEnum aMember) { fBits = static_cast<TBits>(fBits | Bit(aMember)); }
  constexpr void Exclude(TEnum aMember) { fBits = static_cast<TBits>(fBits & ~Bit(aMember)); }
  constexpr TBits Bits() const { return fBits; }
  constexpr bool Empty() const { return fBits == 0; }

  friend constexpr bool operator==(TFlagSet, TFlagSet) = default;

 private:
  static constexpr TBits Bit(TEnum aMember) {
    return static_cast<TBits>(1u << static_cast<unsigned>(aMember));
  }
  TBits fBits = 0;
};

}  // namespace zorb
