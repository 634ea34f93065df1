/*
 * Turns one version's XML data file, together with an optional shared file it names, into a filled
 * DscData. readDscData runs a Reader, which goes through the shared elements first and the
 * version's own second, sending each element by its name to the handler that checks it and adds it
 * to a container. Initial values and structure class ids are collected from the roots beforehand,
 * because entries made later depend on them. Handlers that refer to types, enumerations, bit types
 * or alarm strings need these to stand earlier in the data, while references to texts and alarm
 * values are only noted and checked at the end. A fault ends the reading with a DscDataError.
 */
#include "dscgen/dsc_data.h"

#include <pugixml.hpp>

#include <cctype>
#include <cerrno>
#include <filesystem>
#include <initializer_list>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/st/stsymtab/st_entry.h"
#include "base/st/stsymtab/st_stdconst.h"
#include "base/st/stsymtab/st_typeword.h"
#include "bo/bf/bf_attrib.h"
#include "bo/unitdim/unit_table.h"
#include "co/version_stamp.h"
#include "platform/guid.h"

namespace dscgen {

namespace {

// A type entry has no address of its own.
constexpr LONG kNoAddress = static_cast<LONG>(ST_ADDRESS_UNASSIGNED);

// The cast to unsigned char matters: std::tolower is undefined for negative values, which a plain
// char holds for bytes above 0x7F on platforms where char is signed.
std::string lowerCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// An enumeration of the boot-function table: its entry, its type and its enumerators' values by
// name.
struct Enumeration {
  // readVarMember needs both ids: the member's entry is typed with type and refers to entry.
  StSymbEntryID entry;
  StTypeID type;
  std::map<std::string, LONG> values;
};

// Reads the elements of one data file; every fault names the file and the element.
class Reader {
 public:
  // Keeps a reference to data, so the DscData must outlive the Reader.
  Reader(std::string path, DscData& data) : m_path(std::move(path)), m_data(data) {}

  // The order of the steps is fixed: the root makes the type entry that system variables join, the
  // overrides and reserved ids must be known before the first member or entry, and the checks of
  // references need every element read.
  void read() {
    pugi::xml_document doc;
    // The nodes are handles into doc and common. Both documents live until this method ends, and
    // so do the nodes stored in the members for the later checks.
    const pugi::xml_node root = load(doc, m_path, "typedescription");
    readRoot(root);
    // What the versions share comes first; the version's own elements follow it and may only
    // change initial values of members the shared description declares.
    pugi::xml_document common;
    // Stays a null node when the root names no common file; iterating over its children then
    // yields nothing, so it can be passed on without a test.
    pugi::xml_node commonRoot;
    if (root.attribute("common")) {
      const std::string file = text(root, "common");
      if (file.find_first_of("/\\") != std::string::npos) fail(root, "the common description must be a plain name");
      commonRoot = load(common, (std::filesystem::path(m_path).parent_path() / file).string(), "typecommon");
    }
    // Must run before any element is read, because readVarMember looks the values up while it
    // makes the members.
    readInitialOverrides(root);
    // Both roots go in together, so a class id given in the shared file and again in the version's
    // file is found as a duplicate.
    reserveStructureClasses({commonRoot, root});
    // fail() puts m_path in its message, so the path is switched while the shared elements are
    // read and set back before the version's own.
    const std::string versionPath = m_path;
    if (commonRoot) {
      m_path = (std::filesystem::path(versionPath).parent_path() / text(root, "common")).string();
      for (const pugi::xml_node& node : commonRoot.children()) readElement(node);
      m_path = versionPath;
    }
    for (const pugi::xml_node& node : root.children()) readElement(node);
    if (!m_haveHeader) fail(root, "no <header>");
    // An override that no member has taken names a type or member that does not exist, such as a
    // misspelt one, and would otherwise be ignored without a word.
    for (const auto& [key, value] : m_initialOverrides) {
      if (m_usedOverrides.count(key) == 0) fail(value.node, "no member \"" + key + "\" of that type");
    }
    // These two run last because a <text> or <alarmvalue> may stand after the element that refers
    // to it.
    checkTextRefs();
    checkAlarmValues();
  }

 private:
  // An initial value that a version gives instead of the shared one.
  struct InitialOverride {
    // Kept so that a fault found after all elements are read can still point at the element.
    pugi::xml_node node;
    std::string value;
  };

  // The returned node points into doc, so the caller has to keep doc alive as long as it uses the
  // node. Faults are thrown directly here, since there is no node yet that fail() could name.
  pugi::xml_node load(pugi::xml_document& doc, const std::string& path, const char* rootName) const {
    const pugi::xml_parse_result parsed = doc.load_file(path.c_str());
    if (!parsed) {
      throw DscDataError(path + ": not well-formed XML at offset " + std::to_string(parsed.offset) + ": " +
                         parsed.description());
    }
    const pugi::xml_node root = doc.child(rootName);
    if (!root) throw DscDataError(path + ": root element <" + rootName + "> missing");
    return root;
  }

  // <initial type member value>: the version's initial value of a shared structure member.
  void readInitialOverrides(const pugi::xml_node& root) {
    for (const pugi::xml_node& node : root.children("initial")) {
      // The key is type and member joined by a dot, for example "Axis.mode"; readVarMember builds
      // the same form to find the value.
      const std::string key = text(node, "type") + "." + text(node, "member");
      if (!m_initialOverrides.emplace(key, InitialOverride{node, text(node, "value")}).second) fail(node, "given twice");
    }
  }

