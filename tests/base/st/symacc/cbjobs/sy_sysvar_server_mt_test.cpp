// The system-variable server: key order, shared records, structures and their elements in both
// directions of a change, VT_NULL for unchanged values, an element standing alone after its
// structure goes, removal notices. Notifications reach the client on its jobs' callback threads.
#include <array>
#include <cstring>
#include <string>

#include "base/st/stsymtab/st_constcomposite.h"
#include "base/st/stsymtab/st_stdconst.h"
#include "base/st/stsymtab/st_typeword.h"
#include "base/st/symacc/cbjobs/sy_sysvar_server.h"
#include "sy_cb_test_support.h"

namespace {

using cbjobs::CbJobsTest;

// Address at which the test structure starts; its two DINT members lie at 0x100 and 0x104, and
// elementOf() reaches them by adding the member's offset.
constexpr DWORD kStructAddr = 0x100;
constexpr DWORD kStructClass = 12;

// Builds the address record that serves both as a job's list entry and as the input of a change.
// With word5 at 0 the object number is part of what is compared; the key tests overwrite word5 to
// get the other key forms.
SyAddrDescr sysVar(DWORD address, USHORT object = 5, DWORD valClass = 2) {
  SyAddrDescr d;
  d.valClass = valClass;
  d.address = address;
  d.word5 = 0;
  d.objNumber = object;
  return d;
}

// The offset is the value's place within a structure. A value that stands alone in a variable list
// keeps offset 0, even when its address record names an element further in.
StConstantValPtr dint(LONG value, LONG offset = 0) {
  auto c = std::make_unique<StStdConstantVal>(ST_DINT, false);
  c->setIntValue(value);
  c->setAddress(offset);
  return c;
}

// A structure of two DINT members at offsets 0 and 4.
StConstantValPtr structOf(LONG a, LONG b) {
  auto s = std::make_unique<StStructConstantVal>(StTypeID{}, std::make_unique<StConstList>(), false);
  s->appendElement(dint(a, 0));
  s->appendElement(dint(b, 4));
  return s;
}

// The address record of an element of the structure at kStructAddr.
SyAddrDescr elementOf(LONG offset) {
  // Takes the structure's object number through the default argument and the value class of a
  // DINT. Both have to match what the server derives for that member from the whole structure, or
  // the element would get a second record instead of sharing one.
  SyAddrDescr d = sysVar(kStructAddr + static_cast<DWORD>(offset));
  d.valClass = static_cast<DWORD>(stdTypeToValClass(ST_DINT));
  return d;
}

TEST(SysVarKeys, KeysOfDifferentFormsOrderStrictlyWhateverSideComesFirst) {
  // One key of each form, with the same address and class, so that only the form can tell them
  // apart.
  SyAddrDescr byNumber = sysVar(8, 1);
  SyAddrDescr byName = sysVar(8, 0);
  byName.word5 = 2;
  std::strcpy(byName.unitName, "unit");
  SyAddrDescr plain = sysVar(8, 0);
  plain.word5 = 1;
  const std::array<SySysVarKey, 3> keys{SySysVarServer::makeVarKey(byNumber), SySysVarServer::makeVarKey(byName),
                                        SySysVarServer::makeVarKey(plain)};
  // Walks each pair in both directions. Exactly one of a < b and b < a has to hold: both true
  // would break the strict order a sorted container relies on, and both false would let two
  // different variables fall into one record.
  for (const SySysVarKey& a : keys)
    for (const SySysVarKey& b : keys) {
      if (&a == &b) continue;
      EXPECT_NE(a < b, b < a) << "forms " << a.form << " and " << b.form;
    }
}

TEST(SysVarKeys, NamesOrderKeysOfForm2AndForm1IgnoresItsPart) {
  // aFirst is the expected result of a < b. same means that neither key is less than the other,
  // which is how an ordered map decides that two keys are equal.
  struct Case {
    const char* name;
    SyAddrDescr a;
    SyAddrDescr b;
    bool aFirst;
    bool same;
  };
  auto named = [](const char* unit) {
    SyAddrDescr d = sysVar(8, 0);
    d.word5 = 2;
    std::strcpy(d.unitName, unit);
    return d;
  };
  auto formOne = [](USHORT object) {
    SyAddrDescr d = sysVar(8, object);
    d.word5 = 1;
    return d;
  };
  // In the last case the object numbers 1 and 2 differ, yet the keys count as equal because word5
  // is 1. With word5 at 0 the object number is given instead.
  const std::array<Case, 3> cases{{{"names", named("alpha"), named("beta"), true, false},
                                   {"same name", named("alpha"), named("alpha"), false, true},
                                   {"form 1 parts do not count", formOne(1), formOne(2), false, true}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SySysVarKey a = SySysVarServer::makeVarKey(c.a);
    const SySysVarKey b = SySysVarServer::makeVarKey(c.b);
    EXPECT_EQ(a < b, c.aFirst);
    EXPECT_EQ(!(a < b) && !(b < a), c.same);
  }
}

class SysVarServer : public CbJobsTest {
 protected:
  // The client has to be registered with the handler under the job's number before the server gets
  // the job, because the insertion itself already leads to a first call with the initial values.
  // Failures are reported with EXPECT, so the number comes back even then.
  DWORD newJob(const SySysVarList& vars) {
    const DWORD job = handler->getNewSysVarJobID();
    EXPECT_TRUE(handler->insertClientAndMakeThread(clientUnk(), SyCallbackHandler::kKindSysVar, job, 0));
    EXPECT_EQ(server.insertSingleJob(job, vars), 0u);
    return job;
  }
  // The calls the client got for a job, once `count` of them came.
  std::vector<testhost::ReadVarCall> callsOf(DWORD job, size_t count) {
    // Polls because the calls arrive on other threads. The result may be shorter than count when
    // the attempts run out, and longer when more calls came, so callers check its size before they
    // index it.
    std::vector<testhost::ReadVarCall> mine;
    for (int attempt = 0; attempt < 2000 && mine.size() < count; ++attempt) {
      // Waits for one call more than there are now, counting those of all jobs. If the wanted
      // calls had come earlier, this wait just runs out and the scan below still finds them.
      client->waitForCalls(client->calls().size() + 1, 10);
      // The scan starts again from the first recorded call, so without clearing the earlier
      // matches would be counted twice.
      mine.clear();
      for (const testhost::ReadVarCall& call : client->calls())
        if (call.handle == job) mine.push_back(call);
    }
    return mine;
  }

  // The initializer reads the handler before SetUp() runs, so the base class must have created it
  // in its constructor. As a member of the derived class the server is also destroyed before the
  // members of the base.
  SySysVarServer server{handler.get()};
};

TEST_F(SysVarServer, ANewJobHearsItsValuesAndASecondInsertOfItsIdChangesNothing) {
  StConstantValPtr x = dint(7);
  const DWORD job = newJob({{sysVar(0x10), x.get()}});
  const std::vector<testhost::ReadVarCall> calls = callsOf(job, 1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].numbers, std::vector<double>{7});
  EXPECT_EQ(calls[0].qualities, std::vector<SHORT>{kQualityGood});
  // The second list names another address, 0x20. The count below staying at 1 shows that the
  // refused insertion left no record behind.
  EXPECT_EQ(server.insertSingleJob(job, {{sysVar(0x20), x.get()}}), SySysVarServer::kJobExists);
  EXPECT_EQ(server.varCount(), 1u);
}

TEST_F(SysVarServer, JobsShareARecordThatGoesWithTheLastOfThem) {
  StConstantValPtr x = dint(1);
  const DWORD first = newJob({{sysVar(0x10), x.get()}});
  const DWORD second = newJob({{sysVar(0x10), x.get()}});
  EXPECT_EQ(server.varCount(), 1u);
  EXPECT_EQ(server.removeSingleJob(first), 0u);
  EXPECT_EQ(server.varCount(), 1u);
  EXPECT_EQ(server.removeSingleJob(second), 0u);
  EXPECT_EQ(server.varCount(), 0u);
  // The number is already gone, so a repeated removal is reported by its own code and not as
  // success.
  EXPECT_EQ(server.removeSingleJob(second), SySysVarServer::kNoSuchJob);
}

TEST_F(SysVarServer, UnchangedValuesOfAJobComeAsNull) {
  StConstantValPtr x = dint(1);
  StConstantValPtr y = dint(2);
  const DWORD job = newJob({{sysVar(0x10), x.get()}, {sysVar(0x14), y.get()}});
  StConstantValPtr newX = dint(11);
  EXPECT_EQ(server.onDataChanged({{sysVar(0x10), newX.get()}}), 0u);
  // The first call holds the initial values and the second the change. Positions follow the job's
  // list: x comes as VT_I4 with 11, and y keeps its slot as VT_NULL with a good quality.
  const std::vector<testhost::ReadVarCall> calls = callsOf(job, 2);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].types, (std::vector<VARTYPE>{VT_I4, VT_NULL}));
  EXPECT_EQ(calls[1].numbers[0], 11);
  EXPECT_EQ(calls[1].qualities, (std::vector<SHORT>{kQualityGood, kQualityGood}));
}

