#include "bo/bf/bo_io_data_entry.h"

#include <cstring>
#include <memory>
#include <utility>

#include "co/trace/trace.h"
#include "platform/taskmem.h"

namespace {

struct TaskMemFree {
  void operator()(void* block) const { CoTaskMemFree(block); }
};
using TaskText = std::unique_ptr<char, TaskMemFree>;

// A CoTaskMem copy of the text; null when it cannot be allocated.
TaskText taskCopy(const String& text) {
  const size_t size = static_cast<size_t>(text.length()) + 1;
  TaskText copy(static_cast<char*>(CoTaskMemAlloc(size)));
  if (copy) std::memcpy(copy.get(), text.chars(), size);
  return copy;
}

// The exception array with its names; frees the names it holds unless handed over.
struct ExceptionArray {
  ESIOExceptionEntry* entries = nullptr;
  size_t count = 0;
  ~ExceptionArray() {
    if (entries == nullptr) return;
    for (size_t i = 0; i < count; ++i) CoTaskMemFree(entries[i].name);
    CoTaskMemFree(entries);
  }
  ESIOExceptionEntry* release() { return std::exchange(entries, nullptr); }
};

}  // namespace

HRESULT BoIODataEntry::makeOutParam(ESIOData* record) const {
  TraceCtx ctx(__FILE__, "BoIODataEntry::makeOutParam");
  if (record == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "NULL pointer argument");
    return E_POINTER;
  }
  std::memset(record, 0, sizeof(*record));
  TaskText name = taskCopy(m_name);
  ExceptionArray exceptions;
  const size_t count = m_exceptions.size();
  if (name) exceptions.entries = static_cast<ESIOExceptionEntry*>(CoTaskMemAlloc(count * sizeof(ESIOExceptionEntry)));
  if (!name || exceptions.entries == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "out of memory");
    return E_OUTOFMEMORY;
  }
  std::memset(exceptions.entries, 0, count * sizeof(ESIOExceptionEntry));
  for (const auto& [text, value] : m_exceptions) {
    TaskText copy = taskCopy(text);
    if (!copy) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "out of memory");
      return E_OUTOFMEMORY;
    }
    exceptions.entries[exceptions.count++] = ESIOExceptionEntry{copy.release(), value};
  }
  record->id = m_id;
  record->firstAddress = m_firstAddress;
  record->lastAddress = m_lastAddress;
  record->dataType = m_dataType;
  record->arrayCount = m_arrayCount;
  record->bit = m_bit;
  record->input = m_input ? 1 : 0;
  record->array = m_array ? 1 : 0;
  record->addressType = m_addressType;
  record->mode1 = m_mode1;
  record->mode2 = m_mode2;
  record->flags = m_flags;
  record->exceptionCount = static_cast<DWORD>(count);
  record->name = name.release();
  record->exceptions = exceptions.release();
  return S_OK;
}
