// The registrar: a script is tokenised and parsed into a tree of keys, then the tree is applied
// to the registry. Parsing first keeps a malformed script from leaving half its keys behind.
#include "platform/registrar.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include "platform/registry.h"

namespace {

// Both directions work from one tree: Parser turns the whole text into ScriptRoot entries, and
// CRegObject::apply walks them with registerKey or unregisterKey. Replacements live in the
// CRegObject, so they must be added before a script is run; they go into key names, value names
// and data, but not into root names, keywords or type letters. Unregistering finds its keys by the
// names in the script, so it needs replacements that give the same names as registering did. The
// walk stops at the first registry call that fails, and changes made before it stay.
struct ScriptValue {
  std::string name;  // empty: the default value
  DWORD type = REG_SZ;
  std::string text;  // REG_SZ
  DWORD number = 0;  // REG_DWORD
};

struct ScriptKey {
  std::string name;
  bool noRemove = false;
  bool forceRemove = false;
  std::vector<ScriptValue> values;  // the default value, if any, comes first
  std::vector<ScriptKey> children;
};

struct ScriptRoot {
  HKEY root = nullptr;
  std::vector<ScriptKey> keys;
};

struct Token {
  enum Kind { kWord, kQuoted, kOpen, kClose, kEquals, kEnd } kind = kEnd;
  std::string text;
};

bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// Deeper scripts are refused: the parser descends once per level.
constexpr int kMaxDepth = 32;

bool isScriptSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A key name may be a path ("a\\b") but every part must be named: a stray separator would
// otherwise name the parent itself or a key the unregistering pass cannot find again.
bool isKeyName(std::string_view name) {
  if (name.empty()) return false;
  std::size_t partStart = 0;
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i < name.size() && name[i] != '\\') continue;
    if (i == partStart) return false;
    partStart = i + 1;
  }
  return true;
}

class Parser {
 public:
  Parser(std::string_view text, const std::vector<std::pair<std::string, std::string>>& replacements)
      : m_text(text), m_replacements(replacements) {}

  std::optional<std::vector<ScriptRoot>> parse() {
    std::vector<ScriptRoot> roots;
    for (;;) {
      Token t = next();
      // This must come before the kEnd test: an unclosed quote also yields a kEnd token, and only
      // m_failed tells it from the real end of the script.
      if (m_failed) return std::nullopt;
      if (t.kind == Token::kEnd) return roots;
      ScriptRoot root;
      root.root = rootKey(t);
      // The null owner makes parseBody refuse a "val" placed directly under a root.
      if (root.root == nullptr || !expect(Token::kOpen) || !parseBody(root.keys, nullptr, 0)) return std::nullopt;
      roots.push_back(std::move(root));
    }
  }

 private:
  static HKEY rootKey(const Token& t) {
    if (t.kind != Token::kWord) return nullptr;
    if (equalsNoCase(t.text, "HKCR") || equalsNoCase(t.text, "HKEY_CLASSES_ROOT")) return HKEY_CLASSES_ROOT;
    if (equalsNoCase(t.text, "HKCU") || equalsNoCase(t.text, "HKEY_CURRENT_USER")) return HKEY_CURRENT_USER;
    if (equalsNoCase(t.text, "HKLM") || equalsNoCase(t.text, "HKEY_LOCAL_MACHINE")) return HKEY_LOCAL_MACHINE;
    return nullptr;
  }

