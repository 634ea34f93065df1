// The section "bfsymb": the boot-function tree of an instance with its values and their unit
// records, one record per instance, the sub-instances' records nested in their parent's.
#include "base/fs/fs_defs.h"
#include "base/st/stsymtab/st_constval.h"
#include "bo/bf/bf_boot_fkt_inst.h"
#include "bo/bf/bf_boot_fkt_inst_cont.h"
#include "bo/bf/bf_boot_fkt_typ.h"
#include "bo/bf/bf_const_val_table.h"
#include "bo/bf/bf_sid_number.h"
#include "bo/bf/bf_symb_table.h"
#include "co/trace/trace.h"

namespace {


// Sub-instances nest at most this deep in a section: only a type that contains itself (a
// damaged table) could go deeper, and each level would cost stack.
constexpr int kMaxTreeDepth = 64;

// Room for the entry count, written over it once the entries are out.
constexpr const char* kCountPlaceholder = "           ";

}  // namespace

// --- instance ---

bool CBfBootFktInst::saveBfInst(FsSecCl& s) const {
  // Writes the record in the order loadMain or loadSubInst and then loadRecord read it: ID, entry
  // count, entries, number of sub-instances, their records. A false return leaves a half-written
  // record in the section, as nothing is rolled back.
  TraceCtx ctx(__FILE__, "CBfBootFktInst::saveBfInst");
  s << m_id << writeNewLine;
  const DWORD countPos = s.position();
  // The count is known only after the loop, because skipped classes do not count. It later
  // overwrites the start of these blanks, and the blanks left over merely separate it from what
  // follows.
  s << kCountPlaceholder << writeNewLine;
  LONG count = 0;
  for (const auto& [sid, cids] : m_values) {
    const StConstantVal* values[3] = {constant(cids.min), constant(cids.act), constant(cids.max)};
    for (int k = 0; k < 3; ++k) {
      if (values[k] == nullptr) {
        const StConstEntryID cid = k == 0 ? cids.min : k == 1 ? cids.act : cids.max;
        traceAt(ctx, TRACE_ERROR, __LINE__, "value for CID(%i) not found", sidNumber(cid));
        return false;
      }
    }
    if (values[0]->getClass() != values[1]->getClass() || values[1]->getClass() != values[2]->getClass()) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "type mismatch");
      return false;
    }
    // Skipped entries leave no trace in the section. loadRecord has to skip by the same test while
    // walking the same map, or the SIDs would no longer line up.
    if (values[1]->getClass() != ST_CONST_STD) continue;
    // One unit record, that of the actual value, stands for the whole entry; loadEntry gives it to
    // all three values.
    const BfVarUnit unit = m_container != nullptr ? m_container->getBfValue(cids.act) : BfVarUnit{};
    s << fsBlank << sid << fsBlank << static_cast<LONG>(ST_CONST_STD);
    for (const StConstantVal* value : values) {
      s << fsBlank;
      value->write(s);
    }
    s << fsBlank << unit.physGr << fsBlank << unit.fixUnit;
    ++count;
  }
  s << writeNewLine << static_cast<ULONG>(m_subInsts.size()) << writeNewLine;
  // The end is taken after the sub-instance number, so that the records below continue there once
  // the count has been filled in.
  const DWORD end = s.position();
  s.seek(static_cast<LONG>(countPos), 0);
  s << count;
  s.seek(static_cast<LONG>(end), 0);
  for (const auto& [id, sub] : m_subInsts) {
    if (!sub->saveBfInst(s)) return false;
  }
  // Stream errors are tested once, after all output of this record and its sub-instances.
  if (s.getError() != FS_SEC_OK) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "streamerror");
    return false;
  }
  return true;
}

