#include "base/cm/acx_reader.h"

#include <cstdio>
#include <vector>

#include "base/cm/acx_file_system.h"

namespace {

// Bytes skipped per read while a digest has to see them.
constexpr std::uint32_t kDigestSkipChunk = 256;

// Tags whose bytes the digest does not see.
bool digestExcluded(std::int32_t tagId) { return tagId == 5 || tagId == 6; }

}  // namespace

int acxDataCodeSize(int dataCode) {
  switch (dataCode) {
    case ACX_DATA_I8:
    case ACX_DATA_U8:
      return 1;
    case ACX_DATA_I16:
    case ACX_DATA_U16:
      return 2;
    case ACX_DATA_I32:
    case ACX_DATA_U32:
    case ACX_DATA_FLOAT:
      return 4;
    case ACX_DATA_I64:
    case ACX_DATA_U64:
    case ACX_DATA_DOUBLE:
      return 8;
    default:
      return 0;
  }
}

void CAcxReader::init() {
  if (m_file && !m_externalFile && m_fileSystem) m_fileSystem->close(m_file);
  m_errorHandler = nullptr;
  m_fileSystem = nullptr;
  m_contentHandler = nullptr;
  m_file = nullptr;
  m_externalFile = false;
  m_state = STATE_IDLE;
  m_depth = 0;
  m_rootCount = 0;
  m_digestOn = false;
  m_digest = nullptr;
  m_currentTagId = -1;
}

bool CAcxReader::attachFile(CAcxFileSystemBase* fileSystem, CAcxFileHandleBase* file) {
  if (m_fileSystem || !fileSystem || !file) return false;
  m_fileSystem = fileSystem;
  m_file = file;
  m_externalFile = true;
  return true;
}

bool CAcxReader::setDigest(CAcxDigestBase* digest, int kind) {
  if (m_state != STATE_IDLE || (kind != 5 && kind != 6 && kind != -1)) return false;
  m_digest = digest;
  m_digestOn = true;
  return true;
}

void CAcxReader::clearDigest() {
  m_digest = nullptr;
  m_digestOn = false;
}

std::uint32_t CAcxReader::getDigestSize() const { return m_digest ? m_digest->resultSize() : 0; }

const unsigned char* CAcxReader::getDigest() const { return m_digest ? m_digest->result() : nullptr; }

void CAcxReader::skipTag() {
  if (m_state == STATE_READING) m_state = STATE_SKIP;
}

void CAcxReader::leaveCompound() {
  if (m_state == STATE_READING || m_state == STATE_SKIP) m_state = STATE_LEAVE;
}

void CAcxReader::finish() {
  if (m_state == STATE_IDLE || m_state == STATE_FINISHING || m_state == STATE_FINISHED) return;
  m_state = STATE_FINISHING;
  if (m_digestOn && m_digest && !m_digest->complete()) {
    if (m_errorHandler) m_errorHandler->error(ACX_ERROR_DIGEST);
    m_digestOn = false;
  }
  if (m_file && !m_externalFile && m_fileSystem) {
    m_fileSystem->close(m_file);
    m_file = nullptr;
  }
  m_depth = 0;
  m_rootCount = 0;
  if (m_contentHandler) m_contentHandler->endDocument();
  m_state = STATE_FINISHED;
}

void CAcxReader::fatal(int code) {
  m_state = STATE_FATAL;
  if (m_errorHandler) m_errorHandler->fatalError(code);
  finish();
}

bool CAcxReader::parse(const char* fileName) {
  if (!m_errorHandler) return false;
  if (!m_fileSystem) {
    m_errorHandler->fatalError(ACX_FATAL_NO_FILESYSTEM);
    return true;
  }
  if (m_state != STATE_IDLE) {
    m_errorHandler->fatalError(ACX_FATAL_BUSY);
    return true;
  }
  if (!m_contentHandler) {
    m_errorHandler->fatalError(ACX_FATAL_NO_CONTENT_HANDLER);
    return true;
  }

  m_state = STATE_READING;
  m_errorHandler->startDocument();
  if (!m_externalFile) {
    m_file = fileName ? m_fileSystem->open(fileName, "rb") : nullptr;
    if (!m_file) {
      m_errorHandler->fatalError(ACX_FATAL_OPEN);
      m_state = STATE_IDLE;
      return true;
    }
  }
  if (m_digestOn) {
    if (!m_digest) {
      fatal(ACX_FATAL_NO_DIGEST);
    } else if (!m_digest->start()) {
      m_errorHandler->error(ACX_ERROR_DIGEST);
      m_digestOn = false;
    }
  }

  if (!isDone()) {
    m_currentTagId = -1;
    unsigned char header[kAcxHeaderSize];
    if (!readBytes(header, kAcxHeaderSize)) {
      fatal(ACX_FATAL_INCOMPLETE);
    } else if (header[0] != 'A' || header[1] != 'c' || header[2] != 'X') {
      fatal(ACX_FATAL_BAD_MAGIC);
    } else {
      const std::uint16_t version = static_cast<std::uint16_t>(header[4] | header[5] << 8);
      if ((version >> 8) != (kAcxReaderVersion >> 8)) m_errorHandler->error(ACX_ERROR_VERSION);
      m_contentHandler->startDocument(m_fileSystem->isCompressed(m_file), version, header[6], header[7]);
      m_depth = 0;
      readTags();
    }
  }
  if (m_state != STATE_FINISHED) finish();
  if (m_file && !m_externalFile) m_fileSystem->close(m_file);
  m_file = nullptr;
  m_state = STATE_IDLE;
  m_currentTagId = -1;
  return true;
}

