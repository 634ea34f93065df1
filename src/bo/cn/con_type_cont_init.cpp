// The connector table from the host's installation data: the type attributes BI_TYPE_CONN*.
#include <cctype>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "bo/cn/con_type_cont.h"
#include "co/trace/diagnostics.h"
#include "co/trace/host_call.h"
#include "co/trace/trace.h"
#include "platform/combstr.h"
#include "platform/hresult.h"

namespace {

constexpr const char kConTableSource[] = "bo/cn/bocncont";
constexpr const char kCountKey[] = "BI_TYPE_CONNCOUNT";
// Fields of an entry text (id, name, interface, major, minor) and of a properties text
// (incoming, outgoing, remote, multipoint, required).
constexpr size_t kEntryFields = 5;

// The attribute's value in 8-bit text, or nothing when the host does not give it. An exception
// of the host counts as a failed call.
std::optional<std::string> readAttribute(IMC_InstallationDetails* details, const GUID& typeId, const std::string& key) {
  CComBSTR name(key.c_str());
  CComBSTR value;
  DWORD ret = 0;
  HRESULT hr = E_FAIL;
  try {
    hr = details->getAttributeByTypeID(typeId, name, &value, &ret);
  } catch (...) {
    reportDiagnostics();
    return std::nullopt;
  }
  if (FAILED(hr) || ret != 0) return std::nullopt;
  const _bstr_t text(value.m_str);
  const char* chars = text;
  return std::string(chars != nullptr ? chars : "");
}

// At most kEntryFields texts split at ','; text after the last of them is ignored.
std::vector<std::string> splitFields(const std::string& text) {
  std::vector<std::string> fields;
  size_t start = 0;
  while (fields.size() < kEntryFields) {
    const size_t comma = text.find(',', start);
    fields.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return fields;
}

// An unsigned number in decimal, hexadecimal ("0x") or octal (leading 0), in its low 16 bits;
// reading stops at the first character that does not fit.
USHORT number16(const std::string& field) {
  return static_cast<USHORT>(std::strtoul(field.c_str(), nullptr, 0) & 0xFFFF);
}

// A signed decimal count: leading blanks, an optional sign, digits; anything else gives 0.
LONG decimalCount(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  const bool negative = i < text.size() && text[i] == '-';
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  long long value = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && value <= INT32_MAX; ++i)
    value = value * 10 + (text[i] - '0');
  if (value > INT32_MAX) value = INT32_MAX;
  return static_cast<LONG>(negative ? -value : value);
}

std::string indexedKey(const char* stem, LONG i) { return std::string(stem) + "(" + std::to_string(i) + ")"; }

// The entry text's fields into props: 0, or kConTableInternal for an interface that is no GUID.
DWORD readEntryFields(TraceCtx& ctx, const std::vector<std::string>& fields, CBoConProps& props) {
  props.interfaceId = number16(fields[0]);
  props.name = fields[1].c_str();
  props.majorVersion = number16(fields[3]);
  props.minorVersion = number16(fields[4]);
  HRESULT hr = E_FAIL;
  try {
    hr = CLSIDFromString(_bstr_t(fields[2].c_str()), &props.interfaceGuid);
  } catch (...) {
    reportDiagnostics();
    traceAt(ctx, TRACE_ERROR, __LINE__,
            "caught exception calling CLSIDFromString(_bstr_t(strConnEntryVals[2]), &guidType)");
  }
  if (SUCCEEDED(hr)) return 0;
  traceAt(ctx, TRACE_ERROR, __LINE__,
          "error calling CLSIDFromString(_bstr_t(strConnEntryVals[2]), &guidType) hr = 0x%X (%s), ret=0x%X",
          static_cast<unsigned>(hr), HResultText(hr).c_str(), 0u);
  return kConTableInternal;
}

void readPropertyFields(const std::vector<std::string>& fields, CBoConProps& props) {
  props.incoming = number16(fields[0]) != 0;
  props.outgoing = number16(fields[1]) != 0;
  props.remote = number16(fields[2]) != 0;
  props.multipoint = number16(fields[3]) != 0;
  props.required = number16(fields[4]) != 0;
}

// The fields of an attribute text, refused unless all five are there: every entry stands on
// its own and is never completed from another one. 0 or kConTableInternal.
DWORD allFields(TraceCtx& ctx, const std::string& key, const std::string& text, std::vector<std::string>& fields) {
  fields = splitFields(text);
  if (fields.size() == kEntryFields) return 0;
  traceAt(ctx, TRACE_ERROR, __LINE__, "error: %s has %u of 5 fields", key.c_str(), static_cast<unsigned>(fields.size()));
  return kConTableInternal;
}

// Entry i's id, name, interface and versions (BI_TYPE_CONN(i)): 0 or a code.
DWORD readEntry(TraceCtx& ctx, IMC_InstallationDetails* details, const GUID& typeId, LONG i, CBoConProps& props) {
  const std::string key = indexedKey("BI_TYPE_CONN", i);
  CComBSTR name(key.c_str());
  CComBSTR value;
  DWORD ret = 0;
  if (const DWORD code =
          hostCall(ctx, __LINE__, "pIInstDetails->getAttributeByTypeID(esId, bstrAttrKey, &bstrConnEntry, &dwRet)", ret,
                   [&] { return details->getAttributeByTypeID(typeId, name, &value, &ret); });
      code != 0)
    return code;
  const _bstr_t text(value.m_str);
  const char* chars = text;
  std::vector<std::string> fields;
  if (const DWORD code = allFields(ctx, key, chars != nullptr ? chars : "", fields); code != 0) return code;
  return readEntryFields(ctx, fields, props);
}

// Entry i's truth values (BI_TYPE_CONNPROPS(i)): 0 or a code; `missing` when the host has none.
DWORD readProperties(TraceCtx& ctx, IMC_InstallationDetails* details, const GUID& typeId, LONG i, CBoConProps& props,
                     bool& missing) {
  const std::string key = indexedKey("BI_TYPE_CONNPROPS", i);
  const std::optional<std::string> text = readAttribute(details, typeId, key);
  missing = !text;
  if (missing) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error: %s missing, the connector table ends before its entry", key.c_str());
    return 0;
  }
  std::vector<std::string> fields;
  if (const DWORD code = allFields(ctx, key, *text, fields); code != 0) return code;
  readPropertyFields(fields, props);
  return 0;
}

}  // namespace

DWORD CBoConTypeCont::init(const GUID& typeId, IMC_InstallationDetails* details) {
  TraceCtx ctx(kConTableSource, "CBoConTypeCont::init");
  clearConnectors();
  const std::optional<std::string> countText = details ? readAttribute(details, typeId, kCountKey) : std::nullopt;
  if (!countText) return 0;
  const LONG count = decimalCount(*countText);
  for (LONG i = 0; i < count; ++i) {
    CBoConProps props;
    bool missing = false;
    if (const DWORD code = readEntry(ctx, details, typeId, i, props); code != 0) return code;
    if (const DWORD code = readProperties(ctx, details, typeId, i, props, missing); code != 0 || missing) return code;
    props.exclusiveGroup = kNoExclusiveGroup;
    if (!addConnector(props)) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error adding connector");
      return kConTableInternal;
    }
  }
  return 0;
}
