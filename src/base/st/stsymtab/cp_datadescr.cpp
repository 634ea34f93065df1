/*
 * Turns a graph of type descriptions into a flat array of 32-bit words that refer to each other by
 * word index. After start, the user fetches each open key with nextPending and supplies its record
 * with addDescription until none is left. write then numbers the records, encodes them in the same
 * map order and passes words and member names to the section. Sizes, numbering and encoding must
 * agree, because indices are fixed before any word exists.
 */
#include "base/st/stsymtab/cp_datadescr.h"

#include "base/st/stsymtab/st_symbtable.h"
#include "base/st/stsymtab/st_typeword.h"

namespace {

constexpr ULONG kTagRoot = 0x1;
constexpr ULONG kTagStruct = 0x2;
constexpr ULONG kTagArray = 0x3;
constexpr ULONG kTagObject = 0x4;
constexpr ULONG kTagElementary = 0x5;
constexpr ULONG kField24 = 0x00FFFFFF;
constexpr ULONG kField16 = 0x0000FFFF;
constexpr ULONG kNoValueRange = 0xFFFF0000;

// The tag fills the top four bits and the value is cut to 24 bits: tag 3 with 10 gives 0x3000000A.
ULONG tagged(ULONG tag, ULONG low) { return tag << 28 | (low & kField24); }

bool isElementaryWord(DWORD word) { return (word & 0xF000) == CpDataDescrBuilder::kElementaryWord; }
LONG codeOfWord(DWORD word) { return static_cast<LONG>(word & 0x0FFF); }

}  // namespace

// Signed and unsigned types of one width have separate classes, such as 5 for ST_INT and 4 for
// ST_UINT, while bit strings share the unsigned one. Types not listed give 0.
LONG CpDataDescrBuilder::representationClass(LONG code) {
  switch (code) {
    case ST_BOOL: return 1;
    case ST_BYTE:
    case ST_USINT: return 2;
    case ST_WORD:
    case ST_UINT: return 4;
    case ST_DWORD:
    case ST_UDINT: return 6;
    case ST_LWORD:
    case ST_ULINT: return 49;
    case ST_SINT: return 3;
    case ST_INT: return 5;
    case ST_DINT: return 7;
    case ST_LINT: return 50;
    case ST_REAL: return 8;
    case ST_LREAL: return 48;
    case ST_TIME: return 11;
    case ST_DATE: return 9;
    case ST_TOD: return 10;
    case ST_DT: return 14;
    case ST_ANYTYPE: return 51;  // STRING
    default: return 0;
  }
}

void CpDataDescrBuilder::start(CpDescrRecord root) {
  m_descriptions.clear();
  m_pending.clear();
  m_root = std::move(root);
  for (const CpDescrMember& m : m_root.members) m_pending.insert(m.key);
}

bool CpDataDescrBuilder::addDescription(const CpDescrKey& key, CpDescrRecord record) {
  if (m_descriptions.count(key) != 0) return false;
  m_pending.erase(key);
  for (const CpDescrMember& m : record.members) {
    // The record is stored only after this loop, so a member that refers back to its own key must
    // be excluded here, or the key would become pending again.
    if (m_descriptions.count(m.key) == 0 && !(m.key == key)) m_pending.insert(m.key);
  }
  m_descriptions.emplace(key, std::move(record));
  return true;
}

bool CpDataDescrBuilder::nextPending(CpDescrKey& key) const {
  if (m_pending.empty()) return false;
  // The key stays pending until addDescription receives it; asking again before that returns the
  // same key.
  key = *m_pending.begin();
  return true;
}

bool CpDataDescrBuilder::setSegmentSize(bool a, bool b, LONG size) {
  if (size < 0 || size > kMaxField) return false;
  // The two flags select one of four bytes, and the size goes below it: a true, b false and size
  // 0x100 give 0xF2000100.
  const DWORD segmentByte = a ? (b ? 0xF1 : 0xF2) : (b ? 0xF3 : 0xF4);
  const DWORD word = segmentByte << 24 | static_cast<DWORD>(size);
  for (DWORD& existing : m_segments) {
    // The low four bits of the byte identify the segment, so each has at most one word and a new
    // size replaces the old.
    if (((existing >> 24) & 0xF) == (segmentByte & 0xF)) {
      existing = word;
      return true;
    }
  }
  // A size of 0 creates no word, but above it does overwrite an existing one.
  if (size != 0) m_segments.push_back(word);
  return true;
}

// Must match the number of words encode writes: 1 for a type word, 5 for an array, and for a
// structure 2 plus a pair per member, so 8 for three members.
ULONG CpDataDescrBuilder::recordSize(const CpDescrRecord& r) {
  if (r.typeWord != 0) return 1;
  if (r.count != 0) return 5;
  return 2 * static_cast<ULONG>(r.members.size()) + 2;
}

bool CpDataDescrBuilder::assignObjectIndices() {
  for (auto& [key, record] : m_descriptions) {
    if (!isElementaryWord(record.typeWord) || codeOfWord(record.typeWord) != ST_ANYOBJECT) continue;
    const LONG index = m_callback != nullptr ? m_callback->getObjectIndex(key.second) : -1;
    // An object type without an index makes the whole write fail; a missing callback matters only
    // if there is such a type.
    if (index == -1) return false;
    record.count = index;
  }
  return true;
}

ULONG CpDataDescrBuilder::assignIndices() {
  m_root.index = 0;
  // The root has no size word, hence the -1, but has a pair for each segment. With two members and
  // one segment it takes 6 + 2 - 1 = 7 words, so the first description starts at index 7.
  ULONG next = recordSize(m_root) + 2 * static_cast<ULONG>(m_segments.size()) - 1;
  for (auto& [key, record] : m_descriptions) {
    record.index = next;
    next += recordSize(record);
  }
  // The segment words come last, behind all descriptions.
  return next + static_cast<ULONG>(m_segments.size());
}