  // A structure's type entry carries its structure class id as its symbol id, so those ids
  // are kept free for the types before any other entry is made.
  void reserveStructureClasses(std::initializer_list<pugi::xml_node> roots) {
    // A set serves two ends: its insert reveals an id given twice, and StructureClassIDs tests
    // against it when it hands out numbers.
    std::set<DWORD> ids;
    for (const pugi::xml_node& root : roots) {
      for (const pugi::xml_node& node : root.children("bootfunction")) {
        if (!node.attribute("class")) continue;
        // The range starts at 1, so a class of 0 is refused here, before readBootFunction reads
        // the attribute again.
        const DWORD id = static_cast<DWORD>(integer(node, "class", 1, StructureClassIDs::kMaxReserved));
        if (!ids.insert(id).second) fail(node, "structure class " + std::to_string(id) + " given twice");
      }
    }
    // The ids are reserved before the manager is attached, so the table never gets a number from
    // it that a structure will ask for. With 1, 2 and 5 reserved and m_next at 1, three calls of
    // allocate() return 3, 4 and 6.
    m_data.bfIDs.reserve(ids);
    if (!m_data.bfSymbols.entries().attachIDManager(&m_data.bfIDs)) throw DscDataError(m_path + ": cannot number the structures");
  }

  // Being noreturn, it lets value-returning methods such as flag() and accessOf() end in a call to
  // it without a return statement.
  [[noreturn]] void fail(const pugi::xml_node& node, const std::string& what) const {
    std::ostringstream text;
    text << m_path << ": <" << node.name() << "> at offset " << node.offset_debug() << ": " << what;
    throw DscDataError(text.str());
  }

  // Only a missing attribute is a fault; one that is present but empty comes back as an empty
  // string, and callers that can't use that must test for it.
  std::string text(const pugi::xml_node& node, const char* name) const {
    const pugi::xml_attribute a = node.attribute(name);
    if (!a) fail(node, std::string("attribute \"") + name + "\" missing");
    return a.value();
  }
  // The fallback stands in for a missing attribute only. One that is present but empty yields an
  // empty string, which flag() for instance refuses.
  std::string text(const pugi::xml_node& node, const char* name, const char* fallback) const {
    const pugi::xml_attribute a = node.attribute(name);
    return a ? a.value() : fallback;
  }

  // Both bounds are inclusive.
  long long integer(const pugi::xml_node& node, const char* name, long long lo, long long hi) const {
    const std::string value = text(node, name);
    return toInteger(node, name, value, lo, hi);
  }
  // The fallback is returned as it is, without a check against lo and hi, so a caller may use a
  // value outside the range to mark an absent attribute.
  long long integer(const pugi::xml_node& node, const char* name, long long lo, long long hi, long long fallback) const {
    return node.attribute(name) ? integer(node, name, lo, hi) : fallback;
  }
  long long toInteger(const pugi::xml_node& node, const char* name, const std::string& value, long long lo,
                      long long hi) const {
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so a value left by an
    // earlier call would make a good number look bad.
    errno = 0;
    // Base 0 lets the data use prefixes: "0x10" is 16, and a leading zero means octal, so "010" is
    // 8 and not 10.
    const long long v = std::strtoll(value.c_str(), &end, 0);
    // The end pointer must have reached the terminator, which refuses trailing characters: "12a"
    // stops at the a. The test for an empty value is needed on its own, because there the end
    // pointer is at the terminator too.
    if (value.empty() || *end != '\0' || errno != 0 || v < lo || v > hi) {
      fail(node, std::string("attribute \"") + name + "\": \"" + value + "\" is not a number from " +
                     std::to_string(lo) + " to " + std::to_string(hi));
    }
    return v;
  }
  // Checks the form only, not a range. strtod also takes words such as "nan", which the caller's
  // comparison has to deal with.
  double real(const pugi::xml_node& node, const char* name) const {
    const std::string value = text(node, name);
    char* end = nullptr;
    const double v = std::strtod(value.c_str(), &end);
    if (value.empty() || *end != '\0') fail(node, std::string("attribute \"") + name + "\": \"" + value + "\" is not a number");
    return v;
  }
  // A missing attribute counts as false; other spellings such as "1" or "True" are refused rather
  // than taken for one of the two.
  bool flag(const pugi::xml_node& node, const char* name) const {
    const std::string value = text(node, name, "false");
    if (value == "true") return true;
    if (value == "false") return false;
    fail(node, std::string("attribute \"") + name + "\" must be true or false");
  }
  // Splits at white space and keeps order and repeats: "3 0x10 7" gives 3, 16 and 7. A missing or
  // empty attribute gives an empty list, and the caller decides whether that is allowed.
  std::vector<LONG> list(const pugi::xml_node& node, const char* name) const {
    std::vector<LONG> values;
    std::istringstream in(text(node, name, ""));
    for (std::string word; in >> word;) values.push_back(static_cast<LONG>(toInteger(node, name, word, INT32_MIN, INT32_MAX)));
    return values;
  }
  // The limits are those of a signed 32-bit value, also for hexadecimal: 0x80000000 is 2147483648,
  // one above the maximum, and is refused.
  LONG longOf(const pugi::xml_node& node, const char* name) const {
    return static_cast<LONG>(integer(node, name, INT32_MIN, INT32_MAX));
  }
  GUID guid(const pugi::xml_node& node, const char* name) const {
    const std::string value = text(node, name);
    // Widens byte by byte, which is right for the ASCII characters a GUID in braces consists of.
    const std::u16string wide(value.begin(), value.end());
    GUID g{};
    if (FAILED(CLSIDFromString(wide.c_str(), &g))) fail(node, "\"" + value + "\" is not a GUID in braces");
    return g;
  }
  // The names are matched exactly, in upper case. An enumeration is not known here, so
  // readVarMember looks for one before it calls this.
  LONG typeCode(const pugi::xml_node& node) const {
    static const std::map<std::string, LONG> codes = {
        {"BOOL", ST_BOOL},   {"BYTE", ST_BYTE}, {"WORD", ST_WORD},   {"DWORD", ST_DWORD}, {"SINT", ST_SINT},
        {"INT", ST_INT},     {"DINT", ST_DINT}, {"USINT", ST_USINT}, {"UINT", ST_UINT},   {"UDINT", ST_UDINT},
        {"REAL", ST_REAL},   {"LREAL", ST_LREAL}};
    const std::string name = text(node, "type");
    const auto it = codes.find(name);
    if (it == codes.end()) fail(node, "unknown elementary type \"" + name + "\"");
    return it->second;
  }
  DWORD configurations(const pugi::xml_node& node) const {
    const std::string value = text(node, "cfg", "all");
    if (value == "all") return kAllConfigurations;
    // An explicit number can be neither 0 nor 0xFFFFFFFF; the setting for all configurations is
    // given by the word "all" or by leaving the attribute out.
    return static_cast<DWORD>(toInteger(node, "cfg", value, 1, UINT32_MAX - 1));
  }

