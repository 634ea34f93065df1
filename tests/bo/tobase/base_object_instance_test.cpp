/*
 * Checks the instance data part against its type, its owner and its storage: building parts from
 * the type, saving and loading them, version stamps and snapshots, and the shared system-variable
 * table. The fixture supplies the type, the owner and a first instance, inst; tests that need a
 * second one put it in other. The storage tests let inst save, sometimes replace a section with
 * damaged text, and let other load the result. Loading on demand goes through loadVersions first
 * and loadData afterwards. The owner records the version reports and notifications it receives, so
 * tests clear those lists just before the step they measure.
 */
#include "bo/tobase/base_object_instance.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "co/tools/co_crypthash.h"
#include "instance_fixture.h"

namespace {

using namespace tobase_test;  // NOLINT: the fixture's names

TEST_F(BaseObjectInstanceTest, TheTypeMakesAnInstancePartWiredToItsContainers) {
  // The type data part itself makes the plain instance data part.
  std::unique_ptr<CBOFrameBaseInst> plain = type->TestType::createInstance();
  // The qualified call above bypasses virtual dispatch, so this checks what TestType's own
  // function creates, whatever a derived type overrides.
  EXPECT_NE(dynamic_cast<BaseObjectInstance*>(plain.get()), nullptr);
  CBOFrameBaseInst& frame = *inst;
  EXPECT_EQ(frame.getBOFrameBaseType(), type.get());
  // The casts select the base subobject whose address the instance should hold; each container is
  // a different base of the same type object.
  EXPECT_EQ(inst->types(), static_cast<CBfBootFktTypCont*>(type.get()));
  EXPECT_EQ(inst->getTypeCont(), static_cast<const CBoAlmTypeCont*>(type.get()));
  EXPECT_EQ(inst->getOwner(), &owner);
  // The kinds of this container start as changed and modified, beside the frame's.
  EXPECT_EQ(inst->getChangedKinds() & 0x5F, 0x5Fu);
  // The bits 0x08, 0x10 and 0x40 belong to the configuration variables, the alarm configuration
  // and the activation. Together with the low bits 0x07 they make the mask above: 0x40 + 0x10 +
  // 0x08 + 0x07 = 0x5F.
  EXPECT_FALSE(inst->isModifyFlagClear(0x08));
  EXPECT_FALSE(inst->isModifyFlagClear(0x10));
  EXPECT_FALSE(inst->isModifyFlagClear(0x40));
  EXPECT_TRUE(inst->getActivation());
  EXPECT_FALSE(sameStamp(inst->getActivationVersion(kVfOne), g_stampNull));
  EXPECT_FALSE(inst->isActivationLoaded());
  EXPECT_FALSE(inst->isCfgVarLoaded());
  EXPECT_FALSE(inst->isAlmCfgLoaded());
  // The start values differ from the expected 0xFFFF and 0, so a call that wrote nothing would
  // fail the test.
  WORD major = 0;
  WORD minor = 1;
  inst->getImplVersion(major, minor);
  EXPECT_EQ(major, 0xFFFF);
  EXPECT_EQ(minor, 0);
}

TEST_F(BaseObjectInstanceTest, LoadingWithoutStorageBuildsEveryPartFromTheType) {
  initialise(*inst);
  EXPECT_TRUE(inst->isActivationLoaded());
  EXPECT_TRUE(inst->getActivation());
  ASSERT_TRUE(inst->isCfgVarLoaded());
  // Pointer equality: without a storage the instance uses the type's symbol table itself and makes
  // no copy.
  EXPECT_EQ(inst->symbTable(), type->getBfSymbTable());
  EXPECT_TRUE(inst->isAlmCfgLoaded());
  ASSERT_EQ(inst->alarms().size(), 1u);
  EXPECT_EQ(inst->alarms().begin()->first, tobase_test::kAlarmId);
  // The check messages print with the type's message table.
  EXPECT_EQ(inst->getMsgTable(), type->getMsgTable());
  EXPECT_NE(inst->getMsgTable(), nullptr);
  // The mask is 0x8 | 0x4. Once these parts are freed, the instance no longer answers with the
  // type's message table.
  ASSERT_EQ(inst->freeData(0xC, 0), 0);
  EXPECT_EQ(inst->getMsgTable(), nullptr);
}

TEST_F(BaseObjectInstanceTest, SavedSectionsLoadBackIntoANewInstance) {
  initialise(*inst);
  // A new instance starts active, so saving false makes sure that the value checked after the load
  // came from the storage.
  ASSERT_EQ(inst->setActivation(false), 0);
  {
    // The block releases the storage pointer before the section is read and the storage is opened
    // again below.
    CComPtr<IStorage> stg = storage();
    ASSERT_EQ(inst->save(stg, DF_ALL, 0), 0);
  }
  // Taken after the save, so that stamps the save may still have calculated are the ones compared.
  const std::vector<QVX_VersionStamp> saved = stampsOf(*inst);

  // The object data: the format stamp, then eight stamps.
  std::vector<QVX_VersionStamp> format = readStamps(kSectBOData, 1);
  ASSERT_EQ(format.size(), 1u);
  EXPECT_TRUE(sameStamp(format[0], g_stampBOData));
  std::vector<QVX_VersionStamp> stored = readStamps(kSectVersionStamp, 8);
  ASSERT_EQ(stored.size(), 8u);
  // The section has no names for its stamps, so position is what counts: stampsOf() must list them
  // in the order in which they are stored.
  for (size_t i = 0; i < 8; ++i) EXPECT_TRUE(sameStamp(stored[i], saved[i])) << "stamp " << i;

  other = makeInstance(owner);
  {
    CComPtr<IStorage> stg = storage();
    // With kModeLoadAtOnce this one call brings in the stamps and the parts; no loadVersions or
    // loadData follows.
    ASSERT_EQ(other->load(stg, DF_ALL, kModeLoadAtOnce), 0);
  }
  const std::vector<QVX_VersionStamp> loaded = stampsOf(*other);
  for (size_t i = 0; i < 8; ++i) EXPECT_TRUE(sameStamp(loaded[i], saved[i])) << "stamp " << i;
  EXPECT_TRUE(other->isActivationLoaded());
  EXPECT_FALSE(other->getActivation());
  ASSERT_TRUE(other->isCfgVarLoaded());
  EXPECT_EQ(other->instanceCount(), inst->instanceCount());
  ASSERT_TRUE(other->isAlmCfgLoaded());
  EXPECT_EQ(other->alarms().size(), inst->alarms().size());
}

TEST_F(BaseObjectInstanceTest, LoadingOnDemandReadsOnlyTheAskedParts) {
  initialise(*inst);
  {
    CComPtr<IStorage> stg = storage();
    ASSERT_EQ(inst->save(stg, DF_ALL, 0), 0);
  }
  other = makeInstance(owner);
  CComPtr<IStorage> stg = storage();
  // The versions come first; the parts are then asked for one by one from the same open storage.
  ASSERT_EQ(other->loadVersions(stg, 0), 0);
  // Only the activation bit is given beside DF_STORAGE_GIVEN, so the two other parts must stay
  // unloaded.
  ASSERT_EQ(other->loadData(DF_STORAGE_GIVEN | DF_ACTIVATION, 0, stg), 0);
  EXPECT_TRUE(other->isActivationLoaded());
  EXPECT_FALSE(other->isCfgVarLoaded());
  EXPECT_FALSE(other->isAlmCfgLoaded());
  // A part is loaded by its whole load mask.
  ASSERT_EQ(other->loadData(DF_STORAGE_GIVEN | kLoadMaskAlmCfg, 0, stg), 0);
  EXPECT_TRUE(other->isAlmCfgLoaded());
  ASSERT_EQ(other->loadData(DF_STORAGE_GIVEN | kLoadMaskCfgVar, 0, stg), 0);
  EXPECT_TRUE(other->isCfgVarLoaded());
  // Freed by the same masks.
  ASSERT_EQ(other->freeData(kLoadMaskCfgVar | kLoadMaskAlmCfg | DF_ACTIVATION, 0), 0);
  EXPECT_FALSE(other->isActivationLoaded());
  EXPECT_FALSE(other->isCfgVarLoaded());
  EXPECT_FALSE(other->isAlmCfgLoaded());
}

TEST_F(BaseObjectInstanceTest, AForeignOrDamagedVersionSectionFailsTheLoadAndSticks) {
  struct Case {
    const char* section;
    const char* bytes;  // null: missing
    LONG code;
  };
  // A missing section gives 57. A format section with another stamp, or with text that is no
  // stamp, gives 141. The last row holds one stamp where eight are stored, so reading runs out and
  // gives 27.
  const Case cases[] = {
      {kSectBOData, nullptr, 57},
      {kSectBOData, "{00000000-0000-0000-0000-000000000000} 0 0", 141},
      {kSectBOData, "{87436DFC-E869-4270-9932-E7117CE6914E} 0 1", 141},
      {kSectBOData, "garbage", 141},
      {kSectVersionStamp, nullptr, 57},
      {kSectVersionStamp, "{87436DFC-E869-4270-9932-E7117CE6914E} 0 0", 27},
  };
  initialise(*inst);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.section) + " " + (c.bytes ? c.bytes : "(missing)"));
    {
      // Each round saves again, which restores the section that the round before replaced. The
      // block closes the storage before replaceSection changes it.
      CComPtr<IStorage> stg = storage();
      ASSERT_EQ(inst->save(stg, DF_ALL, 0), 0);
    }
    replaceSection(c.section, c.bytes);
    other = makeInstance(owner);
    CComPtr<IStorage> stg = storage();
    EXPECT_EQ(other->loadVersions(stg, 0), c.code);
    EXPECT_EQ(other->status(), c.code);
    EXPECT_EQ(other->getStatus(), c.code);  // the frame's own operations answer it too
    // Even a load that needs no storage answers the old code: after a version failure the instance
    // does not fall back to building its parts from the type.
    EXPECT_EQ(other->loadData(DF_NO_STORAGE | kParts, 0, nullptr), c.code);
    EXPECT_FALSE(other->isActivationLoaded());
    other->terminate();
    other.reset();
  }
}