  // Keys (and, inside a key, its named values) up to the closing brace.
  // `depth`: the number of keys around this body.
  bool parseBody(std::vector<ScriptKey>& keys, ScriptKey* owner, int depth) {
    for (;;) {
      Token t = next();
      if (m_failed || t.kind == Token::kEnd) return false;
      if (t.kind == Token::kClose) return true;
      if (t.kind != Token::kWord && t.kind != Token::kQuoted) return false;
      // Only an unquoted word is a keyword; a quoted 'val' or 'NoRemove' is an ordinary key name.
      if (t.kind == Token::kWord && equalsNoCase(t.text, "val")) {
        if (owner == nullptr) return false;
        ScriptValue value;
        // The name is tested after replacement, because an empty one would stand for the default
        // value in ScriptValue.
        if (!parseName(value.name) || value.name.empty() || !expect(Token::kEquals) || !parseValue(value)) return false;
        owner->values.push_back(std::move(value));
        continue;
      }
      // Values are handled above this test, so 32 nested keys are accepted and the innermost may
      // still hold values; a 33rd level fails.
      if (depth >= kMaxDepth) return false;
      ScriptKey key;
      if (t.kind == Token::kWord && equalsNoCase(t.text, "NoRemove")) {
        key.noRemove = true;
        t = next();
      } else if (t.kind == Token::kWord && equalsNoCase(t.text, "ForceRemove")) {
        key.forceRemove = true;
        t = next();
      }
      // isKeyName sees the name after replacement, so a replacement may bring in a path, but not
      // an empty part.
      if (!nameOf(t, key.name) || !isKeyName(key.name)) return false;
      if (!parseKeyRest(key, depth)) return false;
      // The key is moved into the list only once its body is parsed; until then the nested
      // parseBody holds a pointer to it as owner.
      keys.push_back(std::move(key));
    }
  }

  // After a key's name: an optional default value, then an optional body.
  bool parseKeyRest(ScriptKey& key, int depth) {
    Token t = peek();
    if (t.kind == Token::kEquals) {
      next();
      ScriptValue value;
      if (!parseValue(value)) return false;
      key.values.insert(key.values.begin(), std::move(value));
      t = peek();
    }
    if (t.kind == Token::kOpen) {
      next();
      return parseBody(key.children, &key, depth + 1);
    }
    // A key with neither value nor body is complete here, unless the peeked token was an unclosed
    // quote.
    return !m_failed;
  }

  bool parseName(std::string& name) { return nameOf(next(), name); }

  bool nameOf(const Token& t, std::string& name) {
    if (m_failed || (t.kind != Token::kWord && t.kind != Token::kQuoted)) return false;
    return replace(t.text, name);
  }

  // A DWORD may be decimal, hex or octal, as base 0 lets the prefix decide: "10" gives 10, "0x10"
  // gives 16 and "010" gives 8.
  bool parseValue(ScriptValue& value) {
    const Token type = next();
    const Token data = next();
    if (m_failed || type.kind != Token::kWord || (data.kind != Token::kQuoted && data.kind != Token::kWord)) return false;
    std::string text;
    if (!replace(data.text, text)) return false;
    if (equalsNoCase(type.text, "s")) {
      value.type = REG_SZ;
      value.text = std::move(text);
      return true;
    }
    if (equalsNoCase(type.text, "d")) {
      char* end = nullptr;
      const unsigned long long n = std::strtoull(text.c_str(), &end, 0);
      // Empty text needs its own test, since strtoull would return 0 with `end` at the terminator.
      // Trailing characters and numbers above 32 bits are refused rather than cut.
      if (text.empty() || *end != 0 || n > 0xFFFFFFFFull) return false;
      value.type = REG_DWORD;
      value.number = static_cast<DWORD>(n);
      return true;
    }
    return false;
  }

  bool expect(Token::Kind kind) { return next().kind == kind && !m_failed; }

  // Replaces every %NAME% of `in`; false for an unknown name or an unclosed mark.
  bool replace(const std::string& in, std::string& out) const {
    out.clear();
    for (std::size_t i = 0; i < in.size(); ++i) {
      if (in[i] != '%') {
        out.push_back(in[i]);
        continue;
      }
      const std::size_t close = in.find('%', i + 1);
      if (close == std::string::npos) return false;
      const std::string_view name(in.data() + i + 1, close - i - 1);
      if (name.empty()) {
        out.push_back('%');
      } else {
        const std::string* item = lookup(name);
        if (item == nullptr) return false;
        out += *item;
      }
      i = close;
    }
    return true;
  }

