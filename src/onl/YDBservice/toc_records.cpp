/*
 * Moves configuration records between memory and a stream, with each write putting out the fields
 * in the order and width in which the matching read takes them. CTocErrorElem3 lets the base
 * element handle its three words first and then adds its own. Failures are carried by the stream's
 * state, not by return values.
 */
#include "onl/YDBservice/toc_records.h"

void Cfg_Header::write(Gen_ExStream& stream) {
  stream << m_first << m_second;
  check(stream);
}

void Cfg_Header::read(Gen_ExStream& stream) {
  LONG first = 0;
  LONG second = 0;
  stream >> first >> second;
  check(stream);
  if (!stream.good()) return;
  // Both values change only after a good read. The first goes through the virtual setValue, so a
  // derived class can act on it.
  setValue(first);
  m_second = second;
}

void Pch_BitSet::setBit(DWORD n, bool on) {
  if (n >= m_count) return;
  // Bit 37 is bit 5 of word 1, with the mask 0x20.
  const DWORD mask = 1u << (n % 32);
  m_words[n / 32] = on ? (m_words[n / 32] | mask) : (m_words[n / 32] & ~mask);
}

void Pch_BitSet::write(Gen_ExStream& stream) const {
  stream << static_cast<ULONG>(m_count);
  for (DWORD word : m_words) stream << static_cast<ULONG>(word);
}

void Pch_BitSet::read(Gen_ExStream& stream) {
  ULONG count = 0;
  stream >> count;
  if (!stream.good()) return;
  const size_t words = wordsFor(count);
  // A count of 33 needs two words, 8 bytes; with fewer left, the stream is failed and the old bits
  // stay.
  if (words * sizeof(DWORD) > static_cast<size_t>(stream.getLength() - stream.tell())) {
    stream.setBad();
    return;
  }
  m_count = count;
  m_words.assign(words, 0);
  for (DWORD& word : m_words) {
    ULONG value = 0;
    stream >> value;
    word = value;
  }
}

std::unique_ptr<Gen_ExListElem> CTocErrorElem::clone() const {
  auto copy = std::make_unique<CTocErrorElem>();
  copyTo(*copy);
  return copy;
}

void CTocErrorElem::copyTo(CTocErrorElem& other) const {
  other.replyCode = replyCode;
  other.parameter = parameter;
  other.index = index;
}

void CTocErrorElem::read(Gen_ExStream& stream) {
  USHORT code = 0;
  USHORT param = 0;
  USHORT at = 0;
  stream >> code >> param >> at;
  replyCode = code;
  parameter = param;
  index = at;
}

void CTocErrorElem::write(Gen_ExStream& stream) const {
  stream << static_cast<USHORT>(replyCode) << static_cast<USHORT>(parameter) << static_cast<USHORT>(index);
}

std::unique_ptr<Gen_ExListElem> CTocErrorElem3::clone() const {
  auto copy = std::make_unique<CTocErrorElem3>();
  copyTo(*copy);
  // copyTo covers only the three base fields.
  copy->fourth = fourth;
  return copy;
}

void CTocErrorElem3::read(Gen_ExStream& stream) {
  CTocErrorElem::read(stream);
  USHORT value = 0;
  stream >> value;
  fourth = value;
}

void CTocErrorElem3::write(Gen_ExStream& stream) const {
  CTocErrorElem::write(stream);
  stream << static_cast<USHORT>(fourth);
}

void Toc_ReplyList::readReplyList(Gen_ExStream& stream) {
  ULONG service = 0;
  SHORT kind = 0;
  stream >> service >> kind;
  m_servicehandle = service;
  m_kind = kind;
  read(stream);
}
