// The configuration telegrams of the boot-function tree and the two signatures computed from
// them: the data signature over codes and values, the structure signature over the codes.
#include <cstring>

#include "base/fs/fs_mem.h"
#include "base/fs/fs_telval.h"
#include "bo/bf/bf_boot_fkt_inst.h"
#include "bo/bf/bf_boot_fkt_inst_cont.h"
#include "bo/bf/bf_boot_fkt_typ.h"
#include "bo/bf/bf_sid_number.h"
#include "co/tools/co_crypthash.h"
#include "co/trace/trace.h"
#include "platform/com_ptr.h"

namespace {

// Adds exactly sizeof(T) bytes, so the argument's type decides what is hashed: USHORT{1} adds 01
// 00, while a plain int 1 would add 01 00 00 00 and change the signature.
template <class T>
void addLittleEndian(CCoBufferedHash& hash, T value) {
  BYTE bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));  // the platform is little-endian, as the device
  hash.addData(bytes, sizeof(T));
}

// Adds one telegram value to the data digest by its type code; false when it cannot be read.
bool hashValue(CCoBufferedHash& hash, const CTelConstVal& value, TraceCtx& ctx) {
  const char* failure = nullptr;
  // Each case reads with the getter of its type and hashes in that type's width. Type code and
  // length are not added, so another width or another order of calls gives different signatures
  // for an unchanged configuration.
  switch (value.getType()) {
    case TEL_SCHAR: {
      signed char v = 0;
      if (value.getSChar(v) != 0) failure = "getBool failed"; else addLittleEndian(hash, v);
      break;
    }
    case TEL_CHAR: {
      char v = 0;
      if (value.getChar(v) != 0) failure = "getByte failed"; else addLittleEndian(hash, v);
      break;
    }
    case TEL_SHORT: {
      SHORT v = 0;
      if (value.getShort(v) != 0) failure = "getWord failed"; else addLittleEndian(hash, v);
      break;
    }
    case TEL_LONG: {
      LONG v = 0;
      if (value.getLong(v) != 0) failure = "getLong failed"; else addLittleEndian(hash, v);
      break;
    }
    case TEL_UCHAR: {
      BYTE v = 0;
      if (value.getUChar(v) != 0) failure = "getUByte failed"; else addLittleEndian(hash, v);
      break;
    }
    case TEL_USHORT: {
      USHORT v = 0;
      if (value.getUShort(v) != 0) failure = "getUWord failed"; else addLittleEndian(hash, v);
      break;
    }
    case TEL_ULONG: {
      ULONG v = 0;
      if (value.getULong(v) != 0) failure = "getULong failed"; else addLittleEndian(hash, v);
      break;
    }
    case TEL_FLOAT: {
      float v = 0;
      if (value.getFloat(v) != 0) failure = "getFloat failed"; else addLittleEndian(hash, v);
      break;
    }
    case TEL_DOUBLE: {
      double v = 0;
      if (value.getDouble(v) != 0) failure = "getDouble failed"; else addLittleEndian(hash, v);
      break;
    }
    case TEL_STRING:
    case TEL_STRING2: {
      String v;
      const bool first = value.getType() == TEL_STRING;
      if ((first ? value.getString(v) : value.getString2(v)) != 0) {
        failure = first ? "getCString failed" : "getTString failed";
      } else if (v.length() > 0) {
        // Only the characters are hashed, without a terminator or length; an empty string adds
        // nothing.
        hash.addData(v.chars(), static_cast<DWORD>(v.length()));
      }
      break;
    }
    default:
      break;  // other type codes add nothing
  }
  if (failure == nullptr) return true;
  traceAt(ctx, TRACE_ERROR, __LINE__, "%s", failure);
  return false;
}

}  // namespace

// --- instance ---

LONG CBfBootFktInst::writeToTel(FsSecBootTels& tels) {
  TraceCtx ctx(__FILE__, "CBfBootFktInst::writeToTel");
  if (m_type == nullptr || m_constants == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "invalid bftype");
    return BF_FAILED;
  }
  // For a SID with several entries (an array and its elements) the first, the whole value.
  CBfBootFktTyp::SymbolMap actual;
  for (const auto& [sid, cids] : m_values) actual.emplace(sid, cids.act);
  // The instance's own telegrams come first, then those of its sub-instances. The signatures
  // depend on this order.
  const LONG result = m_type->writeToTel(static_cast<ULONG>(m_id.getIndex()), actual, *m_constants, tels);
  if (result != BF_OK) return result;
  return writeSubFktToTel(tels);
}

