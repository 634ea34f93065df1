// CBoErrorMsgCont: the runtime message container of a technology-object type. It maps the
// runtime message ids that the device reports to message numbers of the type's message
// library (section "errmsg" of the type description), owns the message handler that formats
// those messages and turns ids into texts: with parameters, raw in the selected language (the
// table the type data lends it) or in another one (a table made for the call). The type data
// container derives from it, fills the map on demand (its loadData) and lends it the message
// table of the current language (setMsgTab).
//
// Section "errmsg" (text): the number of entries (unsigned), a blank, then per entry in
// ascending id: id (unsigned), blank, message number (signed), blank.
//
// Codes of the text operations: 0; kErrMsgLibraryFailed, kErrMsgNotFound, kErrMsgTextMissing,
// kErrMsgNoTable.
//
// Thread rules: the host's thread; no locks.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <vector>

#include "base/cm/msg_handler.h"
#include "base/cm/msg_table.h"
#include "base/fs/fs_defs.h"
#include "base/str/string.h"
#include "base/str/wstring.h"
#include "platform/types.h"
#include "platform/variant.h"

// Runtime message id -> message number of the type's message library.
class CErrMsgIDCont : public std::map<ULONG, LONG> {};

// The answer of the base loadData: the type data container must supply the loading.
inline constexpr LONG kErrMsgNoLoader = 0xFFFF;

// The message library of the language cannot be loaded.
inline constexpr DWORD kErrMsgLibraryFailed = 5;
// The id is not in the id map, or the table has no text for it.
inline constexpr DWORD kErrMsgNotFound = 13;
// At least one text of a list is missing.
inline constexpr DWORD kErrMsgTextMissing = 30;
// No message table or handler, no language, or a library name without ".dll".
inline constexpr DWORD kErrMsgNoTable = 0xFFFF;

// One entry of a text list: the id asked for and its text (empty when missing).
struct CBoMsgText {
  DWORD id = 0;
  WString text;
};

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

  // The message of an id with its parameters (CBoAlmMsg) as the handler formats it; kind is
  // the host's (1 to 4, see handlerKind). kErrMsgNotFound also when the handler finds no text
  // for the number (text then holds the handler's substitute).
  virtual DWORD getErrorText(DWORD msgId, DWORD kind, const VARIANT& params, WString& text);
  // The known ids in ascending order: those of the id map while a table is lent. The table
  // offers no list of its own, so without the id map the list is empty.
  virtual std::vector<DWORD> getMsgIDList() const;
  // The text and class (the entry's first number) of an id in the lent table.
  virtual DWORD getRawText(DWORD msgId, WString& text, int& msgClass) const;
  // The text of an id in the language whose letter starts `language`.
  virtual DWORD getRawTextByLangExt(DWORD msgId, const WCHAR* language, WString& text);
  // The texts of the list's ids in that language; a missing text makes the result
  // kErrMsgTextMissing and the list goes on.
  virtual DWORD getRawTextByLangExt(const WCHAR* language, std::vector<CBoMsgText>& texts);

  // The section form above; true when the section has no error. Saving empties the section
  // first; loading empties the map first and sets error 18 when the count differs from the
  // number of distinct ids read.
  virtual bool saveErrMsg(FsSecCl& s) const;
  virtual bool loadErrMsg(FsSecCl& s);
  virtual void clearErrMsg() { clear(); }
  // True without the id map or when it holds an entry.
  virtual bool isErrMsgLoaded() const { return !m_useIdMap || !empty(); }

  // A table of the message library in the language whose letter starts `language`: the
  // letter replaces the one before ".dll" in the file's name (a relative name is taken in the
  // configuration folder); the table reads the library's resource file only. 0;
  // kErrMsgLibraryFailed when that library does not load (traced once: the letter is
  // remembered for the container's life); kErrMsgNoTable for no language, a letter that is no
  // ASCII letter or digit, or a file name without ".dll" or starting with it.
  DWORD createMsgTab(const WCHAR* language, std::unique_ptr<CmMsgTable>& table);

  // The handler's kind of the host's kind: 1 -> 1, 2 -> 2, 3 -> 4, 4 -> 3, else 0.
  static int handlerKind(DWORD kind);

  // The message table of the current language (not owned); null removes it from the handler.
  void setMsgTab(CmResourceTable* table);
  CmResourceTable* getMsgTab() const { return m_pMsgTab; }
  CmMessageHandler* getMsgHandler() const { return m_pMsgHandler.get(); }
  const String& getMsgLibName() const { return m_msgLibName; }
  bool usesIdMap() const { return m_useIdMap; }

 private:
  // The message number of an id: 0, or kErrMsgNotFound when the id map lacks it.
  DWORD msgNumber(DWORD msgId, DWORD& number) const;
  // The text and class of an id in table: 0, kErrMsgNotFound, kErrMsgNoTable without table.
  DWORD lookupText(CmMsgTable* table, DWORD msgId, WString& text, int& msgClass) const;

  std::set<WCHAR> m_failedLangs;
  String m_msgLibName;
  bool m_useIdMap;
  std::unique_ptr<CmMessageHandler> m_pMsgHandler;
  CmResourceTable* m_pMsgTab = nullptr;
};