void CAcxReader::feedDigest(const void* data, std::size_t length) {
  if (m_digestOn && m_digest && !digestExcluded(m_currentTagId)) m_digest->update(data, length);
}

bool CAcxReader::readBytes(void* buffer, std::uint32_t length) {
  if (length == 0) return true;
  if (m_fileSystem->read(buffer, 1, length, m_file) != length) return false;
  feedDigest(buffer, length);
  return true;
}

bool CAcxReader::skipBytes(std::uint32_t length) {
  if (length == 0) return true;
  if (!(m_digestOn && m_digest)) return m_fileSystem->seek(m_file, length, SEEK_CUR) == 0;
  unsigned char chunk[kDigestSkipChunk];
  while (length > 0) {
    const std::uint32_t n = length < kDigestSkipChunk ? length : kDigestSkipChunk;
    if (!readBytes(chunk, n)) return false;
    length -= n;
  }
  return true;
}

bool CAcxReader::readTagHeader(CAcxTagRecord& tag, std::uint32_t& headerSize) {
  unsigned char h[7];
  if (m_fileSystem->read(h, 1, 3, m_file) != 3) return false;
  std::uint32_t length = h[0] & 0x7Fu;
  std::uint32_t id = h[1] | (h[2] & 0x1Fu) << 8;
  std::uint32_t type = h[2] >> 5;
  headerSize = 3;
  if (h[0] & 0x80) {
    if (m_fileSystem->read(h + 3, 1, 4, m_file) != 4) return false;
    length |= static_cast<std::uint32_t>(h[3]) << 7 | static_cast<std::uint32_t>(h[4]) << 15;
    type |= static_cast<std::uint32_t>(h[5]) << 3;
    id |= static_cast<std::uint32_t>(h[6]) << 13;
    headerSize = 7;
  }
  tag.length = length;
  tag.type = static_cast<std::uint16_t>(type);
  tag.id = id;
  m_currentTagId = static_cast<std::int32_t>(id);
  feedDigest(h, headerSize);
  return true;
}

void CAcxReader::readPayload(const CAcxTagRecord& tag, char* textBuffer, std::uint32_t textCapacity) {
  switch (tag.type) {
    case ACX_TYPE_INT1:
    case ACX_TYPE_INT2:
    case ACX_TYPE_REAL: {
      const std::uint32_t n = tag.length;
      int code = 0;
      if (tag.type == ACX_TYPE_REAL) {
        code = n == 4 ? ACX_DATA_FLOAT : n == 8 ? ACX_DATA_DOUBLE : 0;
      } else {
        const int base = tag.type == ACX_TYPE_INT1 ? ACX_DATA_U8 : ACX_DATA_I8;
        code = n == 1 ? base : n == 2 ? base + 1 : n == 4 ? base + 2 : n == 8 ? base + 3 : 0;
      }
      if (code == 0) {
        m_errorHandler->error(tag.type == ACX_TYPE_INT1   ? ACX_ERROR_INT1_SIZE
                              : tag.type == ACX_TYPE_INT2 ? ACX_ERROR_INT2_SIZE
                                                          : ACX_ERROR_REAL_SIZE);
        if (!skipBytes(n)) fatal(ACX_FATAL_INCOMPLETE);
        return;
      }
      CAcxValue value;
      if (!readBytes(value.bytes, n)) {
        fatal(ACX_FATAL_INCOMPLETE);
        return;
      }
      m_contentHandler->handleData(code, value);
      // Nothing of the tag is left to skip after its value.
      if (m_state == STATE_SKIP) m_state = STATE_READING;
      return;
    }
    case ACX_TYPE_STRING: {
      const std::uint32_t n = textCapacity < tag.length ? textCapacity : tag.length;
      if (!readBytes(textBuffer, n)) {
        fatal(ACX_FATAL_INCOMPLETE);
        return;
      }
      textBuffer[n] = 0;
      if (!skipBytes(tag.length - n)) {
        fatal(ACX_FATAL_INCOMPLETE);
        return;
      }
      m_contentHandler->handleCharData(textBuffer, n);
      return;
    }
    case ACX_TYPE_MARKER:
      if (tag.length != 0) {
        m_errorHandler->error(ACX_ERROR_MARKER_PAYLOAD);
        if (!skipBytes(tag.length)) fatal(ACX_FATAL_INCOMPLETE);
      }
      return;
    default:
      m_errorHandler->error(ACX_ERROR_BAD_TYPE);
      if (!skipBytes(tag.length)) fatal(ACX_FATAL_INCOMPLETE);
      return;
  }
}

