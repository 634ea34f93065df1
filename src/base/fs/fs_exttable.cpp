/*
 * Turns the five reference lists into section text and back, and keeps duplicates out of them. The
 * element operators write literal blanks between fields and skip them at the same places on
 * reading, so each pair must change together. writeTable and readTable run the lists through the
 * section in one fixed order after a version text. getCanonicalCopy joins the two, reading this
 * section and writing the result into a new memory stream.
 */
#include "base/fs/fs_exttable.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/fs/fs_mem.h"
#include "co/version_stamp.h"

namespace {

// Writes or reads one stamp in the given radix, restoring the section's radix after.
void writeStamp(FsSecCl& s, const QVX_VersionStamp& stamp, LONG radix) {
  // Numbers written after the stamp use the section's own radix, so a radix left at 16 would
  // change how they are written.
  LONG old = s.getRadix();
  s.setRadix(radix);
  s << stamp;
  s.setRadix(old);
}

void readStamp(FsSecCl& s, QVX_VersionStamp& stamp, LONG radix) {
  LONG old = s.getRadix();
  s.setRadix(radix);
  s >> stamp;
  s.setRadix(old);
}

// The pointer leads into the list itself, so it holds only while that element stays in the list.
template <class List, class Pred>
auto findIf(const List& list, Pred pred) -> decltype(&*list.begin()) {
  auto it = std::find_if(list.begin(), list.end(), pred);
  return it == list.end() ? nullptr : &*it;
}

}  // namespace

bool operator==(const FsExtSymbRef& a, const FsExtSymbRef& b) {
  return a.name == b.name && a.kind == b.kind && a.value1 == b.value1 && a.value2 == b.value2 && a.flags == b.flags &&
         a.value3 == b.value3 && a.words == b.words;
}

bool operator==(const FsExtUnitRef& a, const FsExtUnitRef& b) {
  return a.name == b.name && a.stamp == b.stamp && a.number == b.number;
}

bool operator==(const FsExtNamedStamp& a, const FsExtNamedStamp& b) { return a.name == b.name && a.stamp == b.stamp; }

bool operator==(const FsExtStamp& a, const FsExtStamp& b) { return a.stamp == b.stamp && a.number == b.number; }

FsSecCl& operator<<(FsSecCl& s, const FsExtSymbRef& e) {
  return s << e.name << fsLitBlank << e.kind << fsLitBlank << e.value1 << fsLitBlank << e.value2 << fsLitBlank
           << e.flags << fsLitBlank << e.value3 << fsLitBlank << e.words;
}

FsSecCl& operator>>(FsSecCl& s, FsExtSymbRef& e) {
  s >> e.name;
  fsSkipLitBlank(s);
  s >> e.kind;
  fsSkipLitBlank(s);
  s >> e.value1;
  fsSkipLitBlank(s);
  s >> e.value2;
  fsSkipLitBlank(s);
  s >> e.flags;
  fsSkipLitBlank(s);
  s >> e.value3;
  fsSkipLitBlank(s);
  return s >> e.words;
}

FsSecCl& operator<<(FsSecCl& s, const FsExtUnitRef& e) {
  s << e.name << fsLitBlank;
  writeStamp(s, e.stamp, 16);
  return s << fsLitBlank << e.number << fsLitBlank;
}

FsSecCl& operator>>(FsSecCl& s, FsExtUnitRef& e) {
  s >> e.name;
  fsSkipLitBlank(s);
  readStamp(s, e.stamp, 16);
  fsSkipLitBlank(s);
  s >> e.number;
  fsSkipLitBlank(s);
  return s;
}

FsSecCl& operator<<(FsSecCl& s, const FsExtNamedStamp& e) {
  s << e.name << fsLitBlank;
  writeStamp(s, e.stamp, 10);
  return s << fsLitBlank;
}

FsSecCl& operator>>(FsSecCl& s, FsExtNamedStamp& e) {
  s >> e.name;
  fsSkipLitBlank(s);
  readStamp(s, e.stamp, 10);
  fsSkipLitBlank(s);
  return s;
}

FsSecCl& operator<<(FsSecCl& s, const FsExtStamp& e) {
  writeStamp(s, e.stamp, 16);
  return s << fsLitBlank << e.number << fsLitBlank;
}

FsSecCl& operator>>(FsSecCl& s, FsExtStamp& e) {
  readStamp(s, e.stamp, 16);
  fsSkipLitBlank(s);
  s >> e.number;
  fsSkipLitBlank(s);
  return s;
}

// ---------------------------------------------------------------------------------------------
// The lists.

bool FsExtSymbRefList::add(const FsExtSymbRef& ref) {
  // The name alone decides: a reference with the same name but another kind or other values is
  // refused, and the first one stays.
  if (find(ref.name) != nullptr) return false;
  push_back(ref);
  return true;
}

const FsExtSymbRef* FsExtSymbRefList::find(const char* name) const {
  return findIf(*this, [name](const FsExtSymbRef& e) { return e.name == name; });
}

bool FsExtUnitRefList::add(const FsExtUnitRef& ref) {
  // Either match refuses the entry: with A under stamp 1 present, both A under stamp 2 and B under
  // stamp 1 are turned away.
  if (findByName(ref.name) != nullptr || findByStamp(ref.stamp) != nullptr) return false;
  push_back(ref);
  return true;
}

const FsExtUnitRef* FsExtUnitRefList::findByName(const char* name) const {
  return findIf(*this, [name](const FsExtUnitRef& e) { return e.name == name; });
}

const FsExtUnitRef* FsExtUnitRefList::findByStamp(const QVX_VersionStamp& stamp) const {
  return findIf(*this, [&stamp](const FsExtUnitRef& e) { return e.stamp == stamp; });
}