// Writes the sub-instances without this instance's own values; writeDefVal uses that to start
// below the main instance.
LONG CBfBootFktInst::writeSubFktToTel(FsSecBootTels& tels) {
  TraceCtx ctx(__FILE__, "CBfBootFktInst::writeSubFktToTel");
  for (const auto& [id, sub] : m_subInsts) {
    // The instance is looked up in the container by its ID, so an entry the container does not
    // know fails the whole output. Telegrams already written stay in tels.
    CBfBootFktInst* inst = m_container == nullptr ? nullptr : m_container->getInst(id);
    if (inst == nullptr) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "instance for ID(%i, %x) not exist", sidNumber(id.getSID()),
              static_cast<unsigned>(id.getIndex()));
      return BF_FAILED;
    }
    const LONG result = inst->writeToTel(tels);
    if (result != BF_OK) return result;
  }
  return BF_OK;
}

// --- container ---

LONG CBfBootFktInstCont::writeDefVal(FsSecBootTels& tels) {
  if (m_main == nullptr) return BF_NO_MAIN;
  // The main instance's own values produce no telegrams here and therefore do not enter the
  // signatures.
  return m_main->writeSubFktToTel(tels);
}

// Walks the telegrams once and feeds both digests. The data digest gets code, a constant 1 and the
// values; the structure digest gets the code alone, so a changed value moves only the data
// signature.
bool CBfBootFktInstCont::hashTelegrams(FsSecBootTels& tels, CCoBufferedHash& data, CCoBufferedHash& structure) {
  TraceCtx ctx(__FILE__, "CBfBootFktInstCont::calculateCfgVarVersion");
  for (FsBootTel* tel = tels.getNextTel(true); tel != nullptr; tel = tels.getNextTel(false)) {
    const USHORT code = static_cast<USHORT>(tel->getCode());
    // Code 0x0102 without values adds 02 01 01 00 to the data digest and 02 01 to the structure
    // digest.
    addLittleEndian(data, code);
    addLittleEndian(data, USHORT{1});
    addLittleEndian(structure, code);
    for (CTelConstVal* value = tel->getNextVal(true); value != nullptr; value = tel->getNextVal(false)) {
      if (!hashValue(data, *value, ctx)) return false;
    }
  }
  return true;
}

// Brings the signatures up to date first and then, unless the version already counts as
// calculated, derives the two versions from them. A failed sign() leaves both versions as they
// were.
void CBfBootFktInstCont::calculateCfgVarVersion() {
  // The telegrams follow from the tree alone: the same build's unchanged tree signs the same.
  const bool signedThisTree = m_signedBuild != 0 && m_signedBuild == m_builds && asBuilt();
  if (!signedThisTree && !sign()) return;
  if (isVersionCalculated(BF_KIND_CFGVAR)) return;
  // Separate stamps take over each signature whole. Otherwise m_recalc puts the structure GUID
  // into both versions and keeps their other stamp fields; with neither set, the versions stay
  // unchanged.
  if (m_separateStamps != 0) {
    m_dataVersion = m_dataSignature;
    m_structVersion = m_structSignature;
  } else if (m_recalc != 0) {
    m_dataVersion.guid = m_structSignature.guid;
    m_structVersion.guid = m_structSignature.guid;
  }
}

bool CBfBootFktInstCont::sign() {
  TraceCtx ctx(__FILE__, "CBfBootFktInstCont::calculateCfgVarVersion");
  ++m_signings;
  // Reset before the first possible failure, so an early return leaves invalid signatures and no
  // remembered build, and the next call signs again.
  m_signedBuild = 0;
  m_dataSignature = g_stampInvalid;
  m_structSignature = g_stampInvalid;
  CComPtr<IStream> stream;
  if (FAILED(FsStream::create(&stream.p))) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "no memory stream for the telegrams");
    return false;
  }
  // Declared after stream and so destroyed before it.
  FsSecBootTels tels;
  tels.attach(stream, 1);
  if (writeDefVal(tels) != BF_OK) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "writeDefVal failed");
    return false;
  }
  CCoBufferedHash data;
  CCoBufferedHash structure;
  if (!hashTelegrams(tels, data, structure)) return false;
  GUID digest{};
  if (data.getHashAsGUID(&digest)) {
    m_dataSignature = QVX_VersionStamp{digest, 0, 0};
  } else {
    traceAt(ctx, TRACE_ERROR, __LINE__, "Obj(%s): getHashAsGUID failed", "bfsymb");
  }
  if (structure.getHashAsGUID(&digest)) {
    m_structSignature = QVX_VersionStamp{digest, 0, 0};
  } else {
    traceAt(ctx, TRACE_ERROR, __LINE__, "Obj(%s): getHashAsGUID failed", "bfsymb");
  }
  // The build is remembered only when both digests succeeded and the tree is as built. A failed
  // digest leaves its signature at g_stampInvalid, yet the function still returns true.
  const bool signedBoth = !(m_dataSignature == g_stampInvalid) && !(m_structSignature == g_stampInvalid);
  if (signedBoth && asBuilt()) m_signedBuild = m_builds;
  return true;
}
