/*
 * Exports an object's retain data to a file in the caller's folder and imports it from there. An
 * export looks up the object's address, reads the device's blocks into a RetainBlockMap and writes
 * them as hexadecimal DataBlock elements through CSymXmlWriter into a new file, which replaces the
 * old one only on success. An import parses the file, checks that it names the same object,
 * collects the blocks in a map and sends them in one request. The callback interface must be set
 * before either starts, and the identity, object data and online interfaces before the transfer.
 */
#include "base/st/symxml/symtoxml.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "base/cm/msg_handler.h"
#include "base/fs/fs_beside.h"
#include "base/progress/progress_helper.h"
#include "base/st/symxml/co_xml_helper.h"
#include "base/st/symxml/symxml_text.h"
#include "base/str/ansi_text.h"
#include "co/trace/diagnostics.h"
#include "co/trace/trace.h"
#include "hostif/instance.h"
#include "hostif/parent.h"
#include "hostif/runtime_ids.h"
#include "hostif/sub_object.h"
#include "platform/paths.h"
#include "platform/taskmem.h"
#include "platform/wintime.h"

namespace {

constexpr char kFileName[] = "objdata.xml";
constexpr char kFormatId[] = "1.0";  // RETAIN_FORMAT_ID
constexpr char kCommentLead[] = "object data exported on ";
// 60 digits are 30 bytes, so a block of 64 bytes fills two lines and leaves 8 digits for a third.
constexpr int kHexDigitsPerLine = 60;
constexpr double kFullPercent = 100.0;
constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr char kWeekdays[7][4] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr char kMonths[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

const GUID kNullObjectId{};
// The scope of a device's names.
constexpr char kDeviceScope[] = "_device";

// The local time as the C runtime's ctime writes it, without its line feed.
String ctimeText() {
  SYSTEMTIME t{};
  GetLocalTime(&t);
  char text[64];
  // wMonth counts from 1, so (wMonth + 11) % 12 turns 1 into index 0 and 12 into index 11; both
  // modulos also keep the index inside its table whatever the value. %2u pads a one-digit day with
  // a blank.
  std::snprintf(text, sizeof text, "%s %s %2u %02u:%02u:%02u %04u", kWeekdays[t.wDayOfWeek % 7],
                kMonths[(t.wMonth + 11) % 12], static_cast<unsigned>(t.wDay), static_cast<unsigned>(t.wHour),
                static_cast<unsigned>(t.wMinute), static_cast<unsigned>(t.wSecond), static_cast<unsigned>(t.wYear));
  return String(text);
}

// An id above 0x7FFFFFFF turns negative here: 0xFFFFFFFF is written as -1, and readDataBlock's
// atoi and cast to DWORD turn it back into 0xFFFFFFFF.
VARIANT i4Variant(DWORD value) {
  VARIANT out;
  VariantInit(&out);
  out.vt = VT_I4;
  out.lVal = static_cast<LONG>(value);
  return out;
}

// Only A to Z are folded, so bytes outside ASCII must match exactly. The loop stops at the end of
// the shorter text and the last comparison decides: Axis against Axis1 compares the terminator
// with 1 and gives false.
bool sameIgnoringAsciiCase(const char* a, const char* b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (; *a != '\0' && *b != '\0'; ++a, ++b)
    if (lower(*a) != lower(*b)) return false;
  return *a == *b;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

SHORT percentOf(double value) { return static_cast<SHORT>(value); }

// The first child of `parent` with the exact name, or an empty node.
pugi::xml_node firstNamed(const pugi::xml_node& parent, const char* name) {
  for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling())
    if (std::string(CCoXMLHelper::nodeName(child).chars()) == name) return child;
  return pugi::xml_node();
}

// The file in the caller's folder, joined with the file system's separator so that the
// messages name the file as it is opened. A name too long to join keeps the folder's own form;
// it cannot be opened either way.
String retainFilePath(const String& folder) {
  char joined[MAX_PATH] = {};
  if (PathCombineA(joined, folder.chars(), kFileName) == nullptr) return folder + "\\" + kFileName;
  return String(joined);
}

void outputText(CmMessageHandler& handler, DWORD number, const char* p1, const char* p2 = nullptr) {
  CmMsgParam p[2];
  p[0].setText(p1);
  if (p2 != nullptr) p[1].setText(p2);
  handler.outputMsg(number, &p[0], p2 != nullptr ? &p[1] : nullptr);
}

}  // namespace

// ---- CSymXMLHelperBase ----

CSymXMLHelperBase::CSymXMLHelperBase() : m_objectData(std::make_shared<CCoIfHolder<IMC_PmObjectData>>()) {}

CSymXMLHelperBase::~CSymXMLHelperBase() = default;

void CSymXMLHelperBase::reset() {
  m_cookieIdent.setInterface(nullptr);
  m_cookieCallback.setInterface(nullptr);
  m_cookieOnline.setInterface(nullptr);
  // The holder object is kept and only its interface dropped, so whoever shares m_objectData sees
  // the interface gone.
  m_objectData->setInterface(nullptr);
}

String CSymXMLHelperBase::getObjectName(String& out) const {
  TraceCtx ctx(__FILE__, "CSymXMLHelperBase::getObjectName");
  // Set first so that the early and failed paths below leave a printable name in `out`, which is
  // also the return value.
  out = kUnknownName;
  CComPtr<IMC_Ident> ident = m_cookieIdent.getInterface();
  if (!ident) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "no IMC_Ident for object");
    return out;
  }
  LPSTR name = nullptr;
  HRESULT hr = E_FAIL;
  try {
    hr = ident->getName(&name);
  } catch (...) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "caught exeption calling spIIdent->getName(&spName)");
  }
  if (FAILED(hr) || name == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error calling spIIdent->getName(&spName) hr = 0x%X", static_cast<unsigned>(hr));
  } else {
    out = name;
  }
  // Reached after success and failure alike, so a name handed out together with a failing result
  // is freed too; CoTaskMemFree accepts null.
  CoTaskMemFree(name);
  return out;
}