String FsExtQualRefList::memberPart(const String& name) {
  // The first "#" splits the name, so "A#B#C" gives "B#C", "A#" gives an empty text and "A" gives
  // "A".
  const char* hash = std::strchr(name.chars(), '#');
  return hash == nullptr ? name : String(hash + 1);
}

String FsExtQualRefList::unitPart(const String& name) {
  const char* hash = std::strchr(name.chars(), '#');
  // A name without "#" and one that begins with it, such as "B" and "#B", both give an empty unit
  // part.
  if (hash == nullptr) return String();
  String unit;
  for (const char* p = name.chars(); p != hash; ++p) unit += *p;
  return unit;
}

bool FsExtQualRefList::addByMember(const FsExtUnitRef& ref) {
  // Units are ignored here: with "U1#M" present, "U2#M" is refused, though add would take it.
  if (findByMember(memberPart(ref.name)) != nullptr) return false;
  push_back(ref);
  return true;
}

bool FsExtQualRefList::add(const char* unit, const char* member, FsExtUnitRef ref) {
  // The unit must hold no "#": "A#B" with member "C" would be stored as "A#B#C" and later split
  // into "A" and "B#C", so find would not match it.
  if (find(unit, member) != nullptr) return false;
  ref.name = unit;
  ref.name += "#";
  ref.name += member;
  push_back(std::move(ref));
  return true;
}

const FsExtUnitRef* FsExtQualRefList::findByMember(const char* member) const {
  return findIf(*this, [member](const FsExtUnitRef& e) { return memberPart(e.name) == member; });
}

const FsExtUnitRef* FsExtQualRefList::find(const char* unit, const char* member) const {
  return findIf(*this,
                [unit, member](const FsExtUnitRef& e) { return unitPart(e.name) == unit && memberPart(e.name) == member; });
}

bool FsExtStampList::add(const FsExtStamp& stamp) {
  // Only the stamp is compared, so the same stamp with another number is refused.
  auto same = [&stamp](const FsExtStamp& e) { return e.stamp == stamp.stamp; };
  if (std::any_of(begin(), end(), same)) return false;
  push_back(stamp);
  return true;
}

// ---------------------------------------------------------------------------------------------
// FsSecExtTable.

FsSecCl* FsSecExtTable::create() { return new (std::nothrow) FsSecExtTable; }

bool FsSecExtTable::writeTable(const FsExtSymbRefList* symbols, const FsExtUnitRefList* units,
                               const FsExtQualRefList* qualified, const FsExtNamedStampList* namedStamps,
                               const FsExtStampList* stamps) {
  if (!beginTable(kVersion)) return false;
  // The lists are told apart only by their position, so a null one is still written, as an empty
  // list.
  const FsExtSymbRefList noSymbols;
  const FsExtUnitRefList noUnits;
  const FsExtQualRefList noQualified;
  const FsExtNamedStampList noNamed;
  const FsExtStampList noStamps;
  *this << (symbols ? *symbols : noSymbols) << writeNewLine << (units ? *units : noUnits) << writeNewLine
        << (qualified ? *qualified : noQualified) << writeNewLine << (namedStamps ? *namedStamps : noNamed)
        << writeNewLine << (stamps ? *stamps : noStamps) << writeNewLine << LONG{0} << writeNewLine;
  return getError() == FS_SEC_OK;
}

bool FsSecExtTable::readTable(FsExtSymbRefList* symbols, FsExtUnitRefList* units, FsExtQualRefList* qualified,
                              FsExtNamedStampList* namedStamps, FsExtStampList* stamps) {
  if (readVersion({kVersion}) < 0) return false;
  // Lists the caller does not want are read into these, because the next list starts only where
  // the one before it ends. The closing number is left unread.
  FsExtSymbRefList ownSymbols;
  FsExtUnitRefList ownUnits;
  FsExtQualRefList ownQualified;
  FsExtNamedStampList ownNamed;
  FsExtStampList ownStamps;
  *this >> (symbols ? *symbols : ownSymbols) >> (units ? *units : ownUnits) >> (qualified ? *qualified : ownQualified) >>
      (namedStamps ? *namedStamps : ownNamed) >> (stamps ? *stamps : ownStamps);
  return getError() == FS_SEC_OK;
}

IStream* FsSecExtTable::getCanonicalCopy() {
  FsExtSymbRefList symbols;
  FsExtUnitRefList units;
  FsExtQualRefList qualified;
  FsExtNamedStampList named;
  FsExtStampList stamps;
  // The copy is built from the parsed values, so whatever follows the fifth list in this section
  // does not reach it.
  if (!readTable(&symbols, &units, &qualified, &named, &stamps)) return nullptr;
  FsSecExtTable copy;
  IStream* stream = nullptr;
  FsSecClMem::createMemoryStream(&stream);
  if (stream == nullptr) return nullptr;
  CComPtr<IStream> owned;
  // Attach takes over the reference without adding one, so the early return below releases the
  // stream, and Detach at the end hands that one reference to the caller.
  owned.Attach(stream);
  // The order matters: the copy needs its stream before it can write, and flush must run before
  // the stream is handed on.
  if (copy.attach(owned, 1) != FS_OK || !copy.writeTable(&symbols, &units, &qualified, &named, &stamps) ||
      !copy.flush()) {
    return nullptr;
  }
  copy.seek(0, 0);
  // The caller reads from the stream's own position, which the writing has moved.
  LARGE_INTEGER zero{};
  owned->Seek(zero, STREAM_SEEK_SET, nullptr);
  return owned.Detach();
}
