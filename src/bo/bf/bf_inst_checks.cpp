// The configuration checks of the boot-function tree: the plausibility hooks of the generated
// classes, the enumeration check of every value, the range check of a single value, and the
// reports through the framework's base error texts.
#include <exception>
#include <memory>
#include <utility>
#include <vector>

#include "base/cm/msg_handler.h"
#include "base/cm/msg_param.h"
#include "base/cm/msg_table.h"
#include "base/st/stsymtab/st_entry.h"
#include "bo/bf/bf_boot_fkt_inst.h"
#include "bo/bf/bf_boot_fkt_inst_cont.h"
#include "bo/bf/bf_boot_fkt_typ.h"
#include "bo/bf/bf_const_val_table.h"
#include "bo/bf/bf_sid_number.h"
#include "bo/bf/bf_symb_table.h"
#include "co/settings/language.h"
#include "co/trace/diagnostics.h"
#include "co/trace/trace.h"

namespace {

// The framework's message library of the base error texts.
constexpr const char* kBaseErrorLibrary = ".\\j6bx00tx.dll";
constexpr DWORD kLanguageSubstitution = 1;

constexpr DWORD kMsgNotInEnumeration = 6019;
constexpr DWORD kMsgOutOfRange = 6110;

// Bits of checkVal's mode. A single operand is checked with all of them, while the pass over all
// values of an instance uses kCheckEnum alone.
constexpr DWORD kCheckRange = 0x1;
constexpr DWORD kCheckEnum = 0x2;
constexpr DWORD kRefuseArray = 0x4;
constexpr DWORD kRefuseStruct = 0x8;
constexpr DWORD kCheckAll = kCheckRange | kCheckEnum | kRefuseArray | kRefuseStruct;

// The base error texts of the selected language, one table per thread and language (a table is
// used by one thread at a time). A handler that had no table keeps the one it was given, so
// every table lives as long as its thread, also after a change of language.
CmBErrResTable& baseErrorTexts() {
  // The table sits behind a unique_ptr so that its address stays the same when the vector grows;
  // handlers hold plain pointers to it.
  struct Kept {
    String language;
    std::unique_ptr<CmBErrResTable> table;
  };
  thread_local std::vector<Kept> kept;
  const String language = getSelectedLanguage();
  for (const Kept& k : kept) {
    if (k.language == language) return *k.table;
  }
  auto table = std::make_unique<CmBErrResTable>(kBaseErrorLibrary, nullptr, kLanguageSubstitution, language);
  kept.push_back({language, std::move(table)});
  return *kept.back().table;
}

}  // namespace

// --- container ---

template <class Fn>
LONG CBfBootFktInstCont::withMsgTable(CmMessageHandler* handler, Fn fn) {
  // setMsgTable answers the table it replaces. Null means there is nothing to put back, so the
  // handler then keeps the container's table. Without a handler or a container table, fn simply
  // runs.
  CmMsgTable* previous = handler != nullptr && m_msgTable != nullptr ? handler->setMsgTable(m_msgTable) : nullptr;
  const LONG result = fn();
  if (previous != nullptr) handler->setMsgTable(previous);
  return result;
}

// Starts at the main instance, whose checkBf walks down through the sub-instances.
LONG CBfBootFktInstCont::checkAll(CmMessageHandler* handler) {
  TraceCtx ctx(__FILE__, "CBfBootFktInstCont::checkAll");
  if (m_main == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "m_pMain is invalid");
    return BF_NO_MAIN;
  }
  return withMsgTable(handler, [this, handler] { return m_main->checkBf(handler); });
}

LONG CBfBootFktInstCont::checkExAll(CmMessageHandler* handler) {
  TraceCtx ctx(__FILE__, "CBfBootFktInstCont::checkExAll");
  if (m_main == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "m_pMain is invalid");
    return BF_NO_MAIN;
  }
  // The whole flag word is saved, not just the one bit, so a bit that was already set before the
  // call stays set, and other flag changes made during the run are undone as well.
  const DWORD saved = m_flags;
  m_flags |= kCheckExBit;
  const LONG result = withMsgTable(handler, [this, handler] { return m_main->checkExBf(handler); });
  m_flags = saved;
  return result;
}

LONG CBfBootFktInstCont::checkBf(const StASMBfOperand* op, CmMessageHandler* handler, bool single) {
  TraceCtx ctx(__FILE__, "CBfBootFktInstCont::checkBf");
  if (op == nullptr) return BF_BAD_PARAMETER;
  CBfBootFktInst* inst = getInst(op->getInstID());
  if (inst == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "instance for ID(%i, %x) not exist", sidNumber(op->getInstID().getSID()),
            static_cast<unsigned>(op->getInstID().getIndex()));
    return BF_SYMBOL_NOT_FOUND;
  }
  // The operand always selects the instance, but only with single is it the thing checked.
  // Otherwise the instance runs its full check, including all its sub-instances.
  return withMsgTable(handler, [inst, handler, op, single] { return inst->checkBf(handler, single ? op : nullptr); });
}