TEST_F(BaseObjectInstanceTest, SavingAPartNotInMemoryFailsButWritesTheOthers) {
  initialise(*inst);
  // Only the activation is dropped; the two other parts stay in memory and can still be written.
  inst->freeActivation();
  tracelog::clear();
  CComPtr<IStorage> stg = storage();
  // The result 21 reports the missing part, but it doesn't end the save: the sections opened below
  // must exist all the same.
  EXPECT_EQ(inst->saveData(DF_STORAGE_GIVEN | DF_ACTIVATION | DF_BFSYMB | DF_ALMCFG, 0, stg), 21);
  EXPECT_EQ(tracelog::count("saveActivation requested but not possible"), 1);
  FsTOStore store(stg);
  // Opened without a create flag, so null shows that the failed part left no section behind.
  EXPECT_EQ(store.openSectPtr(kSectActivation, 0), nullptr);
  FsSecCl* bf = store.openSectPtr(kSectBfSymb, 0);
  EXPECT_NE(bf, nullptr);
  // The check above only records a failure and goes on, so the pointer is tested again before the
  // section is closed.
  if (bf != nullptr) store.CloseSect(bf);
  FsSecCl* alm = store.openSectPtr(kSectAlmCfg, 0);
  EXPECT_NE(alm, nullptr);
  if (alm != nullptr) store.CloseSect(alm);
}

