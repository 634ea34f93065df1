// The component tables of the runtime error decoder (CRTErrorDecoder): one row per code that a
// component of the device runtime returns, with the number of the message that shows it and,
// where the table has them, the bare ES result code and the level-4 trace of the code. Every
// table ends in its default row for the codes it does not list, most of them with the level-3
// trace that names the header where a new value of the component would be defined.
//
// The reporters (rt_error_decoder.cpp) say which table they consult and what they do with the
// row; the texts behind the numbers are in the message library (data/messages).
#pragma once

#include <cstdint>
#include <span>

#include "platform/types.h"

namespace rt_error_tables {

// A row that reports nothing.
inline constexpr DWORD kNoMessage = 0xFFFFFFFF;
// A row without an ES code of its own.
inline constexpr DWORD kNoEsCode = 0xFFFFFFFF;

// Which of the two texts of an IOM reporter become parameters and which the context text.
enum IomTexts : int {
  kNoTexts = 0,            // default row: neither
  kContextBoth = 1,        // context: first, then second
  kSecondAsParameter = 2,  // P1 = second text; context: first
  kBothAsParameters = 3,   // P1 = first, P2 = second; no context
};

struct Row {
  std::int64_t code;
  DWORD message;
  DWORD esCode = kNoEsCode;
  const char* trace = nullptr;  // level-4 trace of a listed code
  int texts = kNoTexts;         // IOM only
};

// What a table gives for a code it does not list.
struct DefaultRow {
  DWORD message;
  DWORD esCode;
  const char* trace;  // with one %d, or null for no trace
  int traceLevel;
};

struct Table {
  std::span<const Row> rows;
  DefaultRow otherwise;

  // The row of `code`, or null when the table does not list it.
  const Row* find(std::int64_t code) const;
};

const Table& uppResponse();
const Table& uppAccessResult();
const Table& uppCode();
const Table& uppErrorMessage();
const Table& uppErrorParameter();
const Table& cfhHeader();
const Table& ydbService();
const Table& cfhError();
const Table& svsError();
const Table& alhError();
const Table& cfhParameterKind();
const Table& toc();
const Table& aes();
const Table& iom();
const Table& rfa();
const Table& tki();
const Table& fwh();
const Table& z4dos();
const Table& ydb();
const Table& rtEvent();

// Every table in the order above (for the tests and the message data).
std::span<const Table* const> allTables();

}  // namespace rt_error_tables