GUID CSymXMLHelperBase::getObjectID() const {
  TraceCtx ctx(__FILE__, "CSymXMLHelperBase::getObjectID");
  CComPtr<IMC_Ident> ident = m_cookieIdent.getInterface();
  GUID id = kNullObjectId;
  if (!ident) return id;
  HRESULT hr = E_FAIL;
  try {
    hr = ident->getID(&id);
  } catch (...) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "caught exception calling spIIdent->getID(&objID)");
  }
  if (FAILED(hr)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error calling spIIdent->getID(&objID) hr = 0x%X", static_cast<unsigned>(hr));
    return kNullObjectId;
  }
  return id;
}

GUID CSymXMLHelperBase::getMyDeviceID() const {
  TraceCtx ctx(__FILE__, "CSymXMLHelperBase::getMyDeviceID");
  CComPtr<IMC_Ident> ident = m_cookieIdent.getInterface();
  if (!ident) return kNullObjectId;
  // The interfaces are tried in a fixed order and the first one found decides: a sub-object
  // reaches the device in two steps, through its parent; an IMC_TObject names it as its parent; a
  // device answers with its own id. Without an identity or a match the null id comes back.
  if (CComQIPtr<IMC_SubObject> sub(ident); sub) return deviceOfParent(ctx, sub);
  if (CComQIPtr<IMC_TObject> to(ident); to) return parentOf(ctx, to);
  if (CComQIPtr<IMC_DeviceObject> device(ident); device) return idOfDevice(ctx, ident);
  return kNullObjectId;
}

