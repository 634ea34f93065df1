// CmAcxMsgTable: the message table of a technology-object type's AcX files. The message file
// (acx_msg_file.h) gives kind and text number per message number; the text file in the
// user's language (acx_text_rep.h) gives the texts, decoded from ISO-8859-1, UTF-8 or UTF-16.
//
// The text file name carries a language letter before ".acx": with substitution on, that
// letter is replaced by the first letter of the selected language, and "b" and then the
// original letter are the fallbacks ("a" without substitution). Compressed files are
// expanded on disk the first time they are read.
//
// Callers: the download and online jobs, which report the device's replies about an object
// type through a handler on this table. A table whose files do not read still works: every
// lookup gives "Unknown ErrorCode".
//
// Thread rules: one thread at a time (the text file stays open and is read by seeking).
#pragma once

#include <memory>

#include "base/cm/acx_file_system.h"
#include "base/cm/acx_msg_file.h"
#include "base/cm/acx_reader.h"
#include "base/cm/acx_text_rep.h"
#include "base/cm/msg_table.h"

class CmAcxMsgTable : public CmMsgTable {
 public:
  // flags: a non-zero low byte switches the language substitution on.
  CmAcxMsgTable(const char* messageFileName, const char* textFileName, DWORD flags);
  ~CmAcxMsgTable() override;
  CmAcxMsgTable(const CmAcxMsgTable&) = delete;
  CmAcxMsgTable& operator=(const CmAcxMsgTable&) = delete;

  // Kind from the message file, text from the text file; "Unknown ErrorCode" with kind 4 when
  // either lacks the number.
  WString findMsg(DWORD number, int& kind, int& group, DWORD& helpId, WString& helpFile) override;
  // No texts by identifier: always empty.
  WString getText(DWORD) override { return WString(); }
  bool getEnumText(const CmRtMsgData&, const WString&, unsigned, WString&, WString&) override { return false; }

  // Text `textNumber` of the text file, decoded; empty on any failure.
  WString getTextOfNumber(std::uint32_t textNumber);

  bool hasTextRep() const { return m_textRep != nullptr; }
  // The text file that was loaded (empty when none).
  const std::string& textFileName() const { return m_textFileName; }
  const CmAcxMsgCont& messages() const { return m_messages; }

 private:
  std::unique_ptr<CAcxTextRep> getTextRep(const char* name);

  std::unique_ptr<CAcxTextRep> m_textRep;
  std::unique_ptr<CAcxReader> m_reader;
  std::unique_ptr<CAcxSTLTextRepTable> m_textRepTable;
  std::unique_ptr<CAcxZFileSystem> m_fileSystem;
  std::unique_ptr<CmAcxMsgErrorHandler> m_errorHandler;
  CmAcxMsgCont m_messages;
  std::string m_textFileName;
};