  const std::string* lookup(std::string_view name) const {
    for (const auto& [key, item] : m_replacements) {
      if (equalsNoCase(key, name)) return &item;
    }
    return nullptr;
  }

  // Only the position is put back: an unclosed quote met while peeking leaves m_failed set.
  Token peek() {
    const std::size_t saved = m_pos;
    Token t = next();
    m_pos = saved;
    return t;
  }

  Token next() {
    while (m_pos < m_text.size() && isScriptSpace(m_text[m_pos])) ++m_pos;
    Token t;
    if (m_pos >= m_text.size()) return t;
    const char c = m_text[m_pos];
    // A brace counts as structure only when a space or the end follows, so a name such as {1234}
    // is read as one word and needs no quotes.
    const bool standsAlone = m_pos + 1 >= m_text.size() || isScriptSpace(m_text[m_pos + 1]);
    if ((c == '{' || c == '}') && standsAlone) {
      ++m_pos;
      t.kind = c == '{' ? Token::kOpen : Token::kClose;
      return t;
    }
    if (c == '=') {
      ++m_pos;
      t.kind = Token::kEquals;
      return t;
    }
    if (c == '\'') return quoted();
    t.kind = Token::kWord;
    // The first character is no space, '=' or quote by now, so a word always takes at least one
    // character and the parser moves on.
    while (m_pos < m_text.size() && !isScriptSpace(m_text[m_pos]) && m_text[m_pos] != '=' && m_text[m_pos] != '\'') {
      t.text.push_back(m_text[m_pos++]);
    }
    return t;
  }

  // A doubled quote stands for one quote inside the text: 'it''s' gives it's. A line break inside
  // the quotes is kept as text.
  Token quoted() {
    Token t;
    t.kind = Token::kQuoted;
    ++m_pos;
    for (;;) {
      if (m_pos >= m_text.size()) {
        m_failed = true;
        return Token{};
      }
      const char c = m_text[m_pos++];
      if (c != '\'') {
        t.text.push_back(c);
      } else if (m_pos < m_text.size() && m_text[m_pos] == '\'') {
        t.text.push_back('\'');
        ++m_pos;
      } else {
        return t;
      }
    }
  }

  // The script and the replacements are borrowed and must outlive the parser; the parsed tree
  // holds its own strings and does not depend on them.
  std::string_view m_text;
  const std::vector<std::pair<std::string, std::string>>& m_replacements;
  std::size_t m_pos = 0;
  bool m_failed = false;
};

// Closes a registry key at scope exit.
class KeyHolder {
 public:
  KeyHolder() = default;
  // A copy would close the same handle a second time.
  KeyHolder(const KeyHolder&) = delete;
  KeyHolder& operator=(const KeyHolder&) = delete;
  ~KeyHolder() {
    if (m_key != nullptr) RegCloseKey(m_key);
  }
  HKEY get() const { return m_key; }
  // To be filled once per holder: a second key stored here would replace the first without closing
  // it.
  PHKEY put() { return &m_key; }

 private:
  HKEY m_key = nullptr;
};

HRESULT fromWin32(LONG rc) { return rc == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(static_cast<DWORD>(rc)); }

LONG setValue(HKEY key, const ScriptValue& value) {
  // A null name addresses the key's default value.
  const char* name = value.name.empty() ? nullptr : value.name.c_str();
  if (value.type == REG_DWORD) {
    return RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value.number), sizeof value.number);
  }
  return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.text.c_str()),
                        static_cast<DWORD>(value.text.size() + 1));
}