TEST_F(BaseObjectInstanceTest, ADamagedPartFailsItsLoadAndIsReadAgainLater) {
  struct Case {
    const char* section;
    const char* bytes;
    DWORD flags;
    LONG code;
    const char* message;
  };
  // Each part has two rows. The missing section fails in the open step with 57; the section with
  // unusable content opens but fails in the load step with 27. The messages tell the two steps
  // apart.
  const Case cases[] = {
      {kSectActivation, nullptr, DF_ACTIVATION, 57, "openActivation failed"},
      {kSectActivation, "", DF_ACTIVATION, 27, "loadActivation failed"},
      {kSectBfSymb, nullptr, kLoadMaskCfgVar, 57, "openBfVar failed"},
      {kSectBfSymb, "{EC8EC43A-F055-4F2B-9893-C10694016017} 7 0", kLoadMaskCfgVar, 27, "loadBfInstCont failed"},
      {kSectAlmCfg, nullptr, kLoadMaskAlmCfg, 57, "openAlmCfg failed"},
      {kSectAlmCfg, "3 1", kLoadMaskAlmCfg, 27, "loadAlarmSet failed"},
  };
  initialise(*inst);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    {
      CComPtr<IStorage> stg = storage();
      // Saving anew repairs the section damaged in the previous round, so each row tests one fault
      // alone.
      ASSERT_EQ(inst->save(stg, DF_ALL | kParts, 0), 0);
    }
    replaceSection(c.section, c.bytes);
    other = makeInstance(owner);
    CComPtr<IStorage> stg = storage();
    // The version sections are intact here, so this succeeds and the failure below can come only
    // from the part's own section.
    ASSERT_EQ(other->loadVersions(stg, 0), 0);
    tracelog::clear();
    EXPECT_EQ(other->loadData(DF_STORAGE_GIVEN | c.flags, 0, stg), c.code);
    EXPECT_EQ(tracelog::count(c.message), 1);
    // Says something only for the activation rows. For the others the second operand is false, so
    // the activation may be in either state.
    EXPECT_FALSE(other->isActivationLoaded() && c.flags == DF_ACTIVATION);
    EXPECT_FALSE(other->isCfgVarLoaded());
    EXPECT_FALSE(other->isAlmCfgLoaded());
    // Not sticky: the part can be built anew.
    EXPECT_EQ(other->status(), 0);
    // The same part is now built from the type, with the same flags but no storage, and must
    // succeed on the instance whose load has just failed.
    EXPECT_EQ(other->loadData(DF_NO_STORAGE | c.flags, 0, nullptr), 0);
    other->terminate();
    other.reset();
  }
}

