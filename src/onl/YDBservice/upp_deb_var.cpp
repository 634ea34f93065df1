/*
 * Moves variables and lists of them through the stream in the form the list mode asks for. Modes
 * with address and data header describe a variable completely; the value-only modes rely on
 * variables that are already in the list and know their type. In the masked modes a bit mask, one
 * bit per list position, tells which variables follow. The list passes its mode to its elements,
 * and element and mask bit are matched purely by order, so the list must not be reordered between
 * request and reply.
 */
#include "onl/YDBservice/upp_deb_var.h"

#include <new>

namespace {

constexpr DWORD kBitsPerByte = 8;

}  // namespace

// ---- Upp_DebVar

std::unique_ptr<Gen_ExListElem> Upp_DebVar::clone() const {
  // The two assignments copy address and data only; the list links of the original stay out of the
  // copy. An allocation failure becomes a null result.
  try {
    auto copy = std::make_unique<Upp_DebVar>(m_mode);
    static_cast<Upp_AddrVariant&>(*copy) = *this;
    static_cast<Upp_DataVariant&>(*copy) = *this;
    return copy;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void Upp_DebVar::read(Gen_ExStream& stream) {
  switch (m_mode) {
    case Upp_DebVarList::kReadRequest:
      readAddress(stream);
      readDataHeader(stream);
      break;
    case Upp_DebVarList::kReadReply:
      readAccessResult(stream);
      readAddress(stream);
      // The header has to come before the value, because it sets the type and makes the buffer
      // that the value is read into.
      readDataHeader(stream);
      readDataValue(stream);
      break;
    case Upp_DebVarList::kWriteRequest:
      readAddress(stream);
      readDataHeader(stream);
      readDataValue(stream);
      break;
    case Upp_DebVarList::kWriteReply:
      readAccessResult(stream);
      readAddress(stream);
      readDataHeader(stream);
      break;
    case Upp_DebVarList::kMasked:
      // No header travels in this mode, so the value is decoded by the type the variable already
      // holds from an earlier header. The same goes for the two modes below that read a value
      // without a header.
      readDataValue(stream);
      break;
    case Upp_DebVarList::kReplyValues:
    case Upp_DebVarList::kChangedValues:
      readAccessResult(stream);
      readDataValue(stream);
      break;
    case Upp_DebVarList::kWriteResults:
      readAccessResult(stream);
      break;
    default:
      break;
  }
}

void Upp_DebVar::write(Gen_ExStream& stream) const {
  switch (m_mode) {
    case Upp_DebVarList::kReadRequest:
      writeAddress(stream);
      writeDataHeader(stream);
      break;
    case Upp_DebVarList::kReadReply:
      writeAccessResult(stream);
      writeAddress(stream);
      writeDataHeader(stream);
      writeDataValue(stream);
      break;
    case Upp_DebVarList::kWriteRequest:
      writeAddress(stream);
      writeDataHeader(stream);
      writeDataValue(stream);
      break;
    case Upp_DebVarList::kWriteReply:
      writeAccessResult(stream);
      writeAddress(stream);
      writeDataHeader(stream);
      break;
    case Upp_DebVarList::kMasked:
      writeDataValue(stream);
      break;
    case Upp_DebVarList::kReplyValues:
    case Upp_DebVarList::kChangedValues:
      writeAccessResult(stream);
      writeDataValue(stream);
      break;
    case Upp_DebVarList::kWriteResults:
      writeAccessResult(stream);
      break;
    default:
      break;
  }
}

// ---- Upp_DebVarList

Upp_DebVarList::Upp_DebVarList(const Upp_DebVarList& other)
    : Gen_ExList(other),
      m_mode(other.m_mode),
      m_serviceCode(other.m_serviceCode),
      m_changed(other.m_changed),
      m_mask(other.m_mask),
      m_maskStatus(other.m_maskStatus) {}

void Upp_DebVarList::setMode(LONG mode, LONG serviceCode) {
  m_mode = mode;
  m_serviceCode = serviceCode;
  // The cast requires every element of the list to be an Upp_DebVar.
  for (Gen_ExListElem* e = head(); e != nullptr; e = e->next()) static_cast<Upp_DebVar*>(e)->setMode(mode);
}

void Upp_DebVarList::appendVar(Upp_DebVar& var) {
  // This changes the caller's variable too; it is done before copying so that the copy carries the
  // mode.
  var.setMode(m_mode);
  appendCopy(&var);
}

DWORD Upp_DebVarList::readElement(Gen_ExStream& stream, std::unique_ptr<Gen_ExListElem>& out) {
  auto var = std::unique_ptr<Upp_DebVar>(new (std::nothrow) Upp_DebVar(m_mode));
  if (var == nullptr) return kNoMemory;
  var->read(stream);
  out = std::move(var);
  return stream.good() ? kOk : kStreamFailed;
}

bool Upp_DebVarList::sizeMask(DWORD n) {
  // Rounds up to whole bytes: 8 variables need 1 byte, 9 need 2. Widening to size_t first keeps
  // the addition from wrapping where size_t is larger than DWORD.
  const size_t bytes = (static_cast<size_t>(n) + kBitsPerByte - 1) / kBitsPerByte;
  // Once the mask has bytes, their number is fixed: going from 5 to 8 variables is accepted, from
  // 8 to 9 is refused and the old mask stays.
  if (!m_mask.empty() && m_mask.size() != bytes) {
    m_maskStatus = kStreamFailed;
    return false;
  }
  try {
    // Also clears the earlier selection when the size is unchanged.
    m_mask.assign(bytes, 0);
  } catch (const std::bad_alloc&) {
    m_maskStatus = kStreamFailed;
    return false;
  }
  return true;
}

// Index 10 sets bit 2 of byte 1. An index beyond the mask is ignored, so the mask must be sized
// before variables are selected.
void Upp_DebVarList::selectElement(DWORD index) {
  if (index / kBitsPerByte < m_mask.size()) m_mask[index / kBitsPerByte] |= static_cast<BYTE>(1u << (index % kBitsPerByte));
}

bool Upp_DebVarList::isSelected(DWORD index) const {
  return index / kBitsPerByte < m_mask.size() && (m_mask[index / kBitsPerByte] & (1u << (index % kBitsPerByte))) != 0;
}

void Upp_DebVarList::read(Gen_ExStream& stream) {
  switch (m_mode) {
    case kReplyValues:
      // Nothing here creates elements or reads a count: the values are taken in list order by the
      // variables present.
      for (Gen_ExListElem* e = head(); e != nullptr && stream.good(); e = e->next()) e->read(stream);
      break;
    case kChangedValues:
      stream >> m_changed;
      readMasked(stream);
      break;
    case kMasked:
      readMasked(stream);
      break;
    default:
      Gen_ExList::read(stream);
      // Prepares an empty selection, one bit for each variable just read, for the masked modes
      // that may follow.
      if (m_mode == kReadRequest && m_serviceCode != 1) sizeMask(count());
      break;
  }
}

void Upp_DebVarList::readMasked(Gen_ExStream& stream) {
  if (!stream.good() || !sizeMask(count())) return;
  stream.readArray(m_mask.data(), static_cast<DWORD>(m_mask.size()), YDB_TC_UCHAR);
  DWORD index = 0;
  for (Gen_ExListElem* e = head(); e != nullptr && stream.good(); e = e->next(), ++index) {
    // With 10 variables and mask bytes 0x01 0x02, only the variables 0 and 9 are read; the others
    // keep their earlier values. The index advances for skipped ones as well, to stay in step with
    // the bits.
    if (isSelected(index)) e->read(stream);
  }
}

void Upp_DebVarList::write(Gen_ExStream& stream) const {
  switch (m_mode) {
    case kReplyValues:
      for (Gen_ExListElem* e = head(); e != nullptr; e = e->next()) e->write(stream);
      break;
    case kChangedValues:
      stream << static_cast<ULONG>(m_changed);
      writeMasked(stream);
      break;
    case kMasked:
      writeMasked(stream);
      break;
    default:
      Gen_ExList::write(stream);
      break;
  }
}

// Sends the mask as it stands, without sizing it. While it is empty no variable counts as
// selected, so none is written.
void Upp_DebVarList::writeMasked(Gen_ExStream& stream) const {
  stream.writeArray(m_mask.data(), static_cast<DWORD>(m_mask.size()), YDB_TC_UCHAR);
  DWORD index = 0;
  for (Gen_ExListElem* e = head(); e != nullptr; e = e->next(), ++index) {
    if (isSelected(index)) e->write(stream);
  }
}
