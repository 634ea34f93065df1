// CBoConProps: the properties of one connector of a type, as the type's connector table keeps
// them, and their conversions to and from the host's record ESConProps.
//
// Thread rules: a plain value; one thread at a time.
#pragma once

#include "base/str/string.h"
#include "hostif/connector_props.h"
#include "platform/guid.h"
#include "platform/hresult.h"
#include "platform/types.h"

// The connector id that names no connector.
inline constexpr USHORT kInvalidConnectorId = 0xFFFF;
// The exclusive group of a connector that belongs to none.
inline constexpr LONG kNoExclusiveGroup = -1;
// The interface GUID of a default record: all bits set.
inline constexpr GUID kInvalidConnectorGuid{0xFFFFFFFF, 0xFFFF, 0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};

struct CBoConProps {
  CBoConProps() = default;
  CBoConProps(const char* connectorName, USHORT id, const GUID& guid, bool in, bool out, bool isRemote, bool isMultipoint,
              bool isRequired, LONG group, USHORT major, USHORT minor);
  // A host record: every nonzero truth word counts as true.
  explicit CBoConProps(const ESConProps& record);

  // Fills the host record with a CoTaskMemAlloc copy of the name: S_OK; E_FAIL for a null
  // record; E_OUTOFMEMORY when the name cannot be copied (then only the name pointer is
  // written, null).
  HRESULT toESConProps(ESConProps* record) const;
  // Whether a connector of these properties can be joined to one of other's: same interface,
  // one end incoming and the other outgoing, same major and minor version. Symmetric.
  bool matches(const CBoConProps& other) const;
  String getName() const { return name; }

  String name;
  USHORT interfaceId = kInvalidConnectorId;
  GUID interfaceGuid = kInvalidConnectorGuid;
  bool incoming = false;
  bool outgoing = false;
  bool remote = false;
  bool multipoint = false;
  bool required = false;
  LONG exclusiveGroup = kNoExclusiveGroup;
  USHORT majorVersion = 0;
  USHORT minorVersion = 0;
};