TEST_F(BaseObjectInstanceTest, ActivationChangesRenewItsVersionAndTellTheHost) {
  initialise(*inst);
  owner.changedVersions.clear();
  const QVX_VersionStamp before = inst->getActivationVersion(kVfOne);
  // The instance is active already, so setting true again is no change: no new stamp and no report
  // to the owner.
  ASSERT_EQ(inst->setActivation(true), 0);
  EXPECT_TRUE(owner.changedVersions.empty());
  EXPECT_TRUE(sameStamp(inst->getActivationVersion(kVfOne), before));

  ASSERT_EQ(inst->setActivation(false), 0);
  EXPECT_FALSE(sameStamp(inst->getActivationVersion(kVfOne), before));
  ASSERT_EQ(owner.changedVersions.size(), 1u);
  // 64 is the activation's kind, the same bit as the 0x40 tested in the next line.
  EXPECT_EQ(owner.changedVersions[0], std::make_pair(DWORD{64}, DWORD{0x50000001}));
  EXPECT_EQ(inst->getChangedKinds() & 0x40, 0x40u);

  // Without tracking the stamp stays; the host is still told.
  inst->setVersionTracking(false);
  const QVX_VersionStamp frozen = inst->getActivationVersion(kVfOne);
  // This is a real change from false to true. The owner's list grows from one entry to two
  // although the stamp stays frozen.
  ASSERT_EQ(inst->setActivation(true), 0);
  EXPECT_TRUE(sameStamp(inst->getActivationVersion(kVfOne), frozen));
  EXPECT_EQ(owner.changedVersions.size(), 2u);
}

