// Boot telegrams: the configuration values a technology object sends to its device at
// start-up. FsBootTel is one telegram (a code, an instance id and a list of typed values,
// fs_telval.h); FsSecBootTels is the section that holds a list of them, usually on a memory
// stream. The boot-function configuration builds the telegrams, the online services send them.
//
// Section format (text): "Version(0, 0)" as a String and "\r\n"; the number of telegrams and
// "\r\n"; per telegram its code, a blank, the instance id, a blank, the number of values, then
// per value a blank, its type code, a blank and the value in its text form, and "\r\n". The
// blanks inside a telegram are literal characters.
//
// Thread rules: a section and its telegrams belong to one thread at a time.
#pragma once

#include <list>
#include <memory>

#include "base/fs/fs_defs.h"
#include "base/fs/fs_telval.h"
#include "platform/storage.h"
#include "platform/types.h"

class FsBootTel {
 public:
  FsBootTel(SHORT code, ULONG instanceId) : m_code(code), m_instanceId(instanceId) {}
  FsBootTel(const FsBootTel&) = delete;
  FsBootTel& operator=(const FsBootTel&) = delete;

  // Appends a new value of the type (0..8 numeric, 9 and 10 text) and marks the telegram
  // changed; null (nothing appended) for any other type.
  CTelConstVal* addVal(LONG type);
  // The first value (first set) or the one after the last returned; null after the last.
  CTelConstVal* getNextVal(bool first);

  // Writes the telegram without its line end: 0, or 1 when a value cannot be fetched with
  // the getter of its type or has no known type (the writing stops there).
  [[nodiscard]] LONG write(FsSecCl& s) const;
  // Reads code, id and values: 0, or 1 when a value type is unknown or the section failed.
  // The values read before a failure stay in the list.
  [[nodiscard]] LONG read(FsSecCl& s);

  SHORT getCode() const { return m_code; }
  ULONG getInstanceId() const { return m_instanceId; }
  // Replaces the id (the download names the instance by its telegram address) and marks the
  // telegram changed.
  void setInstanceId(ULONG id) {
    m_instanceId = id;
    m_changed = true;
  }
  size_t valueCount() const { return m_values.size(); }
  bool isChanged() const { return m_changed; }
  void setChanged(bool changed) { m_changed = changed; }

 private:
  using Values = std::list<std::unique_ptr<CTelConstVal>>;

  SHORT m_code;
  ULONG m_instanceId;
  bool m_changed = false;
  Values m_values;
  Values::iterator m_cursor = m_values.end();
};

class FsSecBootTels : public FsSecCl {
 public:
  static constexpr const char* kVersion = "Version(0, 0)";

  FsSecBootTels() = default;
  explicit FsSecBootTels(IStream* stream) : FsSecCl(stream) {}

  // Appends a telegram without values and marks the section modified.
  FsBootTel* addTel(SHORT code, ULONG instanceId);
  // Removes the last telegram (one its builder could not complete); false when there is none.
  bool dropLastTel();
  // The first telegram (first set) or the next; null after the last.
  FsBootTel* getNextTel(bool first);
  size_t telCount() const { return m_tels.size(); }

  // Replaces the list by the telegrams of the section: 0; 12 for another version text; 1 when
  // a telegram could not be read or the section failed (the telegrams read before stay). The
  // list then matches the section, so it is not marked modified or changed.
  [[nodiscard]] LONG read() override;
  // Writes the list when it was modified (or a telegram changed) and the section is writable:
  // 0, setSize's code, the first telegram failure, or 1 on a section error.
  [[nodiscard]] LONG write() override;

 private:
  using Tels = std::list<FsBootTel>;

  void clearMarks();

  Tels m_tels;
  Tels::iterator m_cursor = m_tels.end();
};