// Parents are created before their children, and each handle stays open while the subtree below it
// is written. NoRemove has no effect in this direction.
HRESULT registerKey(HKEY parent, const ScriptKey& key) {
  if (key.forceRemove) {
    // A missing key is fine, as on a first registration. The name must not be empty, since
    // RegDeleteTreeA would then clear the parent's own contents.
    const LONG rc = RegDeleteTreeA(parent, key.name.c_str());
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) return fromWin32(rc);
  }
  KeyHolder h;
  LONG rc = RegCreateKeyExA(parent, key.name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE,
                            nullptr, h.put(), nullptr);
  if (rc != ERROR_SUCCESS) return fromWin32(rc);
  for (const ScriptValue& value : key.values) {
    rc = setValue(h.get(), value);
    if (rc != ERROR_SUCCESS) return fromWin32(rc);
  }
  for (const ScriptKey& child : key.children) {
    const HRESULT hr = registerKey(h.get(), child);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// Works from the leaves up, because RegDeleteKeyA refuses a key that still has subkeys. A key
// already gone counts as success, so unregistering can be repeated. ForceRemove plays no part
// here.
HRESULT unregisterKey(HKEY parent, const ScriptKey& key) {
  DWORD subKeys = 0;
  {
    KeyHolder h;
    LONG rc = RegOpenKeyExA(parent, key.name.c_str(), 0, KEY_READ | KEY_WRITE, h.put());
    if (rc == ERROR_FILE_NOT_FOUND) return S_OK;
    if (rc != ERROR_SUCCESS) return fromWin32(rc);
    for (const ScriptKey& child : key.children) {
      const HRESULT hr = unregisterKey(h.get(), child);
      if (FAILED(hr)) return hr;
    }
    // The children have been handled by now; a NoRemove key itself stays, along with its values.
    if (key.noRemove) return S_OK;
    for (const ScriptValue& value : key.values) {
      // The default value has no deletion of its own: it goes with the key, or stays if the key
      // does.
      if (value.name.empty()) continue;
      rc = RegDeleteValueA(h.get(), value.name.c_str());
      if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) return fromWin32(rc);
    }
    // Counted after the children were handled, so what is left is a NoRemove child, a key that
    // kept subkeys of its own, or one the script does not name.
    rc = RegQueryInfoKeyA(h.get(), nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, nullptr, nullptr, nullptr,
                          nullptr, nullptr);
    if (rc != ERROR_SUCCESS) return fromWin32(rc);
  }
  // Remaining subkeys keep this key alive, and that is a success, not an error. The inner block
  // has already closed the key's handle before the deletion through the parent.
  if (subKeys != 0) return S_OK;
  const LONG rc = RegDeleteKeyA(parent, key.name.c_str());
  return rc == ERROR_FILE_NOT_FOUND ? S_OK : fromWin32(rc);
}

}  // namespace

HRESULT CRegObject::AddReplacement(LPCSTR key, LPCSTR item) {
  // An empty name could never be looked up, because "%%" is taken as a literal percent sign.
  if (key == nullptr || key[0] == 0) return E_INVALIDARG;
  const std::string value = item != nullptr ? item : "";
  // Adding a name again, in whatever letter case, overwrites its text, so lookup has one entry at
  // most to find. A null item is stored as empty text.
  for (auto& [k, v] : m_replacements) {
    if (equalsNoCase(k, key)) {
      v = value;
      return S_OK;
    }
  }
  m_replacements.emplace_back(key, value);
  return S_OK;
}

HRESULT CRegObject::ClearReplacements() {
  m_replacements.clear();
  return S_OK;
}

HRESULT CRegObject::StringRegister(LPCSTR script) { return apply(script, true); }

HRESULT CRegObject::StringUnregister(LPCSTR script) { return apply(script, false); }

// A script that does not parse changes nothing and gives DISP_E_EXCEPTION, while an empty one
// parses to no roots and succeeds. Roots and their keys are applied in script order.
HRESULT CRegObject::apply(LPCSTR script, bool bRegister) {
  if (script == nullptr) return E_INVALIDARG;
  const std::optional<std::vector<ScriptRoot>> roots = Parser(script, m_replacements).parse();
  if (!roots) return DISP_E_EXCEPTION;
  for (const ScriptRoot& root : *roots) {
    for (const ScriptKey& key : root.keys) {
      const HRESULT hr = bRegister ? registerKey(root.root, key) : unregisterKey(root.root, key);
      if (FAILED(hr)) return hr;
    }
  }
  return S_OK;
}
