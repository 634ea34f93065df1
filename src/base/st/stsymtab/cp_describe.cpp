// The data description of a segment and the initial-value image of the constant area.
#include "base/st/stsymtab/cp_memimage.h"
#include "base/st/stsymtab/cp_symbtable.h"
#include "base/st/stsymtab/st_constlayout.h"
#include "base/st/stsymtab/st_entry_kinds.h"
#include "base/st/stsymtab/st_typeword.h"

namespace {

// Recursion limit for typeIsDescribed. A type nested deeper counts as not described, so a type
// table that refers back to itself cannot loop.
constexpr int kMaxTypeDepth = 64;
// With this options value only STRINGs, ANYOBJECT and MEMADR, and arrays or structures that
// contain them, are described. Plain numbers and enumerations need a non-zero value.
constexpr LONG kOptionsReferencesOnly = 0;

bool isReferenceCode(LONG code) { return code == ST_ANYOBJECT || code == ST_MEMADR; }

}  // namespace

// An array is judged by its element type. A structure qualifies as soon as one member type does,
// so with references only, {INT, STRING} is described and {INT, INT} is not. An unknown type gives
// false.
bool CpSymbTable::typeIsDescribed(StTypeID type, LONG options, int depth) const {
  const StSyBaseTypeNode* node = types().findTypeNode(type);
  if (node == nullptr || depth > kMaxTypeDepth) return false;
  if (node->getSpecialCode() == ST_SPECIAL_STRING) return true;
  switch (node->getKind()) {
    case ST_TYPE_ARRAY:
      return typeIsDescribed(node->getElemType(), options, depth + 1);
    case ST_TYPE_STRUCT:
    case ST_TYPE_FUNC:
      for (StTypeID member : node->getPost()) {
        if (typeIsDescribed(member, options, depth + 1)) return true;
      }
      return false;
    case ST_TYPE_STD:
      if (isReferenceCode(node->getStdCode())) return true;
      return options != kOptionsReferencesOnly;
    default:
      return options != kOptionsReferencesOnly;
  }
}

// The reference attribute is tested before the type: such an entry holds an address, so it is
// described even when its own type would not qualify under these options.
bool CpSymbTable::entryIsDescribed(const StSyBaseSymbEntry& e, LONG options) const {
  const EntryAttrs* a = findAttrs(e.getId());
  if (a != nullptr && a->reference) return true;  // described as @MEMADR
  return typeIsDescribed(e.getTypeID(), options, 0);
}

// Turns one key into one record without walking nested types. Members contribute only their keys,
// and describeSegment comes back for those still pending. A false result ends the whole
// description.
bool CpSymbTable::describeType(const CpDescrKey& key, LONG options, CpDataDescrBuilder& builder) const {
  const StSyBaseTypeNode* node = types().findTypeNode(key.first);
  if (node == nullptr) return false;
  CpDescrRecord record;
  // Tested ahead of the kind, so a STRING is recorded with its length and never broken up like an
  // array or structure.
  if (node->getSpecialCode() == ST_SPECIAL_STRING) {
    record.typeWord = CpDataDescrBuilder::kStringWord;
    record.count = getStringLength(key.first);
    return builder.addDescription(key, std::move(record));
  }
  switch (node->getKind()) {
    case ST_TYPE_ARRAY: {
      const StTypeID elem = node->getElemType();
      record.count = node->getElemCount();
      record.size = types().alignedSize(elem, 0, types().getAlignment(elem));
      // The element takes over the array's type reference, because an element has no entry of its
      // own from which one could be resolved.
      record.members.push_back({{elem, key.second}, 0, StSymbEntryID::invalid});
      return builder.addDescription(key, std::move(record));
    }
    case ST_TYPE_STRUCT:
    case ST_TYPE_FUNC: {
      record.size = node->getSize();
      // The type reference decides where the members come from: a user type lists them itself,
      // while an owner with a frame is searched by variable range. With neither, the record keeps
      // its size but has no members.
      const StSyBaseSymbEntry* owner = findEntry(key.second);
      std::vector<StSyBaseSymbEntry*> members;
      if (owner != nullptr && owner->getKind() == ST_KIND_USERTYPE) {
        StSymbEntryIDVect ids;
        getStructMemberIDs(owner, ids);
        for (StSymbEntryID id : ids) members.push_back(findEntry(id));
      } else if (owner != nullptr && owner->getFramePropsConst() != nullptr) {
        frameMembers(*owner, members);
      }
      const bool instanceRef =
          owner != nullptr && owner->getFramePropsConst() != nullptr &&
          (owner->getFramePropsConst()->flags & kFrameInstanceRef) != 0;
      for (const StSyBaseSymbEntry* m : members) {
        if (m == nullptr || !m->hasAddress() || m->getKind() == ST_KIND_TEMPVAR || !entryIsDescribed(*m, options)) {
          continue;
        }
        // References share the single key (MEMADR, invalid), so one record serves them all. In a
        // frame marked kFrameInstanceRef they keep their own type instead.
        const bool byRef = isReference(m->getId()) && !instanceRef;
        const CpDescrKey memberKey =
            byRef ? CpDescrKey{StTypeID{ST_MEMADR}, StSymbEntryID::invalid}
                  : CpDescrKey{m->getTypeID(), resolveTypeRef(m->getTypeRef())};
        record.members.push_back({memberKey, m->getAddress(), m->getId()});
      }
      return builder.addDescription(key, std::move(record));
    }
    case ST_TYPE_ENUM:
      if (options != kOptionsReferencesOnly) {
        record.typeWord = CpDataDescrBuilder::kElementaryWord | static_cast<DWORD>(getEnumBaseType());
        return builder.addDescription(key, std::move(record));
      }
      return false;
    default: {
      const LONG code = getStdTypeCode(key.first);
      const bool allowed =
          options != kOptionsReferencesOnly ? code >= 1 && code <= 29 : isReferenceCode(code);
      if (!allowed) return false;
      record.typeWord = CpDataDescrBuilder::kElementaryWord | static_cast<DWORD>(code);
      return builder.addDescription(key, std::move(record));
    }
  }
}