TEST_F(BaseObjectInstanceTest, TheActivationVersionIsTheDigestOfTheFlag) {
  initialise(*inst);
  for (bool active : {true, false}) {
    inst->setActivation(active);
    // Needed because calculateActivationVersion does nothing while the bit is clear. In the first
    // round setActivation(true) changes nothing, so it can't be relied on to set the bit.
    inst->setModifyFlag(0x40);
    inst->calculateActivationVersion();
    // The digest covers one byte, 1 for active and 0 for inactive, and the other two numbers of
    // the stamp are 0. Equal flags therefore give equal stamps in any instance.
    const BYTE byte = active ? 1 : 0;
    CCoBufferedHash hash;
    hash.addData(&byte, 1);
    GUID digest{};
    ASSERT_TRUE(hash.getHashAsGUID(&digest));
    EXPECT_TRUE(sameStamp(inst->getActivationVersion(kVfOne), CVersionStamp(digest, 0, 0)));
    EXPECT_TRUE(inst->isModifyFlagClear(0x40));
  }
  // Nothing to calculate without the modify bit.
  const QVX_VersionStamp stamp{kStampA};
  // The calculation in the loop has cleared the modify bit, so the next call must leave this stamp
  // as it is.
  inst->setActivationVersion(stamp, kVfOne);
  inst->calculateActivationVersion();
  EXPECT_TRUE(sameStamp(inst->getActivationVersion(kVfOne), stamp));
}

TEST_F(BaseObjectInstanceTest, GettersRefuseFlagsOutsideTheirSet) {
  initialise(*inst);
  struct Case {
    DWORD flags;
    bool valid;
  };
  // A refused getter returns this stamp and not an error code, so callers have to compare with it.
  const CVersionStamp invalid(g_stampInvalid);
  EXPECT_TRUE(sameStamp(inst->getCfgVarVersion(0x40000003), invalid));  // data and structure
  EXPECT_TRUE(sameStamp(inst->getCfgVarVersion(0x20000001), invalid));  // offline
  // The low bits 1 and 2 select data and structure. The activation has no structure stamp, so 2 is
  // refused here although the configuration variables accept it.
  EXPECT_TRUE(sameStamp(inst->getActivationVersion(0x40000002), invalid));
  EXPECT_TRUE(sameStamp(inst->getAlmCfgVersion(0x20000001), invalid));
  EXPECT_TRUE(sameStamp(inst->getCfgVarVersion(0x40000000), invalid));  // selects nothing
  EXPECT_TRUE(sameStamp(inst->getHMIVersion(0x60000001), inst->getCfgVarStructVersion()));
  // With 0x80000000 the same low bits select signatures: 1 the data signature, 2 the structure
  // signature.
  EXPECT_TRUE(sameStamp(inst->getCfgVarVersion(0x80000001), inst->getDataSignature()));
  EXPECT_TRUE(sameStamp(inst->getCfgVarVersion(0x80000002), inst->getStructSignature()));
}

TEST_F(BaseObjectInstanceTest, SettersStoreTheStampAndClearTheModifyBit) {
  initialise(*inst);
  owner.changedVersions.clear();
  inst->setAlmCfgVersion(kStampA, kVfOne);
  EXPECT_TRUE(sameStamp(inst->getAlmCfgVersion(kVfOne), kStampA));
  EXPECT_TRUE(inst->isModifyFlagClear(0x10));
  inst->setCfgVarVersion(kStampA, kVfStruct);
  EXPECT_TRUE(sameStamp(inst->getCfgVarVersion(kVfStruct), kStampA));
  EXPECT_TRUE(inst->isModifyFlagClear(0x08));
  // A structure change also moves the HMI version.
  const std::vector<std::pair<DWORD, DWORD>> expected = {{16, 0x50000001}, {1024, 0x60000001}, {8, 0x50000002}};
  // The order counts as well. The alarm stamp is reported first as kind 16; the structure change
  // then reports kind 1024, the HMI version, before its own kind 8.
  EXPECT_EQ(owner.changedVersions, expected);
  // Refused flags change nothing.
  inst->setAlmCfgVersion(g_stampNull, 0x20000001);
  EXPECT_TRUE(sameStamp(inst->getAlmCfgVersion(kVfOne), kStampA));
}

