// ScParamEntry: one parameter of a generated check call, or one typed text of checkSyntax. It
// scans the value with the variable-name scanner, fits untyped numbers to the smallest
// elementary types (with the list of every type the literal also fits, "SINT;USINT"), and
// writes the declaration ("_scDummy<position> : <type> := <value>;") and the argument text
// the generated program uses.
//
// Threads: any; an entry belongs to one thread.
#pragma once

#include <map>

#include "base/st/stsymtab/st_typeword.h"
#include "base/str/string.h"
#include "hostif/compiler.h"
#include "platform/types.h"

class StSymbTable;

class ScParamEntry {
 public:
  // A typed text (checkSyntax): the scan and the literal fitting; an identifier's type name
  // is the identifier. `taken` says whether the text can be taken.
  ScParamEntry(const String& value, bool& taken, IMC_CompilerDetails* pDetails);
  // A parameter at `position` of a call: also asks the compiler details whether an identifier
  // names a data type and, when not, looks it up among the user, technology-object and device
  // types of the symbol table. Without details or table the value is not taken.
  ScParamEntry(const String& name, const String& value, bool& taken, LONG position, IMC_CompilerDetails* pDetails,
               const StSymbTable* pTable);

  LONG tokenKind() const { return m_tokenKind; }
  bool isNamed() const { return m_named; }
  bool isType() const { return m_isType; }
  bool hasKnownType() const { return m_knownType; }
  StTypeSpec typeWord() const { return m_typeWord; }
  const String& name() const { return m_name; }
  const String& value() const { return m_value; }
  const String& declaration() const { return m_declaration; }
  const String& argument() const { return m_argument; }
  const String& typeName() const { return m_typeName; }
  const String& fittingList() const { return m_fittingList; }

  // Whether `value` names a data type of the language (checkLangNameProps with an empty
  // language): S_OK with *pbType, or the failure with *pdwRet 0xBE04FFFF.
  static HRESULT isDataType(const String& value, bool* pbType, IMC_CompilerDetails* pDetails, DWORD* pdwRet);

 private:
  // Scans the value: the token kind and, for a literal, the type word, name and fitting list.
  // False when the value cannot be taken.
  bool scan(IMC_CompilerDetails* pDetails, const StSymbTable* pTable);
  void fitLiteral();
  // The first user, technology-object or device type of the value's name decides.
  void lookUpTypeName(const StSymbTable& table);
  void writeTexts();

  LONG m_position = 0;
  LONG m_tokenKind = 55;
  bool m_named = false;
  bool m_isType = false;
  bool m_knownType = false;
  StTypeSpec m_typeWord = ST_TS_ELEMENTARY | ST_ANYTYPE;
  LONG m_literalCode = 30;
  String m_name;
  String m_value;
  String m_declaration;
  String m_argument;
  String m_typeName;
  String m_fittingList;
};

// A parameter set: entries by position.
using ScParamSet = std::map<LONG, ScParamEntry>;