// Fills the image and the description in one pass, and either pointer may be null. After a false
// result, the image may already hold some of the variables.
bool CpSymbTable::describeSegment(StSymbEntryID /*owner*/, CpMemImage* image, CpDataDescrBuilder* builder,
                                  LONG options, DWORD segment) {
  if (hasError()) return false;
  CpDescrRecord root;
  for (const auto& [id, entry] : entries().entries()) {
    StSyBaseSymbEntry& e = *entry;
    if (e.getSegment() != segment || !e.hasAddress() || e.getFramePropsConst() != nullptr ||
        e.getKind() == ST_KIND_SYSVAR || (e.getKind() == ST_KIND_GLOBVAR && e.hasUnitIndex())) {
      continue;
    }
    if (image != nullptr) {
      if (!image->addVariable(e.getInitCID(), e.getAddress())) return false;
      StConstantVal* init = getConstant(e.getInitCID());
      // A constant that already has an address keeps it, so when two variables share one initial
      // value, it stays at the address of the first.
      if (init != nullptr && !init->hasAddress()) {
        init->setAddress(e.getAddress());
        layoutElements(*init, types(), false);
      }
    }
    if (builder != nullptr && entryIsDescribed(e, options)) {
      const bool byRef = isReference(id);
      const CpDescrKey key = byRef ? CpDescrKey{StTypeID{ST_MEMADR}, StSymbEntryID::invalid}
                                   : CpDescrKey{e.getTypeID(), resolveTypeRef(e.getTypeRef())};
      root.members.push_back({key, e.getAddress(), id});
    }
  }
  if (builder == nullptr) return true;
  builder->start(std::move(root));
  CpDescrKey key;
  // nextPending is const and leaves the key in the set, so the loop advances only because
  // describeType hands a record for that key to the builder.
  while (builder->nextPending(key)) {
    if (!describeType(key, options, *builder)) return false;
  }
  return true;
}

// IMAGE_NO_AREA covers a missing table, image or segment as well as a placed constant without an
// address. IMAGE_REFUSED means that an ID has no value or that the image rejected the constant.
// Constants added before a failure stay in the image.
LONG CpSymbTable::writeConstImage(CpMemImage* image) const {
  const CpConstValTable* area = m_constTable;
  if (hasError() || image == nullptr || area == nullptr) return IMAGE_NO_AREA;
  if (!image->addSegment(CpMemImage::kConstSegmentID, area->getStartAddress(), area->getUsedSize(), false)) {
    return IMAGE_NO_AREA;
  }
  for (StConstEntryID cid : area->placedIDs()) {
    const StConstantVal* value = area->findConstVal(cid);
    if (value == nullptr) return IMAGE_REFUSED;
    if (!value->hasAddress()) return IMAGE_NO_AREA;
    if (!image->addConstantAt(cid, value->getAddress(), CpMemImage::kConstSegmentID)) return IMAGE_REFUSED;
  }
  return IMAGE_OK;
}
