// The task-memory lists the engine hands across the interfaces while they are being filled:
// SyTaskMemVariants (a zeroed array of VARIANTs, each cleared when the list is dropped) and
// SyTaskMemStrings (an array of task-memory strings, each freed when the list is dropped),
// SyTaskMemDscs (a zeroed array of description records, whose texts are freed and values
// cleared when the list is dropped), SyTaskMemBitEntries (a zeroed array of bit entries, whose
// texts are freed when the list is dropped).
// release() hands the array to the caller, who then owns it and its elements.
// SyReceivedHandles is the other direction: a handle array an operation handed out (count and
// array filled through count() and array()), each handle cleared and the array freed on drop.
//
// Thread rules: a list belongs to the request that fills it.
#pragma once

#include <cstring>

#include "hostif/symbol.h"
#include "hostif/symbol_access.h"
#include "platform/bstr.h"
#include "platform/taskmem.h"
#include "platform/types.h"
#include "platform/variant.h"

class SyTaskMemVariants {
 public:
  explicit SyTaskMemVariants(size_t count)
      : m_count(count), m_array(static_cast<VARIANT*>(CoTaskMemAlloc(count * sizeof(VARIANT)))) {
    if (m_array == nullptr) return;
    std::memset(static_cast<void*>(m_array), 0, count * sizeof(VARIANT));
    for (size_t i = 0; i < count; ++i) VariantInit(&m_array[i]);
  }
  ~SyTaskMemVariants() {
    if (m_array == nullptr) return;
    for (size_t i = 0; i < m_count; ++i) VariantClear(&m_array[i]);
    CoTaskMemFree(m_array);
  }
  SyTaskMemVariants(const SyTaskMemVariants&) = delete;
  SyTaskMemVariants& operator=(const SyTaskMemVariants&) = delete;

  explicit operator bool() const { return m_array != nullptr; }
  VARIANT& operator[](size_t i) { return m_array[i]; }
  VARIANT* release() {
    VARIANT* array = m_array;
    m_array = nullptr;
    return array;
  }

 private:
  size_t m_count;
  VARIANT* m_array;
};

class SyTaskMemStrings {
 public:
  explicit SyTaskMemStrings(size_t count)
      : m_count(count), m_array(static_cast<LPSTR*>(CoTaskMemAlloc(count * sizeof(LPSTR)))) {
    if (m_array != nullptr) std::memset(static_cast<void*>(m_array), 0, count * sizeof(LPSTR));
  }
  ~SyTaskMemStrings() {
    if (m_array == nullptr) return;
    for (size_t i = 0; i < m_count; ++i) CoTaskMemFree(m_array[i]);
    CoTaskMemFree(m_array);
  }
  SyTaskMemStrings(const SyTaskMemStrings&) = delete;
  SyTaskMemStrings& operator=(const SyTaskMemStrings&) = delete;

  explicit operator bool() const { return m_array != nullptr; }
  // Takes the string over.
  void set(size_t i, LPSTR text) { m_array[i] = text; }
  LPSTR* release() {
    LPSTR* array = m_array;
    m_array = nullptr;
    return array;
  }

 private:
  size_t m_count;
  LPSTR* m_array;
};

class SyTaskMemDscs {
 public:
  explicit SyTaskMemDscs(size_t count)
      : m_count(count), m_array(static_cast<ESSymDsc*>(CoTaskMemAlloc(count * sizeof(ESSymDsc)))) {
    if (m_array == nullptr) return;
    std::memset(static_cast<void*>(m_array), 0, count * sizeof(ESSymDsc));
    for (size_t i = 0; i < count; ++i) {
      VariantInit(&m_array[i].value1);
      VariantInit(&m_array[i].value2);
      VariantInit(&m_array[i].value3);
    }
  }
  ~SyTaskMemDscs() {
    if (m_array == nullptr) return;
    for (size_t i = 0; i < m_count; ++i) {
      ESSymDsc& dsc = m_array[i];
      CoTaskMemFree(dsc.name);
      CoTaskMemFree(dsc.typeName);
      CoTaskMemFree(dsc.comment);
      VariantClear(&dsc.value1);
      VariantClear(&dsc.value2);
      VariantClear(&dsc.value3);
    }
    CoTaskMemFree(m_array);
  }
  SyTaskMemDscs(const SyTaskMemDscs&) = delete;
  SyTaskMemDscs& operator=(const SyTaskMemDscs&) = delete;

  explicit operator bool() const { return m_array != nullptr; }
  ESSymDsc& operator[](size_t i) { return m_array[i]; }
  ESSymDsc* release() {
    ESSymDsc* array = m_array;
    m_array = nullptr;
    return array;
  }

 private:
  size_t m_count;
  ESSymDsc* m_array;
};

class SyReceivedHandles {
 public:
  SyReceivedHandles() = default;
  ~SyReceivedHandles() {
    for (DWORD i = 0; m_handles != nullptr && i < m_count; ++i) VariantClear(&m_handles[i]);
    CoTaskMemFree(m_handles);
  }
  SyReceivedHandles(const SyReceivedHandles&) = delete;
  SyReceivedHandles& operator=(const SyReceivedHandles&) = delete;

  DWORD* count() { return &m_count; }
  VARIANT** array() { return &m_handles; }
  // The number of handles there are (0 without array) and the array.
  DWORD size() const { return m_handles != nullptr ? m_count : 0; }
  VARIANT* data() const { return m_handles; }

 private:
  DWORD m_count = 0;
  VARIANT* m_handles = nullptr;
};

class SyTaskMemBitEntries {
 public:
  explicit SyTaskMemBitEntries(size_t count)
      : m_count(count), m_array(static_cast<ESBitEntry*>(CoTaskMemAlloc(count * sizeof(ESBitEntry)))) {
    if (m_array != nullptr) std::memset(static_cast<void*>(m_array), 0, count * sizeof(ESBitEntry));
  }
  ~SyTaskMemBitEntries() {
    if (m_array == nullptr) return;
    for (size_t i = 0; i < m_count; ++i) {
      SysFreeString(m_array[i].comment);
      SysFreeString(m_array[i].unsetText);
      SysFreeString(m_array[i].setText);
    }
    CoTaskMemFree(m_array);
  }
  SyTaskMemBitEntries(const SyTaskMemBitEntries&) = delete;
  SyTaskMemBitEntries& operator=(const SyTaskMemBitEntries&) = delete;

  explicit operator bool() const { return m_array != nullptr; }
  ESBitEntry& operator[](size_t i) { return m_array[i]; }
  ESBitEntry* release() {
    ESBitEntry* array = m_array;
    m_array = nullptr;
    return array;
  }

 private:
  size_t m_count;
  ESBitEntry* m_array;
};
