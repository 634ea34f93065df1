// Fuzz target of the reference and interface tables of object files that begin with a
// version text: the external, unit-using, function-export and alarm-using tables. The first
// byte picks the encoding (bit 0 binary) and the table (bits 1 and up, modulo four). A table
// that reads is written into a new section, read again and written once more: the readings
// must be equal and so must both writings. A foreign version must be the only failure that
// sets the foreign-version flag.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <list>
#include <string>

#include "fuzz_accept.h"
#include "base/fs/fs_alarmusing.h"
#include "base/fs/fs_exttable.h"
#include "base/fs/fs_funcexport.h"
#include "base/fs/fs_unuse.h"
#include "section_bytes.h"

namespace {

using fuzz::check;

struct ExtLists {
  FsExtSymbRefList symbols;
  FsExtUnitRefList units;
  FsExtQualRefList qualified;
  FsExtNamedStampList named;
  FsExtStampList stamps;

  bool operator==(const ExtLists& o) const {
    return symbols == o.symbols && units == o.units && qualified == o.qualified && named == o.named &&
           stamps == o.stamps;
  }
  bool read(FsSecExtTable& s) { return s.readTable(&symbols, &units, &qualified, &named, &stamps); }
  bool write(FsSecExtTable& s) const { return s.writeTable(&symbols, &units, &qualified, &named, &stamps); }
};

// Reads, writes, reads and writes again one table type whose lists are held in Lists.
template <class Sec, class Lists>
void roundTrip(const std::string& bytes, bool binary, const std::function<bool(Sec&, Lists&)>& read,
               const std::function<bool(Sec&, const Lists&)>& write) {
  auto in = fuzz::sectionOn<Sec>(bytes, binary);
  Lists first;
  if (!read(*in, first)) {
    // The flag is for a version text that was read and is not known: the section is fine.
    if (in->isForeignVersion()) check(in->getError() == FS_SEC_OK);
    return;
  }
  check(!in->isForeignVersion());
  fuzzAccepted();
  auto out = fuzz::sectionOn<Sec>("", binary);
  check(write(*out, first));
  const std::string written = fuzz::bytesOf(*out);
  auto again = fuzz::sectionOn<Sec>(written, binary);
  Lists second;
  check(read(*again, second) && second == first);
  auto out2 = fuzz::sectionOn<Sec>("", binary);
  check(write(*out2, second));
  check(fuzz::bytesOf(*out2) == written);
}

void extTable(const std::string& bytes, bool binary) {
  roundTrip<FsSecExtTable, ExtLists>(
      bytes, binary, [](FsSecExtTable& s, ExtLists& l) { return l.read(s); },
      [](FsSecExtTable& s, const ExtLists& l) { return l.write(s); });
  // The digest's canonical form must read as the same table.
  auto in = fuzz::sectionOn<FsSecExtTable>(bytes, binary);
  CComPtr<IStream> canonical;
  canonical.Attach(in->getCanonicalCopy());
  if (!canonical) return;
  FsSecExtTable copy;  // the canonical form is in the default encoding
  check(copy.attach(canonical, 1) == 0);
  ExtLists lists;
  check(lists.read(copy));
}

void unitUsingTable(const std::string& bytes, bool binary) {
  using Entries = std::list<FsUnitUseEntry>;
  roundTrip<FsSecUnUseTable, Entries>(
      bytes, binary, [](FsSecUnUseTable& s, Entries& e) { return s.readTable(e); },
      [](FsSecUnUseTable& s, const Entries& e) { return s.writeTable(e); });
  auto in = fuzz::sectionOn<FsSecUnUseTable>(bytes, binary);
  Entries entries;
  if (!in->readTable(entries)) return;
  for (int mode : {FS_UNUSE_USED_IN_SEQUENCE, FS_UNUSE_FLAGGED}) {
    Entries kept = entries;
    FsSecUnUseTable::filterUsed(kept, mode);
    check(kept.size() <= entries.size());
  }
}

template <class Sec, class Entry>
void plainTable(const std::string& bytes, bool binary) {
  using Entries = std::list<Entry>;
  roundTrip<Sec, Entries>(
      bytes, binary, [](Sec& s, Entries& e) { return s.readTable(e); },
      [](Sec& s, const Entries& e) { return s.writeTable(e); });
}

using Reader = void (*)(const std::string&, bool);
const Reader kReaders[] = {extTable, unitUsingTable, plainTable<FsSecUnFuncExportTable, FsFuncExport>,
                           plainTable<FsSecAlarmUsing, FsAlarmRef>};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool binary = (data[0] & 1) != 0;
  kReaders[(data[0] >> 1) % std::size(kReaders)](std::string(reinterpret_cast<const char*>(data + 1), size - 1),
                                                 binary);
  return 0;
}
