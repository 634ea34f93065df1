// Fixtures of the symbol-access tests and fuzz targets: a compiled symbol table made in a few
// lines (TableBuilder over the compiler-side table), the two tables of one object
// (makeObjectTables), an owner double that records the events of its tables, a recording
// message handler, and memory sections in either encoding.
#pragma once

#include <new>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/cm/msg_handler.h"
#include "base/fs/fs_defs.h"
#include "base/fs/fs_mem.h"
#include "base/st/symacc/table/sy_st_symbtable.h"
#include "base/st/stsymtab/cp_symbtable.h"
#include "base/st/stsymtab/st_entry.h"
#include "base/st/stsymtab/st_typenode.h"
#include "platform/com_ptr.h"

namespace sytest {

// A compiled table built on the compiler-side table and seen by symbol access, as the
// boot-function table is. The names both sides declare are those of symbol access here.
class TestSymbTable : public CpSymbTable, public SyStSymbTable {
 public:
  using SyStSymbTable::createConstOperand;
  using SyStSymbTable::setEntryAddress;
  using SyStSymbTable::setStatus;
};

// Builds a table of global variables, each placed at the next free address (one address per
// element):
//   TableBuilder b;
//   b.elementary("count", ST_DINT).structure("Point", {{"x", ST_INT}, {"y", ST_INT}})
//    .structVar("origin", "Point").array("samples", ST_REAL, 0, 9).string("label", 20);
//   std::unique_ptr<TestSymbTable> table = b.release();
class TableBuilder {
 public:
  static constexpr StRangeID kGlobal{0};

  TableBuilder() : m_table(std::make_unique<TestSymbTable>()) {}

  TableBuilder& elementary(const char* name, LONG code, bool retain = false) {
    return global(name, StTypeID{static_cast<DWORD>(code)}, StSymbEntryID::invalid, retain);
  }
  // A task variable (kind 3) with its access.
  TableBuilder& taskVar(const char* name, LONG code, LONG access) {
    const StSymbEntryID id =
        t().addVariable(name, kGlobal, kGlobal, StTypeID{static_cast<DWORD>(code)}, StSymbEntryID::invalid, access, 0);
    return place(name, id);
  }
  // A structure type of elementary members. The members are plain (local) declarations: a
  // read-write one would be an in/out parameter, held by reference as an @MEMADR.
  TableBuilder& structure(const char* typeName, std::initializer_list<std::pair<const char*, LONG>> members) {
    std::vector<std::pair<const char*, StTypeID>> typed;
    for (const auto& [member, code] : members) typed.emplace_back(member, StTypeID{static_cast<DWORD>(code)});
    return structureOf(typeName, typed);
  }
  // A structure type of members of any type (structures, arrays, enumerations).
  TableBuilder& structureOf(const char* typeName, const std::vector<std::pair<const char*, StTypeID>>& members) {
    const StRangeID nr = t().addNameRange(kGlobal);
    StSymbEntryIDVect ids;
    LONG offset = 0;
    for (const auto& [member, type] : members) {
      const StSymbEntryID id =
          t().addVariable(member, kGlobal, nr, type, StSymbEntryID::invalid, ST_ACCESS_LOCAL, 0);
      t().CpSymbTable::setEntryAddress(id, offset++);
      ids.push_back(id);
      m_ids[std::string(typeName) + "." + member] = id;
    }
    m_ids[typeName] = t().addStructType(typeName, kGlobal, kGlobal, ids);
    return *this;
  }
  TableBuilder& structVar(const char* name, const char* typeName) { return typed(name, typeName); }
  // An array type of its own ("<name>_T") and a variable of it.
  TableBuilder& array(const char* name, LONG elemCode, LONG lower, LONG upper) {
    const std::string typeName = std::string(name) + "_T";
    m_ids[typeName] = t().addArrayType(typeName.c_str(), kGlobal, kGlobal, StTypeID{static_cast<DWORD>(elemCode)},
                                       lower, upper, 0);
    return typed(name, typeName.c_str());
  }
  // An enumeration with the values 0, 1, ... and the table's enum base type.
  TableBuilder& enumeration(const char* typeName, std::initializer_list<const char*> names,
                            LONG baseType = StSymbTable::kEnumINT) {
    std::list<String> enumerators;
    for (const char* n : names) enumerators.emplace_back(n);
    t().setEnumBaseType(baseType);
    m_ids[typeName] = t().addEnumType(typeName, kGlobal, kGlobal, enumerators);
    const StSyBaseTypeNode* node = m_table->types().findTypeNode(typeOf(typeName));
    if (node != nullptr && node->getEnumValues() != nullptr) {
      for (StSymbEntryID value : *node->getEnumValues()) m_ids[m_table->findEntry(value)->getName()->chars()] = value;
    }
    return *this;
  }
  TableBuilder& enumVar(const char* name, const char* typeName) { return typed(name, typeName); }
  TableBuilder& string(const char* name, LONG length) {
    return global(name, t().types().getStringType(length), StSymbEntryID::invalid, false);
  }
  // A system variable of the object's type entry "TO" (made with the first one).
  TableBuilder& sysVar(const char* name, LONG code, LONG access = ST_ACCESS_READWRITE) {
    return sysVarOf(name, StTypeID{static_cast<DWORD>(code)}, StSymbEntryID::invalid, access);
  }
  // A system variable of an array type of its own ("<name>_T").
  TableBuilder& sysArray(const char* name, LONG elemCode, LONG lower, LONG upper) {
    const std::string typeName = std::string(name) + "_T";
    const StSymbEntryID typeEntry =
        t().addArrayType(typeName.c_str(), kGlobal, kGlobal, StTypeID{static_cast<DWORD>(elemCode)}, lower, upper, 0);
    m_ids[typeName] = typeEntry;
    return sysVarOf(name, m_table->getTypeIDOfEntry(typeEntry), typeEntry, ST_ACCESS_READWRITE);
  }