GUID CSymXMLHelperBase::deviceOfParent(TraceCtx& ctx, IUnknown* object) const {
  CComQIPtr<IMC_ParentInfo> parent(object);
  GUID parentID = kNullObjectId;
  BOOL hasParent = FALSE;
  // hr starts as E_FAIL, so an object without IMC_ParentInfo, for which the call is skipped, ends
  // up in the error path.
  HRESULT hr = E_FAIL;
  try {
    if (parent) hr = parent->getParent(&parentID, &hasParent);
  } catch (...) {
    reportDiagnostics();
    traceAt(ctx, TRACE_ERROR, __LINE__, "caught exeption calling spIParent->getParent(&puID, &bHasParent)");
    return kNullObjectId;
  }
  if (FAILED(hr))
    traceAt(ctx, TRACE_ERROR, __LINE__, "error calling spIParent->getParent(&puID, &bHasParent) hr = 0x%X (%s)",
            static_cast<unsigned>(hr), HResultText(hr).c_str());
  // Stricter than SUCCEEDED: another success code, or a flag that is not exactly TRUE, counts as
  // having no parent.
  if (hr != S_OK || hasParent != TRUE) return kNullObjectId;
  // The parent found above is only an intermediate object; the navigation interface, queried from
  // the object data, maps it to the object over it, which is taken as the device.
  CComQIPtr<IMC_ProjectNavigate> navigate(m_objectData->getInterface());
  GUID deviceID = kNullObjectId;
  DWORD ret = 0;
  hr = E_FAIL;
  try {
    if (navigate) hr = navigate->getSuperObject(parentID, &deviceID, &ret);
  } catch (...) {
    reportDiagnostics();
    traceAt(ctx, TRACE_ERROR, __LINE__, "caught exeption calling spIProjNav->getSuperObject(puID, &dvID, &dwRet)");
    return kNullObjectId;
  }
  if (hr == S_OK && ret == 0) return deviceID;
  traceAt(ctx, TRACE_ERROR, __LINE__,
          "error calling spIProjNav->getSuperObject(puID, &dvID, &dwRet) hr = 0x%X (%s), ret=0x%X",
          static_cast<unsigned>(hr), HResultText(hr).c_str(), static_cast<unsigned>(ret));
  return kNullObjectId;
}

// One step only: the direct parent's id is returned as the device id. The null id covers a missing
// interface, an exception, a failure and an object without a parent alike.
GUID CSymXMLHelperBase::parentOf(TraceCtx& ctx, IUnknown* object) {
  CComQIPtr<IMC_ParentInfo> parent(object);
  GUID deviceID = kNullObjectId;
  BOOL hasParent = FALSE;
  HRESULT hr = E_FAIL;
  try {
    if (parent) hr = parent->getParent(&deviceID, &hasParent);
  } catch (...) {
    reportDiagnostics();
    traceAt(ctx, TRACE_ERROR, __LINE__, "caught exeption calling spIParent->getParent(&devID, &bHasParent)");
    return kNullObjectId;
  }
  if (FAILED(hr))
    traceAt(ctx, TRACE_ERROR, __LINE__, "error calling spIParent->getParent(&devID, &bHasParent) hr = 0x%X (%s)",
            static_cast<unsigned>(hr), HResultText(hr).c_str());
  return hr == S_OK && hasParent == TRUE ? deviceID : kNullObjectId;
}

GUID CSymXMLHelperBase::idOfDevice(TraceCtx& ctx, IMC_Ident* ident) {
  GUID deviceID = kNullObjectId;
  HRESULT hr = E_FAIL;
  try {
    hr = ident->getID(&deviceID);
  } catch (...) {
    reportDiagnostics();
    traceAt(ctx, TRACE_ERROR, __LINE__, "caught exception calling m_cookieIdent.getInterface()->getID(&idDev)");
    return kNullObjectId;
  }
  if (FAILED(hr)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error calling m_cookieIdent.getInterface()->getID(&idDev) hr = 0x%X (%s)",
            static_cast<unsigned>(hr), HResultText(hr).c_str());
    return kNullObjectId;
  }
  return deviceID;
}

String CSymXMLHelperBase::getScopePrefix(String& out) const {
  CComPtr<IMC_Ident> ident = m_cookieIdent.getInterface();
  // A device gets the fixed scope name whatever it is called; other objects get their own name in
  // lower case, so Axis_1 gives axis_1. Letters outside A to Z keep their case.
  if (CComQIPtr<IMC_DeviceObject> device(ident); device) {
    out = kDeviceScope;
    return out;
  }
  getObjectName(out);
  std::string lower(out.chars());
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  out = lower.c_str();
  return out;
}

