// The XML text writer: writes an XML file line by line without a document tree. CSymXmlWriter
// is the output file with its indentation level (two blanks per level) and one element kept
// open until the writer is destroyed; CSymXmlElement is one element to write (name,
// attributes, text lines, and the open children whose end tags it still owes). Nothing is
// escaped: callers pass identifiers, numbers, hexadecimal digits and dates only.
//
// Every line is built with CR LF and written the way a text-mode stream of the original
// system wrote it, so each line of the file ends with the bytes CR CR LF; the retain-data
// import depends on it.
//
// Threads: a writer and its elements are values of one caller on one thread.
#pragma once

#include <list>
#include <memory>
#include <utility>
#include <vector>

#include "base/fs/fs_beside.h"
#include "base/fs/fs_file.h"
#include "base/str/string.h"
#include "platform/combstr.h"
#include "platform/variant.h"

class CSymXmlWriter;

// An element whose start tag was written and whose end tag is still owed.
struct CSymXmlOpenTag {
  String name;
  LONG level = 0;
};

class CSymXmlElement {
 public:
  CSymXmlElement() = default;
  CSymXmlElement(const String& name, int attributeCount);

  void addAttribute(const String& name, const String& value);
  // The value as text; a floating-point value always gets a decimal point. A failing copy or
  // clear of the VARIANT is raised as a COM error exception.
  void addAttribute(const String& name, const VARIANT& value);
  void addLine(const String& text) { m_lines.push_back(text); }
  void addLines(const std::list<String>& lines);
  // False with `out` unchanged when the index is not below the number of attributes.
  bool attributeNameAt(size_t index, String& out) const;
  bool attributeValueAt(size_t index, String& out) const;

  // The start tag at the writer's level ("/>" when `empty`), then the text lines one level
  // deeper; the element takes the writer's level.
  bool writeStartTag(CSymXmlWriter& writer, bool empty);
  // The end tags of the open children, last added first, then the element's own.
  bool writeEndTag(CSymXmlWriter& writer);
  // Records a child whose start tag was just written.
  void addOpenChild(const CSymXmlElement& child);

  const String& name() const { return m_name; }
  LONG level() const { return m_level; }

 private:
  std::vector<std::pair<String, String>> m_attributes;
  std::list<String> m_lines;
  String m_name;
  LONG m_level = 0;
  std::list<CSymXmlOpenTag> m_openChildren;
};

class CSymXmlWriter : public FsStdFile {
 public:
  // Writes the file (a Windows-style path text) anew: into a file made beside it
  // (FsBesideFile) that takes its place at finish() only when every byte reached it, so a
  // failed write leaves the old file and nothing is written through a link or a second name
  // at the path. An empty name writes a temporary file of FsStdFile's naming.
  explicit CSymXmlWriter(const CComBSTR& fileName);
  // Writes through the buffer of a file made beside its target, which must outlive the
  // writing; not open when that file was not made.
  explicit CSymXmlWriter(FsBesideFile& file);
  // Writes the end tags of the kept-open element and closes the file; never throws.
  ~CSymXmlWriter() override;
  // What the destructor does, done now: true when the file was open and every byte reached
  // it (and, for a file written beside its path, it was put in place). Later writes are
  // refused.
  [[nodiscard]] bool finish();
  CSymXmlWriter(const CSymXmlWriter&) = delete;
  CSymXmlWriter& operator=(const CSymXmlWriter&) = delete;

  bool isOpen() const { return m_bOpen; }
  bool writeHeader();
  bool writeComment(const String& text);
  // Writes the prepared text; LF becomes CR LF. False when not open or the stream failed.
  bool writeText(const String& text);
  void makeIndent(String& out) const;
  // Keeps a copy of the element; the destructor closes it.
  void setOpenElement(const CSymXmlElement& element) { m_openElement = element; }
  // Sets the level, a negative one as 0.
  void setIndentLevel(LONG level) { m_indentLevel = level < 0 ? 0 : level; }

  CComBSTR m_fileName;
  LONG m_indentLevel = 0;

 private:
  bool m_bOpen = false;
  CSymXmlElement m_openElement;
  std::unique_ptr<FsBesideFile> m_ownFile;  // the file made beside the path, until put in place
};

// The characters that end every line the writer builds.
inline constexpr char kSymXmlLineEnd[] = "\r\n";