  // The address of the next system variable (a drive table takes the parameter number from
  // its high word).
  TableBuilder& nextSysVarAt(LONG address) {
    m_next = address;
    return *this;
  }

  // A namespace of the global scope that declares INT variables ("<namespace>.<variable>").
  TableBuilder& nameSpace(const char* name, const std::vector<const char*>& variables) {
    const StRangeID vr = t().addValidityRange(kGlobal);
    const StRangeID nr = t().addNameRange(kGlobal);
    m_ids[name] = t().addNameSpace(name, kGlobal, kGlobal, vr, nr, StTypeID::invalid, ST_ADDRESS_UNASSIGNED);
    for (const char* variable : variables) {
      m_ids[std::string(name) + "." + variable] = t().addGlobalVar(
          variable, vr, nr, StTypeID{ST_INT}, StSymbEntryID::invalid, ST_ACCESS_READWRITE, false, 0);
    }
    return *this;
  }

  StSymbEntryID id(const std::string& name) const {
    auto it = m_ids.find(name);
    return it == m_ids.end() ? StSymbEntryID::invalid : it->second;
  }
  StTypeID typeOf(const std::string& name) const { return m_table->getTypeIDOfEntry(id(name)); }
  TestSymbTable& table() { return *m_table; }
  std::unique_ptr<TestSymbTable> release() { return std::move(m_table); }

 private:
  CpSymbTable& t() { return *m_table; }
  // A system variable of the type; the "TO" type entry is made with the first one.
  TableBuilder& sysVarOf(const char* name, StTypeID type, StSymbEntryID typeRef, LONG access) {
    if (!m_toType.isValid()) {
      const StRangeID vr = t().addValidityRange(kGlobal);
      const StRangeID nr = t().addNameRange(kGlobal);
      String toName("TO");
      m_toType = t().addTOTypeEntry(&toName, kGlobal, kGlobal, ST_ADDRESS_UNASSIGNED, vr, nr, StSymbEntryID::invalid,
                                    StSymbEntryID::invalid);
      m_ids["TO"] = m_toType;
    }
    String text(name);
    const StSymbEntryID id = t().addSysVarEntry(&text, m_toType, m_next, access, type, typeRef);
    m_ids[name] = id;
    m_next += 1;
    return *this;
  }
  TableBuilder& global(const char* name, StTypeID type, StSymbEntryID typeRef, bool retain) {
    const StSymbEntryID id = t().addGlobalVar(name, kGlobal, kGlobal, type, typeRef, ST_ACCESS_READWRITE, retain, 0);
    return place(name, id);
  }
  TableBuilder& typed(const char* name, const char* typeName) {
    const StSymbEntryID typeEntry = id(typeName);
    return global(name, m_table->getTypeIDOfEntry(typeEntry), typeEntry, false);
  }
  TableBuilder& place(const char* name, StSymbEntryID id) {
    t().CpSymbTable::setEntryAddress(id, m_next);
    const LONG count = m_table->getElemCount(m_table->getTypeIDOfEntry(id));
    m_next += count > 0 ? count : 1;
    m_ids[name] = id;
    return *this;
  }

