// CAcxReader: the event-driven reader of "AcX" files, the tagged binary container in which
// the installation ships message files and language-dependent text files.
//
// A file is an 8-byte header ("AcX", one ignored byte, a 16-bit version, two file bytes)
// followed by exactly one root tag (a compound tag with id 0). The reader walks the file once
// from start to end and reports every tag to a content handler; problems go to an error
// handler as numbered warnings, errors and fatal errors (codes below). The file is reached
// through a file system object (acx_file_system.h), so compressed files read the same.
//
// Callers: the text files (acx_text_rep.h) and message files (acx_msg_file.h) of the message
// tables. They create a reader, its file system and handlers together for each file.
//
// Thread rules: a reader, its file system and handlers are used by one thread at a time; no
// locks. Nesting of compound tags is followed with an explicit stack, not recursion, so a
// deeply nested (damaged) file cannot exhaust the thread's stack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

class CAcxReader;
class CAcxFileSystemBase;
class CAcxFileHandleBase;

// Error codes sent to the error handler.
enum AcxErrorCode : int {
  ACX_FATAL_OPEN = 1,            // opening the file failed
  ACX_FATAL_INCOMPLETE = 2,      // header or payload incomplete (end of file, failing read/tell)
  ACX_FATAL_BUSY = 3,            // parse called while reading
  ACX_FATAL_NO_FILESYSTEM = 4,
  ACX_FATAL_NO_CONTENT_HANDLER = 10,
  ACX_FATAL_BAD_MAGIC = 11,
  ACX_FATAL_NO_DIGEST = 48,
  ACX_ERROR_BAD_TYPE = 30,       // tag type outside 0 to 5 (tag skipped)
  ACX_ERROR_DIGEST = 31,
  ACX_ERROR_NO_BUFFER = 40,      // string tag without buffer (tag skipped)
  ACX_ERROR_INT1_SIZE = 41,
  ACX_ERROR_INT2_SIZE = 42,
  ACX_ERROR_REAL_SIZE = 43,
  ACX_ERROR_ROOT = 44,           // root tag missing, not id 0, or repeated
  ACX_ERROR_MARKER_PAYLOAD = 45,
  ACX_ERROR_VERSION = 46,        // major version differs from 2 (reading goes on)
};

// Tag types of the format.
enum AcxTagType : int {
  ACX_TYPE_COMPOUND = 0,
  ACX_TYPE_INT1 = 1,  // integers delivered with data codes 5 to 8
  ACX_TYPE_INT2 = 2,  // integers delivered with data codes 1 to 4
  ACX_TYPE_STRING = 3,
  ACX_TYPE_REAL = 4,
  ACX_TYPE_MARKER = 5,
};

// Data codes given with a value: 1-4 type-2 integers of 1, 2, 4, 8 bytes, 5-8 type-1 integers
// of 1, 2, 4, 8 bytes, 9 float, 10 double, 12 text (tag classes only).
enum AcxDataCode : int {
  ACX_DATA_I8 = 1,
  ACX_DATA_I16 = 2,
  ACX_DATA_I32 = 3,
  ACX_DATA_I64 = 4,
  ACX_DATA_U8 = 5,
  ACX_DATA_U16 = 6,
  ACX_DATA_U32 = 7,
  ACX_DATA_U64 = 8,
  ACX_DATA_FLOAT = 9,
  ACX_DATA_DOUBLE = 10,
  ACX_DATA_STRING = 12,
};

// Bytes of a value of a data code (0 for codes without a fixed size).
int acxDataCodeSize(int dataCode);

inline constexpr std::uint16_t kAcxReaderVersion = 0x0200;  // major 2, minor 0
inline constexpr std::uint32_t kAcxHeaderSize = 8;

// One tag as the content handler sees it.
struct CAcxTagRecord {
  std::uint32_t length = 0;  // payload bytes
  std::uint16_t type = 0;
  std::uint32_t id = 0;
};

// The 8-byte value record of an integer or real tag: the payload bytes at its start, the rest
// zero; little-endian, without a sign (handlers read the width they need).
struct CAcxValue {
  unsigned char bytes[8] = {};

  std::uint64_t u64() const {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | bytes[i];
    return v;
  }
  std::uint32_t u32() const { return static_cast<std::uint32_t>(u64()); }
  std::uint16_t u16() const { return static_cast<std::uint16_t>(u64()); }
  std::uint8_t u8() const { return bytes[0]; }
  float f32() const {
    float f;
    const std::uint32_t v = u32();
    std::memcpy(&f, &v, sizeof f);
    return f;
  }
  double f64() const {
    double d;
    const std::uint64_t v = u64();
    std::memcpy(&d, &v, sizeof d);
    return d;
  }
};

// Receives warnings, errors and fatal errors of a reader. Not owned by the reader.
class CAcxErrorHandlerBase {
 public:
  virtual ~CAcxErrorHandlerBase() = default;
  virtual void warning(int code) = 0;
  virtual void error(int code) = 0;
  virtual void fatalError(int code) = 0;
  // Called when reading starts.
  virtual void startDocument() = 0;
};

// Receives the tags of a file. The owner sets the reader so that the handler can steer it
// (skipTag, leaveCompound, finish) from within startTag, getDataBuffer and handleData.
class CAcxContentHandlerBase {
 public:
  virtual ~CAcxContentHandlerBase() = default;

  void setReader(CAcxReader* reader) { m_reader = reader; }
  CAcxReader* reader() const { return m_reader; }

