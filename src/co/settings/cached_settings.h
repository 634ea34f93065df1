// Getters of the settings the framework consults often, and host queries of the tool library.
// Called by the thread class (time-out, online context), the memory-check guard, the storage
// layer (backup files), the message framework (configuration folder) and the subsystems above.
//
// Settings keys (framework: below kCorviaSettingsKey through CCoCorviaSettings; full: the whole
// key through CCoSettings; root kind 1 is the machine's, 2 the user's store):
//   "ConfigDir", "ConvertDir"                      framework, 1, text
//   "CreateThreadTimeOut"                          framework, 1, DWORD (milliseconds)
//   "objcache\count_max", "objcache\time_max_seconds"  framework, 1, DWORD
//   "useZ4OD\DoNotUseZ4OD"                         framework, 1, DWORD (any nonzero: on)
//   "DisableMemoryCheck", "UseOnlineContext"       framework, 2, DWORD (on only when 1)
//   "KeepProjectBackupFile"                        framework, 2, DWORD (on unless 0)
//   "SOFTWARE\Vantrel\QVX\4.1\ProductDir"          full, 1, text
//   "SOFTWARE\Vantrel\QVX\4.1\DataBaseProvider"    full, 1, text
// A getter whose read fails answers its fallback; none throws for a missing setting.
//
// Cached values are read on first use and kept for the life of the process. Thread rules: all
// getters may be called from any thread without a lock. The texts are published by one
// compare-and-exchange: the first thread to finish reading fills the cache, a thread that loses
// the race returns what it read itself. Two first calls of a bool or byte getter may both read
// the store; they store the same value.
#pragma once

#include "base/str/string.h"
#include "base/str/wstring.h"
#include "platform/combstr.h"
#include "platform/types.h"

inline constexpr const char* kProductDirKey = "SOFTWARE\\Vantrel\\QVX\\4.1\\ProductDir";
inline constexpr const char* kDataBaseProviderKey = "SOFTWARE\\Vantrel\\QVX\\4.1\\DataBaseProvider";
inline constexpr const char* kDefaultDataBaseProvider = "Microsoft.Jet.OLEDB.4.0";

// The longest cached folder text, in characters; longer texts are cut.
inline constexpr int kMaxCachedDirChars = 260;

// ProductDir followed by a backslash and ConfigDir (or nothing when ConfigDir is missing);
// empty when ProductDir is missing. Cached.
WString getConfigDir();
// As getConfigDir with "ConvertDir". Cached.
WString getConvertDir();
// "Microsoft.Jet.OLEDB.4.0" when the read fails. Cached.
_bstr_t getDataBaseProvider();
// The host's configuration name, upper-cased; "ES" when the query fails or gives no text. Cached.
_bstr_t getConfigurationName();
// Nonzero when running inside the host's platform environment; 0 without the tool library.
// Cached.
BYTE getEnvironmentPlatform();
// False only when "useZ4OD\DoNotUseZ4OD" is read and nonzero. Not cached.
bool isUseZ4OD();
// Reads the count, stores it, then the seconds; false as soon as a read fails (the count may
// already be stored). Not cached.
bool getObjCacheLimits(DWORD& countMax, DWORD& timeMaxSeconds);
// Milliseconds; 0 when the read fails (the thread class then uses its default). Not cached.
DWORD getCreateThreadTimeOut();
// True only when "UseOnlineContext" is read and is 1. Cached.
bool isUseOnlineContext();
// False only when "DisableMemoryCheck" is read and is 1. Cached.
bool isMemoryCheckEnabled();
// False only when "KeepProjectBackupFile" is read and is 0. Cached.
bool isKeepProjectBackupFile();

// Absolute paths (a drive letter, a leading backslash, or a leading slash: this platform's
// own absolute form) give false and stay unchanged. Otherwise true; with `prepend` the path
// becomes getConfigDir() joined with the old path (PathCombineA: this system's separator).
bool makeConfigDirPath(String& path, bool prepend);

// Forgets every cached value so that the next call reads the store again. For tests only:
// no other thread may use the getters meanwhile.
void resetCachedSettings();