  // A resource id that a section names; every language must have its text.
  int textRef(const pugi::xml_node& node, const char* name) {
    const int id = static_cast<int>(integer(node, name, 0, 0xFFFF));
    m_textRefs.emplace_back(node, id);
    return id;
  }
  void checkTextRefs() const {
    // Without this test, data with references but no <text> would pass, since the loop over the
    // languages below would have nothing to run through.
    if (m_data.texts.empty() && !m_textRefs.empty()) fail(m_textRefs.front().first, "no <text> at all");
    for (const auto& [node, id] : m_textRefs) {
      // Each referenced id is looked up in every language that occurs in the data: if some text
      // gives letters a and b, id 12 needs a text under both.
      for (const auto& [letter, texts] : m_data.texts) {
        if (texts.count(id) == 0) fail(node, "text " + std::to_string(id) + " missing in language \"" + letter + "\"");
      }
    }
  }

  void readRoot(const pugi::xml_node& root) {
    CBOFrameSymbTable& t = m_data.sysSymbols;
    // A system variable's entry number is its address: instances find variables by address.
    t.setAddressMode(false, false);
    String toName(text(root, "totype").c_str());
    // The member range is made first because the type entry takes it as an argument, and it
    // becomes the global scope below.
    const StRangeID members = t.addNameRange(StRangeID::zero);
    m_toType = t.addTOTypeEntry(&toName, StRangeID::zero, StRangeID::zero, 0, StRangeID::zero, members,
                                StSymbEntryID::invalid, StSymbEntryID::invalid);
    if (!m_toType.isValid()) fail(root, "the symbol table refused the type entry");
    // The system variables are members of the type entry; the table's global scope is the type's
    // member scope, as in a compiled technology-object table, so that a global lookup finds them.
    t.setGlobalEntry(StRangeID::zero, members);
    m_data.folder = text(root, "folder");
    m_data.description = text(root, "description");
    m_data.resourceStem = text(root, "resources");
    // These names become parts of output paths, so separators of either kind, "." and ".." are
    // refused, which keeps each of them a single path component.
    for (const std::string* name : {&m_data.folder, &m_data.description, &m_data.resourceStem}) {
      if (name->empty() || name->find_first_of("/\\") != std::string::npos || *name == "." || *name == "..") {
        fail(root, "file and folder names must be plain names");
      }
    }
  }

  // Serves the shared root and the version's root alike, so an element is read the same way in
  // both. Nodes that are not elements, such as character data, are passed over.
  void readElement(const pugi::xml_node& node) {
    if (node.type() != pugi::node_element) return;
    using Handler = void (Reader::*)(const pugi::xml_node&);
    // A new element needs a row here and a method of this signature. <initial> has a row as well,
    // because without it the element would be refused as unknown.
    static const std::map<std::string, Handler> handlers = {
        {"header", &Reader::readHeader},         {"connector", &Reader::readConnector},
        {"configurations", &Reader::readConfigurations}, {"units", &Reader::readUnits},
        {"variable", &Reader::readVariable},     {"array", &Reader::readArray},
        {"arrayvariable", &Reader::readArrayVariable},
        {"bittype", &Reader::readBitType},       {"bit", &Reader::readBit},
        {"extension", &Reader::readExtension},   {"bootfunction", &Reader::readBootFunction},
        {"message", &Reader::readMessage},       {"alarmstring", &Reader::readAlarmString},
        {"alarm", &Reader::readAlarm},           {"alarmvalue", &Reader::readAlarmValue},
        {"interface", &Reader::readInterface},
        {"text", &Reader::readText},             {"enum", &Reader::readEnum},
        {"initial", &Reader::skip}};
    const auto it = handlers.find(node.name());
    if (it == handlers.end()) fail(node, "unknown element");
    (this->*it->second)(node);
  }

