/*
 * Loads the structure of a numbered text file once and afterwards fetches single texts by seeking.
 * During load the reader drives a temporary handler, which fills the offset table and notes where
 * the text block starts, how long it is and what the declaration says. CAcxTextRep then copies
 * those results, checks the offsets and opens the file for itself. Reading a text combines the
 * table, the block position and the open file, so load must succeed first, and the table must stay
 * filled while texts are read.
 */
#include "base/cm/acx_text_rep.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "base/cm/acx_file_system.h"

namespace {

enum TextTag : std::uint32_t {
  TEXT_TAG_ROOT = 0,
  TAG_DECLARATION = 1,
  TAG_CONTAINER_A = 17,
  TAG_NUMBER = 68,
  TAG_VERSION = 161,
  TAG_CONTAINER_B = 2145,
  TAG_CONTAINER_C = 2405,
  TEXT_TAG_OFFSET = 2406,
  TAG_BLOCK = 2407,
  TEXT_TAG_COUNT = 2413,
  TAG_TABLE = 2414,
};

bool isSeparator(char c) { return c == ' ' || c == '=' || c == '"'; }

}  // namespace

// Each token is compared against the one before it, so the name is found wherever it stands. For
// version="1.0" encoding="UTF-8" the tokens are version, 1.0, encoding, UTF-8, and the last one
// gives ACX_ENC_UTF8. Matching is case-sensitive, and the first token after "encoding" decides,
// even when its name is not known.
int acxEncodingOfDeclaration(const char* declaration) {
  if (!declaration) return ACX_ENC_UNKNOWN;
  std::string previous;
  const char* p = declaration;
  while (*p) {
    while (*p && isSeparator(*p)) ++p;
    const char* start = p;
    while (*p && !isSeparator(*p)) ++p;
    // Only separators were left before the end, so there is no further token.
    if (p == start) break;
    std::string token(start, p);
    if (previous == "encoding") {
      if (token == "ISO-8859-1") return ACX_ENC_ISO_8859_1;
      if (token == "UTF-8") return ACX_ENC_UTF8;
      if (token == "UTF-16") return ACX_ENC_UTF16;
      return ACX_ENC_UNKNOWN;
    }
    previous = std::move(token);
  }
  return ACX_ENC_UNKNOWN;
}

// ---- CAcxSTLTextRepTable

bool CAcxSTLTextRepTable::initTable(std::uint32_t n) {
  try {
    // The extra entry lets a text number index the table directly, with entry 0 belonging to no
    // text. Widening before the addition keeps the largest count from wrapping to 0 where size_t
    // has 64 bits. Numbers the file never lists keep offset 0, not -1.
    m_offsets.assign(static_cast<std::size_t>(n) + 1, 0);
  } catch (const std::bad_alloc&) {
    m_offsets.clear();
    m_count = 0;
    return false;
  }
  m_count = n;
  return true;
}

bool CAcxSTLTextRepTable::getOffset(std::uint32_t n, std::int32_t& offset) const {
  // The bound is the vector's size, so a table that is not set up or has been cleared refuses
  // every number.
  if (n >= m_offsets.size()) return false;
  offset = m_offsets[n];
  return true;
}

bool CAcxSTLTextRepTable::setOffset(std::uint32_t n, std::int32_t offset) {
  if (n >= m_offsets.size()) return false;
  m_offsets[n] = offset;
  return true;
}

bool CAcxSTLTextRepTable::clearTable() {
  m_offsets.clear();
  m_offsets.shrink_to_fit();
  m_count = 0;
  return true;
}

// ---- CAcxTextRepHandler

CAcxTextRepHandler::CAcxTextRepHandler(CAcxTextRepTableBase* table, CAcxReader* reader) : m_table(table) {
  // The member is inherited, so it cannot be set in the initializer list.
  m_reader = reader;
}

void CAcxTextRepHandler::startDocument() {
  m_lastWarning = -1;
  m_lastError = -1;
  m_lastFatal = -1;
}

void CAcxTextRepHandler::fatalError(int code) {
  // Only the first fatal code is kept; later ones are mostly consequences of it. The reader is
  // told to finish at the same time.
  if (m_fatalSeen) return;
  m_fatalSeen = true;
  m_lastFatal = code;
  if (m_reader) m_reader->finish();
}

