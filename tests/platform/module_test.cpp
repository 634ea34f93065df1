/*
 * Checks loading libraries by Windows names on a Linux file system, from the name mapping to
 * search order, handles, reference counts and resource-only modules. A name is first mapped to a
 * shared object and a resource file, then looked for in the folder of the loading module and in
 * the directories of QVX_LIBRARY_PATH. Tests steer the search through that variable and through
 * small .strings files written to scratch folders. Modules and their counts are shared by the
 * whole process, so each test must free every reference it takes, or a later test would find the
 * module still loaded.
 */
#include "platform/module.h"

#include <array>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/resource.h"
#include "scratch.h"

namespace {

TEST(ModuleNames, OneRuleMapsWindowsNamesToFiles) {
  struct Case {
    const char* name;
    const char* input;
    bool ok;
    const char* sharedObject;
    const char* resourceFile;
  };
  // Only the file name is lowered in case and given the lib prefix: V2.1 keeps its capital, and
  // Lib.dll becomes liblib.so. A name already in Linux form is not prefixed twice. Drive letters,
  // shares and any parent directory step are refused, even one inside the path.
  const std::array<Case, 13> cases{{
      {"plain", "j6wtrcax.dll", true, "libj6wtrcax.so", "j6wtrcax.strings"},
      {"upper case", "J6BX00TD.DLL", true, "libj6bx00td.so", "j6bx00td.strings"},
      {"beside the loader", ".\\j6bx00ta.dll", true, "libj6bx00ta.so", "j6bx00ta.strings"},
      {"relative directory kept", "V2.1\\j6bo0baa.dll", true, "V2.1/libj6bo0baa.so", "V2.1/j6bo0baa.strings"},
      {"no extension", "j6toolax", true, "libj6toolax.so", "j6toolax.strings"},
      {"trailing dot", "j6toolax.", true, "libj6toolax.so", "j6toolax.strings"},
      {"absolute", "/opt/qvx/Lib.dll", true, "/opt/qvx/liblib.so", "/opt/qvx/lib.strings"},
      {"linux name", "/usr/lib/libz.so", true, "/usr/lib/libz.so", "/usr/lib/libz.strings"},
      {"drive letter", "C:\\x\\y.dll", false, "", ""},
      {"unc", "\\\\server\\share\\y.dll", false, "", ""},
      {"parent directory", "..\\y.dll", false, "", ""},
      {"inner parent directory", "a\\..\\..\\y.dll", false, "", ""},
      {"empty", "", false, "", ""},
  }};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string so, res;
    ASSERT_EQ(PlatformLibraryFileNames(c.input, so, res), c.ok);
    // A refused name has no file names to compare.
    if (!c.ok) continue;
    EXPECT_EQ(so, c.sharedObject);
    EXPECT_EQ(res, c.resourceFile);
  }
}

// Points the search path at the directory of built libraries before each test body runs. Tests
// that need another path declare their own EnvVar for the same variable.
class ModuleTest : public ::testing::Test {
 protected:
  scratch::TempDir dir_;
  scratch::EnvVar path_{"QVX_LIBRARY_PATH", QVX_STANDIN_LIBRARY_DIR};
};

