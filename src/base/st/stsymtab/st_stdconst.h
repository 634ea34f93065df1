// StStdConstantVal: the elementary constant. It holds 8 value bytes, an elementary type code
// (st_typeword.h; 31 ANYINT and 32 ANYREAL are the compiler's untyped literals, 30 means no
// value) and a sign word: 1 positive, -1 negative, 0 a bare bit pattern (a literal in a radix
// other than 10). Integer kinds keep their magnitude in the value bytes and the sign in the
// sign word; REAL, LREAL and ANYREAL carry their own sign.
//
// Value bytes by type: 1, 2, 6, 10 byte 0; 3, 7, 11 bytes 0-1; 4, 8, 12, 17-20, 22, 23, 31
// bytes 0-3; 14 an IEEE single in bytes 0-3; 15, 32 an IEEE double; 16 device ID (0-1), TO ID
// (2-3) and a word (4-7); 21 the time of day (0-3), then the day number (4-7). A SINT
// magnitude of 0x80 and an INT magnitude of 0x8000 read as the type's minimum whatever the
// sign. 64-bit integer kinds are never held: converting into them fails.
//
// Literal parsing and the conversions between types live in st_convert.cpp.
//
// Thread rules: as every constant, one thread at a time.
#pragma once

#include "base/st/stsymtab/st_constval.h"
#include "base/st/stsymtab/st_datetime.h"
#include "base/st/stsymtab/st_typeword.h"

class StStdConstantVal : public StConstantVal {
 public:
  // Type 30, value 0, sign 1.
  StStdConstantVal();
  StStdConstantVal(LONG type, bool shared);
  // ANYINT when literal is set, else DINT.
  StStdConstantVal(LONG value, bool literal, bool shared);
  // Parses a literal of `type` (error: 0 ok, 1 impossible, 2 converted with loss; see
  // StLiteralResult). Integer kinds, @MEMADR and the ids parse as integers in `radix`, REAL,
  // LREAL and ANYREAL as reals; other types give 1.
  StStdConstantVal(const String& text, LONG type, LONG& error, int radix, bool shared);
  StStdConstantVal(const StStdConstantVal& other);
  StStdConstantVal(const StStdConstantVal& other, bool shared);

  LONG getClass() const override { return ST_CONST_STD; }
  StStdConstantVal* asStd() final { return this; }
  const StStdConstantVal* asStd() const final { return this; }
  StConstantValPtr cloneShared(bool shared) const override;
  StConstantValPtr clone() const override;
  LONG assign(const StConstantVal* other) override;
  bool isZero() const override;
  bool isSingleElement() const override { return true; }
  LONG parseInteger(const String& text, int radix) override;
  LONG parseReal(const String& text) override;
  LONG setMemAddress(DWORD address) override;
  LONG convertLiteral(LONG type, bool fromTyped) override;
  LONG negate() override;
  bool setMinimum() override;
  bool setMaximum() override;
  LONG getStdType() const override { return m_type; }
  StConvCheck checkConversion(LONG type) const override;
  bool getDIntOnly(LONG& value) const override;
  bool getIntValue(LONG& value) const override;
  LONG getTypeCode() const override;
  DWORD getMemAddress() const override;
  bool getUnsignedValue(ULONG& value) const override;
  bool getDoubleValue(double& value) const override;
  bool hasSameStdType(const StConstantVal* other) const override;
  LONG convertType(LONG type) override;
  LONG parseTime(const String& text) override;
  bool parseDate(const String& text) override;
  bool parseTod(const String& text) override;
  bool parseDt(const String& text) override;
  bool setObjectValue(USHORT deviceId, USHORT toId) override;
  LONG writeToImage(FsSecData& data, LONG offset) const override;
  void write(FsSecCl& s) const override;
  void write(std::ostream& os) const override;
  void read(FsSecCl& s) override;
  void read(std::istream& is) override;
  void writeValue(FsSecCl& s) const override;
  void readValue(FsSecCl& s) override;
  void printLiteral(std::ostream& os) const override;
  bool isEqual(const StConstantVal* other) const override;
  StConstOrder orderAgainst(const StConstantVal& other) const override;
  void getRawValue(BYTE value[8], LONG& type, LONG& sign) const override;
  // printLiteral, four blanks, then the place dump.
  void dump(std::ostream& os) const override;

  LONG getSign() const { return m_sign; }

  // Typed access; each getter answers false (or its error flag) for the types it does not read.
  bool getUSIntValue(BYTE& value) const;
  ULONG getUDIntValue(bool& error) const;
  LONG getDIntValue(bool& error) const;
  bool getRealValue(float& value) const;
  bool getLRealValue(double& value) const;
  bool getObjectValue(USHORT& deviceId, USHORT& toId) const;
  bool getDtValue(StDtValue& value) const;
  bool getTimeText(String& text) const;
  bool getDateText(String& text) const;
  bool getTodText(String& text) const;
  bool getDtText(String& text) const;
  // The value as a signed 32-bit word, sign applied; a negative REAL as the bits of the
  // negated float.
  LONG getAs32Bit() const;

  // Setters keep the type and answer false for types they do not write.
  bool setIntValue(LONG value);    // SINT, INT, DINT, StructAlarmId
  bool setUIntValue(ULONG value);  // BOOL, BYTE, USINT, WORD, UINT, DWORD, UDINT, StructTaskId
  bool setRealValue(float value);
  bool setLRealValue(double value);
  // Stores 8 raw bytes as an ANYOBJECT.
  void setObjectValue64(const BYTE value[8]);
  // A DATE one past the last valid day.
  void setDateBeyondRange();

 private:
  struct Raw {
    BYTE bytes[8] = {};
    LONG type = 30;
    LONG sign = 1;
  };

  ULONG u32() const;
  ULONG hi32() const;
  USHORT u16(int at) const;
  float f32() const;
  double f64() const;
  void setU32(ULONG v);
  void setF32(float v);
  void setF64(double v);
  void clearValue();
  // The magnitude at the width of the current type (the low 8, 16 or 32 bits).
  ULONG magnitude() const;
  // A SINT/INT/DINT bit pattern (sign 0) as magnitude and sign.
  void splitPattern();
  // The copy the ordering compares: a signed bit pattern split, a remaining sign word 0 read
  // as 1 (ANYINT keeps it, so its bit patterns come before its positive values).
  StStdConstantVal orderForm() const;
  // Three-way comparison of the values of two order forms of one type and sign; 0 for a type
  // without an order of values.
  int compareOrderedValues(const StStdConstantVal& other) const;
  void toLiteralForm();
  LONG convertAnyInt(LONG type);
  LONG convertAnyReal(LONG type);
  LONG convertTyped(LONG type);
  LONG convertFromReal(LONG type, double r);
  bool storeRounded(double r, double low, double high);
  template <class Out>
  void writeFields(Out& out) const;
  template <class In>
  void readFields(In& in);

  Raw saveRaw() const;
  void restoreRaw(const Raw& raw);

  BYTE m_value[8] = {};
  LONG m_type = 30;
  LONG m_sign = 1;
};

// Rounds to the nearest integer, halves to the even neighbour; the sign is kept.
double roundHalfEven(double x);
