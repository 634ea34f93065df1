// Device file names and path templates of YDB_Contents.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "co/trace/trace.h"
#include "onl/YDBservice/ydb_contents.h"
#include "onl/YDBservice/ydb_text.h"

using ydb_text::replaceAll;
using ydb_text::str;

namespace {

struct TypeName {
  BYTE type;
  const char* name;
};
// Types with one fixed name. Types 153, 200 and 201 are missing here because their names depend on
// the cam mode or the path mode, which getYDBFileName checks after this table.
constexpr TypeName kFileNames[] = {
    {145, "creation.ydb"}, {146, "connect.ydb"},  {147, "header.ydb"}, {148, "units.ydb"},
    {149, "default.ydb"},  {150, "alarm.ydb"},    {151, "config.ydb"}, {152, "activate.ydb"},
    {154, "satopo.ydb"},   {155, "machines.ydb"}, {160, "groups.ydb"},
};
// The reverse lookup's order.
constexpr TypeName kTypesOfNames[] = {
    {145, "creation.ydb"}, {146, "connect.ydb"}, {160, "groups.ydb"},   {200, "inst_struct.ydb"}, {150, "alarm.ydb"},
    {149, "default.ydb"},  {151, "config.ydb"},  {147, "header.ydb"},   {148, "units.ydb"},       {153, "cam0001.ydb"},
    {152, "activate.ydb"}, {154, "satopo.ydb"},  {155, "machines.ydb"}, {200, "iover.ydb"},       {200, "cfgval.ydb"},
    {201, "iovar.inf"},    {201, "publdat.inf"}, {201, "_device.inf"},
};

constexpr const char kRootPlaceholder[] = "A:";
// fillRoot replaces this form, with its backslash, so a template that is just "A:" would pass
// through unchanged.
constexpr const char kRootPlaceholderSep[] = "A:\\";
constexpr const char kUnitsPublData[] = "publdat";
constexpr const char kUnitsPublVersion[] = "publver";

// Five upper-case hex digits of the low 16 bits, filled with zeros: 300 gives "0012C", and an
// unset address of -1 gives "0FFFF".
std::string hex5(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "%.5X", value & 0xFFFF);
  return text;
}

// The unit files' template of path mode 4; final when the answer is true.
bool unitsTemplate(BYTE type, const std::string& name, const std::string& esPriv, std::string& t) {
  // The two special names lie directly in UPP and are written out, while other units keep
  // %ObjName% for getRTpath to fill in. Type 202 of an ordinary unit gives
  // "...\UPP\UNITS\%ObjName%\%ObjName%.lib".
  const bool special = name == kUnitsPublData || name == kUnitsPublVersion;
  if (!special) {
    if (type >= 201 && type <= 203)
      t = esPriv + "\\ES_INFO\\UPP\\UNITS";
    else if (type >= 204 && type <= 206)
      t = esPriv + "\\ES_INFO\\UPP\\UNITS_BU";
    else
      t = std::string(kRootPlaceholder) + "\\RT_DIR\\UPP\\UNITS";
  } else {
    t = type == 201 ? esPriv + "\\ES_INFO\\UPP" : std::string(kRootPlaceholder) + "\\RT_DIR\\UPP";
  }
  t += "\\";
  t += special ? name : "%ObjName%";
  if (type == 201 || type == 204) {
    t += ".inf";
    return true;
  }
  if (type == 202 || type == 206) {
    t += "\\%ObjName%.lib";
    return true;
  }
  if (type == 203 || type == 205) {
    t += "\\";
    return true;
  }
  // Here t still starts with the "A:" placeholder, so the caller has to fill in the root.
  return false;
}

}  // namespace

