// An owned kernel handle (event, thread): closed when its holder goes. Move-only.
#pragma once

#include <utility>

#include "platform/sync.h"
#include "platform/types.h"

class CCoHandle {
 public:
  CCoHandle() = default;
  explicit CCoHandle(HANDLE h) : m_h(h) {}
  ~CCoHandle() { reset(); }
  CCoHandle(CCoHandle&& other) noexcept : m_h(std::exchange(other.m_h, nullptr)) {}
  CCoHandle& operator=(CCoHandle&& other) noexcept {
    if (this != &other) reset(std::exchange(other.m_h, nullptr));
    return *this;
  }
  CCoHandle(const CCoHandle&) = delete;
  CCoHandle& operator=(const CCoHandle&) = delete;

  HANDLE get() const { return m_h; }
  explicit operator bool() const { return m_h != nullptr; }
  // Closes the handle held and takes `h`.
  void reset(HANDLE h = nullptr) {
    if (m_h) CloseHandle(m_h);
    m_h = h;
  }

 private:
  HANDLE m_h = nullptr;
};
