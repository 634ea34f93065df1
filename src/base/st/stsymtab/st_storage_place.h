// StSyStoragePlace: where a constant or a symbol entry lies in the target image. The address
// is a signed 32-bit byte position (0x7FFFFFFF while no layout pass has assigned it); the
// segment word says which segment the address counts in. Constants and entries derive from it
// and persist it after their own fields.
//
// Thread rules: owned by its constant or entry, so by one thread at a time.
#pragma once

#include <istream>
#include <ostream>
#include <stdexcept>

#include "base/fs/fs_defs.h"
#include "base/st/stsymtab/st_store_mark.h"
#include "platform/types.h"

inline constexpr LONG ST_ADDRESS_UNASSIGNED = 0x7FFFFFFF;

// Raised by an address query on a place no layout pass has assigned.
class StMemException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class StSyStoragePlace : public StStoreMark {
 public:
  StSyStoragePlace() = default;
  virtual ~StSyStoragePlace() = default;

  LONG getAddress() const { return m_address; }
  void setAddress(LONG address) { m_address = address; }
  bool hasAddress() const { return m_address != ST_ADDRESS_UNASSIGNED; }
  // The segment's top byte over the low 24 bits of the address; throws StMemException while
  // the address is unassigned.
  LONG getStorageAddress() const {
    if (!hasAddress()) throw StMemException("storage address not assigned");
    return static_cast<LONG>((getSegment() & 0xFF000000u) | (static_cast<DWORD>(m_address) & 0x00FFFFFFu));
  }

  virtual DWORD getSegment() const = 0;
  // " Adr: <hex address> Seg: <hex segment>", leaving the stream in decimal.
  virtual void dump(std::ostream& os) const;

  // The address and a blank in either persistent form.
  void writePlace(FsSecCl& s) const;
  void writePlace(std::ostream& os) const;
  void readPlace(FsSecCl& s);
  void readPlace(std::istream& is);

 protected:
  // Copies leave the place unassigned and unmarked: the copy has not been laid out yet.
  StSyStoragePlace(const StSyStoragePlace&) : StStoreMark() {}  // NOLINT(bugprone-copy-constructor-init): on purpose
  StSyStoragePlace& operator=(const StSyStoragePlace&) { return *this; }

 private:
  LONG m_address = ST_ADDRESS_UNASSIGNED;
};
