// StConstantVal: the value model of the symbol table. Every constant (initial values,
// literals of the compiler, default values, values read from or written to the device) is one
// of its classes: elementary (class number 0, st_stdconst.h), structure (1), STRING (2),
// integer array (3) and package initialisation (4). The class number precedes each constant
// in its persistent form.
//
// The base answers every operation with "not possible" or an empty value; each class
// overrides what applies to it. Constants are pooled objects owned through unique_ptr.
//
// Thread rules: a constant belongs to its table, so to one thread at a time.
#pragma once

#include <istream>
#include <memory>
#include <ostream>
#include <utility>

#include "base/falloc/alloc_pool.h"
#include "base/fs/fs_data.h"
#include "base/fs/fs_defs.h"
#include "base/st/stsymtab/st_id.h"
#include "base/st/stsymtab/st_storage_place.h"
#include "base/str/string.h"
#include "co/version_stamp.h"
#include "platform/types.h"

enum StConstClass : LONG {
  ST_CONST_STD = 0,
  ST_CONST_STRUCT = 1,
  ST_CONST_STRING = 2,
  ST_CONST_INTARRAY = 3,
  ST_CONST_PCKINIT = 4,
};

// The segment word of every constant's storage place.
inline constexpr DWORD ST_CONST_SEGMENT = 0xFB000000;

// Results of assign.
enum StAssignResult : LONG {
  ST_ASSIGN_OK = 0,
  ST_ASSIGN_OTHER_CLASS = 1,  // null or another class
  ST_ASSIGN_OTHER_TYPE = 2,
};

// Results of convertLiteral.
enum StLiteralResult : LONG {
  ST_LIT_OK = 0,
  ST_LIT_IMPOSSIBLE = 1,
  ST_LIT_LOSS = 2,
};

// Results of convertType.
enum StConvertResult : LONG {
  ST_CONV_OK = 0,
  ST_CONV_NOT_POSSIBLE = 1,   // the class converts nothing
  ST_CONV_NEGATIVE = 2,       // negative source where the source kind allows no sign
  ST_CONV_UNSUPPORTED = 3,
  ST_CONV_OUT_OF_RANGE = 4,
};

// Results of parseInteger and parseReal.
enum StParseResult : LONG {
  ST_PARSE_OK = 0,
  ST_PARSE_ERROR = 1,
  ST_PARSE_RANGE = 2,  // parseReal: strtod reported ERANGE
};

// Where a constant stands against another in the table's ordering. Constants that neither
// precede nor follow each other are equivalent; `follows` answers true both ways for some of
// them (two VOID constants, equal structures or arrays) and false for the others (equal
// numbers or texts), which tiedFollowing and tied keep apart.
enum class StConstOrder { before, after, tiedFollowing, tied };

// The order of a three-way result: negative before, positive after, zero `onTie`.
inline StConstOrder orderFromSign(int c, StConstOrder onTie = StConstOrder::tied) {
  if (c == 0) return onTie;
  return c < 0 ? StConstOrder::before : StConstOrder::after;
}

// The answer of checkConversion.
struct StConvCheck {
  LONG code;
  LONG flag;
  bool operator==(const StConvCheck&) const = default;
};
inline constexpr StConvCheck ST_CHECK_SAME{0, 1};
inline constexpr StConvCheck ST_CHECK_ALLOWED{0, 0};
inline constexpr StConvCheck ST_CHECK_LOSS{2, 2};
inline constexpr StConvCheck ST_CHECK_DENIED{1, 1};

class FsBootTel;
class StConstantVal;
class StStdConstantVal;
using StConstantValPtr = std::unique_ptr<StConstantVal>;
// [first, last) of a composite constant's elements.
using StConstElementRange = std::pair<StConstantVal* const*, StConstantVal* const*>;

class StConstantVal : public CAllocPool<>, public StSyStoragePlace {
 public:
  explicit StConstantVal(bool shared = false) : m_shared(shared) {}
  ~StConstantVal() override = default;

  bool isShared() const { return m_shared; }
  void setShared(bool shared) { m_shared = shared; }

  DWORD getSegment() const override { return ST_CONST_SEGMENT; }
  // The place dump, then " shared " for a shared constant.
  void dump(std::ostream& os) const override;