void CAcxTextRepHandler::startDocument(bool, std::uint16_t, std::uint8_t, std::uint8_t) {}

std::int64_t CAcxTextRepHandler::bytesLeftInFile() const {
  CAcxFileSystemBase* fs = m_reader ? m_reader->getFileSystem() : nullptr;
  CAcxFileHandleBase* file = m_reader ? m_reader->getFile() : nullptr;
  if (!fs || !file) return -1;
  const std::int32_t size = fs->getSize(file);
  const std::int64_t pos = fs->tell(file);
  if (size < 0 || pos < 0) return -1;
  // A position beyond the end counts as nothing left, so it is not mistaken for the -1 that means
  // unknown.
  return size > pos ? size - pos : 0;
}

void CAcxTextRepHandler::startTag(const CAcxTagRecord& tag) {
  if (m_inTable) {
    // Inside the table the number and offset tags must alternate. Another tag is skipped without
    // changing what is expected, so it cannot split a pair.
    if (tag.id == m_expected) {
      m_expected = m_expected == TAG_NUMBER ? TEXT_TAG_OFFSET : TAG_NUMBER;
    } else {
      m_reader->skipTag();
    }
    return;
  }
  switch (tag.id) {
    case TEXT_TAG_ROOT:
      m_rootLength = tag.length;
      break;
    case TAG_CONTAINER_A:
    case TAG_VERSION:
    case TAG_CONTAINER_B:
    case TAG_CONTAINER_C:
    case TEXT_TAG_COUNT:
      break;
    case TAG_TABLE:
      // The table is sized from the count, so no offset can be stored before the count has been
      // read.
      if (!m_countSeen) {
        fatalError(ACX_TEXT_TABLE_BEFORE_COUNT);
        return;
      }
      m_inTable = true;
      m_expected = TAG_NUMBER;
      break;
    default:
      m_reader->skipTag();
      break;
  }
}

void CAcxTextRepHandler::handleData(int dataCode, const CAcxValue& value) {
  const std::uint32_t id = static_cast<std::uint32_t>(m_reader->currentTagId());
  if (m_inTable) {
    if (id == TAG_NUMBER) {
      if (dataCode != ACX_DATA_U32) return fatalError(ACX_TEXT_NUMBER_CODE);
      // The number is kept until the offset tag that follows it, which is stored under this
      // number.
      if (value.u32() > m_count) return fatalError(ACX_TEXT_BAD_NUMBER);
      m_current = value.u32();
    } else if (id == TEXT_TAG_OFFSET) {
      if (dataCode != ACX_DATA_U32) return fatalError(ACX_TEXT_OFFSET_CODE);
      // The cast turns the stored 0xFFFFFFFF into -1, the mark for a number without text.
      if (!m_table->setOffset(m_current, static_cast<std::int32_t>(value.u32()))) fatalError(ACX_TEXT_BAD_NUMBER);
    }
    return;
  }
  if (id == TAG_VERSION) {
    m_versionSeen = true;
    // Only the major part is compared: 2010000 / 1000000 is 2, so values from 2000000 to 2999999
    // pass.
    if (dataCode != ACX_DATA_U32 || value.u32() / 1000000u != kAcxTextVersion / 1000000) fatalError(ACX_TEXT_VERSION);
  } else if (id == TEXT_TAG_COUNT) {
    if (dataCode != ACX_DATA_U32) return fatalError(ACX_TEXT_COUNT_CODE);
    m_countSeen = true;
    m_count = value.u32();
    // A table entry per text: a count beyond what the root tag and the file can describe is
    // damage, not a reason to allocate.
    CAcxFileSystemBase* fs = m_reader->getFileSystem();
    const std::int32_t fileSize = fs ? fs->getSize(m_reader->getFile()) : -1;
    // The root length is 0 until a root tag has been seen, so a non-zero count before it is
    // refused. When the file size is unknown, the root length is the only bound.
    if (m_count > m_rootLength || (fileSize >= 0 && m_count > static_cast<std::uint32_t>(fileSize))) {
      return fatalError(ACX_TEXT_TABLE_SIZE);
    }
    if (!m_table->initTable(m_count)) return fatalError(ACX_TEXT_TABLE_SIZE);
    if (m_count == 0) m_reader->finish();
  }
}

