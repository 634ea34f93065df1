/*
 * Answers settings and host queries, most of them through process-wide caches that are filled on
 * first use. Each cached getter hands its cache a lambda that does the slow read; the cache runs
 * it only while it holds no value, then publishes the result with release order for the acquire
 * load of later callers. Fallbacks are produced inside the lambdas, so a fallback is cached like a
 * value that was read. The getters without a cache go to the store on each call.
 */
#include "co/settings/cached_settings.h"

#include <atomic>
#include <cstring>

#include "co/settings/co_settings.h"
#include "co/settings/tool_library.h"
#include "platform/bstr.h"
#include "platform/paths.h"
#include "platform/sync.h"

namespace {

// A folder text published once: the first reader to finish takes the slot and fills the
// buffer; later callers copy the buffer once it is marked ready.
class CachedDir {
 public:
  template <class Read>
  WString get(Read read) {
    // The acquire load pairs with the release store below: a caller that sees the flag also sees
    // the whole text.
    if (m_ready.load(std::memory_order_acquire)) return WString(m_text);
    WString text = read();
    // The read runs before the slot is claimed, so a read that throws leaves the slot free for the
    // next caller. A loser cannot use m_text, which the winner may still be filling, and returns
    // its own text.
    if (InterlockedCompareExchange(&m_slot, 1, 0) != 0) return text;  // lost the race
    // A text of 300 characters is cut to 260; the array has one more element for the terminator.
    const int n = text.length() < kMaxCachedDirChars ? text.length() : kMaxCachedDirChars;
    std::memcpy(m_text, text.chars(), static_cast<std::size_t>(n) * sizeof(WCHAR));
    m_text[n] = 0;
    m_ready.store(true, std::memory_order_release);
    // Returning the buffer rather than the text gives the winner the same cut that later callers
    // see.
    return WString(m_text);
  }
  void reset() {
    m_ready.store(false, std::memory_order_relaxed);
    InterlockedExchange(&m_slot, 0);
  }

 private:
  LONG volatile m_slot = 0;
  std::atomic<bool> m_ready{false};
  WCHAR m_text[kMaxCachedDirChars + 1] = {};
};

// A BSTR text published once by compare-and-exchange and released at unload.
class CachedBstr {
 public:
  ~CachedBstr() { reset(); }
  template <class Read>
  _bstr_t get(Read read) {
    // The caller gets its own copy, so its string stays valid after the cached one is freed.
    if (BSTR cached = m_slot.load(std::memory_order_acquire)) return _bstr_t(cached, true);
    _bstr_t text = read();
    BSTR copy = text.copy();
    // Without memory for the copy nothing is cached; the caller still gets its text and the next
    // call reads again.
    if (!copy) return text;
    BSTR expected = nullptr;
    // On success the slot owns the copy. A loser frees its copy here, as nobody else holds it.
    if (!m_slot.compare_exchange_strong(expected, copy, std::memory_order_acq_rel)) SysFreeString(copy);
    return text;
  }
  // The exchange takes the string out of the slot before freeing it, so it is freed once; an empty
  // slot is harmless because SysFreeString accepts null.
  void reset() { SysFreeString(m_slot.exchange(nullptr, std::memory_order_acq_rel)); }

 private:
  std::atomic<BSTR> m_slot{nullptr};
};

// A value read once. The value is stored before the flag, so a reader that sees the flag sees
// the value.
template <class T>
class CachedValue {
 public:
  template <class Read>
  T get(Read read) {
    if (m_read.load(std::memory_order_acquire)) return m_value.load(std::memory_order_relaxed);
    const T value = read();
    m_value.store(value, std::memory_order_relaxed);
    m_read.store(true, std::memory_order_release);
    return value;
  }
  // Only the flag is cleared; the old value stays unread until the next get overwrites it.
  void reset() { m_read.store(false, std::memory_order_relaxed); }

 private:
  std::atomic<bool> m_read{false};
  std::atomic<T> m_value{};
};

CachedDir g_configDir;
CachedDir g_convertDir;
CachedBstr g_dataBaseProvider;
CachedBstr g_configurationName;
CachedValue<BYTE> g_environmentPlatform;
CachedValue<bool> g_useOnlineContext;
CachedValue<bool> g_memoryCheckEnabled;
CachedValue<bool> g_keepProjectBackupFile;

WString readDir(const char* valueName) {
  WString text;
  _bstr_t product;
  // The product folder comes from a full key, the subfolder below from the framework's key.
  // "C:\Host" and "cfg" give "C:\Host\cfg"; if only the second read fails, "C:\Host\" remains.
  if (CCoSettings::getString(SETTINGS_ROOT_MACHINE, kProductDirKey, product) < 0) return text;
  text = static_cast<const WCHAR*>(product);
  text += u'\\';
  _bstr_t sub;
  if (CCoCorviaSettings::getString(SETTINGS_ROOT_MACHINE, valueName, sub) >= 0) text += static_cast<const WCHAR*>(sub);
  return text;
}

// A DWORD setting below the framework's key; false when it cannot be read.
bool readCorviaValue(int rootKind, const char* key, DWORD& value) {
  // Only a result of exactly 0 counts as read; otherwise the getters use their fallbacks.
  return CCoCorviaSettings::getValue(rootKind, key, value) == 0;
}

}  // namespace

