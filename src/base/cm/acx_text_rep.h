// AcX text files: the texts of one language, numbered from 1, as one block of encoded bytes
// plus a table of offsets into it. CAcxTextRep reads the file's structure once with the AcX
// reader and its handler CAcxTextRepHandler, keeps the offsets in a CAcxSTLTextRepTable and
// then keeps the file open to read single texts by seeking into the block.
//
// Caller: the AcX message table (acx_msg_table.h), which turns text numbers into texts.
//
// Tags of a text file (integers are type-1 tags of 4 bytes, data code 7): 0 root; 17, 2145,
// 2405 containers; 1 the declaration text ("... encoding="UTF-8" ..."); 161 the format
// version (value / 1,000,000 must be 2); 2413 the text count N; 2414 the offset table of
// pairs 68 (text number) and 2406 (offset), after 2413; 2407 the text block. Offset -1 marks
// a number without text. Text n runs from its offset to the next offset that is not -1, or
// to the end of the block.
//
// Counts and lengths read from the file are checked against the file before anything is
// allocated for them; a damaged file is reported with the codes below.
//
// Thread rules: one thread at a time; the reader, file system, error handler and table are
// the caller's and not owned.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/cm/acx_reader.h"

class CAcxFileSystemBase;
class CAcxFileHandleBase;

// Codes of the text files (besides the reader's).
enum AcxTextRepCode : int {
  ACX_TEXT_NO_TABLE = 1000,          // fatal
  ACX_TEXT_NO_READER = 1001,         // fatal
  ACX_TEXT_BAD_OFFSETS = 1002,       // fatal: offsets not in order or beyond the block
  ACX_TEXT_BAD_NUMBER = 1003,        // fatal: number above N, or storing an offset failed
  ACX_TEXT_TABLE_BEFORE_COUNT = 1004,
  ACX_TEXT_MISSING = 1005,           // fatal: count or offset table missing
  ACX_TEXT_TABLE_SIZE = 1006,        // fatal: sizing the table failed
  ACX_TEXT_OFFSET_CODE = 1007,
  ACX_TEXT_NUMBER_CODE = 1008,
  ACX_TEXT_COUNT_CODE = 1009,
  ACX_TEXT_VERSION = 1011,           // fatal: version tag missing, wrong code or major version
  ACX_TEXT_OTHER_NAME = 1012,        // error: reopen with another name
  ACX_TEXT_NEXT_BELOW = 1021,        // error
  ACX_TEXT_NUMBER_RANGE = 1022,      // error: number outside 1 to N
  ACX_TEXT_ENTRY = 1023,             // error: entry unreadable, or clearing the table failed
  ACX_TEXT_SHORT_READ = 1024,        // error
  ACX_TEXT_SEEK_CLOSE = 1025,        // error
};

enum AcxTextEncoding : int {
  ACX_ENC_UNKNOWN = -1,
  ACX_ENC_ISO_8859_1 = 0,
  ACX_ENC_UTF8 = 1,
  ACX_ENC_UTF16 = 2,
};

inline constexpr std::int32_t kAcxTextVersion = 2010000;

// The encoding named by a declaration text: the token after "encoding", tokens separated by
// blanks, "=" and double quotes.
int acxEncodingOfDeclaration(const char* declaration);

class CAcxTextRepTableBase {
 public:
  virtual ~CAcxTextRepTableBase() = default;
  // count = N and N + 1 entries of 0.
  virtual bool initTable(std::uint32_t n) = 0;
  virtual std::uint32_t getCount() const = 0;
  virtual bool getOffset(std::uint32_t n, std::int32_t& offset) const = 0;
  virtual bool setOffset(std::uint32_t n, std::int32_t offset) = 0;
  virtual bool clearTable() = 0;
};

class CAcxSTLTextRepTable : public CAcxTextRepTableBase {
 public:
  bool initTable(std::uint32_t n) override;
  std::uint32_t getCount() const override { return m_count; }
  bool getOffset(std::uint32_t n, std::int32_t& offset) const override;
  bool setOffset(std::uint32_t n, std::int32_t offset) override;
  bool clearTable() override;

 private:
  std::vector<std::int32_t> m_offsets;
  std::uint32_t m_count = 0;
};