String YDB_Contents::getYDBFileName(BYTE type) const {
  for (const TypeName& entry : kFileNames)
    if (entry.type == type) return String(entry.name);
  // The cam file has a name only in cam mode 1; otherwise the answer is empty.
  if (type == YDB_CAM) return String(m_camMode == 1 ? "cam0001.ydb" : "");
  if (type == YDB_CFGVAR) {
    if (m_pathMode == kPathModeTO) return String("cfgval.ydb");
    if (m_pathMode == kPathModeIO) return String("iover.ydb");
    if (m_pathMode == kPathModePL) return String("inst_struct.ydb");
  }
  if (type == YDB_INFO) {
    if (m_pathMode == kPathModeUnits) return m_objName + ".inf";
    if (m_pathMode == kPathModeIO) return String("iovar.inf");
    if (m_pathMode == kPathModeDevice) return String("_device.inf");
  }
  return String();
}

// Ignores case and needs no path mode, so several names lead to type 200 or 201. The fixed names
// go before the object's own ".inf" file, and 0 means no match.
BYTE YDB_Contents::getYDBTypeOfFile(const String& name) const {
  std::string lower = str(name);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const TypeName& entry : kTypesOfNames)
    if (lower == entry.name) return entry.type;
  std::string own = str(m_objName) + ".inf";
  for (char& c : own) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower == own ? YDB_INFO : 0;
}

bool YDB_Contents::fillRoot(String& text, bool failOnEmpty) const {
  if (!m_transport) return true;
  std::string root = str(m_transport->GetRoot());
  // An empty root is an error only for callers that ask for it; for the others the text keeps its
  // "A:\".
  if (root.empty()) {
    if (failOnEmpty) return false;
  } else if (root.back() != '\\') {
    // The placeholder's backslash is replaced along with it, so the root must end in one:
    // "C:\card" becomes "C:\card\", and "A:\RT_DIR" becomes "C:\card\RT_DIR".
    root += '\\';
  }
  if (root.empty()) return true;
  std::string t = str(text);
  replaceAll(t, kRootPlaceholderSep, root);
  text = t.c_str();
  return true;
}

String YDB_Contents::mediumRoot() const {
  if (!m_transport) return String(kRootPlaceholder);
  std::string root = str(m_transport->GetRoot());
  if (!root.empty() && root.back() == '\\') root.pop_back();
  return root.c_str();
}

// Chooses the template by path mode and type. out is set only on success; a mode or type that is
// refused, or an empty root, leaves it as it was.
bool YDB_Contents::getabsRTpathTemplate(String& out) const {
  TraceCtx ctx(__FILE__, "YDB_Contents::getabsRTpathTemplate");
  const std::string name = str(getYDBFileName(m_type));
  std::string t = kRootPlaceholder;
  String esPriv;
  // This path already has its root. Templates built on it are marked final, because a second
  // fillRoot would insert a root such as "A:\x\" twice.
  getESPRIVpath(esPriv);
  bool final = false;
  switch (m_pathMode) {
    case kPathModeTO:
      // These types have one file for the whole device, directly in CFG. The next group has one
      // per object, in a folder named by its address.
      if (m_type == 145 || m_type == 146 || m_type == 154 || m_type == 152)
        t += "\\RT_DIR\\CFG\\" + name;
      else if ((m_type >= 147 && m_type <= 151) || m_type == 153 || m_type == 155 || m_type == 200)
        t += "\\RT_DIR\\CFG\\TOCON\\TO%ToAddress%\\" + name;
      break;
    case kPathModeFirmware:
      // The number is written in hex: 18 gives "FWH00012\cam.ydb".
      t += "\\RT_DIR\\FWH\\FWH" + hex5(static_cast<USHORT>(m_firmware)) + "\\cam.ydb";
      break;
    case kPathModeUnits:
      final = unitsTemplate(m_type, str(m_objName), str(esPriv), t);
      break;
    case kPathModeIO:
      if (m_type == YDB_INFO) {
        t = str(esPriv) + "\\ES_INFO\\IOM\\iovar.inf";
        final = true;
      } else {
        t += "\\RT_DIR\\IOM\\" + str(m_objName);
      }
      break;
    case kPathModeTaskPar:
      t += "\\RT_DIR\\AES\\TASKPAR\\taskpar.ydb";
      break;
    case kPathModeDevice:
      if (m_type == YDB_INFO) {
        t = str(esPriv) + "\\ES_INFO\\\\" + str(m_objName);
        final = true;
      } else {
        t += "\\RT_DIR\\DDM\\devdata.ydb";
      }
      break;
    case kPathModePL:
      // Type 152 is shared by all addresses and so has no PL folder; types outside both groups are
      // refused.
      if (m_type == 145 || m_type == 146 || m_type == 160 || m_type == 200)
        t += "\\RT_DIR\\CFG\\CFOCON\\PL%ToAddress%\\" + name;
      else if (m_type == 152)
        t += "\\RT_DIR\\CFG\\CFOCON\\" + name;
      else
        return false;
      break;
    case kPathModeAttributes:
      if (m_type == 190) {
        t += "\\RT_DIR\\CFG\\to_attr.ydb";
      } else if (m_type == 191) {
        t += "\\RT_DIR\\UPP\\un_attr.ydb";
      } else {
        traceAt(ctx, TRACE_ERROR, __LINE__, "invalid ydb type %d", static_cast<int>(m_type));
        return false;
      }
      break;
    default:
      return false;
  }
  String result(t.c_str());
  if (!final && !fillRoot(result, true)) return false;
  out = result;
  return true;
}

