// The type classes of the four versions over the generated type descriptions: what each
// version binds, the type object's interface map, its file interfaces, its final
// construction, the decoder binding and the making of instances.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>

#include "../../platform/scratch.h"
#include "../tobase/description_fixture.h"
#include "bo/bo/to_types.h"
#include "hostif/protection.h"
#include "platform/bstr.h"
#include "platform/taskmem.h"
#include "testhost/inner_objects.h"
#include "type_test_support.h"

namespace {

using type_test::TestInstance;

// Keeps the low byte of each character, so it suits ASCII texts only. A null BSTR gives an empty
// string, and the text ends at the first zero. The BSTR is not freed here; that stays with the
// test that received it.
std::string narrow(BSTR text) {
  std::string out;
  for (const OLECHAR* c = text; c != nullptr && *c != 0; ++c) out += static_cast<char>(*c);
  return out;
}

// Makes a type object of class T but hands it out as CTOType, the base the four version classes
// share, so one function pointer type fits every instantiation in the tables below.
template <class T>
HRESULT createType(CComPtr<CTOType>& type) {
  CComObject<T>* made = nullptr;
  const HRESULT hr = CComObject<T>::CreateInstance(&made);
  // The smart pointer takes the reference that keeps the new object alive. After a failed creation
  // it must end up null, which FinalConstructionFailsWithoutUsableTypeData checks.
  type = made;
  return hr;
}

struct VersionCase {
  const char* name;
  // Used three ways: as the subfolder that linkConfigFolder fills, as part of the expected file
  // paths, and as the second text expected from the description's header.
  const char* folder;
  // Compared with the value behind getVersionConstant(), which returns a pointer: 0 for 2.1 and
  // 3.0, 1 for 3.1 and 3.2.
  DWORD versionConstant;
  const char* typeName;
  HRESULT (*create)(CComPtr<CTOType>& type);
};

const std::array<VersionCase, 4> kVersions{{
    {"2.1", "V2.1", 0, "TOTemperatureControllerType.2.1", createType<CTOHeatLoop_V2_1_Type<TestInstance>>},
    {"3.0", "V3.0", 0, "TOTemperatureControllerType.3.0", createType<CTOHeatLoop_V3_0_Type<TestInstance>>},
    {"3.1", "V3.1", 1, "TOTemperatureControllerType.3.1", createType<CTOHeatLoop_V3_1_Type<TestInstance>>},
    {"3.2", "V3.2", 1, "TOTemperatureControllerType.3.2", createType<CTOHeatLoop_V3_2_Type<TestInstance>>},
}};

// The interfaces of a type object in lookup order, but the last (passed to the inner object).
const std::array<IID, 16> kOwnInterfaces{{
    uuidof<IMC_TObjectType>(), uuidof<IMC_RAlarmTO>(), uuidof<IMC_RTErrorDecode>(), uuidof<IMC_TypeInfo>(),
    uuidof<IMC_TypeDataFile>(), uuidof<IMC_ConfigType>(), uuidof<IMC_AlarmConfigType>(), uuidof<IMC_Instantiate>(),
    uuidof<IMC_ConfigurationType>(), uuidof<IMC_RtTypeIdent>(), uuidof<IMC_InternalBOType>(),
    uuidof<IMC_ConnectorProps>(), uuidof<IMC_Symbol>(), uuidof<IMC_PeSymbol>(), uuidof<IMC_InternalPrjHdlInit>(),
    uuidof<IMC_TypeIdent>(),
}};

// A type over a description of the test's own (written by the system's section writers).
TOTemFileMap g_scratchFiles;
// A named array because it is a template argument of ScratchType, and a string literal cannot be
// one. The same name appears in the trace lines the tests count.
constexpr char kScratchName[] = "TOScratch.1.0";
// Passed to the type template by address, so it needs static storage. The instance tests also use
// it as the id of the object they create.
constexpr GUID kScratchId = platform::makeGuid("5D1C7E20-3A4B-4C5D-8E6F-708192A3B4C5");
constexpr char kNoScript[] = "";
using ScratchType = CToTypeTemplate<createCTOTem_v2_1TypeBase, TestInstance, &g_scratchFiles, kScratchName,
                                    &kScratchId, &CLSID_CTOHeatLoop_V2_1_Type, kNoScript>;

// Gives no type data whatever the file map says, so NoDataType fails for that reason alone even
// when a good description file exists.
std::unique_ptr<BaseObjectType> createNothing(const TOFileMap&) { return nullptr; }
using NoDataType =
    CToTypeTemplate<createNothing, TestInstance, &g_scratchFiles, kScratchName, &kScratchId, &CLSID_CTOHeatLoop_V2_1_Type, kNoScript>;

class TypeObjectTest : public ::testing::Test {
 protected:
  // The order matters at both ends: COM is initialised before the host's classes are registered,
  // and the trace is cleared last so that setup leaves no lines in the exact counts. The statics
  // of TestInstance outlive a test, so a failure switched on by one test must be switched off here
  // for the next.
  void SetUp() override {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    registration = std::make_unique<testhost::CHostClassRegistration>();
    type_test::linkConfigFolder(dir.str());
    TestInstance::s_failFinalConstruct = false;
    TestInstance::s_initType = nullptr;
    tracelog::clear();
  }
  void TearDown() override {
    // The registration has to end while COM is still initialised. Left to the fixture's
    // destructor, it would end after CoUninitialize.
    registration.reset();
    CoUninitialize();
  }