DWORD CSymXMLHelperBase::prepareXMLDocumentForOutput(CSymXmlWriter& writer, const String& commentLead) {
  TraceCtx ctx(__FILE__, "CSymXMLHelperBase::prepareXMLDocumentForOutput");
  const String file(toAnsi(writer.m_fileName.m_str).c_str());
  const auto failed = [&](const char* text) {
    traceAt(ctx, TRACE_ERROR, __LINE__, text, file.chars());
    return CSymTOXMLHelper::kWriteError;
  };
  if (!writer.writeHeader()) return failed("error preparing XMLDocument %s");
  if (!writer.writeComment(commentLead + ctimeText())) return failed("error writing file %s");
  String name;
  CSymXmlElement object("Object", 1);
  object.addAttribute("name", getObjectName(name));
  if (!object.writeStartTag(writer, false)) return failed("error writing file %s");
  CSymXmlElement format("Format", 1);
  format.addAttribute("id", String(kFormatId));
  // With a fresh writer the levels are Object 0, Format 1 and Data 2. Data is still a child of
  // Object and not of Format, whose tag is complete in itself. The writer is left at 2, from where
  // writeBlocks goes one deeper.
  writer.setIndentLevel(writer.m_indentLevel + 1);
  if (!format.writeStartTag(writer, true)) return failed("error writing file %s");
  CSymXmlElement data("Data", 0);
  writer.setIndentLevel(writer.m_indentLevel + 1);
  if (!data.writeStartTag(writer, false)) return failed("error writing file %s");
  // Must follow Data's start tag, which gives `data` its level, and precede setOpenElement, which
  // keeps a copy: a child added to `object` later would miss its end tag. The writer closes Data
  // and then Object when it finishes.
  object.addOpenChild(data);
  writer.setOpenElement(object);
  return 0;
}

// ---- CSymTOXMLHelper: the file's pieces ----

void CSymTOXMLHelper::toHexLines(const std::vector<BYTE>& bytes, std::list<String>& lines) {
  std::string line;
  for (const BYTE b : bytes) {
    line += kHexDigits[b >> 4];
    line += kHexDigits[b & 0x0F];
    if (static_cast<int>(line.size()) >= kHexDigitsPerLine) {
      lines.push_back(String(line.c_str()));
      line.clear();
    }
  }
  // An empty block yields no line at all, and a length that fills its last line exactly yields no
  // empty one.
  if (!line.empty()) lines.push_back(String(line.c_str()));
}

// Reads the text in fixed pairs from its start and does not realign itself, so the white space
// around the digit lines has to come in even numbers of characters. For length 2 and a text of two
// blanks and 0AFF, the blank pair is passed over and 10 and 255 are stored. Digits beyond `length`
// are ignored, and bytes the text does not supply stay 0.
std::vector<BYTE> CSymTOXMLHelper::hexToBytes(DWORD length, const char* text) {
  std::vector<BYTE> out(length, 0);
  size_t next = 0;
  const size_t size = std::char_traits<char>::length(text);
  for (size_t i = 0; i + 1 < size && next < out.size(); i += 2) {
    const int high = hexValue(text[i]);
    const int low = hexValue(text[i + 1]);
    if (low < 0) continue;  // a pair without its second digit stores nothing
    out[next++] = static_cast<BYTE>(((high < 0 ? 0 : high) << 4) | low);
  }
  return out;
}

// Start and end tag are written together, so a block is not among the elements the writer still
// has to close. `len` counts bytes, not digits: 30 bytes give a len of 30 and one line of 60
// digits.
DWORD CSymTOXMLHelper::writeDataBlock(CSymXmlWriter& writer, DWORD id, const std::vector<BYTE>& bytes) {
  CSymXmlElement block("DataBlock", 2);
  block.addAttribute("id", i4Variant(id));
  block.addAttribute("len", i4Variant(static_cast<DWORD>(bytes.size())));
  std::list<String> lines;
  toHexLines(bytes, lines);
  block.addLines(lines);
  return block.writeStartTag(writer, false) && block.writeEndTag(writer) ? 0 : kWriteError;
}