class CAcxTextRepBase {
 public:
  virtual ~CAcxTextRepBase() = default;

  void setReader(CAcxReader* reader) { m_reader = reader; }
  void setFileSystem(CAcxFileSystemBase* fileSystem) { m_fileSystem = fileSystem; }
  void setErrorHandler(CAcxErrorHandlerBase* handler) { m_errorHandler = handler; }
  void setTable(CAcxTextRepTableBase* table) { m_table = table; }

 protected:
  CAcxReader* m_reader = nullptr;
  CAcxFileSystemBase* m_fileSystem = nullptr;
  CAcxErrorHandlerBase* m_errorHandler = nullptr;
  CAcxTextRepTableBase* m_table = nullptr;
};

class CAcxTextRep : public CAcxTextRepBase {
 public:
  CAcxTextRep() = default;
  ~CAcxTextRep() override;
  CAcxTextRep(const CAcxTextRep&) = delete;
  CAcxTextRep& operator=(const CAcxTextRep&) = delete;

  // Reads the structure of the file and keeps it open; false (after fatalError) on failure.
  virtual bool load(const char* fileName);
  // Reads at most `size` bytes of text n into buffer (which holds size + 1 bytes); size
  // becomes the count read and a zero byte follows the text.
  virtual bool readText(std::uint32_t n, char* buffer, std::uint32_t& size);
  virtual bool getTextSize(std::uint32_t n, std::uint32_t& size);
  // Closes the file and clears the table.
  virtual void close();
  // Closes only the file.
  virtual void closeFile();
  virtual bool reopen(const char* fileName);
  virtual int getEncoding() const { return m_encoding; }

 private:
  void reportError(int code);
  void reportFatal(int code);

  std::int64_t m_blockStart = 0;
  std::uint32_t m_blockLength = 0;
  CAcxFileHandleBase* m_file = nullptr;
  int m_encoding = ACX_ENC_UNKNOWN;
  std::string m_fileName;
};

// Content and error handler of one load.
class CAcxTextRepHandler : public CAcxContentHandlerBase, public CAcxErrorHandlerBase {
 public:
  explicit CAcxTextRepHandler(CAcxTextRepTableBase* table, CAcxReader* reader);
  ~CAcxTextRepHandler() override = default;

  void startDocument(bool compressed, std::uint16_t version, std::uint8_t fileByteA, std::uint8_t fileByteB) override;
  void startTag(const CAcxTagRecord& tag) override;
  void handleData(int dataCode, const CAcxValue& value) override;
  void getDataBuffer(const CAcxTagRecord& tag, char*& buffer, std::uint32_t& capacity) override;
  void handleCharData(const char*, std::uint32_t) override {}
  void endTag(const CAcxTagRecord& tag) override;
  void endDocument() override;

  void warning(int code) override { m_lastWarning = code; }
  void error(int code) override { m_lastError = code; }
  void fatalError(int code) override;
  void startDocument() override;

  int lastWarning() const { return m_lastWarning; }
  int lastError() const { return m_lastError; }
  int lastFatal() const { return m_lastFatal; }
  std::int64_t blockStart() const { return m_blockStart; }
  std::uint32_t blockLength() const { return m_blockLength; }
  std::uint32_t textCount() const { return m_count; }
  // The declaration text, or null when the file has none.
  const char* declaration() const { return m_declaration.empty() ? nullptr : m_declaration.data(); }

 private:
  // Bytes the file can still hold after the current position (-1: unknown).
  std::int64_t bytesLeftInFile() const;

  CAcxTextRepTableBase* m_table;
  std::uint32_t m_count = 0;
  std::uint32_t m_current = 0;
  std::uint32_t m_expected = 68;
  bool m_inTable = false;
  bool m_countSeen = false;
  bool m_tableFinished = false;
  bool m_versionSeen = false;
  bool m_fatalSeen = false;
  std::int64_t m_blockStart = 0;
  std::uint32_t m_blockLength = 0;
  std::uint32_t m_rootLength = 0;
  std::vector<char> m_declaration;
  int m_lastWarning = -1;
  int m_lastError = -1;
  int m_lastFatal = -1;
};