// Reads one entry into the three value objects of a symbol. The caller must have checked that all
// three exist and have class ST_CONST_STD, since targets is used here without a null test.
bool CBfBootFktInst::loadEntry(FsSecCl& s, LONG format, StSymbEntryID sid, const CSymbolValues& cids) {
  TraceCtx ctx(__FILE__, "CBfBootFktInst::loadBfInst");
  StSymbEntryID readSid;
  LONG constClass = -1;
  s >> readSid >> constClass;
  // Entries are matched by order alone, so the SID serves as a check: a symbol added, removed or
  // moved within the type shows up here instead of putting a value into the wrong symbol.
  if (readSid != sid) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "ID mismatch");
    return false;
  }
  StConstantVal* targets[3] = {constant(cids.min), constant(cids.act), constant(cids.max)};
  for (int k = 0; k < 3; ++k) {
    if (format == 0 && k != 1) continue;  // format 0 holds the actual value only
    // The entry holds standard values: a value of another class could not be copied into it.
    StConstantValPtr read = constClass == ST_CONST_STD ? m_constants->createConstOfClass(constClass) : nullptr;
    if (read == nullptr) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "StConstantVal couldn't be created");
      return false;
    }
    // Reads into a temporary first and tests the stream before assigning, so a failed read does
    // not reach the target.
    read->read(s);
    if (s.getError() != FS_SEC_OK || targets[k]->assign(read.get()) != ST_ASSIGN_OK) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "couldn't copy StConstantVal");
      return false;
    }
  }
  LONG physGr = -1;
  LONG fixUnit = -1;
  s >> physGr >> fixUnit;
  // With a negative physGr or without a container the entry is complete, and no unit record is
  // added.
  if (physGr < 0 || m_container == nullptr) return true;
  const BfVarUnit unit{physGr, fixUnit};
  // All three CIDs get the same unit, because getPhysGr reports a mismatch when their records
  // differ.
  if (m_container->addBfValue(cids.min, unit) != BFUNIT_RET_OK || m_container->addBfValue(cids.act, unit) != BFUNIT_RET_OK ||
      m_container->addBfValue(cids.max, unit) != BFUNIT_RET_OK) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "couldn't set PhysDim for CID: MIN(%i), ACT(%i), MAX(%i)", sidNumber(cids.min),
            sidNumber(cids.act), sidNumber(cids.max));
    return false;
  }
  return true;
}

// Starts at the entry count: the ID in front of it must already have been read, since the instance
// had to be created from it.
bool CBfBootFktInst::loadBfInst(FsSecCl& s, LONG format) { return loadRecord(s, format, 0); }

// Fills an initialised instance from its record and descends through loadSubInst, which calls back
// here one level deeper.
bool CBfBootFktInst::loadRecord(FsSecCl& s, LONG format, int depth) {
  TraceCtx ctx(__FILE__, "CBfBootFktInst::loadBfInst");
  if (!init()) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "init failed");
    return false;
  }
  LONG count = 0;
  s >> count;
  // The instance's own symbols lead the walk, and count holds the entries still to be read. If the
  // record has fewer entries than the type has standard values, the remaining symbols keep the
  // values they have.
  for (const auto& [sid, cids] : m_values) {
    if (count <= 0 || s.getError() != FS_SEC_OK) break;
    const StConstantVal* values[3] = {constant(cids.min), constant(cids.act), constant(cids.max)};
    if (values[0] == nullptr || values[1] == nullptr || values[2] == nullptr) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "value for CID(%i) not found", sidNumber(cids.act));
      return false;
    }
    if (values[0]->getClass() != values[1]->getClass() || values[1]->getClass() != values[2]->getClass()) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "type mismatch");
      return false;
    }
    if (values[1]->getClass() != ST_CONST_STD) continue;  // structure, string and array values are not saved
    if (!loadEntry(s, format, sid, cids)) return false;
    --count;
  }
  // Entries are left when the type has fewer standard values than the record: with count 5 and 3
  // such symbols, 2 remain. A stream error that broke off the loop early also ends here.
  if (count > 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "still %i symbols remaining", static_cast<int>(count));
    return false;
  }
  ULONG subs = 0;
  s >> subs;
  // The number comes from the file; the first failing read ends the loop, however large it is.
  for (ULONG i = 0; i < subs && s.getError() == FS_SEC_OK; ++i) {
    if (!loadSubInst(s, format, depth + 1)) return false;
  }
  if (s.getError() != FS_SEC_OK) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "streamerror");
    return false;
  }
  return true;
}