  // A scratch description with changes; the scratch type's file map names it.
  std::string writeScratch(const std::vector<tobase_test::SectionChange>& changes = {}) {
    const std::string path = dir.file("scratch.qrd");
    tobase_test::writeDescription(path, content, changes);
    // ScratchType holds the address of this map, not a copy, so the map must be filled before a
    // type is created. It is global and keeps its entries after the test, while the folder they
    // point into belongs to the fixture.
    g_scratchFiles = {{kTypeDescriptionFile, String(path.c_str())}, {kResourceLibrary, String("scratch.dll")}};
    return path;
  }

  // Rewinds first, so the result does not depend on where the stream stands. At most 255 bytes are
  // read; a longer text would be cut.
  static std::string streamText(IStream* stream) {
    LARGE_INTEGER zero{};
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    char buffer[256] = {};
    ULONG read = 0;
    stream->Read(buffer, sizeof buffer - 1, &read);
    return std::string(buffer, read);
  }

  // Held by pointer so that a test can end it early and register an inner object of its own.
  std::unique_ptr<testhost::CHostClassRegistration> registration;
  scratch::TempDir dir;
  tobase_test::DescriptionContent content;
};

TEST_F(TypeObjectTest, EachVersionBindsItsOwnDescriptionNameAndVersionConstant) {
  for (const VersionCase& v : kVersions) {
    SCOPED_TRACE(v.name);
    CComPtr<CTOType> type;
    ASSERT_EQ(v.create(type), S_OK) << tracelog::text();
    EXPECT_STREQ(type->getTypeName().chars(), v.typeName);
    ASSERT_NE(type->getVersionConstant(), nullptr);
    EXPECT_EQ(*type->getVersionConstant(), v.versionConstant);
    CComPtr<CTOType> second;
    ASSERT_EQ(v.create(second), S_OK);
    EXPECT_EQ(second->getVersionConstant(), type->getVersionConstant());  // one constant per version

    DWORD count = 0;
    TypeDataFileInfo* info = nullptr;
    // Starts at 1 so that the 0 expected below proves the call wrote it. Other tests preset their
    // results in the same way.
    DWORD ret = 1;
    ASSERT_EQ(type->getDataFileInfo(&count, &info, &ret), S_OK);
    EXPECT_EQ(ret, 0u);
    ASSERT_EQ(count, 1u);
    const std::string path = narrow(info->path);
    // The folder comes from the two settings made by linkConfigFolder: product folder
    // "<scratch>/p" and configuration folder "c". For 3.1 this gives
    // "<scratch>/p/c/V3.1/j6bo0btx.qrd".
    EXPECT_EQ(path, dir.file("p") + "/c/" + v.folder + "/j6bo0btx.qrd");
    EXPECT_EQ(narrow(info->text1), "temperature controller");
    EXPECT_EQ(narrow(info->text2), v.folder);
    // The caller owns the texts and the array. The texts go first, because their pointers are
    // stored in the array.
    SysFreeString(info->path);
    SysFreeString(info->text1);
    SysFreeString(info->text2);
    CoTaskMemFree(info);

    BSTR library = nullptr;
    ASSERT_EQ(type->getResFileInfo(&library, &ret), S_OK);
    EXPECT_NE(narrow(library).find(std::string(v.folder) + "/j6bo0baa.dll"), std::string::npos) << narrow(library);
    SysFreeString(library);
  }
}

TEST_F(TypeObjectTest, InterfaceMapListsTheEntriesInLookupOrder) {
  const platform::ComMapEntry* entries = CTOType::_GetEntries();
  // The comparison is by position: a new interface in the map must be added at the same place in
  // kOwnInterfaces. With 16 entries there, index 16 is the passed-on interface and index 17 the
  // end row.
  for (size_t i = 0; i < kOwnInterfaces.size(); ++i) {
    SCOPED_TRACE(i + 1);
    ASSERT_NE(entries[i].piid, nullptr);
    EXPECT_TRUE(IsEqualIID(*entries[i].piid, kOwnInterfaces[i]));
  }
  ASSERT_NE(entries[kOwnInterfaces.size()].piid, nullptr);
  EXPECT_TRUE(IsEqualIID(*entries[kOwnInterfaces.size()].piid, kIID_TypeOemExtension));
  EXPECT_EQ(entries[kOwnInterfaces.size() + 1].piid, nullptr);  // the end row

  // The version class answers the type marker first, then the type object's map.
  const platform::ComMapEntry* version = CTOHeatLoop_V3_1_Type<TestInstance>::_GetEntries();
  EXPECT_TRUE(IsEqualIID(*version[0].piid, uuidof<IMC_TObjectType>()));
  EXPECT_EQ(version[1].piid, nullptr);
  // A null interface id alone does not end a map. This row has a resolve function, through which
  // the lookup goes on to the type object's map.
  EXPECT_NE(version[1].resolve, nullptr);
}

TEST_F(TypeObjectTest, EveryEntryAnswersWithTheTypesIdentity) {
  for (const VersionCase& v : kVersions) {
    SCOPED_TRACE(v.name);
    CComPtr<CTOType> type;
    ASSERT_EQ(v.create(type), S_OK);
    CComPtr<IUnknown> identity;
    // COM's identity rule: a query for IUnknown gives the same pointer from whichever interface it
    // starts, so this one is the reference for the round trips below.
    ASSERT_EQ(type->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
    for (const IID& iid : kOwnInterfaces) {
      CComPtr<IUnknown> first;
      CComPtr<IUnknown> again;
      ASSERT_EQ(type->QueryInterface(iid, reinterpret_cast<void**>(&first)), S_OK);
      ASSERT_EQ(type->QueryInterface(iid, reinterpret_cast<void**>(&again)), S_OK);
      EXPECT_EQ(first.p, again.p);
      CComPtr<IUnknown> back;
      ASSERT_EQ(first->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&back)), S_OK);
      EXPECT_EQ(back.p, identity.p);
    }
    // A non-null start value shows that a refused query clears the output pointer and does not
    // merely leave it alone.
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(type->QueryInterface(IID_IClassFactory, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(type->QueryInterface(uuidof<IMC_TObjectType>(), nullptr), E_POINTER);
    // The host's inner object here does not answer the last entry.
    none = reinterpret_cast<void*>(1);
    EXPECT_EQ(type->QueryInterface(kIID_TypeOemExtension, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
  }
}

TEST_F(TypeObjectTest, TheLastEntryIsAnsweredByTheInnerObject) {
  // The host's registration goes first, so that the inner object of the type created below comes
  // from OemRegistration.
  registration.reset();
  // Declared before the type, so it is destroyed after it and the class stays registered for the
  // type's whole life.
  type_test::OemRegistration oem;
  CComPtr<CTOType> type;
  ASSERT_EQ(createType<CTOHeatLoop_V3_0_Type<TestInstance>>(type), S_OK);
  CComPtr<IUnknown> extension;
  ASSERT_EQ(type->QueryInterface(kIID_TypeOemExtension, reinterpret_cast<void**>(&extension)), S_OK);
  ASSERT_NE(extension, nullptr);
  CComPtr<IUnknown> identity;
  CComPtr<IUnknown> back;
  type->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
  ASSERT_EQ(extension->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&back)), S_OK);
  EXPECT_EQ(back.p, identity.p);  // aggregated: the inner object speaks for the type
  EXPECT_NE(static_cast<void*>(extension.p), static_cast<void*>(identity.p));
}

// A refusal for a wrong token is not a COM error: the call still returns S_OK, and the reason is
// in ret with the stream left null. Only null output pointers give E_POINTER.
TEST_F(TypeObjectTest, InterfaceStreamsNeedTheTypeConfigurationToken) {
  CComPtr<CTOType> type;
  ASSERT_EQ(createType<CTOHeatLoop_V3_2_Type<TestInstance>>(type), S_OK);
  struct Case {
    const char* name;
    bool unit;
    DWORD token;
    DWORD ret;
    const char* text;
  };
  const std::array<Case, 4> cases{{
      {"unit interface", true, ESProtectTypeConfig, 0, "unit interface V3.2"},
      {"configuration interface", false, ESProtectTypeConfig, 0, "configuration interface V3.2"},
      {"unit interface, type token", true, ESProtectType, kRetTypeProtection, nullptr},
      {"configuration interface, object token", false, ESProtectObject, kRetTypeProtection, nullptr},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CComPtr<IStream> stream;
    DWORD ret = 1;
    const HRESULT hr = c.unit ? type->getUnitInterfStream(c.token, &stream, &ret) : type->getCfgInterfStream(c.token, &stream, &ret);
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(ret, c.ret);
    // A null text marks a case that must be refused, so there is no stream to read.
    if (c.text == nullptr) {
      EXPECT_EQ(stream, nullptr);
      continue;
    }
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(streamText(stream), c.text);
  }
  // Two of the four cases carry a wrong token, and each leaves one line.
  EXPECT_EQ(tracelog::count("Type(TOTemperatureControllerType.3.2): protection error"), 2);
  DWORD ret = 0;
  EXPECT_EQ(type->getUnitInterfStream(ESProtectTypeConfig, nullptr, &ret), E_POINTER);
  CComPtr<IStream> stream;
  EXPECT_EQ(type->getCfgInterfStream(ESProtectTypeConfig, &stream, nullptr), E_POINTER);
  EXPECT_EQ(tracelog::count("error: NULL pointer argument"), 2);
}

TEST_F(TypeObjectTest, AMissingInterfaceSectionGivesTheInternalResult) {
  writeScratch({{g_sect_unitinterf}, {g_sect_bfinterf}});
  CComPtr<CTOType> type;
  // Creation still succeeds: the two interface sections are looked for only when a stream is
  // requested.
  ASSERT_EQ(createType<ScratchType>(type), S_OK);
  CComPtr<IStream> stream;
  DWORD ret = 0;
  EXPECT_EQ(type->getUnitInterfStream(ESProtectTypeConfig, &stream, &ret), S_OK);
  EXPECT_EQ(ret, kRetTypeInternal);
  EXPECT_EQ(stream, nullptr);
  EXPECT_EQ(type->getCfgInterfStream(ESProtectTypeConfig, &stream, &ret), S_OK);
  EXPECT_EQ(ret, kRetTypeInternal);
  EXPECT_EQ(stream, nullptr);
  EXPECT_EQ(tracelog::count("Type(TOScratch.1.0): getUnitInterfSect failed"), 1);
  EXPECT_EQ(tracelog::count("Type(TOScratch.1.0): getCfgInterfSect failed"), 1);
}

TEST_F(TypeObjectTest, DataFileInfoReadsTheHeaderTwiceAndAnswersEmptyTextsWhenItCannot) {
  const std::string path = writeScratch();
  CComPtr<CTOType> type;
  ASSERT_EQ(createType<ScratchType>(type), S_OK);
  // Spoilt only after the type exists, because construction itself needs a usable description. The
  // trace is then cleared so that the counts cover the information call alone.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << "no description";
  tracelog::clear();

  DWORD count = 0;
  TypeDataFileInfo* info = nullptr;
  DWORD ret = 1;
  ASSERT_EQ(type->getDataFileInfo(&count, &info, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  ASSERT_EQ(count, 1u);
  // The path is known from the file map and survives the unreadable file; only the two texts come
  // from its header.
  EXPECT_EQ(narrow(info->path), path);
  EXPECT_EQ(narrow(info->text1), "");
  EXPECT_EQ(narrow(info->text2), "");
  // The first read fails to open the file; the second meets the status it left.
  EXPECT_EQ(tracelog::count("openExistFile("), 1);
  EXPECT_EQ(tracelog::count("BaseObjectType::getTypeInfo"), 1);
  EXPECT_NE(type->getBOBaseType()->getStatus(), 0);
  SysFreeString(info->path);
  SysFreeString(info->text1);
  SysFreeString(info->text2);
  CoTaskMemFree(info);

  EXPECT_EQ(type->getDataFileInfo(nullptr, &info, &ret), E_POINTER);
  BSTR name = nullptr;
  EXPECT_EQ(type->getResFileInfo(&name, nullptr), E_POINTER);
}

TEST_F(TypeObjectTest, FinalConstructionFailsWithoutUsableTypeData) {
  struct Case {
    const char* name;
    HRESULT (*create)(CComPtr<CTOType>& type);
    bool writeFile;
    const char* trace;
  };
  const std::array<Case, 2> cases{{
      {"no type data", createType<NoDataType>, true, "Obj(TOScratch.1.0): m_pBOFrameBaseType is invalid"},
      {"no description file", createType<ScratchType>, false, "error BoImplementationBase::FinalConstruct: 80004005"},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.writeFile) writeScratch();
    else g_scratchFiles = {{kTypeDescriptionFile, String(dir.file("missing.qrd").c_str())}};
    tracelog::clear();
    // Taken before the attempt: a half-constructed type must give back any module lock it took, or
    // the count would stay raised. The code 80004005 in the second case's trace is E_FAIL in
    // hexadecimal.
    const LONG locks = type_test::moduleLocks();
    CComPtr<CTOType> type;
    EXPECT_EQ(c.create(type), E_FAIL);
    EXPECT_EQ(type, nullptr);
    EXPECT_EQ(type_test::moduleLocks(), locks);
    EXPECT_EQ(tracelog::count(c.trace), 1);
  }
}

TEST_F(TypeObjectTest, DecoderReferenceIsSetOnceAndTheDecoderKeepsWorking) {
  for (const VersionCase& v : kVersions) {
    SCOPED_TRACE(v.name);
    CComPtr<CTOType> type;
    ASSERT_EQ(v.create(type), S_OK);
    // The type data object serves as both message and alarm container. The casts select the
    // matching base part, whose address may differ from that of the whole object.
    EXPECT_EQ(type->getMsgCont(), static_cast<CBoErrorMsgCont*>(type->getBOBaseType()));
    EXPECT_EQ(type->getAlcReference(), static_cast<CBoAlmTypeCont*>(type->getBOBaseType()));
    tracelog::clear();
    CComPtr<IMC_RAlarmTO> alarm;
    ASSERT_EQ(type->QueryInterface(uuidof<IMC_RAlarmTO>(), reinterpret_cast<void**>(&alarm)), S_OK);
    // The test has not set the reference itself, so this failure shows that creation already did.
    // The checks after it show that the refused call left the binding and the decoder intact.
    EXPECT_EQ(alarm->callSetDecoderReference(), E_FAIL);
    EXPECT_EQ(tracelog::count("error setDecoderReference"), 1);
    EXPECT_EQ(type->getMsgCont(), static_cast<CBoErrorMsgCont*>(type->getBOBaseType()));

    CComPtr<IMC_RTErrorDecode> decoder;
    ASSERT_EQ(type->QueryInterface(uuidof<IMC_RTErrorDecode>(), reinterpret_cast<void**>(&decoder)), S_OK);
    DWORD count = 0;
    DWORD* ids = nullptr;
    DWORD ret = 1;
    ASSERT_EQ(decoder->getMsgIDList(&count, &ids, &ret), S_OK);
    EXPECT_EQ(ret, 0u);
    // The number of messages depends on each version's generated description, so only a non-empty
    // list is required.
    EXPECT_GT(count, 0u);
    CoTaskMemFree(ids);
  }
}

TEST_F(TypeObjectTest, CreateObjectMakesTheVersionsInstanceObject) {
  CComPtr<CTOType> type;
  ASSERT_EQ(createType<CTOHeatLoop_V3_1_Type<TestInstance>>(type), S_OK);
  CComPtr<IMC_Instantiate> instantiate;
  ASSERT_EQ(type->QueryInterface(uuidof<IMC_Instantiate>(), reinterpret_cast<void**>(&instantiate)), S_OK);
  CComPtr<IMC_Ident> ident;
  DWORD ret = 1;
  ASSERT_EQ(instantiate->createObject(kScratchId, ESProtectObject, nullptr, &ident, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  ASSERT_NE(ident, nullptr);
  EXPECT_EQ(TestInstance::s_live, 1);
  // Cast to the base that initInstance receives, so that both sides compare the same part of the
  // type object.
  EXPECT_EQ(TestInstance::s_initType, static_cast<CBOFrameType*>(type.p));
  // Valid because TestInstance is the instance class given to the type template, so the returned
  // interface belongs to one.
  auto* instance = static_cast<TestInstance*>(ident.p);
  ASSERT_NE(dynamic_cast<CTOTem_v3_1InstBase*>(instance->data()), nullptr);  // the version's data part
  WORD major = 0;
  WORD minor = 0;
  dynamic_cast<BaseObjectInstance*>(instance->data())->getImplVersion(major, minor);
  EXPECT_EQ(major, 5);
  EXPECT_EQ(minor, 1);
  // Drops the last reference, so the live count falls to 0 only if the type kept none. The plain
  // instance pointer is dead from here on.
  ident.Release();
  EXPECT_EQ(TestInstance::s_live, 0);
}

TEST_F(TypeObjectTest, AFailedInstanceLeavesNoObjectAndNoLock) {
  CComPtr<CTOType> type;
  ASSERT_EQ(createType<CTOHeatLoop_V2_1_Type<TestInstance>>(type), S_OK);
  TestInstance::s_failFinalConstruct = true;
  // Read after the type is created, so any lock of the type itself is already in the baseline and
  // only the failed instance can change it.
  const LONG locks = type_test::moduleLocks();
  IMC_Ident* ident = reinterpret_cast<IMC_Ident*>(1);
  DWORD ret = 0;
  // The failure is reported in ret while the call returns S_OK, and the preset non-null pointer
  // must come back cleared.
  ASSERT_EQ(type->createObject(kScratchId, ESProtectProject, nullptr, &ident, &ret), S_OK);
  EXPECT_EQ(ret, kRetCreateFailed);
  EXPECT_EQ(ident, nullptr);
  EXPECT_EQ(TestInstance::s_live, 0);
  EXPECT_EQ(type_test::moduleLocks(), locks);
  EXPECT_EQ(tracelog::count("Type(TOTemperatureControllerType.2.1): internalCreateInstance failed"), 1);
}

}  // namespace