void CAcxTextRepHandler::getDataBuffer(const CAcxTagRecord& tag, char*& buffer, std::uint32_t& capacity) {
  buffer = nullptr;
  capacity = 0;
  if (m_inTable) return;
  const std::int64_t left = bytesLeftInFile();
  if (tag.id == TAG_DECLARATION) {
    if (left >= 0 && tag.length > left) return fatalError(ACX_FATAL_INCOMPLETE);
    // The buffer is one byte longer than the capacity given to the reader and starts zeroed, so
    // the declaration stays terminated when it fills the capacity.
    m_declaration.assign(static_cast<std::size_t>(tag.length) + 1, 0);
    buffer = m_declaration.data();
    capacity = tag.length;
  } else if (tag.id == TAG_BLOCK) {
    if (left >= 0 && tag.length > left) return fatalError(ACX_FATAL_INCOMPLETE);
    // The texts are not loaded: buffer stays null and only the position is noted. This needs the
    // file to stand at the first byte of the block at this call, because readText adds its offsets
    // to that position.
    m_blockStart = m_reader->getFileSystem()->tell(m_reader->getFile());
    m_blockLength = tag.length;
  }
}

void CAcxTextRepHandler::endTag(const CAcxTagRecord& tag) {
  if (m_inTable && tag.id == TAG_TABLE) {
    m_inTable = false;
    m_tableFinished = true;
  }
}

void CAcxTextRepHandler::endDocument() {
  if (m_fatalSeen) return;
  // A recorded non-fatal error stands in for a missing count or table here, but the version is
  // required in both cases.
  if ((m_countSeen && m_tableFinished) || m_lastError != -1) {
    if (!m_versionSeen) fatalError(ACX_TEXT_VERSION);
  } else {
    fatalError(ACX_TEXT_MISSING);
  }
}

// ---- CAcxTextRep

CAcxTextRep::~CAcxTextRep() { closeFile(); }

void CAcxTextRep::reportError(int code) {
  if (m_errorHandler) m_errorHandler->error(code);
}

void CAcxTextRep::reportFatal(int code) {
  if (m_errorHandler) m_errorHandler->fatalError(code);
}

bool CAcxTextRep::load(const char* fileName) {
  // Without an error handler there is nowhere to report, so this failure is silent. The checks up
  // to the table return before anything is changed, so a second load while a file is open leaves
  // that file and its table usable.
  if (!m_errorHandler) return false;
  if (!m_fileSystem) return reportFatal(ACX_FATAL_NO_FILESYSTEM), false;
  if (m_file) return reportFatal(ACX_FATAL_BUSY), false;
  if (!fileName || !*fileName) return reportFatal(ACX_FATAL_OPEN), false;
  if (!m_reader) return reportFatal(ACX_TEXT_NO_READER), false;
  if (!m_table) return reportFatal(ACX_TEXT_NO_TABLE), false;

  m_fileName = fileName;
  CAcxTextRepHandler handler(m_table, m_reader);
  m_reader->init();
  m_reader->setContentHandler(&handler);
  m_reader->setErrorHandler(&handler);
  m_reader->setFileSystem(m_fileSystem);
  const bool parsed = m_reader->parse(fileName);
  m_reader->init();  // the handler lives only here

  // The handler only collects codes during the parse; they are passed on here, the last warning
  // and error and the first fatal one. Warnings and errors alone do not fail the load.
  if (handler.lastWarning() != -1) m_errorHandler->warning(handler.lastWarning());
  if (handler.lastError() != -1) m_errorHandler->error(handler.lastError());
  if (handler.lastFatal() != -1) m_errorHandler->fatalError(handler.lastFatal());

  if (handler.lastFatal() == -1 && parsed) {
    m_blockStart = handler.blockStart();
    m_blockLength = handler.blockLength();
    m_encoding = acxEncodingOfDeclaration(handler.declaration());
    // Offsets must not decrease, apart from -1 entries, and may at most equal the block length. In
    // a block of 12 bytes, 0, 5, -1, 5 passes and 0, 5, 3 fails. Equal neighbours mean an empty
    // text. Other negative values fail too, being below the starting 0.
    std::int32_t last = 0;
    for (std::uint32_t n = 1; n <= handler.textCount(); ++n) {
      std::int32_t offset = 0;
      if (!m_table->getOffset(n, offset) || offset == -1) continue;
      if (offset < last || static_cast<std::int64_t>(offset) > m_blockLength) {
        reportFatal(ACX_TEXT_BAD_OFFSETS);
        close();
        return false;
      }
      last = offset;
    }
    m_file = m_fileSystem->open(fileName, "rb");
    if (!m_file) {
      reportFatal(ACX_FATAL_OPEN);
      close();
      return false;
    }
    return true;
  }
  close();
  return false;
}