TEST_F(BaseObjectInstanceTest, AUnitVersionChangeAlsoRenewsTheCfgVarStructure) {
  initialise(*inst);
  const QVX_VersionStamp before = inst->getCfgVarVersion(kVfStruct);
  owner.changedVersions.clear();
  inst->changeUnitVersion(0x10000001);
  EXPECT_FALSE(sameStamp(inst->getCfgVarVersion(kVfStruct), before));
  // Only the first and the last report are fixed: kind 2 at the start and the structure of kind 8
  // at the end. What comes between is left open.
  ASSERT_GE(owner.changedVersions.size(), 3u);
  EXPECT_EQ(owner.changedVersions.front().first, 2u);
  EXPECT_EQ(owner.changedVersions.back(), std::make_pair(DWORD{8}, DWORD{0x50000002}));
}

TEST_F(BaseObjectInstanceTest, SnapshotsCarryTheAddedKindsAndRestoreThem) {
  initialise(*inst);
  // Without a place for the result the call answers 12; the flags play no part in that.
  EXPECT_EQ(inst->createVersionSnapshot(0, nullptr), 12);
  std::unique_ptr<CVersionSnapshot> snapshot;
  ASSERT_EQ(inst->createVersionSnapshot(0, &snapshot), 0);
  ASSERT_TRUE(snapshot);
  // The second argument is the kind under which the snapshot keeps the stamp: 64 activation, 8
  // configuration variables, 16 alarm configuration.
  EXPECT_TRUE(snapshot->isEqual(inst->getActivationVersion(kVfOne), 64));
  EXPECT_TRUE(snapshot->isEqual(inst->getCfgVarVersion(kVfOne), 8));
  EXPECT_TRUE(snapshot->isEqual(inst->getAlmCfgVersion(kVfOne), 16));
  const QVX_VersionStamp activation = inst->getActivationVersion(kVfOne);
  const QVX_VersionStamp alarms = inst->getAlmCfgVersion(kVfOne);

  inst->setActivation(false);
  inst->setAlmCfgVersion(kStampA, kVfOne);
  // Kind 16 is in use: only the activation comes back.
  EXPECT_EQ(inst->restoreUnusedVerStamps(0x7 | 0x10 | 0x8, snapshot.get()), 0);
  EXPECT_TRUE(sameStamp(inst->getActivationVersion(kVfOne), activation));
  EXPECT_TRUE(sameStamp(inst->getAlmCfgVersion(kVfOne), kStampA));
  // The mask now lacks 0x10, so the alarm stamp comes back too. The snapshot is only read and can
  // serve several restores.
  EXPECT_EQ(inst->restoreUnusedVerStamps(0x7, snapshot.get()), 0);
  EXPECT_TRUE(sameStamp(inst->getAlmCfgVersion(kVfOne), alarms));

  EXPECT_EQ(inst->restoreUnusedVerStamps(0, nullptr), 0xFFFF);
  EXPECT_EQ(inst->compareVersionSnapshot(0, nullptr), 0xFFFF);
}

