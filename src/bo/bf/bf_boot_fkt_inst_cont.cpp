#include "bo/bf/bf_boot_fkt_inst_cont.h"

#include <string>
#include <string_view>

#include "co/trace/trace.h"

namespace {

String tailOf(const String& name, int pos) {
  if (pos >= name.length()) return String();
  return String(std::string(name.chars() + pos, static_cast<size_t>(name.length() - pos)).c_str());
}

std::string_view viewOf(const String& text) { return {text.chars(), static_cast<size_t>(text.length())}; }

}  // namespace

CBfBootFktInstCont::CBfBootFktInstCont(CBfSymbTableHolder symbols, CBfBootFktTypCont* types)
    : m_symbols(symbols), m_types(types), m_scanner(std::make_unique<SyVarScannerFlexLexer>()) {}

CBfBootFktInstCont::~CBfBootFktInstCont() {
  // The main instance takes its sub-instances with it; anything left goes afterwards.
  if (m_main != nullptr) delFkt(m_main->getBfInstID());
  while (!m_instances.empty()) delFkt(m_instances.begin()->first);
}

bool CBfBootFktInstCont::init() {
  TraceCtx ctx(__FILE__, "CBfBootFktInstCont::init");
  const CBfSymbTable* symbols = symbTable();
  if (m_main != nullptr || symbols == nullptr) return false;
  StRangeID vr;
  StRangeID nr;
  symbols->getGlobalEntry(vr, nr);
  const StSymbEntryID mainSid = symbols->findName("@BfMain", vr, nr);
  m_main = newFkt(CBfInstID(mainSid, 0));
  if (m_main == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "main instance couldn't be created");
    return false;
  }
  return m_main->init();
}

std::unique_ptr<CBfBootFktInst> CBfBootFktInstCont::createBfInst(const CBfInstID& id) {
  CBfBootFktTyp* type = m_types == nullptr ? nullptr : m_types->bfTypeOf(id.getSID());
  if (type == nullptr) return nullptr;
  return std::make_unique<CBfBootFktInst>(id, type, this, symbTable(), &m_constants);
}

CBfBootFktInst* CBfBootFktInstCont::newFkt(const CBfInstID& id) {
  if (m_instances.count(id) != 0) return nullptr;
  std::unique_ptr<CBfBootFktInst> inst = createBfInst(id);
  if (inst == nullptr) return nullptr;
  CBfBootFktInst* created = inst.get();
  m_instances.emplace(id, std::move(inst));
  return created;
}

LONG CBfBootFktInstCont::delFkt(const CBfInstID& id) {
  auto node = m_instances.extract(id);
  if (node.empty()) return BF_NOT_FOUND;
  if (node.mapped().get() == m_main) m_main = nullptr;
  node.mapped().reset();  // out of the map first: its destructor deletes its sub-instances here
  return BF_OK;
}

CBfBootFktInst* CBfBootFktInstCont::getInst(const CBfInstID& id) const {
  const auto it = m_instances.find(id);
  return it == m_instances.end() ? nullptr : it->second.get();
}

CBfBootFktInst* CBfBootFktInstCont::getLastInst(const String& name, CBfBootFktInst* start, StSymbEntryID& sid,
                                                String& rest) {
  TraceCtx ctx(__FILE__, "CBfBootFktInstCont::getLastInst");
  const CBfSymbTable* symbols = symbTable();
  if (symbols == nullptr || start == nullptr) return nullptr;
  m_scanner->start(name);
  rest = name;
  CBfBootFktInst* current = start;
  StSymbEntryID last;
  bool going = true;
  while (going) {
    const int token = m_scanner->yylex();
    if (token == SY_TOK_IDENT || token == SY_TOK_AT_IDENT) {
      const CBfBootFktTyp* type = current->getType();
      last = symbols->findName(viewOf(m_scanner->YYText()), type->getValidRange(), type->getNameRange());
      if (!last.isValid()) {
        current = nullptr;
        going = false;
      }
    } else if (token == SY_TOK_DOT) {
      CBfBootFktInst* sub = current->getSubInst(&last);
      going = sub != nullptr;
      if (going) {
        current = sub;
        rest = tailOf(name, m_scanner->consumed());
      }
    } else {
      if (token == SY_TOK_ERROR) {
        traceAt(ctx, TRACE_ERROR, __LINE__, "internal Scanner Error: %s", m_scanner->errorText().chars());
      }
      going = false;
    }
  }
  m_scanner->stop();
  sid = last;
  return current;
}

StASMBfOperandPtr CBfBootFktInstCont::getOperandFromTyp(const String& rest, StConstantVal* min, StConstantVal* act,
                                                        StConstantVal* max, StRangeID vr, StRangeID nr) {
  return m_types == nullptr ? nullptr : m_types->getOperand(rest, min, act, max, vr, nr);
}

void CBfBootFktInstCont::changeCfgVarVersion(DWORD flags) {
  ++m_dataVersion;
  if (flags == BF_VERSION_NEW_IDENTITY) ++m_structVersion;
}