// ---- CSymTOXMLHelper: shared steps ----

DWORD CSymTOXMLHelper::lookUpAddress(const char* context, DWORD& address) {
  TraceCtx ctx(__FILE__, context);
  CComPtr<IMC_PmObjectData> objectData = m_objectData->getInterface();
  if (!objectData) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error QI IMC_PmObjectData");
    return kInternalError;
  }
  DWORD ret = 0;
  HRESULT hr = E_FAIL;
  try {
    hr = objectData->getInstAddrByID(getObjectID(), &address, &ret);
  } catch (...) {
    traceAt(ctx, TRACE_ERROR, __LINE__,
            "caught exception calling spIPmOD->getInstAddrByID(getObjectID(), &toAddr, &dwRet)");
  }
  if (SUCCEEDED(hr) && ret == 0) return 0;
  traceAt(ctx, TRACE_ERROR, __LINE__,
          "error calling spIPmOD->getInstAddrByID(getObjectID(), &toAddr, &dwRet) hr = 0x%X, ret=0x%X",
          static_cast<unsigned>(hr), ret);
  // The service's own code is passed on when there is one; a failed or throwing call that left it
  // 0 becomes kInternalError.
  return ret != 0 ? ret : kInternalError;
}

CComPtr<IJ6Online> CSymTOXMLHelper::onlineInterface() {
  CComPtr<IUnknown> online = m_cookieOnline.getInterface();
  CComQIPtr<IJ6Online> j6(online);
  return CComPtr<IJ6Online>(j6.p);
}

// ---- export ----

DWORD CSymTOXMLHelper::writeBlocks(CSymXmlWriter& writer, const RetainBlockMap& blocks, IMC_ProcessProgress* callback) {
  // Three blocks give steps of 33.33, reported as 33 and 66 after the first two. Without blocks
  // the division by zero is avoided.
  const double step = blocks.empty() ? kFullPercent : kFullPercent / static_cast<double>(blocks.size());
  double percent = 0.0;
  DWORD result = 0;
  const LONG saved = writer.m_indentLevel;
  writer.setIndentLevel(saved + 1);
  for (const auto& [id, bytes] : blocks) {
    percent = std::min(percent + step, kFullPercent);
    const DWORD written = writeDataBlock(writer, id, bytes);
    if (result == 0) result = written;  // the first failure wins; the others are still written
    processProgress(callback, percentOf(percent));
  }
  writer.setIndentLevel(saved);
  // Sums of rounded steps may stop just below 100 and be cut to 99, and an empty map reports
  // nothing in the loop, so the end is reported explicitly.
  processProgress(callback, static_cast<SHORT>(kFullPercent));
  return result;
}

DWORD CSymTOXMLHelper::exportRetainData(const String& folder) {
  TraceCtx ctx(__FILE__, "CSymTOXMLHelper::exportRetainData");
  CComPtr<IMC_ProcessProgress> callback = m_cookieCallback.getInterface();
  if (!callback) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "can't get callback interface");
    return kInternalError;
  }
  // Declared before `finished`, which is given its address, so that the variable outlives that
  // object.
  DWORD result = 0;
  CProcessFinishedCaller finished(callback, &result, kExportComponent);
  const String path = retainFilePath(folder);
  String name;
  CmStdMessageHandler handler(callback, symxml_text::widen(getObjectName(name).chars()).chars());
  outputText(handler, kMsgExportFile, path.chars());
  // The export fills a new file beside the old one, which takes the old one's place only when
  // complete: a failure on the way leaves the previous export as it was.
  const std::string target = symxml_text::openablePath(path).chars();
  // The writer writes through the descriptor that created its file: nothing put under the
  // name in the shared folder is ever opened, and a file not put in place goes with `file`.
  FsBesideFile file(target);
  // Declared after `file`, because it writes through that file's buffer and has to be destroyed
  // first.
  CSymXmlWriter writer(file);
  result = writeExport(ctx, writer, path, handler, callback);
  // finish() stands first in the condition so that it runs even after a failed export; it writes
  // the owed end tags and reveals write errors held back by buffering. An earlier error code is
  // kept.
  if (!writer.finish() && result == 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error writing file %s", path.chars());
    result = kWriteError;
  }
  // Comes after finish(), when the stream is closed and its bytes are written; an earlier failure
  // skips this step and the old file stays.
  if (result == 0 && !file.putInPlace()) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error writing file %s", path.chars());
    result = kWriteError;
  }
  return result;
}

