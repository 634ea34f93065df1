// Owners of memory that host interfaces return (and that the system hands to the host):
// CSmartCoTaskMemFree<T> frees a CoTaskMemAlloc block, CSmartArrayPtr<T> a heap array, and
// CSmartCoTaskMemStrArray a task-memory array of task-memory strings, filled by a host call
// through two out-parameters. comStrCpy makes task-memory strings for callers.
//
// The block owners free the block only, nothing per element (the element policy used is
// CSmartNoElemDeleter); the string-array owner frees each string and then the array.
//
// Threads: an owner belongs to one thread at a time; nothing is shared.
#pragma once

#include <memory>

#include "base/str/string.h"
#include "platform/taskmem.h"
#include "platform/types.h"

// Frees a block with CoTaskMemFree.
template <class T>
class CSmartCoTaskMemFreeBase {
 protected:
  static void freeBlock(T* p) { CoTaskMemFree(const_cast<void*>(static_cast<const void*>(p))); }
};

// Frees a block with the heap's array delete.
template <class T>
class CSmartArrayPtrBase {
 protected:
  static void freeBlock(T* p) { delete[] p; }
};

// Element policy: nothing is done per element.
struct CSmartNoElemDeleter {
  template <class T>
  static void deleteElements(T*) {}
};

template <class Policy>
class CSmartElemDeleterImpl {
 protected:
  template <class T>
  static void deleteElements(T* p) {
    Policy::deleteElements(p);
  }
};

template <class T, class Base, class ElemDeleter = CSmartNoElemDeleter>
class CSmartPtr : public Base, public CSmartElemDeleterImpl<ElemDeleter> {
 public:
  CSmartPtr() = default;
  explicit CSmartPtr(T* p) : m_p(p) {}
  virtual ~CSmartPtr() { free(); }
  // One owner per block: a copy would free it twice.
  CSmartPtr(const CSmartPtr&) = delete;
  CSmartPtr& operator=(const CSmartPtr&) = delete;

  // Releases the block; the owner can be filled again.
  void free() {
    if (m_p) {
      this->deleteElements(m_p);
      Base::freeBlock(m_p);
      m_p = nullptr;
    }
  }
  // Out-parameter access: frees the current block first, so a second call does not leak.
  T** operator&() {
    free();
    return &m_p;
  }
  // Hands the block over without freeing it.
  T* detach() {
    T* p = m_p;
    m_p = nullptr;
    return p;
  }
  T* get() const { return m_p; }
  operator T*() const { return m_p; }
  T* operator->() const { return m_p; }

 private:
  T* m_p = nullptr;
};

template <class T, class ElemDeleter = CSmartNoElemDeleter>
using CSmartCoTaskMemFree = CSmartPtr<T, CSmartCoTaskMemFreeBase<T>, ElemDeleter>;
template <class T, class ElemDeleter = CSmartNoElemDeleter>
using CSmartArrayPtr = CSmartPtr<T, CSmartArrayPtrBase<T>, ElemDeleter>;

// Frees each of `count` task-memory strings (setting its slot null), in index order, then the
// array. A null array: nothing.
void freeCoTaskMemStrings(char** ppStrings, DWORD count);

// A task-memory array of task-memory strings, filled by a host call:
//   spIHost->getNames(..., names.changeSize(), names.changePtr(), &dwRet);
// changePtr frees what is owned; the array the host writes is taken over at the end of the
// statement, owning as many strings as the host wrote into the size.
class CSmartCoTaskMemStrArray {
 public:
  // What changePtr returns: the host call writes the new array into its slot, and its
  // destruction hands the array to the owner.
  class CommitProxy {
   public:
    explicit CommitProxy(CSmartCoTaskMemStrArray* owner) : m_owner(owner) {}
    ~CommitProxy() { m_owner->commit(m_slot); }
    CommitProxy(const CommitProxy&) = delete;
    CommitProxy& operator=(const CommitProxy&) = delete;
    operator char***() { return &m_slot; }

   private:
    CSmartCoTaskMemStrArray* m_owner;
    char** m_slot = nullptr;
  };

  CSmartCoTaskMemStrArray() = default;
  ~CSmartCoTaskMemStrArray() {
    m_size = 0;
    release();
  }
  CSmartCoTaskMemStrArray(const CSmartCoTaskMemStrArray&) = delete;
  CSmartCoTaskMemStrArray& operator=(const CSmartCoTaskMemStrArray&) = delete;

  DWORD* changeSize() { return &m_size; }
  CommitProxy changePtr() {
    release();
    m_size = 0;
    return CommitProxy(this);
  }

  DWORD size() const { return m_size; }
  char** get() const { return m_array; }
  const char* operator[](DWORD i) const { return m_array[i]; }

 private:
  void release() {
    freeCoTaskMemStrings(m_array, m_owned);
    m_array = nullptr;
    m_owned = 0;
  }
  void commit(char** array) {
    m_array = array;
    m_owned = array ? m_size : 0;
  }

  DWORD m_size = 0;
  char** m_array = nullptr;
  DWORD m_owned = 0;
};

// A task-memory copy of at most `length` characters of pszSrc (0: all of it), zero at index
// length; without a source, a reserved area of length + 1 bytes whose last byte is zero.
// Stores the buffer (null when allocation fails) in *ppszDest and returns it.
char* comStrCpy(char** ppszDest, const char* pszSrc, DWORD length);
// A task-memory copy of the string with its zero (an empty text for null).
char* comStrCpy(char** ppszDest, const String* pStr);
