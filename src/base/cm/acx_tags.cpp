/*
 * Sizes, encodes and writes a tree of tags, and reverses the byte order of plain values. Sizing
 * runs bottom-up: a compound sizes its children, adds the results into its own payload size and
 * only then picks its header form. Writing runs top-down, the header first and then the children
 * in list order. A compound's header is written from the stored payload size, so computeSize has
 * to run on the root after the tree changes and before write.
 */
#include "base/cm/acx_tags.h"

#include <cstring>

std::uint32_t acxTagHeaderSize(std::uint32_t length, std::uint32_t id, std::uint32_t type, int* error) {
  if (length < 128 && id <= 8191 && type <= 7) return 3;
  if (length <= 0x7FFFFF && id <= 0x1FFFFF && type < 2048) return 7;
  // Length is tested before id, and id before type, so a tag that breaks several limits reports
  // only the first of them.
  if (error) {
    *error = length > 0x7FFFFF ? ACX_SIZE_LENGTH_TOO_LARGE
             : id > 0x1FFFFF   ? ACX_SIZE_ID_TOO_LARGE
                               : ACX_SIZE_TYPE_TOO_LARGE;
  }
  return 0;
}

// The top bit of byte 0 marks the 7-byte form. The first three bytes hold the low 7 bits of
// length, 13 of id and 3 of type in both forms; the other four add the higher bits. Length 300, id
// 5, type 2 gives AC 05 40 02 00 00 00: 300 is 2 * 128 + 44, and 44 with the top bit set is AC.
std::uint32_t acxEncodeTagHeader(std::uint32_t length, std::uint32_t id, std::uint32_t type, unsigned char out[7]) {
  const std::uint32_t size = acxTagHeaderSize(length, id, type);
  if (size == 0) return 0;
  out[0] = static_cast<unsigned char>((length & 0x7F) | (size == 7 ? 0x80 : 0));
  out[1] = static_cast<unsigned char>(id & 0xFF);
  out[2] = static_cast<unsigned char>(((type & 7) << 5) | ((id >> 8) & 0x1F));
  if (size == 7) {
    out[3] = static_cast<unsigned char>((length >> 7) & 0xFF);
    out[4] = static_cast<unsigned char>((length >> 15) & 0xFF);
    out[5] = static_cast<unsigned char>((type >> 3) & 0xFF);
    out[6] = static_cast<unsigned char>((id >> 13) & 0xFF);
  }
  return size;
}

// The shifts work on a promoted int, so the cast has to drop the bits above 15: 0x1234 becomes
// 0x123412, then 0x3412.
std::uint16_t acxSwap16(std::uint16_t v) { return static_cast<std::uint16_t>(v >> 8 | v << 8); }

std::uint32_t acxSwap32(std::uint32_t v) {
  return v >> 24 | (v >> 8 & 0xFF00u) | (v << 8 & 0xFF0000u) | v << 24;
}

std::uint64_t acxSwap64(std::uint64_t v) {
  // Each half is reversed by itself and the halves change places, so the low half ends up on top.
  return static_cast<std::uint64_t>(acxSwap32(static_cast<std::uint32_t>(v))) << 32 | acxSwap32(static_cast<std::uint32_t>(v >> 32));
}

