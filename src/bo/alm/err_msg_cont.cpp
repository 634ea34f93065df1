#include "bo/alm/err_msg_cont.h"

#include "base/cm/msg_out.h"
#include "co/trace/trace.h"

namespace {
// The handler shows prefix, severity, number and text.
constexpr int kHandlerMsgMode = 2;
}  // namespace

CBoErrorMsgCont::CBoErrorMsgCont(const String& msgLibName, bool useIdMap)
    : m_msgLibName(msgLibName), m_useIdMap(useIdMap), m_pMsgHandler(std::make_unique<CmMessageHandler>(nullptr, cmDefaultMsgOut())) {
  m_pMsgHandler->setMsgMode(CmMsgMode{kHandlerMsgMode, false});
}

CBoErrorMsgCont::~CBoErrorMsgCont() {
  // The table belongs to the type data; the handler must not outlive our view of it.
  if (m_pMsgHandler) m_pMsgHandler->clearMsgTable();
}

LONG CBoErrorMsgCont::loadData(DWORD /*dataFlags*/, DWORD /*mode*/) {
  TraceCtx ctx(__FILE__, "CBoErrorMsgCont::loadData");
  traceAt(ctx, TRACE_ERROR, __LINE__, "loadData must be overwritten");
  return kErrMsgNoLoader;
}

bool CBoErrorMsgCont::saveErrMsg(FsSecCl& s) const {
  // A shorter map must not leave the tail of a longer one behind.
  if (s.setSize(0) != FS_OK) return false;
  s << static_cast<ULONG>(size()) << ' ';
  for (const auto& [id, number] : *this) {
    if (s.getError() != FS_SEC_OK) break;
    s << id << ' ' << number << ' ';
  }
  return s.getError() == FS_SEC_OK;
}

bool CBoErrorMsgCont::loadErrMsg(FsSecCl& s) {
  clearErrMsg();
  ULONG count = 0;
  s >> count;
  for (ULONG i = 0; i < count && s.getError() == FS_SEC_OK; ++i) {
    ULONG id = 0;
    LONG number = 0;
    s >> id >> number;
    if (s.getError() != FS_SEC_OK) break;
    (*this)[id] = number;
  }
  if (s.getError() == FS_SEC_OK && size() != count) s.setFormatError();
  return s.getError() == FS_SEC_OK;
}

void CBoErrorMsgCont::setMsgTab(CmResourceTable* table) {
  m_pMsgTab = table;
  if (!m_pMsgHandler) return;
  if (table != nullptr) {
    m_pMsgHandler->setMsgTable(table);
  } else {
    m_pMsgHandler->clearMsgTable();
  }
}