DWORD CSymTOXMLHelper::writeExport(TraceCtx& ctx, CSymXmlWriter& writer, const String& path,
                                   CmMessageHandler& handler, IMC_ProcessProgress* callback) {
  if (!writer.isOpen()) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error creating XMLDocument %s", path.chars());
    return kInternalError;
  }
  if (const DWORD result = prepareXMLDocumentForOutput(writer, kCommentLead)) return result;
  DWORD address = 0;
  if (const DWORD result = lookUpAddress("CSymTOXMLHelper::exportRetainData", address)) return result;
  RetainBlockMap blocks;
  // The temporary pointer from onlineInterface() lives until the call returns, which keeps the
  // interface referenced during the transfer. A read that yields nothing also returns 0, and the
  // export then holds a Data element without blocks.
  if (const DWORD result = CRetainDataHelper::readTORetainData(onlineInterface(), address, blocks, &handler, m_stop))
    return result;
  return writeBlocks(writer, blocks, callback);
}

// ---- import ----

DWORD CSymTOXMLHelper::readDataBlock(const pugi::xml_node& node, IMC_ProcessProgress* callback,
                                     CmMessageHandler& handler, double percent, double step,
                                     RetainBlockMap& blocks) {
  TraceCtx ctx(__FILE__, "readDataBlockFromXMLNode");
  const String name = CCoXMLHelper::nodeName(node);
  if (std::string(name.chars()) == CCoXMLHelper::kCommentName) return 0;
  if (std::string(name.chars()) != "DataBlock") {
    traceAt(ctx, TRACE_ERROR, __LINE__, "structural error in XML tree - DataBlock tag expected");
    outputText(handler, kMsgStructure, name.chars(), "DataBlock");
    return kStructureError;
  }
  // Reports only when this step crosses a whole percent: with a step of 0.25, the values 0, 0.25
  // and 0.5 report nothing here and 0.75 reports 0.
  if (std::floor(percent) < std::floor(percent + step)) processProgress(callback, percentOf(percent));
  String id;
  String len;
  for (const auto& [attribute, value] : {std::pair<const char*, String*>{"id", &id}, {"len", &len}}) {
    const DWORD read = CCoXMLHelper::getAttributeValue(node, attribute, *value);
    if (read != 0) {
      outputText(handler, kMsgAttributeMissing, attribute, CSymXMLHelperBase::kUnknownName);
      return read;
    }
  }
  const char* text = node.text().get();
  // Two digits make a byte, so a `len` of 30 needs at least 60 characters of text. White space
  // counts towards them, which makes the test below a limit for the allocation and not an exact
  // check.
  const int length = std::atoi(len.chars());
  // A length the text cannot fill is refused rather than allocated.
  if (length < 0 || static_cast<size_t>(length) > std::char_traits<char>::length(text) / 2) {
    outputText(handler, kMsgAttributeMissing, "len", len.chars());
    return kStructureError;
  }
  const auto blockId = static_cast<DWORD>(std::atoi(id.chars()));
  // A second block with the same id leaves the first in the map and is answered with kIdTwice.
  return blocks.emplace(blockId, hexToBytes(static_cast<DWORD>(length), text)).second ? 0 : kIdTwice;
}

