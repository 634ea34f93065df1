/*
 * Builds the lines of an XML file as text and writes them straight to a stream, without a document
 * tree. CSymXmlElement composes its start tag at the writer's current level and remembers that
 * level for the end tag; the bytes go out through CSymXmlWriter::writeText. The element kept with
 * setOpenElement gets its end tags when finish() runs, called by the owner or by the destructor,
 * after which writing is refused.
 */
#include "base/st/symxml/sym_xml_writer.h"

#include <string>

#include "base/st/symxml/symxml_text.h"
#include "base/str/ansi_text.h"
#include "co/trace/trace.h"
#include "platform/com_error.h"

namespace {

constexpr char kXmlDeclaration[] = "<?xml version=\"1.0\" encoding=\"windows-1252\"?>";

LONG notNegative(LONG level) { return level < 0 ? 0 : level; }

String indentOf(LONG level) {
  // Level 3 gives six blanks. A negative level has to become 0 first, since the cast to size_t
  // would turn it into a huge count.
  std::string blanks(static_cast<size_t>(2 * notNegative(level)), ' ');
  return String(blanks.c_str());
}

// The value as text. A copy that cannot be made or cleared is raised as a COM error; a value
// that does not convert is written as the empty text (callers pass integers only).
String variantText(const VARIANT& value) {
  VARIANT copy;
  VariantInit(&copy);
  HRESULT hr = VariantCopy(&copy, &value);
  if (FAILED(hr)) _com_issue_error(hr);
  // Noted before the conversion, which overwrites the VARIANT in place and leaves VT_BSTR as its
  // type.
  const VARTYPE type = copy.vt;
  std::string text;
  if (SUCCEEDED(VariantChangeType(&copy, &copy, 0, VT_BSTR)) && copy.vt == VT_BSTR) text = toAnsi(copy.bstrVal);
  hr = VariantClear(&copy);
  if (FAILED(hr)) _com_issue_error(hr);
  // Floating-point values always get a decimal point, whatever the user's locale.
  if (type == VT_R4 || type == VT_R8)
    for (char& c : text)
      if (c == ',') c = '.';
  return String(text.c_str());
}

}  // namespace

// ---- CSymXmlElement ----

CSymXmlElement::CSymXmlElement(const String& name, int attributeCount) : m_name(name) {
  if (attributeCount > 0) m_attributes.reserve(static_cast<size_t>(attributeCount));
}

void CSymXmlElement::addAttribute(const String& name, const String& value) { m_attributes.emplace_back(name, value); }

void CSymXmlElement::addAttribute(const String& name, const VARIANT& value) {
  m_attributes.emplace_back(name, variantText(value));
}

void CSymXmlElement::addLines(const std::list<String>& lines) {
  for (const String& line : lines) m_lines.push_back(line);
}

bool CSymXmlElement::attributeNameAt(size_t index, String& out) const {
  if (index >= m_attributes.size()) return false;
  out = m_attributes[index].first;
  return true;
}

bool CSymXmlElement::attributeValueAt(size_t index, String& out) const {
  if (index >= m_attributes.size()) return false;
  out = m_attributes[index].second;
  return true;
}

bool CSymXmlElement::writeStartTag(CSymXmlWriter& writer, bool empty) {
  m_level = writer.m_indentLevel;
  // Tag and text lines are joined into one string and written together. `empty` is meant for
  // elements without text lines, as the lines are added in either case.
  String line = indentOf(m_level) + "<" + m_name;
  for (const auto& [name, value] : m_attributes) line += " " + name + "=\"" + value + "\"";
  line += empty ? "/>" : ">";
  if (!m_lines.empty()) {
    const String inner = indentOf(m_level + 1);
    for (const String& text : m_lines) line += kSymXmlLineEnd + inner + text;
  }
  line += kSymXmlLineEnd;
  return writer.writeText(line);
}

