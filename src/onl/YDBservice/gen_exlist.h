// Gen_ExList: a counted list of polymorphic elements that reads and writes itself through a
// Gen_ExStream; each list class makes its own elements (readElement). The list owns them.
#pragma once

#include <memory>

#include "onl/YDBservice/gen_exstream.h"

class Gen_ExListElem {
 public:
  Gen_ExListElem() = default;
  virtual ~Gen_ExListElem() = default;
  Gen_ExListElem(const Gen_ExListElem&) = delete;
  Gen_ExListElem& operator=(const Gen_ExListElem&) = delete;

  // A new copy, null when memory runs out.
  virtual std::unique_ptr<Gen_ExListElem> clone() const = 0;
  virtual void read(Gen_ExStream& stream) = 0;
  virtual void write(Gen_ExStream& stream) const = 0;

  Gen_ExListElem* next() const { return m_next.get(); }

 private:
  friend class Gen_ExList;
  std::unique_ptr<Gen_ExListElem> m_next;
};

class Gen_ExList {
 public:
  // Status words.
  static constexpr DWORD kOk = 0;
  static constexpr DWORD kNoMemory = 1;
  static constexpr DWORD kStreamFailed = 2;

  Gen_ExList() = default;
  Gen_ExList(const Gen_ExList& other);
  Gen_ExList& operator=(const Gen_ExList& other) = delete;
  virtual ~Gen_ExList();

  void clear();
  void assign(const Gen_ExList& other);
  void appendCopy(const Gen_ExListElem* elem);
  // Takes the element; answers the new count.
  DWORD append(std::unique_ptr<Gen_ExListElem> elem);
  // Unlinks the head and answers it.
  std::unique_ptr<Gen_ExListElem> detachFirst();

  virtual void read(Gen_ExStream& stream);
  virtual void write(Gen_ExStream& stream) const;
  // Makes one element of the list's kind into out and lets it read itself: 0, kNoMemory (out
  // null) or kStreamFailed.
  virtual DWORD readElement(Gen_ExStream& stream, std::unique_ptr<Gen_ExListElem>& out) = 0;

  DWORD count() const { return m_count; }
  DWORD status() const { return m_status; }
  Gen_ExListElem* head() const { return m_head.get(); }

 private:
  DWORD m_count = 0;
  std::unique_ptr<Gen_ExListElem> m_head;
  Gen_ExListElem* m_tail = nullptr;
  DWORD m_status = kOk;
};
