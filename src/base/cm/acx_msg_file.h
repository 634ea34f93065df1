// AcX message files: for each message of a technology-object type its number and the number
// of its text in the language-dependent text file. CmAcxMsgCont::init reads such a file with
// the AcX reader, CmAcxMsgContentHandler and CmAcxMsgErrorHandler into a map from message
// number to {kind, text number}.
//
// Structure: root 0 > 2440 message file > 2441 parameter messages > 2442 one message, and
// 2451 configuration messages > 2452 one message; 2444 inside 2440 is skipped. Data tags of a
// message: 69 offset (1-byte type-1 integer; the number is 4256 + offset for a parameter
// message, 4512 + offset for a configuration message), 2401 text number, 2402 and 2443 kept.
// Files of other types (first compound 2144, 2409, 2208, 2411, 2251) are reported as
// "unknown filetype" and add nothing.
//
// Caller: the AcX message table (acx_msg_table.h). Problems inside a file are only traced;
// the container keeps what was added before them.
//
// Thread rules: one thread at a time.
#pragma once

#include <cstdint>
#include <map>

#include "base/cm/acx_reader.h"
#include "base/cm/acx_tags.h"
#include "platform/types.h"

inline constexpr DWORD kAcxParamMsgBase = 4256;
inline constexpr DWORD kAcxConfigMsgBase = 4512;

// The fields of one message while its compound is read.
class CmAcxMsgId {
 public:
  enum : int { HANDLED = 0, NOT_HANDLED = 9, BAD_DATA_CODE = 10 };

  virtual ~CmAcxMsgId() = default;
  void reset();
  // HANDLED, NOT_HANDLED (not one of the four tags) or BAD_DATA_CODE.
  int handleData(std::uint32_t tagId, int dataCode, const CAcxValue& value);

  std::uint16_t offset = 0;        // tag 69
  std::uint16_t tag2443 = 0;
  std::uint32_t tag2402 = 0xFFFFFFFF;
  std::uint32_t textNumber = 0xFFFFFFFF;  // tag 2401
};

class CmAcxMsgCont {
 public:
  struct Entry {
    std::int32_t kind;
    std::uint32_t textNumber;
  };

  // Empties the container and reads the file (gzip-compressed files are expanded in place
  // first). 0, or 0xFFFF when the reader refused to parse.
  DWORD init(const char* fileName);
  // 0 when added, 0xFFFF when the number exists already or no id is given.
  DWORD processParamAcxMessageId(const CmAcxMsgId* id) { return add(kAcxParamMsgBase, id); }
  DWORD processConfigAcxMessageId(const CmAcxMsgId* id) { return add(kAcxConfigMsgBase, id); }

  const Entry* find(DWORD number) const;
  std::size_t size() const { return m_entries.size(); }
  void clear() { m_entries.clear(); }
  const std::map<DWORD, Entry>& entries() const { return m_entries; }

 private:
  DWORD add(DWORD base, const CmAcxMsgId* id);

  std::map<DWORD, Entry> m_entries;
};

// Only traces: warnings at level 3, errors and fatal errors at level 4.
class CmAcxMsgErrorHandler : public CAcxErrorHandlerBase {
 public:
  void warning(int code) override;
  void error(int code) override;
  void fatalError(int code) override;
  void startDocument() override {}
};

class CmAcxMsgContentHandler : public CAcxContentHandlerBase {
 public:
  explicit CmAcxMsgContentHandler(CmAcxMsgCont* container) : m_container(container) {}
  ~CmAcxMsgContentHandler() override;
  CmAcxMsgContentHandler(const CmAcxMsgContentHandler&) = delete;
  CmAcxMsgContentHandler& operator=(const CmAcxMsgContentHandler&) = delete;

  void startDocument(bool compressed, std::uint16_t version, std::uint8_t fileByteA, std::uint8_t fileByteB) override;
  void startTag(const CAcxTagRecord& tag) override;
  void handleData(int dataCode, const CAcxValue& value) override;
  // Texts are not taken: no buffer, so the reader skips them.
  void getDataBuffer(const CAcxTagRecord&, char*& buffer, std::uint32_t& capacity) override {
    buffer = nullptr;
    capacity = 0;
  }
  void handleCharData(const char*, std::uint32_t) override {}
  void endTag(const CAcxTagRecord& tag) override;
  void endDocument() override;

  int fileType() const { return m_fileType; }

 private:
  void moveUp();

  CAcxCompoundTag* m_root = nullptr;  // the file's tag tree, owned
  CAcxCompoundTag* m_current = nullptr;
  std::int16_t m_fileType = 0;
  std::int32_t m_currentId = -1;
  CmAcxMsgId m_msgId;
  CmAcxMsgCont* m_container;
};
