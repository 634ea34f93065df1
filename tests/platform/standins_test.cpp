#include <array>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/makerlibs.h"
#include "platform/module.h"
#include "platform/registry.h"
#include "platform/taskmem.h"
#include "scratch.h"

namespace {

// Expected result of the registry calls in the fixture's helpers; the cast fixes the type as LONG,
// whatever type the macro has.
constexpr LONG kStandInOk = static_cast<LONG>(ERROR_SUCCESS);

// Loads one stand-in for a test and binds entry points by name.
class Library {
 public:
  // A failed load leaves h_ null and does not throw, so a test asserts on the object before it
  // binds anything.
  explicit Library(const char* name) : h_(LoadLibraryA(name)) {}
  ~Library() {
    if (h_) FreeLibrary(h_);
  }
  // Two copies would hold one handle and release it twice, so copying is ruled out.
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  explicit operator bool() const { return h_ != nullptr; }
  // The cast is unchecked: F must match the real signature of the entry point. A name that is not
  // found gives a null pointer, which is why the tests assert on the bound pointers before calling
  // them.
  template <class F>
  F get(const char* entry) const {
    return reinterpret_cast<F>(GetProcAddress(h_, entry));
  }

 private:
  HMODULE h_;
};

// Each stand-in holds its own copy of the platform, so the settings file is named through the
// environment, which every copy reads.
class StandinTest : public ::testing::Test {
 protected:

  // ASSERT_EQ returns from the enclosing function, so this helper has to be void, and a failure
  // here ends the helper but not the test that called it. The size passed is value.size() + 1
  // because REG_SZ data includes the terminating zero: "es" is stored as 3 bytes.
  static void setString(HKEY root, const char* key, const char* name, const std::string& value) {
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExA(root, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), kStandInOk);
    ASSERT_EQ(RegSetValueExA(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>(value.size() + 1)),
              kStandInOk);
    RegCloseKey(k);
  }
  static void setDword(HKEY root, const char* key, const char* name, DWORD value) {
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExA(root, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), kStandInOk);
    ASSERT_EQ(RegSetValueExA(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4), kStandInOk);
    RegCloseKey(k);
  }
  // Reports a missing key or value as false rather than failing the test, which leaves the caller
  // to assert. The type is not asked for, only that the data fits in 4 bytes.
  static bool getDword(HKEY root, const char* key, const char* name, DWORD& value) {
    HKEY k = nullptr;
    if (RegOpenKeyExA(root, key, 0, KEY_READ, &k) != kStandInOk) return false;
    DWORD size = 4;
    const bool ok = RegQueryValueExA(k, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size) == kStandInOk;
    RegCloseKey(k);
    return ok;
  }

  // Declaration order matters: registry_ builds its path from dir_, so dir_ must be constructed
  // first. Destruction runs in reverse, restoring the environment before the directory is removed.
  // GoogleTest makes a new fixture for each test, so every test starts with its own settings file
  // and sees no values from another.
  scratch::TempDir dir_;
  scratch::EnvVar path_{"QVX_LIBRARY_PATH", QVX_STANDIN_LIBRARY_DIR};
  scratch::EnvVar registry_{"QVX_REGISTRY_FILE", dir_.file("registry.reg").c_str()};
};

// The entry point takes a va_list, so this wrapper turns ordinary arguments into one. The fixed 1
// and 10 are the same pair the test gives to IsTraceReleased2, and they appear in the log line as
// "1:a", the second in hexadecimal.
void traceV(PFN_VTraceMsg2 fn, DWORD handle, INT level, const void* ctx, const char* format, ...) {
  va_list args;
  va_start(args, format);
  fn(handle, 1, 10, level, ctx, format, args);
  va_end(args);
}

