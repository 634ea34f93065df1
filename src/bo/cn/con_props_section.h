// Section "connectors" of a type description: the connector table of the type
// (CBoConTypeCont), read by the type data container when the type is built.
//
// Form (every item through the typed operators of the section stream, so text or binary;
// in text mode each item is followed by a blank):
//   count (unsigned 32-bit), then per connector: its interface id (unsigned 16-bit) and the
//   properties record: name (counted text), interface id (unsigned 16-bit), interface GUID,
//   incoming, outgoing, remote, multipoint, required (flags), exclusive group (signed
//   32-bit), major and minor version (unsigned 16-bit).
//
// Thread rules: none; a section and a table belong to one thread at a time.
#pragma once

#include "base/fs/fs_defs.h"
#include "bo/cn/con_containers.h"

FsSecCl& operator<<(FsSecCl& s, const CBoConProps& props);
FsSecCl& operator>>(FsSecCl& s, CBoConProps& props);

// Writes the table in ascending id; true when the section has no error.
bool saveConnectorProps(FsSecCl& s, const CBoConTypeCont& table);
// Empties the table and reads it, stopping at the first section error. A count that differs
// from the number of distinct ids read sets format error 18. True when the section has no
// error; the connectors read before an error stay.
bool loadConnectorProps(FsSecCl& s, CBoConTypeCont& table);