TEST_F(BaseObjectInstanceTest, ComparingCfgVarsDropsTheValueJobsAndSkipsAnUnchangedKind) {
  initialise(*inst);
  std::unique_ptr<CVersionSnapshot> snapshot;
  ASSERT_EQ(inst->createVersionSnapshot(0, &snapshot), 0);
  owner.events.clear();
  // Kind 8 is asked for, and its stamp still equals the one in the snapshot.
  ASSERT_EQ(inst->compareVersionSnapshot(0x8, snapshot.get()), 0);
  // Unchanged: no structure notifications, but the jobs are gone.
  EXPECT_EQ(std::vector<std::string>{"removeAll"}, owner.events);

  inst->setCfgVarVersion(kStampA, kVfOne);
  owner.events.clear();
  ASSERT_EQ(inst->compareVersionSnapshot(0x8, snapshot.get()), 0);
  // The jobs must be dropped before the two notifications go out, and comparing the whole list
  // checks that order.
  const std::vector<std::string> changed = {"removeAll", "notify 17", "notify 55"};
  EXPECT_EQ(owner.events, changed);

  owner.removeResult = 0x4711;
  // The owner's result from dropping the jobs is returned unchanged.
  EXPECT_EQ(inst->compareVersionSnapshot(0x8, snapshot.get()), 0x4711);
}

TEST_F(BaseObjectInstanceTest, FreeingTheTreeSuspendsVersionTrackingOnlyMeanwhile) {
  initialise(*inst);
  EXPECT_TRUE(inst->changeVersion());
  inst->freeCfgVar();
  EXPECT_FALSE(inst->isCfgVarLoaded());
  // Freeing the tree must not leave tracking off, or later changes would no longer renew their
  // stamps.
  EXPECT_TRUE(inst->getVersionTracking());
  // Compares two answers about kind 8, whichever they are: a version counts as calculated exactly
  // when its modify bit is clear.
  EXPECT_TRUE(inst->isVersionCalculated(8) == inst->isModifyFlagClear(8));
}

// Each change reaches the owner (the instance keeps the owner's cast after the first); an owner
// without the configuration side is refused each time.
TEST_F(BaseObjectInstanceTest, ValueChangesReachTheOwnersConfiguration) {
  StASMBfOperand op;
  inst->onVarChanged(op);
  inst->onVarChanged(op);
  EXPECT_EQ(owner.cfgVarChanges, 2);
  frame_test::OwnerProbe plain;
  other = makeInstance(plain);
  tracelog::clear();
  other->onVarChanged(op);
  other->onVarChanged(op);
  // Two messages for two calls: a failed cast is looked up and reported again and is not taken for
  // a usable owner.
  EXPECT_EQ(tracelog::count("Obj(probe): m_pBOFrameInst is invalid"), 2) << tracelog::text().size() << " " << tracelog::traceFile();
  EXPECT_EQ(owner.cfgVarChanges, 2);
  // The instance refers to plain, which is a local, while other belongs to the fixture and
  // outlives this test body. It has to be ended and destroyed before plain goes out of scope.
  other->terminate();
  other.reset();
}

TEST_F(BaseObjectInstanceTest, TheUnitTextLibraryIsTriedInTheLanguageThenBThenAsNamed) {
  // The letter before ".dll" takes the language's first letter, then "b", then its own again.
  const StandinsWithoutUnitTexts noUnitTexts;
  // A letter other than "a" or "b" keeps the three names distinct; with "a" the first and the last
  // would be the same file.
  setLanguage("e");
  EXPECT_EQ(inst->getUnitResInst(), nullptr);
  const std::string log = tracelog::text();
  size_t last = 0;
  for (const char* name : {"j6bx01ae.dll", "j6bx01ab.dll", "j6bx01aa.dll"}) {
    // Each search starts just behind the previous hit, so the test fails if the names were tried
    // in another order, even when all three are in the log.
    const size_t at = log.find(std::string("LoadLibrary failed for ") + name, last);
    ASSERT_NE(at, std::string::npos) << name << " not tried after the previous name\n" << log;
    last = at + 1;
  }
  // Nothing loaded is kept: the next call tries again.
  tracelog::clear();
  EXPECT_EQ(inst->getUnitResInst(), nullptr);
  EXPECT_EQ(tracelog::count("LoadLibrary failed for"), 3);
  setLanguage("a");
}