TEST_F(SysVarServer, AChangeOfAVariableNobodyReadsFails) {
  StConstantValPtr x = dint(1);
  EXPECT_EQ(server.onDataChanged({{sysVar(0x40), x.get()}}), SySysVarServer::kFailed);
  EXPECT_EQ(server.onDataChanged({{sysVar(0x40), nullptr}}), SySysVarServer::kFailed);
}

TEST_F(SysVarServer, StructureAndElementTellEachOthersJobs) {
  StConstantValPtr whole = structOf(1, 2);
  StConstantValPtr b = dint(2, 0);
  const DWORD structJob = newJob({{sysVar(kStructAddr, 5, kStructClass), whole.get()}});
  const DWORD elementJob = newJob({{elementOf(4), b.get()}});
  // One record for the structure and one for each of its two members make 3. A separate record for
  // the element job would have made 4.
  EXPECT_EQ(server.varCount(), 3u) << "the element record is shared";

  StConstantValPtr changedWhole = structOf(10, 20);
  EXPECT_EQ(server.onDataChanged({{sysVar(kStructAddr, 5, kStructClass), changedWhole.get()}}), 0u);
  // First the element's initial 2, then 20, taken from offset 4 of the changed structure.
  std::vector<testhost::ReadVarCall> ofElement = callsOf(elementJob, 2);
  ASSERT_EQ(ofElement.size(), 2u);
  EXPECT_EQ(ofElement[1].numbers, std::vector<double>{20}) << "structure to element";

  StConstantValPtr changedB = dint(30, 0);
  EXPECT_EQ(server.onDataChanged({{elementOf(4), changedB.get()}}), 0u);
  // The structure's job hears its initial value, the change of the whole and now the change of one
  // element. It gets the structure again as an array, not the bare element.
  std::vector<testhost::ReadVarCall> ofStruct = callsOf(structJob, 3);
  ASSERT_EQ(ofStruct.size(), 3u);
  EXPECT_EQ(ofStruct[2].types, std::vector<VARTYPE>{VT_ARRAY | VT_VARIANT}) << "element to structure";
  ASSERT_EQ(callsOf(elementJob, 3).size(), 3u);
}