WString getConfigDir() {
  return g_configDir.get([] { return readDir("ConfigDir"); });
}

WString getConvertDir() {
  return g_convertDir.get([] { return readDir("ConvertDir"); });
}

_bstr_t getDataBaseProvider() {
  return g_dataBaseProvider.get([] {
    _bstr_t provider;
    if (CCoSettings::getString(SETTINGS_ROOT_MACHINE, kDataBaseProviderKey, provider) < 0)
      provider = kDefaultDataBaseProvider;
    return provider;
  });
}

_bstr_t getConfigurationName() {
  return g_configurationName.get([] {
    char buffer[256] = {};
    const ToolEntries* tool = toolLibrary().entries();
    // A result other than 0 discards whatever the library may have written, which leads to the
    // "ES" fallback.
    if (!tool || !tool->getConfiguration || tool->getConfiguration(buffer, sizeof buffer) != 0) buffer[0] = '\0';
    // The last byte is forced to zero so that the loop below ends even if the library filled the
    // whole buffer.
    buffer[sizeof buffer - 1] = '\0';
    // Only a to z are changed, independent of the locale: "es1" becomes "ES1".
    for (char* p = buffer; *p; ++p)
      if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
    return _bstr_t(buffer[0] ? buffer : "ES");
  });
}

BYTE getEnvironmentPlatform() {
  return g_environmentPlatform.get([] {
    const ToolEntries* tool = toolLibrary().entries();
    return tool && tool->environmentPlatform ? tool->environmentPlatform() : BYTE{0};
  });
}

bool isUseZ4OD() {
  DWORD value = 0;
  // A failed read and a stored 0 both give true, as the setting is phrased as a prohibition.
  return !(readCorviaValue(SETTINGS_ROOT_MACHINE, "useZ4OD\\DoNotUseZ4OD", value) && value != 0);
}

bool getObjCacheLimits(DWORD& countMax, DWORD& timeMaxSeconds) {
  return readCorviaValue(SETTINGS_ROOT_MACHINE, "objcache\\count_max", countMax) &&
         readCorviaValue(SETTINGS_ROOT_MACHINE, "objcache\\time_max_seconds", timeMaxSeconds);
}

DWORD getCreateThreadTimeOut() {
  DWORD value = 0;
  return readCorviaValue(SETTINGS_ROOT_MACHINE, "CreateThreadTimeOut", value) ? value : 0;
}

bool isUseOnlineContext() {
  return g_useOnlineContext.get([] {
    DWORD value = 0;
    return readCorviaValue(SETTINGS_ROOT_USER, "UseOnlineContext", value) && value == 1;
  });
}

bool isMemoryCheckEnabled() {
  return g_memoryCheckEnabled.get([] {
    DWORD value = 0;
    return !(readCorviaValue(SETTINGS_ROOT_USER, "DisableMemoryCheck", value) && value == 1);
  });
}

bool isKeepProjectBackupFile() {
  return g_keepProjectBackupFile.get([] {
    DWORD value = 0;
    return !(readCorviaValue(SETTINGS_ROOT_USER, "KeepProjectBackupFile", value) && value == 0);
  });
}

bool makeConfigDirPath(String& path, bool prepend) {
  if (!PathIsRelativeA(path.chars())) return false;
  // Without prepend the call is only a test for a relative path and does not read the
  // configuration folder.
  if (!prepend) return true;
  const WString dir = getConfigDir();
  char joined[MAX_PATH];
  // Beyond MAX_PATH the name could not be opened anyway; it is joined as it stands.
  path = PathCombineA(joined, dir.ansiChars(), path.chars()) != nullptr ? String(joined)
                                                                         : String(dir.ansiChars()) + "/" + path;
  return true;
}

// A newly added cached global needs its own line here, or it would keep its old value across a
// reset.
void resetCachedSettings() {
  g_configDir.reset();
  g_convertDir.reset();
  g_dataBaseProvider.reset();
  g_configurationName.reset();
  g_environmentPlatform.reset();
  g_useOnlineContext.reset();
  g_memoryCheckEnabled.reset();
  g_keepProjectBackupFile.reset();
}