TEST_F(ModuleTest, MissingLibraryAndMissingEntryPointFailAsOnWindows) {
  SetLastError(0);
  EXPECT_EQ(LoadLibraryA("qvxnosuchlibrary.dll"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  EXPECT_NE(PlatformLastLoadError().find("not found"), std::string::npos);
  // A name the mapping refuses looks to the caller like a library that isn't there.
  EXPECT_EQ(LoadLibraryA("C:\\qvx\\j6wtrcax.dll"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);

  HMODULE h = LoadLibraryA("j6wtrcax.dll");
  ASSERT_NE(h, nullptr) << PlatformLastLoadError();
  EXPECT_EQ(GetProcAddress(h, "NoSuchEntry"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  // The C library does export malloc, and a plain dlsym on the handle would find it through the
  // dependencies. The lookup must reject symbols whose address lies in another module.
  EXPECT_EQ(GetProcAddress(h, "malloc"), nullptr) << "exports of dependencies are not the module's";
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  EXPECT_TRUE(FreeLibrary(h));
}

TEST_F(ModuleTest, HandlesAreLoadAddressesAndCountReferences) {
  // The relative prefix and the capitals map to the same file as the plain name below.
  HMODULE h = LoadLibraryA(".\\J6WTRCAX.DLL");
  ASSERT_NE(h, nullptr) << PlatformLastLoadError();
  // This load adds a second reference, which the two FreeLibrary calls further down give back.
  EXPECT_EQ(LoadLibraryA("j6wtrcax"), h) << "the same file gives the same module";
  FARPROC init = GetProcAddress(h, "traceapi_Init2");
  ASSERT_NE(init, nullptr);
  EXPECT_EQ(PlatformModuleFromAddress(reinterpret_cast<const void*>(init)), h);
  HMODULE byAddress = nullptr;
  // With the address flag the name argument is any address inside the module, hence the cast. The
  // unchanged-count flag matters as well: an extra reference here would keep the module loaded
  // past the last FreeLibrary.
  EXPECT_TRUE(GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                 reinterpret_cast<LPCSTR>(init), &byAddress));
  EXPECT_EQ(byAddress, h);
  // Looking a handle up by name adds no reference.
  EXPECT_EQ(GetModuleHandleA("J6WTRCAX.dll"), h);

  char path[4096];
  const DWORD n = GetModuleFileNameA(h, path, sizeof path);
  ASSERT_GT(n, 0u);
  // The reported path is the resolved one, so the expected path has its links resolved too.
  EXPECT_EQ(std::filesystem::path(path),
            std::filesystem::canonical(std::string(QVX_STANDIN_LIBRARY_DIR) + "/libj6wtrcax.so"));

  EXPECT_TRUE(FreeLibrary(h));
  EXPECT_EQ(GetModuleHandleA("j6wtrcax.dll"), h) << "one reference is left";
  EXPECT_TRUE(FreeLibrary(h));
  EXPECT_EQ(GetModuleHandleA("j6wtrcax.dll"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  // The count has reached zero, so the handle is now unknown and must be refused.
  EXPECT_FALSE(FreeLibrary(h));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(ModuleTest, ExecutableModuleAndFileNameTruncation) {
  HMODULE exe = GetModuleHandleA(nullptr);
  ASSERT_NE(exe, nullptr);
  // A static object lies in the executable's own image, which gives an address known to belong to
  // it.
  static const int inExecutable = 0;
  EXPECT_EQ(PlatformModuleFromAddress(&inExecutable), exe);
  EXPECT_NE(PlatformModuleFromAddress(reinterpret_cast<const void*>(&GetModuleHandleA)), exe)
      << "the platform is a library of its own";
  char path[4096];
  const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
  ASSERT_GT(n, 0u);
  EXPECT_EQ(std::filesystem::path(path), std::filesystem::read_symlink("/proc/self/exe"));
  // A null module and the executable's own handle mean the same file.
  EXPECT_EQ(GetModuleFileNameA(exe, path, sizeof path), n);

  char small[5];
  SetLastError(0);
  // On truncation the result is the buffer size, 5, not the length of the path. The buffer then
  // holds the first four characters and a zero.
  EXPECT_EQ(GetModuleFileNameA(nullptr, small, sizeof small), sizeof small);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(std::string(small), std::string(path, 4));
}

TEST_F(ModuleTest, LoadingModuleDirectoryIsSearchedFirst) {
  // Takes away the fixture's search path, so only the folder of the loading module can provide the
  // library.
  scratch::EnvVar noPath("QVX_LIBRARY_PATH", nullptr);
  EXPECT_EQ(LoadLibraryA("j6toolax.dll"), nullptr) << "not beside the test executable";
  // A full path needs no search, and the null last argument means that no loading module is given.
  HMODULE trace = PlatformLoadLibraryFrom(std::string(QVX_STANDIN_LIBRARY_DIR "/libj6wtrcax.so").c_str(), 0, nullptr);
  ASSERT_NE(trace, nullptr) << PlatformLastLoadError();
  // As if the trace library itself loaded the tool library by name.
  HMODULE tool = PlatformLoadLibraryFrom("j6toolax.dll", 0, reinterpret_cast<const void*>(GetProcAddress(trace, "VTraceMsg2")));
  EXPECT_NE(tool, nullptr) << PlatformLastLoadError();
  if (tool) FreeLibrary(tool);
  FreeLibrary(trace);
}

// The loading module's folder is looked up again on every load: a second load from the same
// module finds the same file, and a module mapped where an unloaded one was (the loader tends
// to reuse the address) is searched in its own folder, not in the old one's.
TEST_F(ModuleTest, LoadingModuleFolderFollowsTheModuleMappedThere) {
  scratch::EnvVar noPath("QVX_LIBRARY_PATH", nullptr);
  scratch::TempDir a, b;
  const std::string trace = std::string(QVX_STANDIN_LIBRARY_DIR) + "/libj6wtrcax.so";
  // Both folders get the same library, so the two modules differ only in where they lie.
  for (const auto* dir : {&a, &b}) std::filesystem::copy_file(trace, dir->file("libj6wtrcax.so"));
  // Same file name and id in both folders; only the text tells which folder was searched.
  scratch::writeFile(a.file("qvxbeside.strings"), "1 beside a\n");
  scratch::writeFile(b.file("qvxbeside.strings"), "1 beside b\n");

  struct Case {
    const char* name;
    const scratch::TempDir* dir;
    const char* text;
  };
  // The order matters: going from a to b and back to a exposes a folder remembered by address,
  // since each module is unloaded before the next is mapped.
  const std::array<Case, 3> cases{{
      {"first module", &a, "beside a"},
      {"another module, maybe at the same address", &b, "beside b"},
      {"the first again", &a, "beside a"},
  }};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HMODULE loading = PlatformLoadLibraryFrom(c.dir->file("libj6wtrcax.so").c_str(), 0, nullptr);
    ASSERT_NE(loading, nullptr) << PlatformLastLoadError();
    // Any address inside the module identifies it; an exported function is a convenient one.
    const auto* from = reinterpret_cast<const void*>(GetProcAddress(loading, "VTraceMsg2"));
    ASSERT_NE(from, nullptr);
    HMODULE first = PlatformLoadLibraryFrom("qvxbeside.dll", 0, from);
    HMODULE second = PlatformLoadLibraryFrom("qvxbeside.dll", 0, from);
    ASSERT_NE(first, nullptr) << PlatformLastLoadError();
    EXPECT_EQ(second, first) << "the second load finds the same file";
    char buf[64];
    LoadStringA(first, 1, buf, sizeof buf);
    EXPECT_STREQ(buf, c.text);
    // Both loads returned the same handle, so it has to be freed twice.
    FreeLibrary(second);
    FreeLibrary(first);
    // This must really unload the module, or the next case could not be mapped at the same
    // address.
    EXPECT_TRUE(FreeLibrary(loading));
  }
}

TEST_F(ModuleTest, SearchPathOrderAndRelativeDirectories) {
  scratch::TempDir first, second;
  scratch::writeFile(first.file("qvxorder.strings"), "1 first\n");
  scratch::writeFile(second.file("qvxorder.strings"), "1 second\n2 only in second\n");
  std::filesystem::create_directories(second.str() + "/V2.1");
  scratch::writeFile(second.file("V2.1/qvxversioned.strings"), "7 versioned\n");
  // The list is separated by colons and searched from the left. The relative entry in front must
  // not keep the later ones from being used.
  const std::string list = "relative/dir:" + first.str() + ":" + second.str();
  scratch::EnvVar path("QVX_LIBRARY_PATH", list.c_str());

  struct Case {
    const char* name;
    const char* library;
    UINT id;
    const char* text;
  };
  // Id 2 exists only in the second folder, but the search stops at the first file found, so its
  // text comes back empty.
  const std::array<Case, 3> cases{{
      {"first directory wins", "qvxorder.dll", 1, "first"},
      {"no merging across directories", "qvxorder.dll", 2, ""},
      {"relative directory below a search directory", "V2.1\\QvxVersioned.dll", 7, "versioned"},
  }};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HMODULE h = LoadLibraryA(c.library);
    ASSERT_NE(h, nullptr) << PlatformLastLoadError();
    char buf[64];
    // The buffer is not initialised, so the empty result for a missing id relies on LoadStringA
    // writing a terminator.
    LoadStringA(h, c.id, buf, sizeof buf);
    EXPECT_STREQ(buf, c.text);
    FreeLibrary(h);
  }
}

TEST_F(ModuleTest, ResourceOnlyModulesAndDataFileLoads) {
  scratch::writeFile(dir_.file("qvxres.strings"), "5 five\n");
  // No file of this name exists; the name maps to qvxres.strings, and that file alone is enough
  // for a module.
  const std::string absolute = dir_.file("qvxres.dll");
  HMODULE res = LoadLibraryExA(absolute.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(res, nullptr) << PlatformLastLoadError();
  // A normal load finds the same module and adds a reference, which is why it is freed twice
  // below.
  EXPECT_EQ(LoadLibraryA(absolute.c_str()), res);
  // Without a shared object there is no code, so every entry point lookup ends as not found.
  EXPECT_EQ(GetProcAddress(res, "anything"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  char path[4096];
  ASSERT_GT(GetModuleFileNameA(res, path, sizeof path), 0u);
  EXPECT_EQ(std::filesystem::path(path), std::filesystem::canonical(dir_.file("qvxres.strings")));
  EXPECT_TRUE(FreeLibrary(res));
  EXPECT_TRUE(FreeLibrary(res));

  // The shared object is there, but this flag ignores it and no j6wtrcax.strings lies beside it.
  EXPECT_EQ(LoadLibraryExA("j6wtrcax.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE), nullptr)
      << "a data-file load wants the resource file only";
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  // An unsupported flag is reported as a bad parameter, not as a missing file.
  EXPECT_EQ(LoadLibraryExA("j6wtrcax.dll", nullptr, 0x1), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(ModuleTest, DllMainSeesAttachAndDetach) {
  const std::string log = dir_.file("dllmain.log");
  // Set before the load, because the attach entry is written while LoadLibraryA is still running.
  scratch::EnvVar env("QVX_STANDIN_DLLMAIN_LOG", log.c_str());
  HMODULE h = LoadLibraryA("j6cputax.dll");
  ASSERT_NE(h, nullptr) << PlatformLastLoadError();
  HMODULE again = LoadLibraryA("j6cputax.dll");
  EXPECT_EQ(scratch::readFile(log), "attach\n") << "only the first load attaches";
  // One reference is left, so no detach may be logged yet.
  FreeLibrary(again);
  EXPECT_EQ(scratch::readFile(log), "attach\n");
  FreeLibrary(h);
  EXPECT_EQ(scratch::readFile(log), "attach\ndetach\n");
}

}  // namespace