DWORD CSymTOXMLHelper::readBlocks(const String& path, IMC_ProcessProgress* callback, CmMessageHandler& handler,
                                  RetainBlockMap& blocks, DWORD& blockFailure) {
  TraceCtx ctx(__FILE__, "CSymTOXMLHelper::importRetainData");
  std::unique_ptr<pugi::xml_document> doc = CCoXMLHelper::getXMLDOMDocument();
  const DWORD loaded = CCoXMLHelper::loadXMLAsync(*doc, callback, path, &handler, 0, 100);
  if (loaded != 0) return loaded;
  if (!doc->document_element()) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error getting DOM root element");
    return kInternalError;
  }
  const pugi::xml_node object = firstNamed(*doc, "Object");
  if (!object) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "structural error in XML tree - Object tag expected");
    outputText(handler, kMsgStructure, kUnknownName, "Object");
    return kStructureError;
  }
  String fileName("");
  CCoXMLHelper::getAttributeValue(object, "name", fileName);
  String name;
  if (!sameIgnoringAsciiCase(fileName.chars(), getObjectName(name).chars())) {
    outputText(handler, kMsgOtherObject, fileName.chars());
    return kNameDiffers;
  }
  const pugi::xml_node data = firstNamed(object, "Data");
  if (!data) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "structural error in XML tree - Data tag expected");
    outputText(handler, kMsgStructure, kUnknownName, "Data");
    return kStructureError;
  }
  // Counts children of any kind, comments included, since the loop below takes one step for each.
  const auto count = static_cast<size_t>(std::distance(data.begin(), data.end()));
  double step = kFullPercent;
  if (count > 0)
    step = kFullPercent / static_cast<double>(count);
  else
    outputText(handler, kMsgNoBlocks, path.chars());
  double percent = 0.0;
  pugi::xml_node node = data.first_child();
  // Runs once more than there are children: with four, this loop reports 25, 50, 75 and 100, and
  // the last pass, with no node, reports 100 again. With no children that single pass reports 100.
  for (bool more = true; more;) {
    more = static_cast<bool>(node);
    if (more) {
      const DWORD read = readDataBlock(node, callback, handler, percent, step, blocks);
      // Keeps the first failure and reads on; the return value stays 0, so the caller can tell a
      // damaged block from an unusable file.
      if (blockFailure == 0) blockFailure = read;
      node = node.next_sibling();
    }
    percent = std::min(percent + step, kFullPercent);
    processProgress(callback, percentOf(percent));
  }
  return 0;
}

DWORD CSymTOXMLHelper::importRetainData(const String& folder) {
  TraceCtx ctx(__FILE__, "CSymTOXMLHelper::importRetainData");
  CComPtr<IMC_ProcessProgress> callback = m_cookieCallback.getInterface();
  if (!callback) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "can't get callback interface");
    return kInternalError;
  }
  DWORD result = 0;
  CProcessFinishedCaller finished(callback, &result, kImportComponent);
  String name;
  CmStdMessageHandler handler(callback, symxml_text::widen(getObjectName(name).chars()).chars());
  const String path = retainFilePath(folder);
  outputText(handler, kMsgImportFile, path.chars());
  RetainBlockMap blocks;
  // Failures of single blocks are kept apart from `result`, because they do not stop the blocks
  // that were read from being sent.
  DWORD blockResult = 0;
  // A file that is not this object's, or not readable as a whole, writes nothing.
  result = readBlocks(path, callback, handler, blocks, blockResult);
  if (result != 0) return result;
  DWORD address = 0;
  result = lookUpAddress("CSymTOXMLHelper::importRetainData", address);
  if (result != 0) return result;
  result = CRetainDataHelper::writeTORetainData(onlineInterface(), address, blocks, &handler, m_stop);
  if (result != 0)
    handler.outputMsg(kMsgWriteFailed);
  else
    processProgress(callback, static_cast<SHORT>(kFullPercent));
  // The block failure takes precedence over the transfer's outcome, so an import that sent the
  // remaining blocks still returns, for example, kIdTwice for the one it could not take.
  if (blockResult != 0) result = blockResult;
  return result;
}