// --- instance ---

void CBfBootFktInst::printErrorMsg(CmMessageHandler* handler, DWORD number, CmMsgParam* params[9]) {
  if (handler == nullptr) return;
  // An exception from the handler is logged and goes no further, so one message that cannot be put
  // out does not end the whole check.
  try {
    handler->outputMsg(number, params[0], params[1], params[2], params[3], params[4], params[5], params[6],
                       params[7], params[8]);
  } catch (...) {
    reportDiagnostics();
    TraceCtx ctx(__FILE__, "CBfBootFktInst::printErrorMsg");
    traceAt(ctx, TRACE_ERROR, __LINE__, "catched any unhandled exception => bad param on printErrorMsg");
  }
}

void CBfBootFktInst::reportBaseError(CmMessageHandler* handler, DWORD number, CmMsgParam* params[9]) {
  if (handler == nullptr) return;
  // The numbers reported here belong to the base error texts, so that table is swapped in for one
  // message. During checkAll this puts the container's table back afterwards.
  CmMsgTable* previous = handler->setMsgTable(&baseErrorTexts());
  printErrorMsg(handler, number, params);
  if (previous != nullptr) handler->setMsgTable(previous);
}

String CBfBootFktInst::getFullName() const {
  String name = getName();
  if (m_container == nullptr) return name;
  const CBfBootFktInst* current = this;
  // Goes up parent by parent and puts each name in front: an instance C below B below the main
  // instance A gives "A.B.C".
  while (const CBfBootFktInst* parent = m_container->findParentInst(current->m_id)) {
    String joined = parent->getName();
    joined += ".";
    joined += name;
    name = joined;
    current = parent;
  }
  return name;
}

String CBfBootFktInst::valueFullName(const StASMBfOperand& op) const {
  TraceCtx ctx(__FILE__, "CBfBootFktInst::valueFullName");
  String text = m_symbols == nullptr ? String() : m_symbols->getOperandContents(op);
  if (text.length() == 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "getOperandContents failed");
    const String* entry = m_symbols == nullptr ? nullptr : m_symbols->getEntryName(op.getEntryID());
    if (entry == nullptr) traceAt(ctx, TRACE_ERROR, __LINE__, "getSymbolName failed");
    text = entry != nullptr ? *entry : String("???");
  }
  // The path below the main instance, which the main instance's own name does not lead.
  String path;
  const CBfBootFktInst* current = this;
  while (m_container != nullptr && current != nullptr) {
    const CBfBootFktInst* parent = m_container->findParentInst(current->m_id);
    // The instance without a parent ends the walk before its name is added. A value Speed in Drive
    // below Axis below the main instance gives "Axis.Drive.Speed"; in the main instance itself it
    // is just "Speed".
    if (parent == nullptr) break;
    String joined = current->getName();
    if (path.length() != 0) {
      joined += ".";
      joined += path;
    }
    path = joined;
    current = parent;
  }
  if (path.length() == 0) return text;
  path += ".";
  path += text;
  return path;
}

LONG CBfBootFktInst::checkBf(CmMessageHandler* handler, const StASMBfOperand* op) {
  TraceCtx ctx(__FILE__, "CBfBootFktInst::checkBf");
  // With an operand, only that value is checked and its result returned. Without one, the instance
  // and everything below it is checked.
  if (op != nullptr) {
    if (m_symbols == nullptr || m_symbols->getEntryKind(op->getEntryID()) != ST_KIND_TASKVAR ||
        m_symbols->getEntryKind(op->getRootSID()) != ST_KIND_TASKVAR) {
      return BF_INVALID_VALUE;
    }
    const LONG result =
        checkVal(op->getCurrentSID(), *op, op->getMinVal(), op->getActVal(), op->getMaxVal(), handler, kCheckAll);
    // The result doubles as the message number, sent with empty parameters. Enumeration and range
    // violations do not arrive here: checkVal reports them itself and answers BF_OK, so BF_OK does
    // not mean that the value is within its limits.
    if (result != BF_OK) {
      CmMsgParam p[9];
      CmMsgParam* params[9] = {&p[0], &p[1], &p[2], &p[3], &p[4], &p[5], &p[6], &p[7], &p[8]};
      reportBaseError(handler, static_cast<DWORD>(result), params);
    }
    return result;
  }
  check(handler);
  // The result is dropped on purpose of the walk: findings reach the user through the handler, and
  // a value that cannot be checked does not keep the sub-instances from their turn.
  checkValues(handler);
  for (const auto& [id, sub] : m_subInsts) {
    // Each sub-instance must also be known to the container under its ID. The first one that is
    // not ends the walk, leaving those after it unchecked. A failure deeper down is not passed up,
    // since the result of sub->checkBf is not used.
    if (m_container->getInst(id) == nullptr) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "instance for ID(%i, %x) not exist", sidNumber(id.getSID()),
              static_cast<unsigned>(id.getIndex()));
      return BF_FAILED;
    }
    sub->checkBf(handler);
  }
  return BF_OK;
}