// The tag sequences of the file. The top-level sequence covers exactly the root tag (its size
// becomes the remaining length); a compound's sequence covers its payload. A sequence ends
// when a tag's size equals the remaining length; sizes that do not add up make the reader go
// on to the end of the file, where the incomplete header is fatal.
void CAcxReader::readTags() {
  std::vector<OpenCompound> open;
  std::uint32_t remaining = 0;
  for (;;) {
    CAcxTagRecord tag;
    std::uint32_t headerSize = 0;
    if (!readTagHeader(tag, headerSize)) {
      fatal(ACX_FATAL_INCOMPLETE);
      return;
    }
    std::uint32_t full = headerSize + tag.length;
    if (tag.id == 0) {
      ++m_rootCount;
      remaining = full;
    }
    if ((m_depth == 0 && tag.id != 0) || m_rootCount != 1) m_errorHandler->error(ACX_ERROR_ROOT);

    // Announce the tag.
    char* textBuffer = nullptr;
    std::uint32_t textCapacity = 0;
    bool skip = false;
    if (tag.type == ACX_TYPE_STRING) {
      m_contentHandler->getDataBuffer(tag, textBuffer, textCapacity);
      if (isDone()) return;
      if (textCapacity == 0 || m_state == STATE_SKIP) {
        skip = true;
      } else if (!textBuffer) {
        m_errorHandler->error(ACX_ERROR_NO_BUFFER);
        skip = true;
      }
    } else {
      m_contentHandler->startTag(tag);
      if (isDone()) return;
      skip = m_state == STATE_SKIP;
    }

    bool sequenceEnds = false;
    if (skip) {
      if (!skipBytes(tag.length)) {
        fatal(ACX_FATAL_INCOMPLETE);
        return;
      }
      m_contentHandler->endTag(tag);
      if (isDone()) return;
      m_state = STATE_READING;
    } else if (m_state == STATE_LEAVE) {
      sequenceEnds = true;
    } else if (tag.type == ACX_TYPE_COMPOUND && tag.length > 0) {
      ++m_depth;
      open.push_back({remaining, full, m_fileSystem->tell(m_file), tag});
      remaining = tag.length;
      continue;
    } else {
      if (tag.type != ACX_TYPE_COMPOUND) {
        readPayload(tag, textBuffer, textCapacity);
        if (isDone()) return;
      }
      if (m_state == STATE_LEAVE) {
        sequenceEnds = true;
      } else {
        m_contentHandler->endTag(tag);
        if (isDone()) return;
        if (m_state == STATE_SKIP) m_state = STATE_READING;
      }
    }

    if (!sequenceEnds) {
      if (full != remaining) {
        remaining -= full;
        continue;
      }
      sequenceEnds = true;
    }

    // Close the compounds whose sequences end here.
    while (sequenceEnds) {
      if (open.empty()) return;
      const OpenCompound c = open.back();
      open.pop_back();
      --m_depth;
      if (m_state == STATE_LEAVE) {
        // Skip what is left of the compound's payload.
        const std::int64_t pos = m_fileSystem->tell(m_file);
        const std::int64_t end = c.payloadStart + static_cast<std::int64_t>(c.tag.length);
        if (c.payloadStart < 0 || pos < 0) {
          fatal(ACX_FATAL_INCOMPLETE);
          return;
        }
        if (end > pos && !skipBytes(static_cast<std::uint32_t>(end - pos))) {
          fatal(ACX_FATAL_INCOMPLETE);
          return;
        }
        m_state = STATE_READING;
      }
      m_currentTagId = static_cast<std::int32_t>(c.tag.id);
      m_contentHandler->endTag(c.tag);
      if (isDone()) return;
      if (m_state == STATE_SKIP) m_state = STATE_READING;
      remaining = c.outerRemaining;
      full = c.fullSize;
      if (m_state == STATE_LEAVE) continue;
      if (full != remaining) {
        remaining -= full;
        sequenceEnds = false;
      }
    }
  }
}