bool CAcxTextRep::getTextSize(std::uint32_t n, std::uint32_t& size) {
  if (!m_table) return false;
  const std::uint32_t count = m_table->getCount();
  if (n < 1 || n > count) return reportError(ACX_TEXT_NUMBER_RANGE), false;
  std::int32_t offset = 0;
  if (!m_table->getOffset(n, offset)) return reportError(ACX_TEXT_ENTRY), false;
  if (offset == -1) {
    size = 0;
    return true;
  }
  // The end is the next offset that is not -1, or the block's end. With a block of 100 and offsets
  // 0, -1, 40, text 1 has 40 bytes, text 2 has none and text 3 has 60.
  std::int64_t end = m_blockLength;
  for (std::uint32_t m = n + 1; m <= count; ++m) {
    std::int32_t next = 0;
    if (!m_table->getOffset(m, next)) return reportError(ACX_TEXT_ENTRY), false;
    if (next != -1) {
      end = next;
      break;
    }
  }
  if (end < offset) return reportError(ACX_TEXT_NEXT_BELOW), false;
  size = static_cast<std::uint32_t>(end - offset);
  return true;
}

bool CAcxTextRep::readText(std::uint32_t n, char* buffer, std::uint32_t& size) {
  if (!m_file || !buffer) return false;
  std::uint32_t textSize = 0;
  if (!getTextSize(n, textSize)) return false;
  // A text longer than the buffer is cut at a byte count and still returns true, which may split a
  // multi-byte character. Call getTextSize first when the whole text is needed.
  if (textSize > size) textSize = size;
  std::int32_t offset = 0;
  // The result can be ignored because getTextSize has just read the same entry.
  m_table->getOffset(n, offset);
  // A number without text has size 0, so nothing is read; this only keeps the seek inside the
  // block.
  if (offset == -1) offset = 0;
  if (m_fileSystem->seek(m_file, m_blockStart + offset, SEEK_SET) != 0) return reportError(ACX_TEXT_SEEK_CLOSE), false;
  const std::size_t got = textSize ? m_fileSystem->read(buffer, 1, textSize, m_file) : 0;
  buffer[got] = 0;
  size = static_cast<std::uint32_t>(got);
  if (got != textSize) return reportError(ACX_TEXT_SHORT_READ), false;
  return true;
}

void CAcxTextRep::closeFile() {
  if (m_file && m_fileSystem) {
    if (m_fileSystem->close(m_file) != 0) reportError(ACX_TEXT_SEEK_CLOSE);
  }
  // The handle is dropped even when closing fails, so it is never closed twice. The destructor
  // comes through here as well, so the file system and error handler must outlive this object
  // while a file is open.
  m_file = nullptr;
}

// The cleared table makes the texts unreachable until the next load. To release only the file and
// continue later, use closeFile and then reopen.
void CAcxTextRep::close() {
  closeFile();
  if (m_table && !m_table->clearTable()) reportError(ACX_TEXT_ENTRY);
}

bool CAcxTextRep::reopen(const char* fileName) {
  // The table and block position still describe the file last loaded, and reopening does not read
  // them again. The name must therefore match exactly, and the file's content must not have
  // changed.
  if (!fileName || m_fileName != fileName) return reportError(ACX_TEXT_OTHER_NAME), false;
  if (m_file) return true;
  if (!m_fileSystem) return false;
  m_file = m_fileSystem->open(fileName, "rb");
  if (!m_file) return reportFatal(ACX_FATAL_OPEN), false;
  return true;
}
