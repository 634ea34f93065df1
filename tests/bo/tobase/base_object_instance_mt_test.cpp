// Instances of one type on two threads: the system-variable table they share is only read, so
// one instance changing its own copy while another reads the shared table neither races nor
// shows the change to the other.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <string>
#include <thread>

#include "instance_fixture.h"

namespace {

using namespace tobase_test;  // NOLINT: the fixture's names

constexpr int kRounds = 200;

std::string nameOf(int i) { return "mine" + std::to_string(i); }

TEST_F(BaseObjectInstanceTest, OneInstanceChangesItsTableWhileAnotherReadsTheSharedOne) {
  initialise(*inst);
  other = makeInstance(owner);
  initialise(*other);
  const CBOFrameSymbTable* shared = other->sysVarTab();
  ASSERT_NE(shared, nullptr);
  ASSERT_EQ(inst->sysVarTab(), shared);
  const size_t entries = shared->getEntryCount();

  std::latch start(2);
  std::atomic<int> added{0};
  std::atomic<int> seen{0};
  std::thread writer([&] {
    start.arrive_and_wait();
    CBOFrameSymbTable* own = inst->getSysVarTab();
    for (int i = 0; own != nullptr && i < kRounds; ++i) {
      String name(nameOf(i).c_str());
      StSyBaseSymbEntry* entry = nullptr;
      if (own->createEntry(&name, StRangeID::zero, StRangeID::zero, ST_KIND_GLOBVAR, entry).isValid()) ++added;
    }
  });
  std::thread reader([&] {
    start.arrive_and_wait();
    for (int i = 0; i < kRounds; ++i) {
      const CBOFrameSymbTable* table = other->sysVarTab();
      if (table->getEntryIDByName(nameOf(i), StRangeID::zero, StRangeID::zero).isValid()) ++seen;
      if (table->getEntryCount() != entries) ++seen;
    }
  });
  writer.join();
  reader.join();

  EXPECT_EQ(added.load(), kRounds);
  EXPECT_EQ(seen.load(), 0);
  EXPECT_EQ(inst->sysVarTab()->getEntryCount(), entries + kRounds);
  EXPECT_EQ(other->sysVarTab(), shared);
}

}  // namespace
