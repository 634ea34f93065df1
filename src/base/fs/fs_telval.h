// CTelConstVal: one typed value of a boot telegram. The type code says which getter answers:
// CTelStdConstVal holds the numeric types 0 to 8 in an 8-byte field, CTelStringConstVal the
// two text types 9 and 10. A getter succeeds (0) only for exactly the stored type and returns
// 1 otherwise; a setter stores the value with its type code (0), or returns 1 when the class
// does not hold that type. FsBootTel (fs_boottel.h) makes and owns these values.
//
// Values without locks; one thread at a time.
#pragma once

#include "base/str/string.h"
#include "platform/types.h"
#include "platform/variant.h"

// Value type codes (the same codes in the boot-telegram section).
enum CTelValType : LONG {
  TEL_SCHAR = 0,    // 8-bit signed
  TEL_CHAR = 1,     // 8-bit
  TEL_SHORT = 2,    // 16-bit signed
  TEL_LONG = 3,     // 32-bit signed
  TEL_UCHAR = 4,    // 8-bit unsigned
  TEL_USHORT = 5,   // 16-bit unsigned
  TEL_ULONG = 6,    // 32-bit unsigned
  TEL_FLOAT = 7,
  TEL_DOUBLE = 8,
  TEL_STRING = 9,
  TEL_STRING2 = 10,  // text of the second kind
  TEL_NONE = 11,     // constructed, no value
};

class CTelConstVal {
 public:
  CTelConstVal() = default;
  virtual ~CTelConstVal() = default;
  CTelConstVal(const CTelConstVal&) = delete;
  CTelConstVal& operator=(const CTelConstVal&) = delete;

  // Getters: 0 with the value when the stored type is the getter's, else 1.
  virtual LONG getChar(char& v) const;
  virtual LONG getSChar(signed char& v) const;
  virtual LONG getUChar(BYTE& v) const;
  virtual LONG getShort(SHORT& v) const;
  virtual LONG getUShort(USHORT& v) const;
  virtual LONG getLong(LONG& v) const;
  virtual LONG getULong(ULONG& v) const;
  virtual LONG getFloat(float& v) const;
  virtual LONG getDouble(double& v) const;
  virtual LONG getString(String& v) const;
  virtual LONG getString2(String& v) const;
  // Setters: 0 after storing the value with its type code, or 1.
  virtual LONG setChar(char v);
  virtual LONG setSChar(signed char v);
  virtual LONG setUChar(BYTE v);
  virtual LONG setShort(SHORT v);
  virtual LONG setUShort(USHORT v);
  virtual LONG setLong(LONG v);
  virtual LONG setULong(ULONG v);
  virtual LONG setFloat(float v);
  virtual LONG setDouble(double v);
  virtual LONG setString(const String& v);
  virtual LONG setString2(const String& v);

  LONG getType() const { return m_type; }
  void setType(LONG type) { m_type = type; }

 private:
  LONG m_type = TEL_NONE;
};

class CTelStdConstVal : public CTelConstVal {
 public:
  LONG getChar(char& v) const override;
  LONG getSChar(signed char& v) const override;
  LONG getUChar(BYTE& v) const override;
  LONG getShort(SHORT& v) const override;
  LONG getUShort(USHORT& v) const override;
  LONG getLong(LONG& v) const override;
  LONG getULong(ULONG& v) const override;
  LONG getFloat(float& v) const override;
  LONG getDouble(double& v) const override;
  LONG setChar(char v) override;
  LONG setSChar(signed char v) override;
  LONG setUChar(BYTE v) override;
  LONG setShort(SHORT v) override;
  LONG setUShort(USHORT v) override;
  LONG setLong(LONG v) override;
  LONG setULong(ULONG v) override;
  LONG setFloat(float v) override;
  LONG setDouble(double v) override;

 private:
  template <class T>
  LONG get(LONG type, T& v) const;
  template <class T>
  LONG set(LONG type, T v);

  BYTE m_value[8] = {};
};

class CTelStringConstVal : public CTelConstVal {
 public:
  LONG getString(String& v) const override;
  LONG getString2(String& v) const override;
  LONG setString(const String& v) override;
  LONG setString2(const String& v) override;

 private:
  String m_value;
};

// The VARIANT of a numeric telegram value (VT_EMPTY for none; out cleared first): false for a
// text or an unknown type, or a value its getter refuses (out stays empty).
bool telValueToVariant(VARIANT& out, const CTelConstVal* value);
