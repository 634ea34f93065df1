// The variables of a debug-service telegram: Upp_DebVar (an address, a typed value and the
// element mode that says which parts travel) and Upp_DebVarList (the list with its mode,
// service code, changed-element count and selection mask).
//
// List modes: 0 read request, 1 read reply, 2 write request, 3 write reply, 4 masked values,
// 5 counted without parts, 6 reply values of the request's elements, 7 changed values by
// mask, 8 write results of the request's elements. Modes 6 and 7 fill the elements that are
// already in the list, so such a reply is read into the object that sent the request.
//
// Threads: one telegram, one thread.
#pragma once

#include <memory>
#include <vector>

#include "onl/YDBservice/gen_exlist.h"
#include "onl/YDBservice/upp_deb_data.h"

class Upp_DebVar : public Gen_ExListElem, public Upp_AddrVariant, public Upp_DataVariant {
 public:
  explicit Upp_DebVar(LONG mode = 0) : m_mode(mode) {}

  std::unique_ptr<Gen_ExListElem> clone() const override;
  void read(Gen_ExStream& stream) override;
  void write(Gen_ExStream& stream) const override;

  LONG mode() const { return m_mode; }
  void setMode(LONG mode) { m_mode = mode; }

 private:
  LONG m_mode;
};

class Upp_DebVarList : public Gen_ExList {
 public:
  static constexpr LONG kReadRequest = 0;
  static constexpr LONG kReadReply = 1;
  static constexpr LONG kWriteRequest = 2;
  static constexpr LONG kWriteReply = 3;
  static constexpr LONG kMasked = 4;
  static constexpr LONG kCountedOnly = 5;
  static constexpr LONG kReplyValues = 6;
  static constexpr LONG kChangedValues = 7;
  static constexpr LONG kWriteResults = 8;

  Upp_DebVarList() = default;
  Upp_DebVarList(const Upp_DebVarList& other);

  // Stores both and gives every element the mode.
  void setMode(LONG mode, LONG serviceCode);
  LONG mode() const { return m_mode; }
  // Appends a copy of the element in the list's mode.
  void appendVar(Upp_DebVar& var);

  void read(Gen_ExStream& stream) override;
  void write(Gen_ExStream& stream) const override;
  DWORD readElement(Gen_ExStream& stream, std::unique_ptr<Gen_ExListElem>& out) override;

  // The list's status, or kStreamFailed (2) when the mask could not be sized.
  DWORD listStatus() const { return status() != kOk ? status() : m_maskStatus; }
  DWORD changedCount() const { return m_changed; }
  void setChangedCount(DWORD count) { m_changed = count; }
  const std::vector<BYTE>& mask() const { return m_mask; }
  // Sizes the mask to n elements, all bits clear; false (status 2) when a mask of another size
  // exists.
  bool sizeMask(DWORD n);
  void selectElement(DWORD index);
  bool isSelected(DWORD index) const;

 private:
  void readMasked(Gen_ExStream& stream);
  void writeMasked(Gen_ExStream& stream) const;

  LONG m_mode = kReadRequest;
  LONG m_serviceCode = 1;
  DWORD m_changed = 0;
  std::vector<BYTE> m_mask;
  DWORD m_maskStatus = kOk;
};
