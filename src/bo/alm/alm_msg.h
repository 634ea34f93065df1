// CBoAlmMsg: one runtime message of the device on its way to the message handler: the message
// number of the type's message library, the runtime message id and five parameter cells.
// It lives for one formatting of a message (CBoErrorMsgCont::getErrorText).
//
// Thread rules: one thread at a time; no locks.
#pragma once

#include "base/cm/msg_param.h"
#include "platform/types.h"
#include "platform/variant.h"

class CBoAlmMsg : public CmRtMsg {
 public:
  // Number and id of a message whose parameters could not be read: all bits set.
  static constexpr DWORD kInvalid = 0xFFFFFFFF;

  CBoAlmMsg(DWORD number, DWORD msgId, const ULONGLONG (&params)[5]);
  // From the host's VARIANT of parameters: a VARIANT that is no array gives five zero cells.
  // An array (also by reference) must be one-dimensional of VARIANTs; the element at index i
  // (0 to 4) fills cell i: VT_I1 and VT_I2 sign-extended, VT_UI1 and VT_UI2 zero-extended,
  // VT_I4 and VT_UI4 as they are (all into the low four bytes), VT_R4 its four bytes, VT_R8
  // its eight. Elements at other indices have no cell and are not read. An array that cannot
  // be read or an element of another type gives the invalid record (kInvalid, five zero cells).
  CBoAlmMsg(DWORD number, DWORD msgId, const VARIANT& params);

  const CmRtMsgData& getMsgData() override { return m_data; }

 private:
  bool readParams(const VARIANT& params);

  CmRtMsgData m_data{};
};