LONG CBfBootFktInst::checkExBf(CmMessageHandler* handler) {
  TraceCtx ctx(__FILE__, "CBfBootFktInst::checkExBf");
  // The same walk as checkBf, but it runs only the checkEx hook and does not look at the values.
  checkEx(handler);
  for (const auto& [id, sub] : m_subInsts) {
    if (m_container->getInst(id) == nullptr) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "instance for ID(%i, %x) not exist", sidNumber(id.getSID()),
              static_cast<unsigned>(id.getIndex()));
      return BF_FAILED;
    }
    sub->checkExBf(handler);
  }
  return BF_OK;
}

LONG CBfBootFktInst::checkValues(CmMessageHandler* handler) {
  for (const auto& [sid, cids] : m_values) {
    const StConstantVal* min = constant(cids.min);
    const StConstantVal* act = constant(cids.act);
    const StConstantVal* max = constant(cids.max);
    // checkVal needs an operand for the type ID and for the name in a message, so a temporary one
    // is built. The casts are there because the factory takes pointers to non-const values.
    StASMBfOperandPtr op = m_symbols == nullptr ? nullptr
                                                : m_symbols->createSimpleASMBfOperand(
                                                      sid, const_cast<StConstantVal*>(min),
                                                      const_cast<StConstantVal*>(act),
                                                      const_cast<StConstantVal*>(max), m_id);
    const LONG result = op == nullptr ? BF_FAILED : checkVal(sid, *op, min, act, max, handler, kCheckEnum);
    // The first value that cannot be checked ends the loop, for example one whose minimum is
    // absent (BF_BAD_PARAMETER). A value outside its enumeration does not, as checkVal answers
    // BF_OK after reporting it.
    if (result != BF_OK) {
      CmMsgParam p[9];
      CmMsgParam* params[9] = {&p[0], &p[1], &p[2], &p[3], &p[4], &p[5], &p[6], &p[7], &p[8]};
      reportBaseError(handler, static_cast<DWORD>(result), params);
      return result;
    }
  }
  return BF_OK;
}

LONG CBfBootFktInst::checkVal(StSymbEntryID /*sid*/, const StASMBfOperand& op, const StConstantVal* min,
                              const StConstantVal* act, const StConstantVal* max, CmMessageHandler* handler,
                              DWORD mode) {
  // A null handler is refused too, because violations are told only through it and would otherwise
  // be lost.
  if (min == nullptr || act == nullptr || max == nullptr || handler == nullptr || m_symbols == nullptr) {
    return BF_BAD_PARAMETER;
  }
  // The shape matters only to a mode that refuses one; the check of every value refuses none.
  if ((mode & (kRefuseStruct | kRefuseArray)) != 0) {
    LONG lower = 0;
    LONG upper = 0;
    const bool isArray = m_symbols->getArrayBounds(op.getTypeID(), lower, upper);
    // An array's elements are held in a structure value as well, so the class alone cannot tell
    // the two apart; the array test has to come first.
    const bool isStruct = !isArray && act->getClass() == ST_CONST_STRUCT;
    if (((mode & kRefuseStruct) != 0 && isStruct) || ((mode & kRefuseArray) != 0 && isArray)) return 9;
  }
  CmMsgParam p[9];
  CmMsgParam* params[9] = {&p[0], &p[1], &p[2], &p[3], &p[4], &p[5], &p[6], &p[7], &p[8]};
  // Only the actual value is compared with the enumeration, and the function returns before the
  // range check. If the type has 0, 1 and 2 and the actual value is 5, the message gets 5 and the
  // value's full name.
  if ((mode & kCheckEnum) != 0 && m_symbols->isEnumType(op.getTypeID())) {
    LONG value = 0;
    if (!act->getIntValue(value)) return BF_FAILED;
    if (m_symbols->hasEnumValue(op.getTypeID(), value)) return BF_OK;
    const String name = valueFullName(op);
    p[0].setInt(value);
    p[1].setText(name.chars());
    reportBaseError(handler, kMsgNotInEnumeration, params);
    return BF_OK;
  }
  if ((mode & kCheckRange) == 0) return BF_OK;
  // Both comparisons are strict, so the limits themselves are allowed: with minimum 0 and maximum
  // 10, the value 10 passes and 11 is reported. A value gets at most one message, even when both
  // comparisons hold.
  if (lessValue(*act, *min) || lessValue(*max, *act)) {
    const String name = valueFullName(op);
    p[0].setText(name.chars());
    reportBaseError(handler, kMsgOutOfRange, params);
  }
  return BF_OK;
}