  void readHeader(const pugi::xml_node& node) {
    // The flag belongs to the Reader, so one header in the shared file and another in the
    // version's file also count as given twice.
    if (m_haveHeader) fail(node, "given twice");
    m_haveHeader = true;
    FsDscHeader& h = m_data.header;
    h.number = static_cast<ULONG>(integer(node, "number", 0, UINT32_MAX));
    h.text1 = text(node, "text").c_str();
    h.text2 = text(node, "version").c_str();
    h.value1 = static_cast<USHORT>(integer(node, "value1", 0, 0xFFFF));
    h.value2 = static_cast<USHORT>(integer(node, "value2", 0, 0xFFFF));
    // Slot 3, the proxy type id, is given by a proxy type only: without it the stamp is the
    // invalid stamp, and the type's instances are no proxies.
    h.stamp3 = g_stampInvalid;
    // Maps the slot number of the data to its stamp: slots count from 1, the array from 0, so slot
    // 3 is slots[2]. The range check on the attribute keeps the index within the array.
    QVX_VersionStamp* slots[] = {&h.stamp1, &h.stamp2, &h.stamp3};
    std::set<long long> given;
    for (const pugi::xml_node& stamp : node.children("stamp")) {
      const long long slot = integer(stamp, "slot", 1, 3);
      if (!given.insert(slot).second) fail(stamp, "slot given twice");
      QVX_VersionStamp& s = *slots[slot - 1];
      s.guid = guid(stamp, "guid");
      s.major = static_cast<WORD>(integer(stamp, "major", 0, 0xFFFF));
      s.minor = static_cast<WORD>(integer(stamp, "minor", 0, 0xFFFF));
    }
  }

  void readConnector(const pugi::xml_node& node) {
    CBoConProps p;
    p.name = text(node, "name").c_str();
    p.interfaceId = static_cast<USHORT>(integer(node, "id", 0, 0xFFFF));
    // Tested before the connector is filled and added, since the id is what identifies it in the
    // container.
    if (m_data.connectors.findConnector(p.interfaceId) != nullptr) fail(node, "interface id given twice");
    p.interfaceGuid = guid(node, "guid");
    const std::string direction = text(node, "direction");
    if (direction != "in" && direction != "out" && direction != "inout") fail(node, "direction must be in, out or inout");
    // Each flag is the negation of the opposite direction, so "inout" sets both, while "in" gives
    // incoming true and outgoing false. The test above has already excluded other words.
    p.incoming = direction != "out";
    p.outgoing = direction != "in";
    p.remote = flag(node, "remote");
    p.multipoint = flag(node, "multipoint");
    p.required = flag(node, "required");
    p.exclusiveGroup = static_cast<LONG>(integer(node, "group", INT32_MIN, INT32_MAX, kNoExclusiveGroup));
    p.majorVersion = static_cast<USHORT>(integer(node, "major", 0, 0xFFFF));
    p.minorVersion = static_cast<USHORT>(integer(node, "minor", 0, 0xFFFF));
    m_data.connectors.addConnector(p);
  }

  void readConfigurations(const pugi::xml_node& node) {
    GenTypeVarCont& v = m_data.vars;
    // Used twice: to refuse a repeated id and, below, to make sure that the default is one of the
    // configurations in this same element.
    std::set<ULONG> ids;
    for (const pugi::xml_node& cfg : node.children("configuration")) {
      const ULONG id = static_cast<ULONG>(integer(cfg, "id", 1, 0xFFFF));
      // The first test stops the second, so a repeated id neither reaches the container nor notes
      // a text reference.
      if (!ids.insert(id).second || !v.addCfgEntry(id, textRef(cfg, "text"))) fail(cfg, "id given twice");
    }
    for (const pugi::xml_node& group : node.children("group")) {
      if (!v.addCfgGroup(static_cast<ULONG>(integer(group, "id", 1, 0xFFFF)), textRef(group, "text"), true)) {
        fail(group, "id given twice");
      }
    }
    const ULONG def = static_cast<ULONG>(integer(node, "default", 1, 0xFFFF));
    if (ids.count(def) == 0) fail(node, "the default is no configuration given here");
    v.setDefaultConfiguration(def);
  }

  void readUnits(const pugi::xml_node& node) {
    GenTypeVarCont& v = m_data.vars;
    // Set before the first dimension, default or unit row is added; the rows accepted below run
    // from 0 to kUnitTableSize - 1.
    v.setUnitSize(kUnitTableSize);
    const auto row = [&](const pugi::xml_node& n, const char* name) { return static_cast<LONG>(integer(n, name, 0, kUnitTableSize - 1)); };
    for (const pugi::xml_node& dim : node.children("dimension")) {
      const LONG dimension = row(dim, "row");
      if (!v.addDefaultUnit(dimension, row(dim, "default"))) fail(dim, "dimension given twice");
      for (const pugi::xml_node& unit : dim.children("unit")) v.addPossibleUnit(dimension, row(unit, "row"));
    }
    for (const pugi::xml_node& resolve : node.children("resolve")) {
      if (!v.addResolveEntry(longOf(resolve, "id"), row(resolve, "row"))) fail(resolve, "id given twice");
    }
  }

  // Stores a variable in up to three places: its limits and default as constants referred to by a
  // record, its symbol in the system table, and its comment's text id, if any. Record and comment
  // share the key of address and configurations.
  void readVariable(const pugi::xml_node& node) {
    const LONG code = typeCode(node);
    const LONG address = static_cast<LONG>(integer(node, "address", 1, 0xFFFFFF));
    const double min = real(node, "min");
    const double def = real(node, "default");
    const double max = real(node, "max");
    // Written as a negation so that a NaN is refused too: every comparison with NaN is false, and
    // a test for def < min or def > max would let it through.
    if (!(min <= def && def <= max)) fail(node, "the default lies outside min..max");
    const DWORD cfg = configurations(node);
    CBOFrameConstValTable& constants = m_data.vars.constants();
    auto record = std::make_unique<VarTypeValue>();
    // The record holds what appendConstantVal returns, not the numbers themselves, so the
    // constants must go into the container's own table.
    record->Min = constants.appendConstantVal(code, min);
    record->Act = constants.appendConstantVal(code, def);
    record->Max = constants.appendConstantVal(code, max);
    record->Unit = static_cast<LONG>(integer(node, "dimension", 0, kUnitTableSize - 1, 0));
    // The lower bound of -1 lets the data write out the value that a missing attribute gives;
    // dimension above starts at 0 and falls back to 0.
    record->Fix = static_cast<LONG>(integer(node, "fixed", -1, kUnitTableSize - 1, -1));
    if (!m_data.vars.addTypeValue(VarExtKey(address, cfg), std::move(record))) fail(node, "address given twice");
    addSystemSymbol(node, code, address);
    // Assigning through the index cannot replace another variable's comment, because a key given
    // twice has already been refused above.
    if (node.attribute("comment")) m_data.comments.varTexts()[VarExtKey(address, cfg)] = textRef(node, "comment");
  }

