/*
 * Keeps a singly linked chain in which an element owns its follower through m_next, while m_tail
 * is a bare pointer to the last one. Copies and elements read from a stream go through append,
 * which keeps head, tail and count in step. The stored form is the count followed by the elements.
 */
#include "onl/YDBservice/gen_exlist.h"

Gen_ExList::Gen_ExList(const Gen_ExList& other) { assign(other); }

Gen_ExList::~Gen_ExList() { clear(); }

void Gen_ExList::clear() {
  // Unlinked one by one: a long chain must not unwind recursively.
  while (m_head) m_head = std::move(m_head->m_next);
  m_count = 0;
  m_tail = nullptr;
  m_status = kOk;
}

void Gen_ExList::assign(const Gen_ExList& other) {
  if (&other == this) return;
  clear();
  const Gen_ExListElem* elem = other.head();
  for (DWORD i = 0; i < other.count() && elem != nullptr; ++i, elem = elem->next()) appendCopy(elem);
}

void Gen_ExList::appendCopy(const Gen_ExListElem* elem) {
  if (elem == nullptr) return;
  std::unique_ptr<Gen_ExListElem> copy = elem->clone();
  if (!copy) {
    m_status = kNoMemory;
    return;
  }
  append(std::move(copy));
}

DWORD Gen_ExList::append(std::unique_ptr<Gen_ExListElem> elem) {
  if (!elem) return m_count;
  // Followers the element may bring are dropped; otherwise raw would not be the last one and the
  // count would be wrong.
  elem->m_next.reset();
  Gen_ExListElem* raw = elem.get();
  if (m_tail != nullptr)
    m_tail->m_next = std::move(elem);
  else
    m_head = std::move(elem);
  m_tail = raw;
  return ++m_count;
}

std::unique_ptr<Gen_ExListElem> Gen_ExList::detachFirst() {
  if (!m_head) return nullptr;
  std::unique_ptr<Gen_ExListElem> first = std::move(m_head);
  m_head = std::move(first->m_next);
  // A tail left on the detached element would make the next append write into an element the list
  // no longer owns.
  if (!m_head) m_tail = nullptr;
  --m_count;
  return first;
}

void Gen_ExList::write(Gen_ExStream& stream) const {
  stream << static_cast<ULONG>(m_count);
  const Gen_ExListElem* elem = m_head.get();
  for (DWORD i = 0; i < m_count && elem != nullptr; ++i, elem = elem->next()) elem->write(stream);
}

void Gen_ExList::read(Gen_ExStream& stream) {
  clear();
  LONG count = 0;
  stream >> count;
  // Elements appended before a failure stay in the list.
  for (LONG round = 0; round < count && m_status == kOk; ++round) {
    std::unique_ptr<Gen_ExListElem> elem;
    m_status = readElement(stream, elem);
    if (!elem) {
      stream.setBad();
      return;
    }
    if (stream.good()) {
      append(std::move(elem));
    } else {
      m_status = kStreamFailed;
    }
  }
}
