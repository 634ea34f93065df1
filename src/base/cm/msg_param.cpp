/*
 * Manages the one buffer a message parameter owns, the wide copy of a narrow text: made on first
 * request, reused afterwards, and freed when a setter changes the parameter or it is destroyed.
 */
#include "base/cm/msg_param.h"

#include <cstring>
#include <new>

#include "platform/text.h"

CmMsgParam::~CmMsgParam() { delete[] wideCopy; }

CmMsgParam::Value& CmMsgParam::reset(std::int32_t newType) {
  delete[] wideCopy;
  wideCopy = nullptr;
  narrowText = 0;
  value.bits = 0;
  type = newType;
  return value;
}

const WCHAR* CmMsgParam::wideText(bool& unusable) {
  unusable = true;
  if (type != CM_PARAM_TEXT) return nullptr;
  if (narrowText != 1) {
    if (!value.wide) return nullptr;
    unusable = false;
    return value.wide;
  }
  if (!value.narrow) return nullptr;
  if (!wideCopy) {
    const int length = static_cast<int>(std::strlen(value.narrow));
    WCHAR* copy = new (std::nothrow) WCHAR[static_cast<std::size_t>(length) + 1];
    if (!copy) return nullptr;
    const int n = length ? MultiByteToWideChar(CP_ACP, 0, value.narrow, length, copy, length) : 0;
    // A failed conversion leaves an empty but usable text; only a failed allocation reports it
    // unusable.
    copy[n > 0 ? n : 0] = 0;
    wideCopy = copy;
  }
  unusable = false;
  return wideCopy;
}