bool CSymXmlElement::writeEndTag(CSymXmlWriter& writer) {
  while (!m_openChildren.empty()) {
    // The last child is closed first, at the level noted when it was opened. Its entry is removed
    // only after the tag was written, so a failed write leaves it owed.
    const CSymXmlOpenTag& child = m_openChildren.back();
    writer.setIndentLevel(child.level);
    if (!writer.writeText(indentOf(child.level) + "</" + child.name + ">" + kSymXmlLineEnd)) return false;
    m_openChildren.pop_back();
  }
  writer.setIndentLevel(m_level);
  return writer.writeText(indentOf(m_level) + "</" + m_name + ">" + kSymXmlLineEnd);
}

void CSymXmlElement::addOpenChild(const CSymXmlElement& child) {
  m_openChildren.push_back(CSymXmlOpenTag{child.m_name, child.m_level});
}

// ---- CSymXmlWriter ----

CSymXmlWriter::CSymXmlWriter(const CComBSTR& fileName) : m_fileName(fileName) {
  const String path = symxml_text::openablePath(String(toAnsi(fileName.m_str).c_str()));
  if (path.length() == 0) {
    m_bOpen = openFile(path.chars(), std::ios_base::out | std::ios_base::trunc) == 0;
    return;
  }
  m_ownFile = std::make_unique<FsBesideFile>(path.chars());
  m_bOpen = m_ownFile->valid() && openBuffer(path.chars(), m_ownFile->buffer()) == 0;
}

CSymXmlWriter::CSymXmlWriter(FsBesideFile& file) : m_fileName(file.name().c_str()) {
  m_bOpen = file.valid() && openBuffer(file.name().c_str(), file.buffer()) == 0;
}

bool CSymXmlWriter::finish() {
  // The end tags have to go out while m_bOpen is still true, since writeText refuses otherwise.
  // Clearing it next makes a second call, such as the destructor's after an explicit finish(),
  // return false without writing.
  const bool ended = !m_bOpen || m_openElement.writeEndTag(*this);
  const bool wasOpen = m_bOpen;
  m_bOpen = false;
  if (!wasOpen) return false;
  flush();
  // Checked after the flush and again after the close, because buffered bytes may fail to reach
  // the file only then.
  bool written = ended && !fail();
  CloseFile();
  written = written && !fail();
  // Put in place after the stream is closed, since the stream writes through a buffer that
  // m_ownFile owns. A file passed in by the caller is left for the caller to put in place.
  if (m_ownFile) {
    written = written && m_ownFile->putInPlace();
    m_ownFile.reset();  // a file not put in place goes with it
  }
  return written;
}

CSymXmlWriter::~CSymXmlWriter() {
  try {
    (void)finish();  // a destructor has no one to tell; finish() is for callers who ask
  } catch (...) {
    TraceCtx ctx(__FILE__, "CSymXmlWriter::~CSymXmlWriter");
    traceAt(ctx, TRACE_ERROR, __LINE__, "caught any unhandled exception");
  }
}

bool CSymXmlWriter::writeHeader() {
  if (!m_bOpen) return false;
  String indent;
  makeIndent(indent);
  return writeText(indent + kXmlDeclaration + kSymXmlLineEnd);
}

bool CSymXmlWriter::writeComment(const String& text) {
  if (!m_bOpen) return false;
  String indent;
  makeIndent(indent);
  return writeText(indent + "<!-- " + text + " -->" + kSymXmlLineEnd);
}

bool CSymXmlWriter::writeText(const String& text) {
  if (!m_bOpen) return false;
  // The original stream was in text mode: each LF reached the file as CR LF.
  std::string bytes;
  bytes.reserve(static_cast<size_t>(text.length()) + 8);
  // A line ending in CR LF gains another CR: the letter a followed by kSymXmlLineEnd comes in as
  // three characters and goes out as the four bytes a, CR, CR, LF.
  for (int i = 0; i < text.length(); ++i) {
    if (text[i] == '\n') bytes += '\r';
    bytes += text[i];
  }
  write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return !fail();
}

void CSymXmlWriter::makeIndent(String& out) const { out = indentOf(m_indentLevel); }
