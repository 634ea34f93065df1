// One batch of a one-time read decoded: the back-end gives the items of all the batch's
// variables in the list of its last request, and each variable takes its own from there. A
// list that does not fit the batch's variables lets no value through as good, and a batch
// outside the record is no success.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <set>
#include <vector>

#include "base/st/stsymtab/st_constcomposite.h"
#include "base/st/stsymtab/st_stdconst.h"
#include "base/st/symacc/cbjobs/sy_cb_decode.h"
#include "base/st/symacc/cbjobs/sy_value_list_helper.h"
#include "hostif/symbol.h"
#include "platform/safearray.h"
#include "test_support/variants.h"

namespace {

constexpr LONG kArrayElements = 3;

StConstantValPtr dint() {
  auto value = std::make_unique<StStdConstantVal>(ST_DINT, false);
  value->setAddress(0);
  return value;
}

StConstantValPtr dintArray() {
  auto array = std::make_unique<StStructConstantVal>(StTypeID{}, std::make_unique<StConstList>(), false);
  for (LONG i = 0; i < kArrayElements; ++i) array->appendElement(dint());
  return array;
}

// An item as the back-end fills it from the device's answer.
MCVarVariant readItem(LONG value) {
  MCVarVariant item(MCVarVariant::kDInt, 0);
  item.setValueBits(static_cast<ULONG>(value));
  item.setGood();
  return item;
}

// An item as the back-end leaves it for a variable the device refused or did not access.
MCVarVariant unansweredItem() { return MCVarVariant(MCVarVariant::kDInt, 0); }

// A one-time read of an ARRAY[0..2] OF DINT and two DINTs, one batch, whose last request's
// list the back-end filled with `items`.
class Batch {
 public:
  // The items at the positions `unanswered` are left without value.
  explicit Batch(const std::vector<LONG>& items, const std::set<size_t>& unanswered = {}) {
    record.decode.push_back(dintArray());
    record.decode.push_back(dint());
    record.decode.push_back(dint());
    record.addresses.resize(record.decode.size());
    for (size_t i = 0; i < record.decode.size(); ++i)
      EXPECT_TRUE(CSyValueListHelper::makeAddressList(record.decode[i].get(), record.addresses[i].items));
    MCVarVariantList& last = record.addresses.back().items;
    last.clear();
    for (size_t i = 0; i < items.size(); ++i)
      last.push_back(unanswered.contains(i) ? unansweredItem() : readItem(items[i]));
    EXPECT_TRUE(makeVariantVector(values.v, VT_VARIANT, count()));
    EXPECT_TRUE(makeVariantVector(qualities.v, VT_I2, count()));
  }
  [[nodiscard]] bool decode(DWORD first, DWORD end) {
    TraceCtx ctx(__FILE__, "DecodeBatch");
    return sy_cb_decode::decodeBatch(ctx, record, first, end, values.v.parray, qualities.v.parray, {ident, context});
  }
  ULONG count() const { return static_cast<ULONG>(record.decode.size()); }
  SHORT quality(LONG i) const {
    SHORT q = -1;
    SafeArrayGetElement(qualities.v.parray, &i, &q);
    return q;
  }
  OwnedVariant value(LONG i) const { return test_support::elementOf(values.v, i); }

 private:
  CAsyncCBOneTimeParams record;
  OwnedVariant values;
  OwnedVariant qualities;
  CCoIfHolderPtr<IMC_Ident> ident;
  CCoIfHolderPtr<IMC_Context> context;
};

}  // namespace

TEST(DecodeBatch, EachVariableTakesItsOwnItems) {
  Batch batch({1, 2, 3, 41, 42});
  ASSERT_TRUE(batch.decode(0, batch.count()));
  for (LONG i = 0; i < 3; ++i) EXPECT_EQ(batch.quality(i), kQualityGood) << i;
  const OwnedVariant array = batch.value(0);
  ASSERT_EQ(array.v.vt, VT_ARRAY | VT_VARIANT);
  for (LONG e = 0; e < kArrayElements; ++e) EXPECT_EQ(test_support::elementOf(array.v, e).v.lVal, e + 1) << e;
  EXPECT_EQ(batch.value(1).v.lVal, 41);
  EXPECT_EQ(batch.value(2).v.lVal, 42);
}

// Items too few (the array answered with two of its three elements) or too many: where one
// variable's items end is lost, so none of the batch's values goes out as good.
TEST(DecodeBatch, ItemsThatDoNotFitTheVariablesMarkTheBatchBad) {
  struct Case {
    const char* name;
    std::vector<LONG> items;
  };
  const Case cases[] = {{"an item too few", {1, 2, 41, 42}}, {"an item too many", {1, 2, 3, 41, 42, 43}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Batch batch(c.items);
    EXPECT_TRUE(batch.decode(0, batch.count()));
    for (LONG i = 0; i < 3; ++i) {
      EXPECT_EQ(batch.quality(i), kQualityBad) << i;
      EXPECT_EQ(batch.value(i).v.vt, VT_EMPTY) << i;
    }
  }
}

// Items the back-end gave without value decode as empty: their variable's quality is bad,
// while the others of the batch keep their values, good.
TEST(DecodeBatch, AVariableWithItemsWithoutValueIsBadAlone) {
  struct Case {
    const char* name;
    std::set<size_t> unanswered;  // positions among the items 1, 2, 3, 41, 42
    std::array<SHORT, 3> qualities;
  };
  const std::array cases = {
      Case{"the array refused", {0, 1, 2}, {kQualityBad, kQualityGood, kQualityGood}},
      Case{"an element of the array not accessed", {1}, {kQualityBad, kQualityGood, kQualityGood}},
      Case{"a scalar refused", {3}, {kQualityGood, kQualityBad, kQualityGood}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Batch batch({1, 2, 3, 41, 42}, c.unanswered);
    ASSERT_TRUE(batch.decode(0, batch.count()));
    for (LONG i = 0; i < 3; ++i) EXPECT_EQ(batch.quality(i), c.qualities[static_cast<size_t>(i)]) << i;
    if (c.qualities[1] == kQualityGood) EXPECT_EQ(batch.value(1).v.lVal, 41);
    EXPECT_EQ(batch.value(2).v.lVal, 42);
  }
}

TEST(DecodeBatch, ABatchOutsideTheRecordFails) {
  Batch batch({1, 2, 3, 41, 42});
  EXPECT_FALSE(batch.decode(0, 0)) << "empty";
  EXPECT_FALSE(batch.decode(2, 1)) << "reversed";
  EXPECT_FALSE(batch.decode(0, batch.count() + 1)) << "beyond the address entries";
}