  // A dynamic array's own entry in "symb" (its elements are variables of their own at the
  // following addresses): the instance finds its shape there by address.
  void readArrayVariable(const pugi::xml_node& node) {
    const LONG code = typeCode(node);
    const LONG address = static_cast<LONG>(integer(node, "address", 1, 0xFFFFFF));
    const LONG lower = static_cast<LONG>(integer(node, "lower", 0, 0xFFFF));
    const LONG upper = static_cast<LONG>(integer(node, "upper", 0, 0xFFFF));
    // Equal bounds are allowed and make an array of one element, since both bounds belong to it: 0
    // to 3 has four elements.
    if (upper < lower) fail(node, "upper bound below lower bound");
    // The array type has to exist before the symbol, which is entered with the type id returned
    // here.
    const StTypeID array = m_data.sysSymbols.types().addArrayType(StTypeID{static_cast<DWORD>(code)}, lower, upper);
    if (!array.isValid()) fail(node, "the symbol table refused the array type");
    addSystemSymbol(node, array, address);
  }

  // For elementary types, whose code serves directly as the type id.
  void addSystemSymbol(const pugi::xml_node& node, LONG code, LONG address) {
    addSystemSymbol(node, StTypeID{static_cast<DWORD>(code)}, address);
  }

  // The system variable's entry in "symb": a member of the technology-object type entry. Its
  // name is stored in lower case, as the compiler stores identifiers: lookups in the table are
  // exact and every reader lower-cases the names it is given.
  void addSystemSymbol(const pugi::xml_node& node, StTypeID type, LONG address) {
    const std::string name = lowerCase(text(node, "name"));
    // The lower-case form is what goes into the set, so "Speed" and "SPEED" count as the same
    // name. Scalars and arrays both come through here and share one set of names.
    if (!m_sysNames.insert(name).second) fail(node, "name \"" + text(node, "name") + "\" given twice");
    const std::string access = text(node, "access", "readwrite");
    if (access != "readonly" && access != "readwrite") fail(node, "access must be readonly or readwrite");
    String symbol(name.c_str());
    const StSymbEntryID id = m_data.sysSymbols.addSysVarEntry(
        &symbol, m_toType, address, access == "readonly" ? ST_ACCESS_READONLY : ST_ACCESS_READWRITE, type,
        StSymbEntryID::invalid);
    if (!id.isValid()) fail(node, "the symbol table refused the system variable");
  }

  void readArray(const pugi::xml_node& node) {
    const std::vector<LONG> arrays = list(node, "arrays");
    if (arrays.empty()) fail(node, "no arrays");
    // The key is the address of the variable that holds the size, and the list names the arrays
    // that belong to it.
    const VarExtKey size(static_cast<LONG>(integer(node, "size", 1, 0xFFFFFF)), configurations(node));
    if (!m_data.vars.addDynArray(size, std::list<LONG>(arrays.begin(), arrays.end()))) fail(node, "an array is given a size variable twice");
  }

  void readBitType(const pugi::xml_node& node) {
    if (!m_data.vars.addBitType(longOf(node, "id"), textRef(node, "set"), textRef(node, "unset"))) fail(node, "id given twice");
  }

  void readBit(const pugi::xml_node& node) {
    const VarExtKey key(static_cast<LONG>(integer(node, "variable", 1, 0xFFFFFF)), configurations(node));
    // The bit type must have been read already, so in the data a <bittype> stands before the <bit>
    // elements that use it.
    if (!m_data.vars.addBitEntry(key, static_cast<LONG>(integer(node, "bit", 0, 31)), longOf(node, "type"), 0)) {
      fail(node, "bit type not declared before, or the bit given twice");
    }
  }

  void readExtension(const pugi::xml_node& node) {
    VarExt ext;
    ext.A = static_cast<DWORD>(integer(node, "a", 0, UINT32_MAX));
    const VarExtKey key(static_cast<LONG>(integer(node, "variable", 1, 0xFFFFFF)), configurations(node));
    if (!m_data.vars.addVarExt(key, ext)) fail(node, "variable given twice");
  }

  // Read before everything else (readInitialOverrides).
  void skip(const pugi::xml_node& /*node*/) {}

  // An enumeration of the boot-function table: <enum name> with <value name value>; members
  // name it as their type.
  void readEnum(const pugi::xml_node& node) {
    CBfSymbTable& t = m_data.bfSymbols;
    const std::string name = text(node, "name");
    // Enumerations and boot-function types share one set of names, since a member refers to either
    // by its type attribute.
    if (m_bfTypes.count(name) != 0 || m_enums.count(name) != 0) fail(node, "type \"" + name + "\" given twice");
    // Opens the enumeration. The enumerators added next go to the one under construction, and its
    // type id is read only after them, so no other enumeration may be begun in between.
    const StSymbEntryID id = t.beginEnumType(String(name.c_str()), StRangeID::zero, StRangeID::zero);
    if (!id.isValid()) fail(node, "the symbol table refused the enumeration");
    std::map<std::string, LONG> values;
    for (const pugi::xml_node& value : node.children("value")) {
      const std::string enumerator = text(value, "name");
      if (!t.addEnumerator(String(enumerator.c_str()), longOf(value, "value")).isValid()) {
        fail(value, "the symbol table refused enumerator \"" + enumerator + "\"");
      }
      values[enumerator] = longOf(value, "value");
    }
    if (values.empty()) fail(node, "no <value>");
    // Only now can members use the name; a <var> that stands earlier would fail with an unknown
    // elementary type.
    m_enums[name] = Enumeration{id, t.getEnumUnderConstruction(), std::move(values)};
  }