TEST_F(SysVarServer, AnElementStandsAloneWithItsOwnValueAfterItsStructureGoes) {
  StConstantValPtr whole = structOf(1, 2);
  StConstantValPtr a = dint(1, 0);
  const DWORD structJob = newJob({{sysVar(kStructAddr, 5, kStructClass), whole.get()}});
  const DWORD elementJob = newJob({{elementOf(0), a.get()}});
  EXPECT_EQ(server.removeSingleJob(structJob), 0u);
  // Of the three records the structure and its member at offset 4 go; the member at offset 0 stays
  // because elementJob still reads it.
  EXPECT_EQ(server.varCount(), 1u);
  ASSERT_NE(server.cachedValue(elementOf(0)), nullptr);
  LONG cached = 0;
  EXPECT_TRUE(server.cachedValue(elementOf(0))->getIntValue(cached));
  EXPECT_EQ(cached, 1);

  StConstantValPtr changed = dint(5, 0);
  EXPECT_EQ(server.onDataChanged({{elementOf(0), changed.get()}}), 0u);
  const std::vector<testhost::ReadVarCall> calls = callsOf(elementJob, 2);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].numbers, std::vector<double>{5});
}

TEST_F(SysVarServer, AChangedStructureNotCachedAsAWholeUpdatesItsCachedElements) {
  StConstantValPtr a = dint(1, 0);
  const DWORD elementJob = newJob({{elementOf(0), a.get()}});
  StConstantValPtr changedWhole = structOf(40, 50);
  // The structure has no record of its own here, yet the change succeeds because one of its
  // members has. Offset 0 yields 40, and the 50 at offset 4 reaches nobody.
  EXPECT_EQ(server.onDataChanged({{sysVar(kStructAddr, 5, kStructClass), changedWhole.get()}}), 0u);
  const std::vector<testhost::ReadVarCall> calls = callsOf(elementJob, 2);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].numbers, std::vector<double>{40});
}

