#include "base/st/stsymtab/st_constlayout.h"

#include <algorithm>
#include <climits>

#include "base/st/stsymtab/st_typenode.h"
#include "base/st/stsymtab/st_typeword.h"

namespace {

// What one element of a composite takes: `size` in all, starting at a multiple of
// `alignment`; an array of one value repeats `repeated` every `unit` positions.
struct Extent {
  LONGLONG size = 0;
  DWORD alignment = 1;
  StConstantVal* repeated = nullptr;
  LONGLONG unit = 0;
};

LONG wrapLayoutPos(LONGLONG v) { return static_cast<LONG>(static_cast<ULONG>(v)); }

// Elementary codes 0..29 name their predefined type.
StTypeID typeOfCode(LONG code) {
  return code >= 0 && code < ST_ANYTYPE ? StTypeID{static_cast<DWORD>(code)} : StTypeID::invalid;
}

LONGLONG unitOf(const StSyTypeTable& types, StTypeID type, DWORD alignment, bool countMode) {
  if (countMode) return types.getNodeCount(type);
  return types.alignedSize(type, 0, alignment);
}

Extent extentOf(const StConstantVal& element, const StSyTypeTable& types, bool countMode) {
  Extent e;
  switch (element.getClass()) {
    case ST_CONST_STD: {
      StTypeID type{static_cast<DWORD>(element.getStdType())};
      e.size = countMode ? 1 : types.getSize(type, false);
      e.alignment = types.getAlignment(type);
      break;
    }
    case ST_CONST_STRUCT:
    case ST_CONST_STRING:
      e.size = types.getSize(element.getTypeID(), countMode);
      e.alignment = types.getAlignment(element.getTypeID());
      break;
    case ST_CONST_INTARRAY:
    case ST_CONST_PCKINIT: {
      StConstantVal* value = element.getFirstElement();
      if (value == nullptr) break;
      StTypeID type = value->getTypeID().isValid() ? value->getTypeID() : typeOfCode(value->getStdType());
      e.alignment = std::max<DWORD>(types.getAlignment(type), 1);
      e.unit = unitOf(types, type, e.alignment, countMode);
      // Held to 31 bits like every size, so that positions summed over a list cannot overflow.
      e.size = std::min<LONGLONG>(e.unit * std::max<LONG>(element.getElementCount(), 0), INT_MAX);
      e.repeated = value;
      break;
    }
    default:
      break;
  }
  if (e.alignment == 0) e.alignment = 1;
  return e;
}

LONGLONG alignPosUp(LONGLONG pos, DWORD alignment) {
  LONGLONG rest = ((pos % alignment) + alignment) % alignment;
  return rest == 0 ? pos : pos + (alignment - rest);
}

// The type an element is compared with at its start; for an elementary constant its stored
// code, and the base type when an enumeration is wanted.
bool hasWantedType(const StConstantVal& c, const StSyTypeTable& types, StTypeID wanted, bool& stop) {
  StTypeID own = c.getTypeID();
  if (c.getClass() == ST_CONST_STD) {
    const StSyBaseTypeNode* node = types.findTypeNode(wanted);
    if (node != nullptr && node->getKind() == ST_TYPE_ENUM) {
      // An enumeration keeps its elementary base type in its post list.
      wanted = node->getPost().empty() ? StTypeID::invalid : node->getPost().front();
      if (!wanted.isValid()) {
        stop = true;
        return false;
      }
    }
    own = typeOfCode(c.getStdType());
  }
  return own == wanted;
}

struct Step {
  StConstantVal* constant = nullptr;
  LONGLONG start = 0;
};

// The element of an array-typed constant covering position, picked by index.
Step stepIntoArray(const StConstantVal& c, const StSyBaseTypeNode& node, const StSyTypeTable& types, bool countMode,
                   LONGLONG pos, LONGLONG position) {
  StTypeID elemType = node.getElemType();
  DWORD alignment = std::max<DWORD>(types.getAlignment(elemType), 1);
  LONGLONG unit = unitOf(types, elemType, alignment, countMode);
  if (unit <= 0 || position < pos) return {};
  LONGLONG index = (position - pos) / unit;
  if (index > INT_MAX) return {};
  return {c.getElement(static_cast<int>(index)), pos + index * unit};
}

// The element whose range holds position, walked as layoutElements places them.
Step stepIntoElements(const StConstantVal& c, const StSyTypeTable& types, bool countMode, LONGLONG pos,
                      LONGLONG position) {
  auto [it, end] = c.getElementRange();
  for (; it != end && *it != nullptr; ++it) {
    Extent e = extentOf(**it, types, countMode);
    if (!countMode) pos = alignPosUp(pos, e.alignment);
    if (position >= pos && position < pos + e.size) {
      if (e.repeated == nullptr) return {*it, pos};
      return {e.repeated, pos + (position - pos) / e.unit * e.unit};
    }
    pos += e.size;
  }
  return {};
}

}  // namespace

void layoutElements(StConstantVal& constant, const StSyTypeTable& types, bool countMode) {
  LONGLONG pos = static_cast<LONGLONG>(constant.getAddress()) + (countMode ? 1 : 0);
  auto [it, end] = constant.getElementRange();
  for (; it != end && *it != nullptr; ++it) {
    StConstantVal& element = **it;
    Extent e = extentOf(element, types, countMode);
    if (!countMode) pos = alignPosUp(pos, e.alignment);
    element.setAddress(wrapLayoutPos(pos));
    LONG cls = element.getClass();
    if (cls == ST_CONST_STRUCT || cls == ST_CONST_STRING) layoutElements(element, types, countMode);
    if (e.repeated != nullptr) {
      e.repeated->setAddress(wrapLayoutPos(pos));
      layoutElements(*e.repeated, types, countMode);
    }
    pos += e.size;
  }
}

StConstantVal* findConstantAt(StConstantVal* constant, const StSyTypeTable& types, bool countMode, LONG position,
                              StTypeID type, LONG start) {
  Step current{constant, start};
  while (current.constant != nullptr && type.isValid()) {
    StConstantVal& c = *current.constant;
    if (position == current.start) {
      bool stop = false;
      if (hasWantedType(c, types, type, stop)) return &c;
      if (stop || countMode) return nullptr;
    }
    LONGLONG pos = current.start + (countMode ? 1 : 0);
    const StSyBaseTypeNode* node = types.findTypeNode(c.getTypeID());
    if (node != nullptr && node->getKind() == ST_TYPE_ARRAY) {
      current = stepIntoArray(c, *node, types, countMode, pos, position);
    } else {
      current = stepIntoElements(c, types, countMode, pos, position);
    }
  }
  return nullptr;
}