// A global variable of the name in the system-variable table.
StSymbEntryID globalNamed(const StSymbTable& table, const char* name) {
  return table.getEntryIDByName(name, StRangeID::zero, StRangeID::zero);
}

// Returns nothing because ASSERT_TRUE needs a void function. A failed assertion leaves only this
// helper, and the calling test goes on.
void addGlobal(StSymbTable& table, const char* name) {
  String text(name);
  StSyBaseSymbEntry* entry = nullptr;
  const StSymbEntryID id = table.createEntry(&text, StRangeID::zero, StRangeID::zero, ST_KIND_GLOBVAR, entry);
  ASSERT_TRUE(id.isValid());
  table.registerEntryInRanges(id);
}

TEST_F(BaseObjectInstanceTest, InstancesShareTheTypesSystemVariableTableUntilOneChangesItsOwn) {
  initialise(*inst);
  other = makeInstance(owner);
  initialise(*other);
  // Read once for both: one table, not the type's own (which carries the type's address).
  const CBOFrameSymbTable* shared = inst->sysVarTab();
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(other->sysVarTab(), shared);
  EXPECT_NE(shared, type->getSysVarTab());
  const size_t entries = shared->getEntryCount();

  // A change takes the instance's own copy first; the other instance keeps the shared table.
  CBOFrameSymbTable* own = inst->getSysVarTab();
  ASSERT_NE(own, nullptr);
  EXPECT_NE(own, shared);
  EXPECT_EQ(own->getEntryCount(), entries);
  addGlobal(*own, "firstOnly");
  // From here on the reading call answers the copy too, so a pointer fetched earlier no longer
  // shows this instance's table.
  EXPECT_EQ(inst->sysVarTab(), own);
  EXPECT_TRUE(globalNamed(*inst->sysVarTab(), "firstOnly").isValid());
  EXPECT_EQ(other->sysVarTab(), shared);
  EXPECT_FALSE(globalNamed(*other->sysVarTab(), "firstOnly").isValid());
  EXPECT_EQ(other->sysVarTab()->getEntryCount(), entries);

  // A later instance gets the type's table as it was read.
  Owner third;
  third.context = project->contextOf(kObject);
  // Declared after its owner, so it is destroyed before it.
  std::unique_ptr<BaseObjectInstance> later = makeInstance(third);
  initialise(*later);
  EXPECT_EQ(later->sysVarTab(), shared);
  later->terminate();
}

TEST_F(BaseObjectInstanceTest, AChangedDescriptionReachesTheInstancesMadeAfterTheTypeFreedIt) {
  initialise(*inst);
  ASSERT_NE(inst->sysVarTab(), nullptr);
  EXPECT_FALSE(globalNamed(*inst->sysVarTab(), "addedLater").isValid());
  // The last instance gives the description back and the type frees what it read.
  inst->terminate();
  inst.reset();
  addGlobal(content.bf.t, "addedLater");
  // Written before the next instance is made, because that instance makes the type read its
  // description again.
  writeDescription(dir.file("type.dsc"), content);

  other = makeInstance(owner);
  initialise(*other);
  ASSERT_NE(other->sysVarTab(), nullptr);
  EXPECT_TRUE(globalNamed(*other->sysVarTab(), "addedLater").isValid());
}

TEST_F(BaseObjectInstanceTest, InitRefusesATypeOfAnotherKind) {
  frame_test::TypeProbe foreign;
  BaseObjectInstance data(&foreign);
  EXPECT_EQ(data.init(&owner), 10);
  EXPECT_EQ(data.status(), 10);
  // The refusal sticks: after the failed init, loading answers the same 10.
  EXPECT_EQ(data.loadTypeData(0x1, 0), 10);
}

}  // namespace