  virtual void startDocument(bool compressed, std::uint16_t version, std::uint8_t fileByteA,
                             std::uint8_t fileByteB) = 0;
  // Announces every tag except text tags (type 3), which are announced by getDataBuffer.
  virtual void startTag(const CAcxTagRecord& tag) = 0;
  virtual void handleData(int dataCode, const CAcxValue& value) = 0;
  // For a text tag: the handler gives a buffer of capacity + 1 bytes, or capacity 0 to skip
  // the tag. The reader puts at most `capacity` bytes and a zero byte into it.
  virtual void getDataBuffer(const CAcxTagRecord& tag, char*& buffer, std::uint32_t& capacity) = 0;
  virtual void handleCharData(const char* buffer, std::uint32_t length) = 0;
  virtual void endTag(const CAcxTagRecord& tag) = 0;
  virtual void endDocument() = 0;

 protected:
  CAcxReader* m_reader = nullptr;
};

// Optional digest over the bytes read (never enabled by the module itself).
class CAcxDigestBase {
 public:
  virtual ~CAcxDigestBase() = default;
  virtual bool start() = 0;
  virtual void update(const void* data, std::size_t length) = 0;
  virtual bool complete() = 0;
  virtual std::uint32_t resultSize() const = 0;
  virtual const unsigned char* result() const = 0;
};

// The parts shared by a reader and a (not provided) writer: handlers and file system.
class CAcxReaderWriterBase {
 public:
  virtual ~CAcxReaderWriterBase() = default;

  virtual void setErrorHandler(CAcxErrorHandlerBase* handler) { m_errorHandler = handler; }
  virtual void setFileSystem(CAcxFileSystemBase* fileSystem) { m_fileSystem = fileSystem; }
  virtual CAcxFileSystemBase* getFileSystem() const { return m_fileSystem; }
  virtual CAcxFileHandleBase* getFile() const { return m_file; }
  virtual CAcxErrorHandlerBase* getErrorHandler() const { return m_errorHandler; }

 protected:
  CAcxErrorHandlerBase* m_errorHandler = nullptr;
  CAcxFileSystemBase* m_fileSystem = nullptr;
  CAcxFileHandleBase* m_file = nullptr;
  bool m_externalFile = false;
};

class CAcxReaderBase : public CAcxReaderWriterBase {
 public:
  virtual void setContentHandler(CAcxContentHandlerBase* handler) { m_contentHandler = handler; }
  virtual CAcxContentHandlerBase* getContentHandler() const { return m_contentHandler; }

 protected:
  CAcxContentHandlerBase* m_contentHandler = nullptr;
};

class CAcxReader : public CAcxReaderBase {
 public:
  enum State : int {
    STATE_IDLE = 0,
    STATE_READING = 1,
    STATE_SKIP = 2,       // skip the current tag
    STATE_LEAVE = 3,      // leave the current compound
    STATE_FINISHING = 4,
    STATE_FINISHED = 5,
    STATE_FATAL = 6,
  };

  CAcxReader() = default;
  ~CAcxReader() override = default;
  CAcxReader(const CAcxReader&) = delete;
  CAcxReader& operator=(const CAcxReader&) = delete;

  // Back to idle: handlers, file system, file, counters and digest cleared.
  virtual void init();
  // Same as finish.
  virtual void abort() { finish(); }
  // Reads the file from start to end. False only without an error handler; every other
  // failure is reported to the error handler (and, once reading started, ends with
  // endDocument). The reader is idle again afterwards.
  virtual bool parse(const char* fileName);
  // Skip the rest of the current tag / of the enclosing compound; nothing once finished.
  virtual void skipTag();
  virtual void leaveCompound();
  // Ends the reading: closes the file unless attached, endDocument. Nothing when idle or
  // already finishing.
  virtual void finish();
  // Reads an open handle of `fileSystem` instead of opening a file; accepted only while no
  // file system is set. The file is not closed by the reader.
  virtual bool attachFile(CAcxFileSystemBase* fileSystem, CAcxFileHandleBase* file);

  // Digest of the bytes read (kinds 5, 6 or -1); accepted only while idle.
  bool setDigest(CAcxDigestBase* digest, int kind);
  void clearDigest();
  std::uint32_t getDigestSize() const;
  const unsigned char* getDigest() const;

  int state() const { return m_state; }
  int depth() const { return m_depth; }
  std::int32_t currentTagId() const { return m_currentTagId; }

 private:
  struct OpenCompound {
    std::uint32_t outerRemaining;  // remaining length of the enclosing sequence
    std::uint32_t fullSize;        // header plus payload
    std::int64_t payloadStart;     // file position of the payload, -1 when tell failed
    CAcxTagRecord tag;
  };

  bool isDone() const { return m_state >= STATE_FINISHING; }
  void fatal(int code);
  void readTags();
  bool readTagHeader(CAcxTagRecord& tag, std::uint32_t& headerSize);
  bool readBytes(void* buffer, std::uint32_t length);
  bool skipBytes(std::uint32_t length);
  void readPayload(const CAcxTagRecord& tag, char* textBuffer, std::uint32_t textCapacity);
  void feedDigest(const void* data, std::size_t length);

  int m_state = STATE_IDLE;
  int m_depth = 0;
  int m_rootCount = 0;
  bool m_digestOn = false;
  CAcxDigestBase* m_digest = nullptr;
  std::int32_t m_currentTagId = -1;
};
