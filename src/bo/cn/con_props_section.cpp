/*
 * Writes a type's connector table to a section stream and reads it back. The two properties
 * operators must name the fields in the same order, since the stream holds no field names; the
 * table functions wrap them with a count and a key per entry.
 */
#include "bo/cn/con_props_section.h"

FsSecCl& operator<<(FsSecCl& s, const CBoConProps& props) {
  s << props.name << fsBlank << props.interfaceId << fsBlank << props.interfaceGuid << fsBlank;
  s << props.incoming << fsBlank << props.outgoing << fsBlank << props.remote << fsBlank << props.multipoint
    << fsBlank << props.required << fsBlank;
  return s << props.exclusiveGroup << fsBlank << props.majorVersion << fsBlank << props.minorVersion << fsBlank;
}

FsSecCl& operator>>(FsSecCl& s, CBoConProps& props) {
  s >> props.name >> props.interfaceId >> props.interfaceGuid;
  s >> props.incoming >> props.outgoing >> props.remote >> props.multipoint >> props.required;
  return s >> props.exclusiveGroup >> props.majorVersion >> props.minorVersion;
}

bool saveConnectorProps(FsSecCl& s, const CBoConTypeCont& table) {
  s << static_cast<ULONG>(table.connectors().size()) << fsBlank;
  for (const auto& [id, props] : table.connectors()) {
    if (s.getError() != FS_SEC_OK) break;
    s << id << fsBlank << props;
  }
  return s.getError() == FS_SEC_OK;
}

bool loadConnectorProps(FsSecCl& s, CBoConTypeCont& table) {
  table.clearConnectors();
  ULONG count = 0;
  s >> count;
  for (ULONG i = 0; i < count && s.getError() == FS_SEC_OK; ++i) {
    USHORT id = 0;
    CBoConProps props;
    s >> id >> props;
    // Leaves before the insert, so a half-read connector never enters the table.
    if (s.getError() != FS_SEC_OK) break;
    table.addConnector(id, props);
  }
  // A repeated id is not inserted again: count 3 with ids 1, 2, 2 leaves two entries and sets the
  // error.
  if (s.getError() == FS_SEC_OK && table.connectors().size() != count) s.setFormatError();
  return s.getError() == FS_SEC_OK;
}