// Creates, fills and links one sub-instance. It enters m_subInsts only after its whole record has
// loaded, so a partly read one is not linked to its parent.
bool CBfBootFktInst::loadSubInst(FsSecCl& s, LONG format, int depth) {
  TraceCtx ctx(__FILE__, "CBfBootFktInst::loadBfInst");
  CBfInstID stored;
  s >> stored;
  if (s.getError() != FS_SEC_OK) return false;
  // The index follows from the parent, whatever the file says.
  StSymbEntryID sid = stored.getSID();
  const CBfInstID id(sid, getSubInstIndex(sid));
  // The type must know the SID as a sub-function before an instance is made. The main record has
  // depth 0 and its sub-instances depth 1, so depth 64 is still accepted and 65 refused.
  CBfBootFktInst* sub = m_type->isSubFkt(sid) && depth <= kMaxTreeDepth ? m_container->newFkt(id) : nullptr;
  if (sub == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "fkt(%i, %x) couldn't be created", sidNumber(sid),
            static_cast<unsigned>(id.getIndex()));
    return false;
  }
  if (!sub->loadRecord(s, format, depth)) {
    m_container->delFkt(id);
    return false;
  }
  if (!m_subInsts.emplace(id, sub).second) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "fkt(%i, %x) couldn't be inserted", sidNumber(sid),
            static_cast<unsigned>(id.getIndex()));
    m_container->delFkt(id);
    return false;
  }
  return setSubFktMembers(sid, sub);
}

// --- container ---

bool CBfBootFktInstCont::saveBfInstCont(FsSecCl& s) const {
  TraceCtx ctx(__FILE__, "CBfBootFktInstCont::saveBfInstCont");
  // Tested before setSize, which would otherwise already have discarded the old content.
  if (!s.isWritable()) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "file is readonly");
    return false;
  }
  s.setSize(0);
  s << QVX_VersionStamp{g_guidBfSymb, kBfSymbFormat, 0} << writeNewLine;
  return m_main != nullptr && m_main->saveBfInst(s);
}

bool CBfBootFktInstCont::loadBfInstCont(FsSecCl& s) {
  // No hook runs while a tree is read; the mode word comes back at every exit.
  const DWORD saved = m_flags;
  // Only kHooksBit is cleared for the load. Restoring the whole word afterwards also undoes other
  // changes made to m_flags in between.
  m_flags &= ~kHooksBit;
  // The old data goes before the header is read, so a failed load does not bring the previous tree
  // back.
  freeData(false);
  m_constants = std::make_unique<CBfConstValTable>();
  QVX_VersionStamp header{};
  s >> header;
  // A foreign GUID or a major number above kBfSymbFormat becomes -1, which loadMain rejects. An
  // older major number is passed down as the format and decides which values loadEntry expects.
  const bool result = loadMain(s, header.guid == g_guidBfSymb && header.major <= kBfSymbFormat ? header.major : -1);
  m_flags = saved;
  return result;
}

bool CBfBootFktInstCont::loadMain(FsSecCl& s, LONG format) {
  TraceCtx ctx(__FILE__, "CBfBootFktInstCont::loadBfInstCont");
  if (format < 0 || s.getError() != FS_SEC_OK) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "version mismatch");
    return false;
  }
  CBfInstID stored;
  s >> stored;
  if (s.getError() != FS_SEC_OK) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "streamerror");
    return false;
  }
  const StSymbEntryID sid = stored.getSID();
  const CBfSymbTable* symbols = symbTable();
  StRangeID vr;
  StRangeID nr;
  if (symbols != nullptr) symbols->getGlobalEntry(vr, nr);
  // The stored SID must be the one the present symbol table gives for "@BfMain"; a section written
  // against a table with other numbering is refused before any instance is created.
  if (symbols == nullptr || sid != symbols->findEntry("@BfMain", vr, nr)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "main-SID invalid");
    return false;
  }
  // The main instance gets index 0; the stored index is not used.
  m_main = newFkt(CBfInstID(sid, 0));
  if (m_main == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "mainclass invalid");
    return false;
  }
  return m_main->loadBfInst(s, format);
}
