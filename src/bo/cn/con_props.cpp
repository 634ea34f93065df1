/*
 * Converts connector properties between the program's value type and the host's record, and
 * decides whether two connectors fit together. Incoming records become values whose flags are
 * plain bools; outgoing records get integer flags and a name in task memory, which the receiver
 * has to free.
 */
#include "bo/cn/con_props.h"

#include <cstring>

#include "platform/taskmem.h"

CBoConProps::CBoConProps(const char* connectorName, USHORT id, const GUID& guid, bool in, bool out, bool isRemote,
                         bool isMultipoint, bool isRequired, LONG group, USHORT major, USHORT minor)
    : name(connectorName),
      interfaceId(id),
      interfaceGuid(guid),
      incoming(in),
      outgoing(out),
      remote(isRemote),
      multipoint(isMultipoint),
      required(isRequired),
      exclusiveGroup(group),
      majorVersion(major),
      minorVersion(minor) {}

// A null name becomes an empty one, so a zeroed record can be converted.
CBoConProps::CBoConProps(const ESConProps& record)
    : CBoConProps(record.name != nullptr ? record.name : "", record.id, record.interfaceGuid, record.incoming != 0,
                  record.outgoing != 0, record.remote != 0, record.multipoint != 0, record.required != 0,
                  record.exclusiveGroup, record.major, record.minor) {}

HRESULT CBoConProps::toESConProps(ESConProps* record) const {
  if (record == nullptr) return E_FAIL;
  // One more than the length, so the copy below includes the terminating zero.
  const size_t size = static_cast<size_t>(name.length()) + 1;
  record->name = static_cast<char*>(CoTaskMemAlloc(size));
  if (record->name == nullptr) return E_OUTOFMEMORY;
  std::memcpy(record->name, name.chars(), size);
  record->id = interfaceId;
  record->padding = 0;
  record->interfaceGuid = interfaceGuid;
  record->incoming = incoming ? 1 : 0;
  record->outgoing = outgoing ? 1 : 0;
  record->remote = remote ? 1 : 0;
  record->multipoint = multipoint ? 1 : 0;
  record->required = required ? 1 : 0;
  record->exclusiveGroup = exclusiveGroup;
  record->major = majorVersion;
  record->minor = minorVersion;
  return S_OK;
}

bool CBoConProps::matches(const CBoConProps& other) const {
  if (!IsEqualGUID(interfaceGuid, other.interfaceGuid)) return false;
  // Incoming-only fits outgoing-only, but not another incoming-only. A connector with both
  // directions fits any that has at least one.
  if (!((incoming && other.outgoing) || (outgoing && other.incoming))) return false;
  // Versions must be equal, not merely compatible: 1.2 does not fit 1.3.
  return majorVersion == other.majorVersion && minorVersion == other.minorVersion;
}
