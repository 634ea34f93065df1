// Fuzz target of the direct-address and operand-name parsers: the input goes as text to
// createDirectOperand; the name of every address it accepts must parse again (without its
// "%") to the same address word, and the address must give a 10-byte record of its byte
// offset. The first four bytes also go as a raw address word, with each width type, to the
// operand namer and the record builders, which must answer for any word.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz_accept.h"
#include "base/st/stsymtab/st_operand_direct.h"
#include "base/st/stsymtab/st_symbtable.h"

namespace {

constexpr std::size_t kMaxText = 256;

void check(bool ok) {
  if (!ok) std::abort();
}

void parseAndName(StSymbTable& table, std::string_view text) {
  StASMOperandPtr operand;
  const LONG result = table.createDirectOperand(text, operand);
  check(result >= 0 && result <= 4);
  check((result == 0) == (operand != nullptr));
  if (result != 0) return;
  fuzzAccepted();
  const std::string name = table.getDirectOperandName(operand.get()).chars();
  check(name.size() >= 3 && name[0] == '%' && name[1] == text[0]);
  check(table.getOperandName(operand.get()).chars() == name);
  const auto* direct = static_cast<const StASMDirectOperand*>(operand.get());
  StASMOperandPtr again;
  check(table.createDirectOperand(std::string_view(name).substr(1), again) == 0);
  check(static_cast<const StASMDirectOperand*>(again.get())->getAddressWord() == direct->getAddressWord());
  BubAnyPointer record;
  check(table.getBubAddress(0, operand.get(), record));
  check(record.getSyntax() == BubAnyPointer::SYNTAX_ANY);
  check(record.getAddressWord() == (direct->getAddressWord() & 0xFFFF));
  check(table.isOperandReadable(operand.get()) && table.isOperandWritable(operand.get()));
}

void nameRawWord(StSymbTable& table, DWORD word) {
  for (LONG code : {ST_BOOL, ST_BYTE, ST_WORD, ST_DWORD, ST_INT, ST_REAL}) {
    const StASMDirectOperand operand(StSymbEntryID::invalid, StTypeID{static_cast<DWORD>(code)},
                                     table.getValClass(StTypeID{static_cast<DWORD>(code)}), word);
    check(table.getDirectOperandName(&operand).length() > 0);
    BubAnyPointer record;
    StTISAddress tis;
    bool valid = false;
    table.getBubAddress(0, &operand, record);
    table.calcTISAddress(0, &operand, valid, tis);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxText) return 0;
  StSymbTable table;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  parseAndName(table, text);
  if (size >= 4) {
    DWORD word = 0;
    std::memcpy(&word, data, sizeof word);
    nameRawWord(table, word);
  }
  return 0;
}
