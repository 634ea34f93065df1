// CmMsgParam: one parameter of a numbered message (a 32-bit integer, a double or a text) and
// the runtime message record CmRtMsg whose five raw values fill runtime message texts.
//
// Callers keep nine CmMsgParam on their stack per message and fill value and type in place
// (or through the setters); a parameter that carries nothing has type CM_PARAM_NONE. A text
// is not copied: the caller's text must outlive the report.
//
// Thread rules: a parameter belongs to the thread that reports with it.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/types.h"

enum CmMsgParamType : std::int32_t {
  CM_PARAM_INT = 0,
  CM_PARAM_REAL = 1,
  CM_PARAM_TEXT = 2,
  CM_PARAM_NONE = 3,
};

class CmMsgParam {
 public:
  CmMsgParam() = default;
  ~CmMsgParam();
  CmMsgParam(const CmMsgParam&) = delete;
  CmMsgParam& operator=(const CmMsgParam&) = delete;

  void setInt(std::int32_t v) { reset(CM_PARAM_INT).i = v; }
  void setUInt(std::uint32_t v) { reset(CM_PARAM_INT).i = static_cast<std::int32_t>(v); }
  void setReal(double v) { reset(CM_PARAM_REAL).d = v; }
  // A narrow text in the ANSI code page.
  void setText(const char* text) {
    reset(CM_PARAM_TEXT).narrow = text;
    narrowText = 1;
  }
  void setText(const WCHAR* text) { reset(CM_PARAM_TEXT).wide = text; }

  // The low word as a signed / unsigned 32-bit integer; the 8 bytes read as a double.
  std::int32_t lowWord() const { return value.i; }
  double asDouble() const {
    double d;
    std::memcpy(&d, &value, sizeof d);
    return d;
  }

  // The text of a text parameter as wide text (a narrow text converted once into an owned
  // copy). `unusable` is set when the parameter is no text or holds none; the result is then
  // null.
  const WCHAR* wideText(bool& unusable);

  union Value {
    std::int32_t i;
    double d;
    const char* narrow;
    const WCHAR* wide;
    std::uint64_t bits;
  };
  Value value{.bits = 0};
  std::int32_t type = CM_PARAM_NONE;
  WCHAR* wideCopy = nullptr;
  std::int32_t narrowText = 0;

 private:
  Value& reset(std::int32_t newType);
};

// The 48-byte data block of a runtime message: number, one further word, five raw values.
struct CmRtMsgData {
  DWORD number;
  DWORD extra;
  ULONGLONG params[5];

  // Parameter n (1 to 5); any other index gives 0.
  ULONGLONG param(int n) const { return n >= 1 && n <= 5 ? params[n - 1] : 0; }
};
static_assert(sizeof(CmRtMsgData) == 48);

// A runtime message of the device (the alarm message object of the business objects derives
// from it).
class CmRtMsg {
 public:
  virtual ~CmRtMsg() = default;
  // Fills and returns the message's data block.
  virtual const CmRtMsgData& getMsgData() = 0;
};
