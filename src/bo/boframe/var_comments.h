// CBoVarComment: the comment texts of a type's variables and data types. The texts are string
// resources of the type's resource library; this object maps a variable (address and
// configuration mask) or a data-type name (and mask) to the resource id of its text. The type
// data container owns one, fills it from a section of the type description (loadComments) and
// lends it to the type variable container, whose getText operations ask it.
//
// Thread rules: none inside; getText reuses one text buffer, so one thread at a time.
#pragma once

#include <map>
#include <vector>

#include "base/fs/fs_defs.h"
#include "base/str/string.h"
#include "bo/boframe/var_ext_key.h"
#include "platform/types.h"

// The key of a data type's comment: the type name and a configuration mask, ordered by name
// (byte-wise, case-sensitive) and then by mask.
class TypeExtKey {
 public:
  TypeExtKey() = default;
  TypeExtKey(const String& typeName, DWORD configurations) : name(typeName), cfg(configurations) {}
  TypeExtKey(const TypeExtKey&) = default;
  TypeExtKey& operator=(const TypeExtKey&) = default;
  virtual ~TypeExtKey() = default;

  friend bool operator<(const TypeExtKey& x, const TypeExtKey& y) {
    const int c = compare(x.name, y.name);
    return c != 0 ? c < 0 : x.cfg < y.cfg;
  }

  String name;
  DWORD cfg = 0;
};

class CBoVarComment {
 public:
  static constexpr int kInitialBufferSize = 256;

  // resourceModule: the type's resource library (may be null; getText then fails).
  explicit CBoVarComment(HINSTANCE resourceModule);
  virtual ~CBoVarComment();
  CBoVarComment(const CBoVarComment&) = delete;
  CBoVarComment& operator=(const CBoVarComment&) = delete;

  // The text of variable adr for configuration cfg: the first entry of the address whose mask
  // contains cfg; a negative text id, a missing entry or a missing text answer false.
  bool getText(LONG adr, DWORD cfg, String& text);
  // The same for a data type by name.
  bool getText(const String& name, DWORD cfg, String& text);

  // Variable texts, then type texts. True when the section has no error; saving also needs
  // the section to be positioned at its start. Loading empties both maps first; a repeated
  // key sets error 18, and the maps keep what was read.
  bool saveComments(FsSecCl& s) const;
  bool loadComments(FsSecCl& s);

  // Text ids by key (building and inspection).
  std::map<VarExtKey, int>& varTexts() { return m_varTexts; }
  std::map<TypeExtKey, int>& typeTexts() { return m_typeTexts; }
  const std::map<VarExtKey, int>& varTexts() const { return m_varTexts; }
  const std::map<TypeExtKey, int>& typeTexts() const { return m_typeTexts; }

  HINSTANCE resourceModule() const { return m_hResInst; }
  // The size the text buffer has or will have when made.
  int bufferSize() const { return m_bufferSize; }

 private:
  // Loads resource text id into the buffer, doubling the buffer while the text fills it;
  // the text's length.
  int loadText(int id);

  std::map<VarExtKey, int> m_varTexts;
  std::map<TypeExtKey, int> m_typeTexts;
  HINSTANCE m_hResInst;
  std::vector<char> m_buffer;  // made on first use
  int m_bufferSize = kInitialBufferSize;
};
