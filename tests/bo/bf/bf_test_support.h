// Shared helpers of the boot-function tests: memory sections over text, a type container with
// a usable status, and a small boot-function symbol table.
#pragma once

#include <new>
#include <memory>
#include <string>

#include "base/fs/fs_defs.h"
#include "base/fs/fs_mem.h"
#include "base/st/stsymtab/st_entry.h"
#include "base/st/stsymtab/st_stdconst.h"
#include "bo/bf/bf_boot_fkt_typ_cont.h"
#include "bo/bf/bf_symb_table.h"
#include "platform/com_ptr.h"

namespace bftest {

// A memory section holding text (mode bit 0 writable).
class TextSection {
 public:
  explicit TextSection(const std::string& text = "", DWORD mode = 1) {
    if (FAILED(FsStream::create(&m_stream.p))) throw std::bad_alloc();  // a memory stream fails only without memory
    ULONG n = 0;
    if (!text.empty()) m_stream->Write(text.data(), static_cast<ULONG>(text.size()), &n);
    m_section.attach(m_stream, mode);
  }
  FsSecCl& section() { return m_section; }
  // The section's bytes from its start.
  std::string bytes() {
    m_section.flush();
    std::string out(m_section.getSize(), '\0');
    m_section.seek(0, 0);
    if (!out.empty()) m_section.readBytes(out.data(), static_cast<DWORD>(out.size()));
    return out;
  }

 private:
  CComPtr<IStream> m_stream;
  FsSecCl m_section;
};

// The type data container stands behind the status; here it is settable.
class TestTypCont : public CBfBootFktTypCont {
 public:
  explicit TestTypCont(CBfSymbTableHolder symbols) : CBfBootFktTypCont(symbols) {}
  LONG status() const override { return m_status; }
  LONG setStatus(LONG status) override {
    m_status = status;
    return 0;
  }

 private:
  LONG m_status = 0;
};

// A symbol table with a main boot-function type and a sub-function type:
//   @BfMainType { x (addr 0), y (addr 1), sub : SubType (addr 2), arr : SubArr (addr 3),
//                 plain : PlainStruct (addr 5) }
//   SubType { v (addr 0) }   SubArr = array of SubType   PlainStruct { p (addr 0) }
struct BfTable {
  BfTable() {
    mainNR = t.addNameRange(g);
    subNR = t.addNameRange(g);
    plainNR = t.addNameRange(g);
    mainType = make("@BfMainType", ST_KIND_USERTYPE, g, g, ST_ADDRESS_UNASSIGNED);
    subType = make("SubType", ST_KIND_USERTYPE, g, g, ST_ADDRESS_UNASSIGNED);
    subArr = make("SubArr", ST_KIND_USERTYPE, g, g, ST_ADDRESS_UNASSIGNED, subType);
    plainStruct = make("PlainStruct", ST_KIND_USERTYPE, g, g, ST_ADDRESS_UNASSIGNED);
    x = make("x", ST_KIND_TASKVAR, g, mainNR, 0);
    y = make("y", ST_KIND_TASKVAR, g, mainNR, 1);
    sub = make("sub", ST_KIND_TASKVAR, g, mainNR, 2, subType);
    arr = make("arr", ST_KIND_TASKVAR, g, mainNR, 3, subArr);
    plain = make("plain", ST_KIND_TASKVAR, g, mainNR, 5, plainStruct);
    v = make("v", ST_KIND_TASKVAR, g, subNR, 0);
    p = make("p", ST_KIND_TASKVAR, g, plainNR, 0);
    bfMain = make("@BfMain", ST_KIND_GLOBVAR, g, g, 0, mainType);
    t.findEntry(mainType)->setMembNRange(mainNR);
    t.findEntry(subType)->setMembNRange(subNR);
    t.findEntry(plainStruct)->setMembNRange(plainNR);
    xInit = storeDint(7);
    t.findEntry(x)->setInitCID(xInit);
  }

  StSymbEntryID make(const char* name, LONG kind, StRangeID vr, StRangeID nr, LONG address,
                     StSymbEntryID typeRef = StSymbEntryID::invalid) {
    String text(name);
    StSyBaseSymbEntry* e = nullptr;
    const StSymbEntryID id = t.createEntry(&text, vr, nr, kind, e);
    t.registerEntryInRanges(id);
    e->setTypeID(StTypeID{ST_DINT});
    e->setAddress(address);
    e->setTypeRef(typeRef);
    return id;
  }

  StConstEntryID storeDint(LONG value) {
    StConstantValPtr c = std::make_unique<StStdConstantVal>(value, false, false);
    return t.constants().insert(c);
  }

  // Fills a container with the three boot-function types (plain structures are none).
  void fill(CBfBootFktTypCont& cont) {
    CBfBootFktTyp* mainTyp = cont.createNewBootFunct("@BfMainType", mainType, g, mainNR);
    mainTyp->addSubFkt(sub, CFktAttrib(true, false));
    mainTyp->addSubFkt(arr, CFktAttrib(false, true));
    cont.createNewBootFunct("SubType", subType, g, subNR);
  }

  // As fill, with the variables entered as symbols of their types (one boot set each).
  void fillWithSymbols(CBfBootFktTypCont& cont) {
    fill(cont);
    CBfBootFktTyp* mainTyp = cont.getBfTyp(mainType);
    mainTyp->addBootSet(1);
    for (StSymbEntryID sid : {x, y, plain}) mainTyp->addSymbol(sid, BF_ACCESS_A);
    CBfBootFktTyp* subTyp = cont.getBfTyp(subType);
    subTyp->addBootSet(2);
    subTyp->addSymbol(v, BF_ACCESS_A);
  }

  CBfSymbTable t;
  CBfSymbTable* holder = &t;
  const StRangeID g = StRangeID::zero;
  StRangeID mainNR, subNR, plainNR;
  StSymbEntryID mainType, subType, subArr, plainStruct, x, y, sub, arr, plain, v, p, bfMain;
  StConstEntryID xInit;
};

}  // namespace bftest