  // A boot-function type: a structure type in "bfsymb" with its variables and sub-functions as
  // members; sub-functions name boot-function types declared before. With `class` the type's
  // symbol id is that structure class id. A member's address is its position unless given.
  void readBootFunction(const pugi::xml_node& node) {
    CBfSymbTable& t = m_data.bfSymbols;
    const std::string name = text(node, "name");
    if (m_bfTypes.count(name) != 0 || m_enums.count(name) != 0) fail(node, "boot-function type \"" + name + "\" given twice");
    const StRangeID members = t.addNameRange(StRangeID::zero);
    // The fallback 0 is never used as an id: without the attribute the invalid id is passed below,
    // and the table numbers the entry itself.
    const StSymbEntryID requested{static_cast<DWORD>(integer(node, "class", 0, StructureClassIDs::kMaxReserved, 0))};
    const StSymbEntryID typeId = bfEntry(node, name, ST_KIND_USERTYPE, StRangeID::zero, kNoAddress, ST_DINT,
                                         node.attribute("class") ? requested : StSymbEntryID::invalid);
    // The entry may come back with another number than the one asked for, so the result is
    // compared.
    if (node.attribute("class") && typeId != requested) fail(node, "the structure class id is taken");
    t.findEntry(typeId)->setMembNRange(members);
    m_bfTypes[name] = typeId;
    CBfBootFktTyp* type = m_data.boot.createNewBootFunct(String(name.c_str()), typeId, StRangeID::zero, members);
    if (type == nullptr) fail(node, "the boot-function container refused the type");
    // Without a set attribute the low 16 bits of the type's symbol id are taken, which keeps the
    // value within a USHORT: class 300 gives 300.
    type->addBootSet(static_cast<USHORT>(integer(node, "set", 0, 0xFFFF, typeId.value() & 0xFFFF)));
    std::set<std::string> memberNames;
    LONG position = 0;
    for (const pugi::xml_node& member : node.children()) {
      if (member.type() != pugi::node_element) continue;
      const std::string memberName = text(member, "name");
      if (!memberNames.insert(memberName).second) fail(member, "member \"" + memberName + "\" given twice");
      // The counter advances for each member, also for one that has its own address. Three members
      // of which only the second gives an address, 10, get 0, 10 and 2.
      const LONG address = static_cast<LONG>(integer(member, "address", 0, 0xFFFFFF, position++));
      // name() returns a C string, so it is wrapped to compare the characters and not the
      // pointers.
      if (std::string(member.name()) == "var") {
        readVarMember(member, name, *type, members, address);
      } else if (std::string(member.name()) == "sub") {
        readSubMember(member, *type, members, address);
      } else {
        fail(member, "unknown member element");
      }
    }
    // The optional global variable of this type is made last; it refers to the type's entry for
    // its structure.
    if (node.attribute("instance")) {
      const StSymbEntryID global = bfEntry(node, text(node, "instance"), ST_KIND_GLOBVAR, StRangeID::zero, 0, ST_DINT);
      t.findEntry(global)->setTypeRef(typeId);
    }
  }

  // A value member: an elementary type or an enumeration, and its initial value (an
  // enumeration's by enumerator name); the version's <initial> wins over the shared one.
  void readVarMember(const pugi::xml_node& member, const std::string& typeName, CBfBootFktTyp& type, StRangeID members,
                     LONG address) {
    const std::string memberName = text(member, "name");
    // Enumerations are searched first, so an enumeration that has the name of an elementary type
    // would win over it.
    const auto enumeration = m_enums.find(text(member, "type"));
    const bool isEnum = enumeration != m_enums.end();
    // An enumeration member is entered as a DINT first and gets its own type below; other names
    // must be elementary types, or typeCode() fails.
    const LONG code = isEnum ? ST_DINT : typeCode(member);
    const StSymbEntryID id = bfEntry(member, memberName, ST_KIND_TASKVAR, members, address, code);
    // As the compiler declares a variable of a user type: typed by it and referring to its
    // entry, whose name is the variable's type name.
    if (isEnum) {
      m_data.bfSymbols.findEntry(id)->setTypeID(enumeration->second.type);
      m_data.bfSymbols.findEntry(id)->setTypeRef(enumeration->second.entry);
    }
    type.addSymbol(id, accessOf(member));
    std::string initial = text(member, "init", "");
    const auto override = m_initialOverrides.find(typeName + "." + memberName);
    if (override != m_initialOverrides.end()) {
      // Replaces the shared value even when the new one is empty. In that case the member ends up
      // with no initial constant, because setInitial is skipped.
      initial = override->second.value;
      // Noted so that read() can tell the overrides that found their member from those that did
      // not.
      m_usedOverrides.insert(override->first);
    }
    if (!initial.empty()) setInitial(member, id, code, isEnum ? &enumeration->second : nullptr, initial);
    if (member.attribute("comment")) {
      // The key holds the address but not the type, so members of two types that both have
      // comments need different addresses. If two types number their members from 0 and comment
      // the first one, the second comment is refused.
      const VarExtKey key(address, kAllConfigurations);
      if (!m_data.bfComments.varTexts().emplace(key, textRef(member, "comment")).second) {
        fail(member, "a comment for this address is given already");
      }
    }
  }