TEST_F(StandinTest, TraceLibraryWritesReleasedLevelsToTheConfiguredFile) {
  const std::string log = dir_.file("trace.log");
  setString(HKEY_LOCAL_MACHINE, "SOFTWARE\\QVX\\Diagnostics\\Trace", "TraceFile", log);
  // Bit n of the mask releases level n, so bits 4 and 6 give 0x50. The loop below runs over levels
  // 0 to 8 and so covers the unreleased neighbours 3, 5 and 7 as well.
  setDword(HKEY_LOCAL_MACHINE, "SOFTWARE\\QVX\\Diagnostics\\Trace", "ReleasedLevels", (1u << 4) | (1u << 6));
  Library lib("j6wtrcax.dll");
  ASSERT_TRUE(lib) << PlatformLastLoadError();
  auto init = lib.get<PFN_traceapi_Init2>("traceapi_Init2");
  auto released = lib.get<PFN_IsTraceReleased2>("IsTraceReleased2");
  auto trace = lib.get<PFN_VTraceMsg2>("VTraceMsg2");
  auto silent = lib.get<PFN_TraceMsgSilent>("TraceMsgSilent");
  auto deinit = lib.get<PFN_traceapi_DeInit2>("traceapi_DeInit2");
  ASSERT_TRUE(init && released && trace && silent && deinit && lib.get<PFN_traceapi_ProcessDetach>("traceapi_ProcessDetach"));

  DWORD handle = 0;
  ASSERT_NE(init(0, 0, &handle, 0), 0);
  EXPECT_NE(handle, 0u);
  for (INT level = 0; level <= 8; ++level) {
    SCOPED_TRACE(level);
    EXPECT_EQ(released(handle, 1, 10, level) != 0, level == 4 || level == 6);
  }
  char ctx[TRACE_CTX_TEXT_CHARS] = "Obj::fn [obj.cpp (12), module: x.so, thread: 0x1]";
  traceV(trace, handle, 4, ctx, "error calling f hr = 0x%X (%s)", 0x80004005u, "Unspecified error");
  traceV(trace, handle, 3, ctx, "not released %d", 1);
  // Level 2 is not in the mask, yet the line is expected in the log: silent records are written
  // without regard to ReleasedLevels. Value initialisation zeroes the fields that are not set
  // here.
  TraceSilentRecord record{};
  record.level = 2;
  record.line = 7;
  std::strcpy(record.sourcePath, "src.cpp");
  std::strcpy(record.functionName, "Fn");
  std::memset(record.format, 'f', sizeof record.format);  // unterminated: must stay inside the field
  silent(&record);

  // The file is read while the trace handle is still open, so lines must have reached it by the
  // time the trace calls return, not only at deinit.
  const std::string text = scratch::readFile(log);
  EXPECT_NE(text.find(" L4 1:a Obj::fn [obj.cpp (12), module: x.so, thread: 0x1] error calling f hr = 0x80004005 "
                      "(Unspecified error)\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("not released"), std::string::npos);
  EXPECT_NE(text.find(" L2 silent Fn [src.cpp (7)] " + std::string(100, 'f') + "\n"), std::string::npos) << text;

  // Here nonzero means success, unlike the settings library, where 0 does. Deinit also zeroes the
  // caller's handle, and a handle that init never gave out is refused with 0.
  EXPECT_NE(deinit(&handle), 0);
  EXPECT_EQ(handle, 0u);
  DWORD unknown = 12345;
  EXPECT_EQ(deinit(&unknown), 0);
}

TEST_F(StandinTest, TraceLibraryWithoutFileReleasesNothing) {
  // All 32 level bits are set but no TraceFile is, so level 4 must still count as not released:
  // the mask has no effect without a file to write to.
  setDword(HKEY_LOCAL_MACHINE, "SOFTWARE\\QVX\\Diagnostics\\Trace", "ReleasedLevels", 0xFFFFFFFFu);
  Library lib("j6wtrcax.dll");
  ASSERT_TRUE(lib);
  DWORD handle = 0;
  ASSERT_NE(lib.get<PFN_traceapi_Init2>("traceapi_Init2")(0, 0, &handle, 0), 0);
  EXPECT_EQ(lib.get<PFN_IsTraceReleased2>("IsTraceReleased2")(handle, 1, 10, 4), 0);
  lib.get<PFN_traceapi_DeInit2>("traceapi_DeInit2")(&handle);
}

TEST_F(StandinTest, ToolLocationsMapToRegistryKeys) {
  Library lib("j6toolax.dll");
  ASSERT_TRUE(lib) << PlatformLastLoadError();
  auto setValue = lib.get<PFN_SettingSetValue>("SettingSetValue");
  auto getValue = lib.get<PFN_SettingGetValue>("SettingGetValue");
  ASSERT_TRUE(setValue && getValue);
  // One row pairs a settings path with the registry place it must reach. The last component of key
  // is the value name and the rest is appended to the root for that location and base. For
  // example, "b\c" under the user tools becomes value "c" in Software\QVX\Tools\b, while "a" has
  // no separator and lands directly in the Tools key.
  struct Case {
    const char* name;
    j6tl::SettingLocationEnum location;
    j6tl::SettingBaseEnum base;
    const char16_t* key;
    HKEY root;
    const char* regKey;
    const char* regValue;
  };
  const std::array<Case, 7> cases{{
      {"classes root", j6tl::SettingLocationClassesRoot, j6tl::SettingBaseLocation, u"QvxT\\v", HKEY_LOCAL_MACHINE,
       "SOFTWARE\\Classes\\QvxT", "v"},
      {"machine", j6tl::SettingLocationMachine, j6tl::SettingBaseLocation, u"SOFTWARE\\QvxT\\ProductDir",
       HKEY_LOCAL_MACHINE, "SOFTWARE\\QvxT", "ProductDir"},
      {"user", j6tl::SettingLocationUser, j6tl::SettingBaseLocation, u"Software\\QvxT\\UseOnlineContext",
       HKEY_CURRENT_USER, "Software\\QvxT", "UseOnlineContext"},
      {"machine tools", j6tl::SettingLocationMachineTools, j6tl::SettingBaseLocation, u"a", HKEY_LOCAL_MACHINE,
       "SOFTWARE\\QVX\\Tools", "a"},
      {"user tools", j6tl::SettingLocationUserTools, j6tl::SettingBaseLocation, u"b\\c", HKEY_CURRENT_USER,
       "Software\\QVX\\Tools\\b", "c"},
      {"diagnostics", j6tl::SettingLocationDiagnostics, j6tl::SettingBaseLocation, u"d", HKEY_LOCAL_MACHINE,
       "SOFTWARE\\QVX\\Diagnostics", "d"},
      {"trace settings", j6tl::SettingLocationDiagnostics, j6tl::SettingBaseTrace, u"debug-trace\\1000a",
       HKEY_LOCAL_MACHINE, "SOFTWARE\\QVX\\Diagnostics\\Trace\\debug-trace", "1000a"},
  }};
  // Each case stores a different number, 101 to 107, so a read that landed on another case's value
  // would show up.
  DWORD n = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const j6tl::SettingPath path{c.location, c.base, c.key};
    ASSERT_EQ(setValue(&path, ++n), 0);
    DWORD stored = 0;
    // Reads through the test's own registry calls, not the library, so a mapping that is wrong in
    // the same way for set and get is still caught.
    ASSERT_TRUE(getDword(c.root, c.regKey, c.regValue, stored));
    EXPECT_EQ(stored, n);
    DWORD read = 0;
    EXPECT_EQ(getValue(&path, &read), 0);
    EXPECT_EQ(read, n);
  }
  // The flat variant takes the location and base as plain numbers. With 18 and 1 it must reach the
  // value written by the last case, so it reads 107, which n still holds.
  DWORD v = 0;
  EXPECT_EQ(lib.get<PFN_J6TL_SettingGetValue>("J6TL_SettingGetValue")(18, 1, u"debug-trace\\1000a", &v), 0);
  EXPECT_EQ(v, n);

  const j6tl::SettingPath invalid{j6tl::SettingLocationInvalid, j6tl::SettingBaseLocation, u"x"};
  EXPECT_EQ(getValue(&invalid, &v), E_INVALIDARG) << "root kinds outside the table map to location 0";
  const j6tl::SettingPath missing{j6tl::SettingLocationMachine, j6tl::SettingBaseLocation, u"SOFTWARE\\None\\x"};
  EXPECT_EQ(getValue(&missing, &v), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
}

TEST_F(StandinTest, ToolSettingsOfEveryKindAndEnumeration) {
  Library lib("j6toolax.dll");
  ASSERT_TRUE(lib);
  auto path = [](const char16_t* key) {
    return j6tl::SettingPath{j6tl::SettingLocationMachine, j6tl::SettingBaseLocation, key};
  };
  const auto text = path(u"SOFTWARE\\QvxT\\Text");
  const auto bin = path(u"SOFTWARE\\QvxT\\Bin");
  ASSERT_EQ(lib.get<PFN_SettingSetString>("SettingSetString")(&text, u"D:\\P \u00e4"), 0);
  const BYTE bytes[3] = {1, 2, 3};
  ASSERT_EQ(lib.get<PFN_SettingSetBinary>("SettingSetBinary")(&bin, bytes, 3), 0);

  // Strings and binary data come back in memory the library allocated; the caller owns them and
  // frees them with CoTaskMemFree.
  WCHAR* s = nullptr;
  ASSERT_EQ(lib.get<PFN_SettingGetString>("SettingGetString")(&text, &s), 0);
  EXPECT_EQ(std::u16string(s), u"D:\\P \u00e4");
  CoTaskMemFree(s);
  BYTE* data = nullptr;
  DWORD size = 0;
  ASSERT_EQ(lib.get<PFN_SettingGetBinary>("SettingGetBinary")(&bin, &data, &size), 0);
  EXPECT_EQ(std::vector<BYTE>(data, data + size), (std::vector<BYTE>{1, 2, 3}));
  CoTaskMemFree(data);
  DWORD v = 0;
  // Text is stored as a string, so reading it as a number must fail rather than convert it.
  EXPECT_EQ(lib.get<PFN_SettingGetValue>("SettingGetValue")(&text, &v), DISP_E_TYPEMISMATCH);

  // Creates the subkey Sub, with a value inside it. Enumerating the parent's values must then
  // still give two, since x belongs to Sub, and enumerating its keys must give only Sub.
  const auto sub = path(u"SOFTWARE\\QvxT\\Sub\\x");
  ASSERT_EQ(lib.get<PFN_SettingSetValue>("SettingSetValue")(&sub, 1), 0);
  const auto folder = path(u"SOFTWARE\\QvxT");
  WCHAR** names = nullptr;
  DWORD count = 0;
  ASSERT_EQ(lib.get<PFN_SettingEnumValues>("SettingEnumValues")(&folder, &names, &count), 0);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(std::u16string(names[0]), u"Text");
  EXPECT_EQ(std::u16string(names[1]), u"Bin");
  // Each name is a separate allocation, and so is the array. The names go first, because their
  // pointers are lost once the array is freed.
  for (DWORD i = 0; i < count; ++i) CoTaskMemFree(names[i]);
  CoTaskMemFree(names);
  ASSERT_EQ(lib.get<PFN_SettingEnumKeys>("SettingEnumKeys")(&folder, &names, &count), 0);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(std::u16string(names[0]), u"Sub");
  CoTaskMemFree(names[0]);
  CoTaskMemFree(names);

  ASSERT_EQ(lib.get<PFN_SettingDeleteValue>("SettingDeleteValue")(&text), 0);
  EXPECT_EQ(lib.get<PFN_SettingDeleteValue>("SettingDeleteValue")(&text), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  auto deleteKey = lib.get<PFN_SettingDeleteKey>("SettingDeleteKey");
  EXPECT_EQ(deleteKey(&folder, FALSE), HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)) << "it has a subkey";
  EXPECT_EQ(deleteKey(&folder, TRUE), 0);
  // names still holds the address of the array freed above, so the failing call has to reset it to
  // null; otherwise a caller that frees on every path would free it twice.
  EXPECT_EQ(lib.get<PFN_SettingEnumKeys>("SettingEnumKeys")(&folder, &names, &count),
            HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(names, nullptr);
}

TEST_F(StandinTest, ToolHostQueries) {
  Library lib("j6toolax.dll");
  ASSERT_TRUE(lib);
  auto language = lib.get<PFN_J6TL_GetSelectedLanguage>("J6TL_GetSelectedLanguage");
  auto configuration = lib.get<PFN_J6TL_GetConfiguration>("J6TL_GetConfiguration");
  auto platform = lib.get<PFN_J6TL_EnvironmentPlatform>("J6TL_EnvironmentPlatform");
  auto device = lib.get<PFN_J6TL_GetDeviceSectionAttributeByID>("J6TL_GetDeviceSectionAttributeByID");
  ASSERT_TRUE(language && configuration && platform && device);

  char name[64], lang[64];
  EXPECT_NE(language(name, 63, lang, 63), 0) << "no language set";
  char cfg[256];
  EXPECT_NE(configuration(cfg, sizeof cfg), 0);
  EXPECT_EQ(platform(), 0);
  const GUID type = platform::makeGuid("12345678-9ABC-DEF0-1234-56789ABCDEF0");
  // Starts as a non-null dummy, so the null check after the failed call shows that the library
  // itself cleared the output.
  char* text = reinterpret_cast<char*>(1);
  EXPECT_NE(device(type, "typeinfo", "desc_a", &text), 0);
  EXPECT_EQ(text, nullptr);

  // The library is already loaded and has already answered without these settings, so the calls
  // below succeed only if it looks them up on each call instead of once at load.
  setString(HKEY_CURRENT_USER, "Software\\QVX\\Tools", "Language", "Deutsch");
  setString(HKEY_CURRENT_USER, "Software\\QVX\\Tools", "LanguageName", "German");
  setString(HKEY_LOCAL_MACHINE, "SOFTWARE\\QVX\\Tools", "Configuration", "es");
  setDword(HKEY_LOCAL_MACHINE, "SOFTWARE\\QVX\\Tools", "EnvironmentPlatform", 0x101);
  setString(HKEY_LOCAL_MACHINE, "SOFTWARE\\QVX\\Tools\\Devices\\{12345678-9ABC-DEF0-1234-56789ABCDEF0}\\typeinfo",
            "desc_a", "Controller X");

  EXPECT_EQ(language(name, 63, lang, 63), 0);
  EXPECT_STREQ(name, "German");
  EXPECT_STREQ(lang, "Deutsch");
  // Three characters of "Deutsch" plus the zero fill the 4 bytes. The null name with size 0 shows
  // that a caller may leave out the output it does not want.
  char tiny[4];
  EXPECT_EQ(language(nullptr, 0, tiny, sizeof tiny), 0);
  EXPECT_STREQ(tiny, "Deu") << "cut to the buffer, zero included";
  EXPECT_EQ(configuration(cfg, sizeof cfg), 0);
  EXPECT_STREQ(cfg, "es");
  EXPECT_EQ(platform(), 1) << "the low byte of the setting";
  ASSERT_EQ(device(type, "typeinfo", "desc_a", &text), 0);
  EXPECT_STREQ(text, "Controller X");
  // This text is released with free, not CoTaskMemFree as in the settings calls; the two must not
  // be mixed.
  std::free(text);
  // The section becomes part of a registry key path, so a name that contains a parent step is
  // refused instead of looked up.
  EXPECT_EQ(device(type, "..\\x", "desc_a", &text), E_INVALIDARG);
}

TEST_F(StandinTest, ConstructorTracerAppendsToTheTraceFile) {
  const std::string log = dir_.file("trace.log");
  Library lib("j6bt09ax.dll");
  ASSERT_TRUE(lib);
  auto tracer = lib.get<PFN_tuTraceCTORDTOR>("tuTraceCTORDTOR");
  ASSERT_NE(tracer, nullptr);
  tracer("CTOR Lost (0x1)");  // no trace file yet: nothing, and no failure
  // Set after the first call, with the library still loaded: the next call must pick up the file,
  // and the earlier "Lost" line must have been dropped, not kept for later.
  setString(HKEY_LOCAL_MACHINE, "SOFTWARE\\QVX\\Diagnostics\\Trace", "TraceFile", log);
  tracer("CTOR CBoType (0x1234)");
  tracer("DTOR CBoType (0x1234)");
  const std::string text = scratch::readFile(log);
  const auto ctor = text.find(" CTORDTOR CTOR CBoType (0x1234)\n");
  ASSERT_NE(ctor, std::string::npos) << text;
  EXPECT_GT(text.find(" CTORDTOR DTOR CBoType (0x1234)\n"), ctor);
  EXPECT_EQ(text.find("Lost"), std::string::npos);
}

TEST_F(StandinTest, DiagnosticsReportAppendsToTheConfiguredFile) {
  Library lib("j6bt03ax.dll");
  ASSERT_TRUE(lib);
  auto report = lib.get<PFN_Do_DiagnosticsReport>("Do_DiagnosticsReport");
  ASSERT_NE(report, nullptr);
  // Unsets the variable so that a value in the environment of whoever runs the tests cannot supply
  // a destination.
  scratch::EnvVar noEnv("QVX_DIAGNOSTICS_FILE", nullptr);
  EXPECT_EQ(report(), 1) << "nowhere to write";

  const std::string fromSetting = dir_.file("setting.txt");
  setString(HKEY_LOCAL_MACHINE, "SOFTWARE\\QVX\\Diagnostics", "ReportFile", fromSetting);
  EXPECT_EQ(report(), 0);
  const std::string fromEnv = dir_.file("env.txt");
  // ReportFile is still set, so both reports reaching env.txt shows that the variable takes
  // precedence. This object is destroyed before noEnv, so the variable is first unset again and
  // then given back its original value.
  scratch::EnvVar env("QVX_DIAGNOSTICS_FILE", fromEnv.c_str());
  EXPECT_EQ(report(), 0);
  EXPECT_EQ(report(), 0);

  const std::string one = scratch::readFile(fromSetting);
  EXPECT_EQ(one.rfind("=== diagnostics report ", 0), 0u);
  EXPECT_NE(one.find("\nexecutable: "), std::string::npos);
  const std::string two = scratch::readFile(fromEnv);
  // Searching from index 1 skips the header at the start of the file. With two reports that search
  // finds the second header, which is also the last; a third would make the two positions differ.
  EXPECT_EQ(two.find("=== diagnostics report ", 1), two.rfind("=== diagnostics report ")) << "two reports";
  EXPECT_NE(two.rfind("=== diagnostics report "), 0u);
}

TEST_F(StandinTest, PlatformContextCountsAttachAndDetach) {
  Library lib("j6cputax.dll");
  ASSERT_TRUE(lib);
  auto get = lib.get<PFN_J6P_GetPlatformContextOfCurrentThread>("J6P_GetPlatformContextOfCurrentThread");
  auto attach = lib.get<PFN_J6P_AttachCurrentThreadToPlatformContext>("J6P_AttachCurrentThreadToPlatformContext");
  auto detach = lib.get<PFN_J6P_DetachCurrentThreadFromPlatformContext>("J6P_DetachCurrentThreadFromPlatformContext");
  auto counts = lib.get<PFN_QvxStandin_PlatformContextCounts>("QvxStandin_PlatformContextCounts");
  ASSERT_TRUE(get && attach && detach && counts);
  // The counters belong to the library and may not start at zero, so the test takes a baseline and
  // compares differences.
  LONG attaches0 = 0, detaches0 = 0;
  counts(&attaches0, &detaches0);

  BYTE context[J6P_CONTEXT_BYTES] = {};
  ASSERT_EQ(get(context), S_OK);
  EXPECT_EQ(detach(context), E_UNEXPECTED) << "not attached yet";
  EXPECT_EQ(attach(context), S_OK);
  EXPECT_EQ(detach(context), S_OK);
  EXPECT_EQ(detach(context), E_UNEXPECTED) << "one detach per attach";
  // A buffer that get did not fill must be refused by attach.
  BYTE garbage[J6P_CONTEXT_BYTES] = {1, 2, 3};
  EXPECT_EQ(attach(garbage), E_INVALIDARG);
  EXPECT_EQ(get(nullptr), E_POINTER);

  LONG attaches = 0, detaches = 0;
  counts(&attaches, &detaches);
  // One each, although detach was called three times and attach twice: refused calls are not
  // counted.
  EXPECT_EQ(attaches - attaches0, 1);
  EXPECT_EQ(detaches - detaches0, 1);
}

TEST_F(StandinTest, MissingStandInFailsCleanly) {
  // Hides the fixture's library path behind the scratch directory, which holds no libraries. When
  // the test ends, this object puts the fixture's value back first, and the fixture then restores
  // the original.
  scratch::EnvVar emptyPath("QVX_LIBRARY_PATH", dir_.str().c_str());
  for (const char* name : {"j6wtrcax.dll", "j6toolax.dll", "j6bt09ax.dll", "j6bt03ax.dll", "j6cputax.dll"}) {
    SCOPED_TRACE(name);
    // Clears the error left by the previous round, so the code checked below must come from this
    // load.
    SetLastError(0);
    EXPECT_EQ(LoadLibraryA(name), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  }
}

}  // namespace