  virtual LONG getClass() const = 0;
  // The value as an elementary constant; null for a value of another class. Fixed per class:
  // values are asked by the ten thousands while a configuration is built, where a cast costs.
  virtual StStdConstantVal* asStd() { return nullptr; }
  virtual const StStdConstantVal* asStd() const { return nullptr; }
  virtual StConstantValPtr cloneShared(bool shared) const = 0;
  virtual StConstantValPtr clone() const = 0;
  virtual LONG assign(const StConstantVal* other) = 0;
  virtual bool isZero() const { return false; }
  virtual bool isSingleElement() const { return false; }
  virtual LONG parseInteger(const String& /*text*/, int /*radix*/) { return 0; }
  virtual LONG parseReal(const String& /*text*/) { return 0; }
  // Nonzero when the constant took the address.
  virtual LONG setMemAddress(DWORD /*address*/) { return 0; }
  virtual LONG convertLiteral(LONG /*type*/, bool /*fromTyped*/) { return ST_LIT_OK; }
  // 0 done, 1 not possible.
  virtual LONG negate() { return 1; }
  virtual bool setMinimum() { return false; }
  virtual bool setMaximum() { return false; }
  virtual LONG getStdType() const { return 30; }
  virtual StConvCheck checkConversion(LONG /*type*/) const { return ST_CHECK_DENIED; }
  virtual bool getDIntOnly(LONG& /*value*/) const { return false; }
  virtual bool getIntValue(LONG& /*value*/) const { return false; }
  virtual LONG getTypeCode() const { return 30; }
  virtual DWORD getMemAddress() const { return ST_ADDRESS_UNASSIGNED; }
  virtual bool getUnsignedValue(ULONG& /*value*/) const { return false; }
  virtual bool getDoubleValue(double& /*value*/) const { return false; }
  virtual bool hasSameStdType(const StConstantVal* /*other*/) const { return false; }
  virtual LONG convertType(LONG /*type*/) { return ST_CONV_NOT_POSSIBLE; }
  virtual LONG parseTime(const String& /*text*/) { return 0; }
  virtual bool parseDate(const String& /*text*/) { return false; }
  virtual bool parseTod(const String& /*text*/) { return false; }
  virtual bool parseDt(const String& /*text*/) { return false; }
  virtual bool setObjectValue(USHORT /*deviceId*/, USHORT /*toId*/) { return false; }
  virtual LONG getPackageInit(QVX_VersionStamp& /*stamp*/) const { return -1; }
  virtual StTypeID getTypeID() const { return StTypeID::invalid; }
  virtual void setTypeID(StTypeID /*id*/) {}
  virtual StConstantVal* getFirstElement() const { return nullptr; }
  virtual void getNextElement(StConstantVal*& element) const { element = nullptr; }
  virtual StConstantVal* getElement(int /*index*/) const { return nullptr; }
  virtual StConstElementRange getElementRange() const { return {nullptr, nullptr}; }
  virtual LONG getElementCount() const { return 1; }
  virtual void getString(String& text, BYTE& length) const;
  virtual LONG getStringLength() const { return -1; }
  virtual LONG getCharType() const { return 30; }
  // 0 when the data section took every record, else 1.
  virtual LONG writeToImage(FsSecData& data, LONG offset) const = 0;
  virtual void write(FsSecCl& s) const;
  virtual void write(std::ostream& os) const;
  virtual void read(FsSecCl& s);
  virtual void read(std::istream& is);
  virtual void writeValue(FsSecCl& s) const = 0;
  virtual void readValue(FsSecCl& s) = 0;
  // Appends the value to a boot telegram: 0, or 1 when it has no telegram form (nothing is
  // appended then). Only the configuration's value classes have one.
  virtual LONG writeToTel(FsBootTel& /*tel*/) const { return 1; }
  virtual void printLiteral(std::ostream& os) const = 0;
  virtual bool isEqual(const StConstantVal* other) const;
  // True when `other` precedes this constant, and both ways for constants tied as tiedFollowing.
  bool follows(const StConstantVal* other) const;
  // This constant against `other` in one pass over both: the shared flags first (non-shared
  // constants precede shared ones), then what each class compares. A constant of another
  // class is tied, except that an elementary constant still orders by the shared flags.
  virtual StConstOrder orderAgainst(const StConstantVal& other) const;
  virtual void getRawValue(BYTE value[8], LONG& type, LONG& sign) const;

 protected:
  StConstantVal(const StConstantVal& other, bool shared) : StSyStoragePlace(other), m_shared(shared) {}
  StConstantVal(const StConstantVal& other) = default;
  StConstantVal& operator=(const StConstantVal&) = delete;

 private:
  bool m_shared = false;
};

// Ordering of the constant table: by class number, then by orderAgainst; negative when a
// precedes b, positive when b precedes a, 0 for equivalent constants. Each pair of elements is
// compared once, so the cost grows with the size of the constants, not with their depth.
int compareConstantVal(const StConstantVal& a, const StConstantVal& b);
// compareConstantVal below 0: a strict weak ordering for the table's shared-value index.
bool lessConstantVal(const StConstantVal& a, const StConstantVal& b);
// a below b as values, for limit checks: the index order ranks every shared constant after every
// unshared one, which says nothing of their values, so the shared flag is left out here.
bool lessValue(const StConstantVal& a, const StConstantVal& b);
// Calls of compareConstantVal on this thread, nested ones included; tests read it to show
// that ordering work grows linearly.
ULONGLONG constComparisonCount();
// Same class and equal values (shared flags included).
bool equalConstantVal(const StConstantVal& a, const StConstantVal& b);