float acxSwapFloat(float v) {
  std::uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  bits = acxSwap32(bits);
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

double acxSwapDouble(double v) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  bits = acxSwap64(bits);
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

bool CAcxTagBase::computeSize() {
  const int type = getType();
  if (type < 0) return false;
  const std::uint32_t payload = getPayloadSize();
  const std::uint32_t header = acxTagHeaderSize(payload, m_tagId, static_cast<std::uint32_t>(type));
  if (header == 0) return false;
  m_size = header + payload;
  return true;
}

bool CAcxCompoundSimple::writeStart(CAcxWriterBase& writer) const {
  return writer.writeTagHeader(m_payloadSize, m_tagId, ACX_TYPE_COMPOUND);
}

bool CAcxCompoundSimple::writeEnd(CAcxWriterBase&) const { return true; }

bool CAcxCompoundTagBase::computeSize() {
  // A 64-bit sum cannot wrap back below the length limit tested after the loop, as a 32-bit one
  // could.
  std::uint64_t sum = 0;
  for (CAcxTagBase* child : children()) {
    if (!child->computeSize()) return false;
    sum += child->size();
  }
  if (sum > 0x7FFFFF) return false;
  m_payloadSize = static_cast<std::uint32_t>(sum);
  return CAcxTagBase::computeSize();
}

bool CAcxCompoundTagBase::write(CAcxWriterBase& writer) const {
  if (!writeStart(writer)) return false;
  for (const CAcxTagBase* child : children())
    if (!child->write(writer)) return false;
  return writeEnd(writer);
}

// A null child is ignored. The cursors are plain indexes and existing children move up by one
// here, so restart a walk with first or last afterwards.
void CAcxCompoundTag::pushFront(CAcxTagBase* child) {
  if (!child) return;
  child->setParent(this);
  m_children.insert(m_children.begin(), child);
}

void CAcxCompoundTag::pushBack(CAcxTagBase* child) {
  if (!child) return;
  child->setParent(this);
  m_children.push_back(child);
}

bool CAcxCompoundTag::first(CAcxTagBase*& child) {
  m_forward = 0;
  return next(child);
}

bool CAcxCompoundTag::next(CAcxTagBase*& child) {
  if (m_forward >= m_children.size()) {
    child = nullptr;
    return false;
  }
  child = m_children[m_forward++];
  return true;
}

bool CAcxCompoundTag::last(CAcxTagBase*& child) {
  m_backward = m_children.size();
  return previous(child);
}

bool CAcxCompoundTag::previous(CAcxTagBase*& child) {
  // Zero means the walk is done or last was never called; a value above the count would index past
  // the end.
  if (m_backward == 0 || m_backward > m_children.size()) {
    child = nullptr;
    return false;
  }
  child = m_children[--m_backward];
  return true;
}

void CAcxCompoundTag::clear() {
  // Children must come from new and be in the list once, since each entry is deleted here.
  for (CAcxTagBase* child : m_children) delete child;
  m_children.clear();
  m_forward = 0;
  m_backward = 0;
}

// The range tests need the signed and the unsigned data codes to stay consecutive. A result of -1
// makes both computeSize and write fail, which is how a tag without a value is refused.
int CAcxLeafTagBase::getType() const {
  if (m_dataCode >= ACX_DATA_I8 && m_dataCode <= ACX_DATA_I64) return ACX_TYPE_INT2;
  if (m_dataCode >= ACX_DATA_U8 && m_dataCode <= ACX_DATA_U64) return ACX_TYPE_INT1;
  if (m_dataCode == ACX_DATA_FLOAT || m_dataCode == ACX_DATA_DOUBLE) return ACX_TYPE_REAL;
  if (m_dataCode == ACX_DATA_STRING) return ACX_TYPE_STRING;
  return -1;
}

std::uint32_t CAcxDataTag::getPayloadSize() const { return static_cast<std::uint32_t>(acxDataCodeSize(m_dataCode)); }

bool CAcxDataTag::write(CAcxWriterBase& writer) const {
  const int type = getType();
  const std::uint32_t n = getPayloadSize();
  if (type < 0 || n == 0) return false;
  return writer.writeTagHeader(n, m_tagId, static_cast<std::uint32_t>(type)) && writer.writeBytes(m_value.bytes, n);
}

void CAcxDataTag::setRaw(int code, std::uint64_t bits) {
  m_dataCode = code;
  // Shifting stores the lowest byte first on every host, so write can send just the first n bytes.
  // 0x1234 becomes 34 12 followed by six zeros, which also overwrite what a wider earlier value
  // left.
  for (int i = 0; i < 8; ++i) m_value.bytes[i] = static_cast<unsigned char>(bits >> (8 * i));
}

void CAcxDataTag::set(float v) {
  std::uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  setRaw(ACX_DATA_FLOAT, bits);
}

void CAcxDataTag::set(double v) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  setRaw(ACX_DATA_DOUBLE, bits);
}