// Fills the placeholders of the template with the address and the object name.
bool YDB_Contents::getRTpath(String& out) const {
  String templ;
  if (!getabsRTpathTemplate(templ)) return false;
  std::string t = str(templ);
  replaceAll(t, "%ToAddress%", hex5(static_cast<USHORT>(m_logAddr.getSecond())));
  replaceAll(t, "%ObjName%", str(m_objName));
  // The templates above contain no %OA mark, so it can arrive with the object name, and the search
  // has to follow that replacement.
  const size_t oa = t.find("%OA");
  if (oa != std::string::npos) {
    // Skips the four characters "%OA(" to read the number. For "%OA(3)%" and an address ending in
    // 0x12, the value is 0x312, written as "00312". The placeholder is rebuilt from the number, so
    // only marks with this first number are replaced.
    const int n = std::atoi(t.c_str() + oa + 4);
    char placeholder[32];
    std::snprintf(placeholder, sizeof placeholder, "%%OA(%d)%%", n);
    const unsigned value =
        ((static_cast<unsigned>(n) << 8) | (static_cast<USHORT>(m_logAddr.getSecond()) & 0xFF)) & 0xFFFF;
    replaceAll(t, placeholder, hex5(value));
  }
  // Joins doubled separators, such as the one in the device mode's "ES_INFO\\" template.
  replaceAll(t, "\\\\", "\\");
  out = t.c_str();
  return true;
}

// Without a known root the "A:\" form is returned, as in the two methods after it.
void YDB_Contents::getRTDIRpath(String& out) const {
  out = "A:\\RT_DIR\\";
  fillRoot(out, false);
}

void YDB_Contents::getESPRIVpath(String& out) const {
  out = "A:\\RT_DIR\\ES_PRIV";
  fillRoot(out, false);
}

void YDB_Contents::getSDBpath(String& out) const {
  out = "A:\\RT_DIR\\SDB";
  fillRoot(out, false);
}

// Turns "PL%ToAddress%" with number 3 into "PL%OA(3)%". The format must stay the same as the one
// getRTpath rebuilds, or the mark would not be replaced there.
void YDB_Contents::toAddressToOA(int number, String& text) const {
  char placeholder[32];
  std::snprintf(placeholder, sizeof placeholder, "%%OA(%d)%%", number);
  std::string t = str(text);
  replaceAll(t, "%ToAddress%", placeholder);
  text = t.c_str();
}