  std::unique_ptr<TestSymbTable> m_table;
  std::map<std::string, StSymbEntryID> m_ids;
  StSymbEntryID m_toType;
  LONG m_next = 0;
};

// The standard table (0) and the system-variable table (1) of one object.
struct ObjectTables {
  ObjectTables() {
    standard.elementary("count", ST_DINT, true)
        .elementary("flag", ST_BOOL)
        .structure("Point", {{"x", ST_INT}, {"y", ST_INT}})
        .structVar("origin", "Point")
        .array("samples", ST_REAL, 0, 9)
        .enumeration("Mode", {"OFF", "HEAT", "COOL"})
        .enumVar("mode", "Mode")
        .string("label", 20)
        .taskVar("limit", ST_INT, ST_ACCESS_READONLY);
    sysVars.sysVar("setpoint", ST_REAL).sysVar("state", ST_DINT, ST_ACCESS_READONLY);
  }
  TableBuilder standard;
  TableBuilder sysVars;
};

// Records the events its tables tell it.
class RecordingOwner : public ISyStabOwner {
 public:
  void onSymbTableEvent(LONG eventCode) override { events.push_back(eventCode); }
  std::vector<LONG> events;
};

// Records the number and the integer and text parameters of every message it handles.
class RecordingMsgHandler : public CmMessageHandler {
 public:
  struct Message {
    DWORD number;
    std::vector<std::string> params;
  };
  RecordingMsgHandler() { setMsgMode({2, false}); }
  bool isFiltered(DWORD number, int group, int& kind) override {
    messages.push_back(Message{number, {}});
    return CmMessageHandler::isFiltered(number, group, kind);
  }
  WString expandMsgParams(const WCHAR* text, const std::vector<CmMsgParam*>& params) override {
    if (!messages.empty()) {
      for (CmMsgParam* p : params) {
        if (p == nullptr || p->type == CM_PARAM_NONE) continue;
        if (p->type == CM_PARAM_INT) messages.back().params.push_back(std::to_string(p->lowWord()));
        if (p->type == CM_PARAM_TEXT && p->narrowText != 0) messages.back().params.emplace_back(p->value.narrow);
      }
    }
    return CmMessageHandler::expandMsgParams(text, params);
  }
  std::vector<Message> messages;
};

// A memory section holding bytes, positioned at 0 (mode bit 0: writable).
class MemSection {
 public:
  explicit MemSection(bool binary, const std::string& bytes = "", DWORD mode = 1) {
    if (FAILED(FsStream::create(&m_stream.p))) throw std::bad_alloc();  // a memory stream fails only without memory
    ULONG n = 0;
    if (!bytes.empty()) m_stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &n);
    m_section.attach(m_stream, mode);
    m_section.setBinary(binary);
    m_section.seek(0, 0);
  }
  FsSecCl& section() { return m_section; }
  std::string bytes() {
    m_section.flush();
    std::string out(m_section.getSize(), '\0');
    m_section.seek(0, 0);
    if (!out.empty()) m_section.readBytes(out.data(), static_cast<DWORD>(out.size()));
    m_section.seek(0, 0);
    return out;
  }

 private:
  CComPtr<IStream> m_stream;
  FsSecCl m_section;
};

}  // namespace sytest