  // A sub-structure member: fixed ones only generated code creates, optional ones a host too.
  void readSubMember(const pugi::xml_node& member, CBfBootFktTyp& type, StRangeID members, LONG address) {
    // Only types already read are found, so a sub-structure's <bootfunction> must stand before the
    // one that contains it.
    const auto sub = m_bfTypes.find(text(member, "type"));
    if (sub == m_bfTypes.end()) fail(member, "boot-function type \"" + text(member, "type") + "\" not declared before");
    const StSymbEntryID id = bfEntry(member, text(member, "name"), ST_KIND_TASKVAR, members, address, ST_DINT);
    m_data.bfSymbols.findEntry(id)->setTypeRef(sub->second);
    const std::string kind = text(member, "kind", "");
    bool u = flag(member, "u");
    bool r = flag(member, "r");
    if (kind == "fixed" || kind == "optional") {
      // A kind overrides the two flags read above: fixed gives u false and r true, optional gives
      // both true. Without a kind the flags count as they are given.
      u = kind == "optional";
      r = true;
    } else if (!kind.empty()) {
      fail(member, "kind must be fixed or optional");
    }
    type.addSubFkt(id, CFktAttrib(u, r));
  }

  // Makes a constant from the text and links it to the member's entry. The caller passes no empty
  // text, so looking at its first character is valid.
  void setInitial(const pugi::xml_node& member, StSymbEntryID id, LONG code, const Enumeration* enumeration,
                  const std::string& initial) {
    CBfSymbTable& t = m_data.bfSymbols;
    StConstantValPtr value;
    if (enumeration != nullptr) {
      // An enumeration's value is given by name and must match an enumerator exactly; a number is
      // not accepted here.
      const auto it = enumeration->values.find(initial);
      if (it == enumeration->values.end()) fail(member, "\"" + initial + "\" is no enumerator of the member's type");
      value = std::make_unique<StStdConstantVal>(it->second, false, false);
    } else {
      // The literal parser reads magnitudes; a sign is applied after it.
      const bool negative = initial[0] == '-';
      // Starts as a failure, so the value counts as good only once the parser has reported
      // ST_LIT_OK.
      LONG error = ST_LIT_IMPOSSIBLE;
      value = std::make_unique<StStdConstantVal>(String(initial.c_str() + (negative ? 1 : 0)), code, error, 10, false);
      // negate() is reached only after a successful parse, and it can fail as well. For "-5" the
      // parser gets "5" and negate() turns it into -5.
      if (error != ST_LIT_OK || (negative && value->negate() != ST_LIT_OK)) {
        fail(member, "initial value \"" + initial + "\" does not fit the type");
      }
    }
    const StConstEntryID cid = t.appendConstantVal(std::move(value));
    if (!cid.isValid()) fail(member, "the constant table refused the initial value");
    // The constant must be in the table first, since the entry refers to it by the id the table
    // gave.
    t.findEntry(id)->setInitCID(cid);
  }

  // The one way entries other than enumerations get into the boot-function table: create, register
  // in the ranges, then set type and address. Unless an id is requested, the table picks the
  // number, which leaves the reserved class ids free.
  StSymbEntryID bfEntry(const pugi::xml_node& node, const std::string& name, LONG kind, StRangeID nr, LONG address, LONG code,
                        StSymbEntryID requested = StSymbEntryID::invalid) {
    CBfSymbTable& t = m_data.bfSymbols;
    String symbol(name.c_str());
    StSyBaseSymbEntry* entry = nullptr;
    const StSymbEntryID id = t.createEntry(&symbol, StRangeID::zero, nr, kind, entry, requested);
    // A refusal shows in the entry pointer, which starts as null; it is tested before the entry is
    // used below.
    if (entry == nullptr) fail(node, "the symbol table refused \"" + name + "\"");
    t.registerEntryInRanges(id);
    entry->setTypeID(StTypeID{static_cast<DWORD>(code)});
    entry->setAddress(address);
    return id;
  }

  LONG accessOf(const pugi::xml_node& node) const {
    const std::string access = text(node, "access", "A");
    if (access == "NA") return BF_ACCESS_NA;
    if (access == "A") return BF_ACCESS_A;
    if (access == "AWR") return BF_ACCESS_AWR;
    fail(node, "access must be NA, A or AWR");
  }

  void readMessage(const pugi::xml_node& node) {
    const ULONG id = static_cast<ULONG>(integer(node, "id", 0, UINT32_MAX));
    // Maps the message id to the id of its text, not to the text itself; the text is checked with
    // the other references at the end.
    if (!m_data.messages.emplace(id, textRef(node, "number")).second) fail(node, "id given twice");
  }

  void readAlarmString(const pugi::xml_node& node) {
    if (!m_data.alarms.stringTable().emplace(longOf(node, "index"), textRef(node, "text")).second) fail(node, "index given twice");
  }