TEST_F(SysVarServer, ARemovalNoticeDropsEveryJobOfTheVariableWithItsOtherVariables) {
  StConstantValPtr x = dint(1);
  StConstantValPtr y = dint(2);
  const DWORD job = newJob({{sysVar(0x10), x.get()}, {sysVar(0x14), y.get()}});
  // The notice names only 0x10 and carries no value. It still ends the whole job, so the record of
  // 0x14, which no other job holds, goes too, and the handler forgets the job's number.
  EXPECT_EQ(server.onDataRemoved({{sysVar(0x10), nullptr}}), 0u);
  EXPECT_EQ(server.jobCount(), 0u);
  EXPECT_EQ(server.varCount(), 0u);
  EXPECT_FALSE(handler->hasJob(job));
}

TEST_F(SysVarServer, AnElementThatReadsAsItsStructureDoesNotReplaceIt) {
  StConstantValPtr whole = structOf(1, 2);
  // Gives the structure the address and value class of its own first member, so both would get the
  // same key. The count of 2 below is the structure and the member at offset 4; the member at
  // offset 0 gets no record.
  const SyAddrDescr sameClass = sysVar(kStructAddr, 5, static_cast<DWORD>(stdTypeToValClass(ST_DINT)));
  newJob({{sameClass, whole.get()}});
  EXPECT_EQ(server.varCount(), 2u);
  StConstantValPtr changed = structOf(3, 4);
  EXPECT_EQ(server.onDataChanged({{sameClass, changed.get()}}), 0u);
}

TEST_F(SysVarServer, RemoveAllEmptiesBothMapsWhateverTheOrderOfStructuresAndElements) {
  StConstantValPtr whole = structOf(1, 2);
  StConstantValPtr a = dint(1, 0);
  StConstantValPtr x = dint(3);
  // The element's record exists before its structure arrives, the reverse of the order in the
  // tests above, so the removal meets an element that was first held by a job of its own.
  newJob({{elementOf(0), a.get()}});
  newJob({{sysVar(kStructAddr, 5, kStructClass), whole.get()}, {sysVar(0x10), x.get()}});
  EXPECT_EQ(server.removeAllJobs(), 0u);
  EXPECT_EQ(server.jobCount(), 0u);
  EXPECT_EQ(server.varCount(), 0u);
}

}  // namespace
