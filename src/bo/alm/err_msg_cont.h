// CBoErrorMsgCont: the runtime message container of a technology-object type. It maps the
// runtime message ids that the device reports to message numbers of the type's message
// library (section "errmsg" of the type description) and owns the message handler that
// formats those messages. The type data container derives from it, fills the map on demand
// (its loadData) and lends it the message table of the current language (setMsgTab).
//
// Section "errmsg" (text): the number of entries (unsigned), a blank, then per entry in
// ascending id: id (unsigned), blank, message number (signed), blank.
//
// Thread rules: the host's thread; no locks.
#pragma once

#include <map>
#include <memory>

#include "base/cm/msg_handler.h"
#include "base/cm/msg_table.h"
#include "base/fs/fs_defs.h"
#include "base/str/string.h"
#include "platform/types.h"

// Runtime message id -> message number of the type's message library.
class CErrMsgIDCont : public std::map<ULONG, LONG> {};

// The answer of the base loadData: the type data container must supply the loading.
inline constexpr LONG kErrMsgNoLoader = 0xFFFF;

class CBoErrorMsgCont : public CErrMsgIDCont {
 public:
  // msgLibName: the type's message library (file map key 2); useIdMap: ids go through the
  // map (the type data says true). The handler starts without table on the default output,
  // in message mode 2.
  CBoErrorMsgCont(const String& msgLibName, bool useIdMap);
  virtual ~CBoErrorMsgCont();
  CBoErrorMsgCont(const CBoErrorMsgCont&) = delete;
  CBoErrorMsgCont& operator=(const CBoErrorMsgCont&) = delete;

  // Loads the parts of the type data named by dataFlags; the base traces "loadData must be
  // overwritten" and answers 0xFFFF.
  virtual LONG loadData(DWORD dataFlags, DWORD mode);

  // The section form above; true when the section has no error. Saving empties the section
  // first; loading empties the map first and sets error 18 when the count differs from the
  // number of distinct ids read.
  virtual bool saveErrMsg(FsSecCl& s) const;
  virtual bool loadErrMsg(FsSecCl& s);
  virtual void clearErrMsg() { clear(); }
  // True without the id map or when it holds an entry.
  virtual bool isErrMsgLoaded() const { return !m_useIdMap || !empty(); }

  // The message table of the current language (not owned); null removes it from the handler.
  void setMsgTab(CmResourceTable* table);
  CmResourceTable* getMsgTab() const { return m_pMsgTab; }
  CmMessageHandler* getMsgHandler() const { return m_pMsgHandler.get(); }
  const String& getMsgLibName() const { return m_msgLibName; }
  bool usesIdMap() const { return m_useIdMap; }

 private:
  String m_msgLibName;
  bool m_useIdMap;
  std::unique_ptr<CmMessageHandler> m_pMsgHandler;
  CmResourceTable* m_pMsgTab = nullptr;
};