  void readAlarm(const pugi::xml_node& node) {
    CBoAlarmType type;
    type.m_typeWord = static_cast<ULONG>(integer(node, "type", 0, UINT32_MAX));
    type.m_nameIdx = longOf(node, "name");
    // Checked at once and not at the end, so an <alarmstring> has to stand before the alarms that
    // use it.
    if (m_data.alarms.stringTable().count(type.m_nameIdx) == 0) fail(node, "the name index is no alarm string");
    // Reads one setting of the alarm: its default, which is required, and the list of possible
    // values, which may be missing and is then empty.
    const auto global = [&](const char* def, const char* possible, LONG& defValue, CBoValueList& values) {
      defValue = longOf(node, def);
      const std::vector<LONG> all = list(node, possible);
      values.assign(all.begin(), all.end());
    };
    // The base class is named because both bases have a member m_possibleReactions, and the bare
    // name would be ambiguous.
    global("reaction", "reactions", type.m_defReaction, type.CBoGlobAlarmType::m_possibleReactions);
    global("confirm", "confirms", type.m_defConfirm, type.m_possibleConfirms);
    global("kind", "kinds", type.m_defType, type.m_possibleTypes);
    global("diag", "diags", type.m_defDiagBufferEntry, type.m_possibleDiagBufferEntries);
    for (const pugi::xml_node& local : node.children("local")) {
      const LONG index = longOf(local, "index");
      type.m_reactionProps[index] = longOf(local, "props");
      type.m_initReactions[index] = longOf(local, "reaction");
      const std::vector<LONG> reactions = list(local, "reactions");
      type.CBoLocalAlarmType::m_possibleReactions[index].assign(reactions.begin(), reactions.end());
      // Noted with the <local> element, so that a value without a runtime code is reported there
      // and not at the whole alarm.
      m_alarmValueRefs.emplace_back(local, type.m_initReactions[index]);
      for (LONG value : reactions) m_alarmValueRefs.emplace_back(local, value);
    }
    // The device keeps one local reaction per alarm.
    if (type.m_initReactions.size() != 1) fail(node, "an alarm needs exactly one <local> reaction");
    // Defaults and possible values are both noted, as each of them needs a runtime code. The check
    // waits until all elements are read, so an <alarmvalue> may follow the alarm.
    for (LONG value : {type.m_defReaction, type.m_defConfirm, type.m_defType, type.m_defDiagBufferEntry})
      m_alarmValueRefs.emplace_back(node, value);
    for (const CBoValueList* values : {&type.CBoGlobAlarmType::m_possibleReactions, &type.m_possibleConfirms,
                                       &type.m_possibleTypes, &type.m_possibleDiagBufferEntries})
      for (LONG value : *values) m_alarmValueRefs.emplace_back(node, value);
    if (!m_data.alarms.addAlarmType(static_cast<ULONG>(integer(node, "id", 0, UINT32_MAX)), type)) fail(node, "id given twice");
  }

  // The runtime code of a setting value: the device stores codes, so the download translates
  // every value an alarm can take and the upload translates the codes back.
  void readAlarmValue(const pugi::xml_node& node) {
    const LONG key = longOf(node, "key");
    const ULONG code = static_cast<ULONG>(integer(node, "runtime", 0, UINT32_MAX));
    if (!m_data.alarms.valueList().emplace(key, code).second) fail(node, "key given twice");
  }
  void checkAlarmValues() const {
    // Looks only from the alarms to the codes: a code that no alarm uses is accepted.
    for (const auto& [node, value] : m_alarmValueRefs) {
      if (m_data.alarms.valueList().count(value) == 0)
        fail(node, "alarm value " + std::to_string(value) + " has no runtime code");
    }
  }

  void readInterface(const pugi::xml_node& node) {
    m_data.unitInterface = text(node, "unit");
    m_data.cfgInterface = text(node, "cfg");
  }

  // Each attribute other than id is a language letter with its text, so id="5" a="x" b="y" fills
  // texts['a'][5] and texts['b'][5]. The languages of one id may be spread over several elements,
  // as long as none is repeated.
  void readText(const pugi::xml_node& node) {
    const int id = static_cast<int>(integer(node, "id", 0, 0xFFFF));
    bool any = false;
    for (const pugi::xml_attribute& a : node.attributes()) {
      const std::string name = a.name();
      if (name == "id") continue;
      if (name.size() != 1 || name[0] < 'a' || name[0] > 'z') fail(node, "attribute \"" + name + "\" is no language letter");
      // The value is a C string, so its first character is the terminator exactly when the text is
      // empty.
      if (a.value()[0] == '\0') fail(node, "empty text");
      if (!m_data.texts[name[0]].emplace(id, a.value()).second) fail(node, "id given twice");
      any = true;
    }
    if (!any) fail(node, "no language");
  }

  // The file whose elements are being read, as used in messages; read() changes it while it works
  // through the shared file.
  std::string m_path;
  DscData& m_data;
  bool m_haveHeader = false;
  // Set by readRoot before any element is read; addSystemSymbol makes each system variable a
  // member of this entry.
  StSymbEntryID m_toType;
  std::vector<std::pair<pugi::xml_node, int>> m_textRefs;
  // Every setting value an alarm type declares, with its element.
  std::vector<std::pair<pugi::xml_node, LONG>> m_alarmValueRefs;
  // In lower case, as the symbols are stored.
  std::set<std::string> m_sysNames;
  // Filled as the types are read, so a lookup finds only earlier ones. Unlike the system names,
  // these keep the spelling of the data.
  std::map<std::string, StSymbEntryID> m_bfTypes;
  std::map<std::string, Enumeration> m_enums;
  std::map<std::string, InitialOverride> m_initialOverrides;
  std::set<std::string> m_usedOverrides;
};

}  // namespace

// The data are built on the heap and stay at one address, which they must, because members of
// DscData refer to one another, such as boot to bfHolder and the symbol table to bfIDs. When
// reading fails, the exception passes through and the half-filled object is destroyed.
std::unique_ptr<DscData> readDscData(const std::string& path) {
  auto data = std::make_unique<DscData>();
  Reader(path, *data).read();
  return data;
}

}  // namespace dscgen
