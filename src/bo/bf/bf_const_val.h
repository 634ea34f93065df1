// The configuration's constant values: CBfStdConstantVal (elementary), CBfStringConstantVal
// (text) and CBfStructConstantVal (a structure's or array's elements in member order). They
// are the symbol-table values with one addition: each writes itself into a boot telegram,
// the configuration data the download sends to the device.
//
// Telegram value types of the elementary types: BOOL 0 (low byte), SINT 1, INT 2, DINT and
// DWORD 3 (the 32-bit pattern), USINT 4, UINT 5, UDINT 6, REAL 7, LREAL and ANYREAL 8; text 9.
// A negative integer goes out as the two's complement of its magnitude. Every other
// elementary type (BYTE, WORD, LWORD, LINT, ULINT, TIME, DATE, TOD, DT, ...) has no telegram
// form: it appends nothing and the values after it are still written, so such a telegram has
// fewer values than tokens, which is what the device expects of these types.
//
// A structure value either owns its elements (read from a section, or a copy) or borrows
// them: the MIN, ACT and MAX structure values of a boot-function instance list the member
// values that the same constant table holds under their own CIDs. A borrowing structure
// never deletes its elements; a copy of it owns copies of them.
//
// Thread rules: as their constant table, one thread at a time.
#pragma once

#include <istream>
#include <ostream>
#include <vector>

#include "base/fs/fs_boottel.h"
#include "base/st/stsymtab/st_constcomposite.h"
#include "base/st/stsymtab/st_stdconst.h"
#include "platform/types.h"

// Appends a value to a telegram, whichever table's factory made it (values made for a type
// without initial value come from the symbol table's own factory): 0, or 1 when the value or
// one of its elements is absent or the telegram takes no more values.
LONG writeConstToTel(const StConstantVal& value, FsBootTel& tel);

class CBfStdConstantVal final : public StStdConstantVal {
 public:
  // Type 30 (no type yet), value 0, positive, shared.
  CBfStdConstantVal() : StStdConstantVal(ST_ANYTYPE, true) {}
  // Parses a literal of type (error: nonzero when the text does not fit the type).
  CBfStdConstantVal(const String& text, LONG type, LONG& error, int radix, bool shared)
      : StStdConstantVal(text, type, error, radix, shared) {}
  CBfStdConstantVal(const CBfStdConstantVal& other) = default;
  CBfStdConstantVal(const CBfStdConstantVal& other, bool shared) : StStdConstantVal(other, shared) {}

  StConstantValPtr cloneShared(bool shared) const override;
  StConstantValPtr clone() const override;
  LONG writeToTel(FsBootTel& tel) const override;
};

class CBfStringConstantVal final : public StStringConstantVal {
 public:
  CBfStringConstantVal() = default;
  CBfStringConstantVal(const CBfStringConstantVal& other) = default;
  CBfStringConstantVal(const CBfStringConstantVal& other, bool shared) : StStringConstantVal(other, shared) {}

  StConstantValPtr cloneShared(bool shared) const override;
  StConstantValPtr clone() const override;
  // One text value (type 9).
  LONG writeToTel(FsBootTel& tel) const override;
};

class CBfStructConstantVal final : public StStructConstantVal {
 public:
  // No elements, invalid type ID.
  CBfStructConstantVal() = default;
  // Borrows the members (null for a sub-function without instance).
  CBfStructConstantVal(StTypeID type, std::vector<StConstantVal*> members);
  // Copies own copies of the elements.
  CBfStructConstantVal(const CBfStructConstantVal& other);
  CBfStructConstantVal(const CBfStructConstantVal& other, bool shared);
  ~CBfStructConstantVal() override;

  StConstantValPtr cloneShared(bool shared) const override;
  StConstantValPtr clone() const override;
  // The elements in order; 1 at the first that fails or is absent.
  LONG writeToTel(FsBootTel& tel) const override;
  // The number of elements (0 without list).
  LONG getElementCount() const override;
  // The stored format of the symbol table's structure values, elements of the three classes
  // here only; an element class of another kind ends the elements and marks the stream bad.
  void read(FsSecCl& s) override;
  void read(std::istream& is) override;
  // "{", the elements' texts ("NULL" for an absent one) separated by ", ", "}".
  void printLiteral(std::ostream& os) const override;
  // " ( StructConst: tid <type>  <place>", one line per element ("NULL" when absent), ")".
  void dump(std::ostream& os) const override;

  bool borrowsMembers() const { return m_borrowed; }
  // The element at index (null when absent or outside the list).
  StConstantVal* member(size_t index) const;
  size_t memberCount() const;
  // Points a borrowed member slot at another value; false for an owning structure or an
  // index outside the list.
  bool setMember(size_t index, StConstantVal* member);
  // Lets go of the borrowed members (they stay in their table); an owning structure deletes
  // its elements.
  void releaseMembers();

 private:
  template <class In>
  void readFrom(In& in);

  bool m_borrowed = false;
};