bool CpDataDescrBuilder::indexOf(const CpDescrKey& key, ULONG& index) const {
  auto it = m_descriptions.find(key);
  if (it == m_descriptions.end()) return false;
  index = it->second.index;
  return true;
}

bool CpDataDescrBuilder::writeMembers(const CpDescrRecord& record, std::vector<ULONG>& words) {
  for (const CpDescrMember& m : record.members) {
    ULONG index = 0;
    // A key still pending has no description, so an incomplete graph fails here.
    if (!indexOf(m.key, index)) return false;
    const String* name = m_table != nullptr ? m_table->getEntryName(m.entry) : nullptr;
    // Records where the member's index word is about to go, so this must precede the push. Members
    // of the same name collect their positions in one list.
    if (name != nullptr) m_names[name->chars()].push_back(static_cast<ULONG>(words.size()));
    words.push_back(index);
    words.push_back(static_cast<ULONG>(m.offset));
  }
  return true;
}

ULONG CpDataDescrBuilder::valueRangeWord(const CpDescrRecord& array) {
  if (m_callback == nullptr || array.members.empty()) return kNoValueRange;
  const CpDescrKey& element = array.members.front().key;
  auto it = m_descriptions.find(element);
  if (it == m_descriptions.end() || it->second.typeWord != (kElementaryWord | ST_MEMADR)) return kNoValueRange;
  // These presets combine to kNoValueRange, so a callback that leaves them alone gives the same
  // word as no callback.
  USHORT high = 0xFFFF, low = 0;
  m_callback->getValueRange(element.second, high, low);
  return static_cast<ULONG>(high) << 16 | low;
}

bool CpDataDescrBuilder::encode(const CpDescrKey& key, const CpDescrRecord& r, std::vector<ULONG>& words) {
  if (r.typeWord == kStringWord) {
    words.push_back(kTagElementary << 28 | static_cast<ULONG>(representationClass(ST_ANYTYPE)) << 16 |
                    (static_cast<ULONG>(r.count) & kField16));
    return true;
  }
  if (isElementaryWord(r.typeWord)) {
    const LONG code = codeOfWord(r.typeWord);
    if (code == ST_ANYOBJECT) {
      words.push_back(tagged(kTagObject, static_cast<ULONG>(r.count)));
      return true;
    }
    // ST_INT has class 5; with a size of 2 the word is 0x50050002.
    words.push_back(kTagElementary << 28 | static_cast<ULONG>(representationClass(code) & 0xFF) << 16 |
                    (static_cast<ULONG>(getStdTypeSize(code)) & kField16));
    return true;
  }
  // A non-zero count marks an array; with a count of 0 the record is encoded as a structure.
  if (r.count != 0) {
    ULONG element = 0;
    if (r.members.empty() || !indexOf(r.members.front().key, element)) return false;
    LONG lower = 0, upper = 0;
    // Without known bounds the lower bound is written as 0.
    if (m_table == nullptr || !m_table->getArrayBounds(key.first, lower, upper)) lower = 0;
    words.push_back(tagged(kTagArray, static_cast<ULONG>(r.count)));
    words.push_back(static_cast<ULONG>(r.size) & kField24);
    words.push_back(element);
    words.push_back(static_cast<ULONG>(lower));
    words.push_back(valueRangeWord(r));
    return true;
  }
  words.push_back(tagged(kTagStruct, static_cast<ULONG>(r.members.size())));
  words.push_back(static_cast<ULONG>(r.size) & kField24);
  return writeMembers(r, words);
}

bool CpDataDescrBuilder::write(const StSymbTable* table, CpDescrCallback* callback, FsSecDataDescr& section) {
  m_table = table;
  m_callback = callback;
  m_names.clear();
  bool ok = assignObjectIndices();
  std::vector<ULONG> words;
  if (ok) {
    const ULONG total = assignIndices();
    words.reserve(total);
    words.push_back(tagged(kTagRoot, static_cast<ULONG>(m_segments.size() + m_root.members.size())));
    for (size_t i = 0; i < m_segments.size(); ++i) {
      // Points to the segment's word at the tail: with 12 words in total and one segment, that is
      // index 11.
      words.push_back(total - static_cast<ULONG>(m_segments.size()) + static_cast<ULONG>(i));
      words.push_back(0);
    }
    ok = writeMembers(m_root, words);
    for (auto it = m_descriptions.begin(); ok && it != m_descriptions.end(); ++it) ok = encode(it->first, it->second, words);
    for (DWORD segment : m_segments) words.push_back(segment);
    // Catches a disagreement between recordSize and encode, which would make the indices point to
    // wrong words.
    ok = ok && words.size() == total;
  }
  if (ok) {
    ULONG count = static_cast<ULONG>(words.size());
    // The section is touched only after all words have been encoded, so an encoding failure leaves
    // it as it was.
    ok = section.begin(true, count);
    for (size_t i = 0; ok && i < words.size(); ++i) ok = section.addAddr(words[i]);
    LONG names = static_cast<LONG>(m_names.size());
    ok = ok && section.beginDescr(names);
    for (auto it = m_names.begin(); ok && it != m_names.end(); ++it) ok = section.addDescr(String(it->first.c_str()), it->second);
  }
  // Table and callback are borrowed for this call only; success and failure both pass through
  // here, so no pointer outlives it.
  m_names.clear();
  m_table = nullptr;
  m_callback = nullptr;
  return ok;
}
