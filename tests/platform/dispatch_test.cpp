// The standard dispatch over an interface's type information: names to ids, calls by id with
// positional and named arguments, and the standard answers for what does not fit.
#include "platform/dispatch.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

struct DECLSPEC_NOVTABLE ITestSink : IUnknown {
  STDMETHOD(Ping)() PURE;
  STDMETHOD(Changed)(VARIANT first, VARIANT second) PURE;

 protected:
  // Protected and not virtual: nobody can delete a sink through the interface pointer.
  ~ITestSink() = default;
};

constexpr DISPID kPing = 7;
constexpr DISPID kChanged = 1;
// A parameter's id is its position here: "first" is 0 and "second" is 1.
constexpr const OLECHAR* kChangedParams[] = {u"first", u"second"};
// Ping's entry is written by hand and ignores the arguments, while dispMethod builds the one for
// Changed from the member pointer. The sink arrives as void* and is cast straight back to
// ITestSink*, so callers must convert to ITestSink* before the pointer loses its type; the tests
// do so with a static_cast.
constexpr platform::DispMethod kSinkMethods[] = {
    {u"Ping", kPing, {}, [](void* sink, VARIANT*) { return static_cast<ITestSink*>(sink)->Ping(); }},
    platform::dispMethod<&ITestSink::Changed>(u"Changed", kChanged, kChangedParams)};
// Initialized at compile time but not const, and shared by the tests below.
constinit platform::DispTypeInfo g_sinkTypeInfo{kSinkMethods};

// Records the arguments of Changed (VT_I4 values); answers `answer`.
class Sink final : public ITestSink {
 public:
  STDMETHOD(QueryInterface)(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // Fixed answers without a count, because each test keeps its sink on the stack and no reference
  // may destroy it.
  STDMETHOD_(ULONG, AddRef)() override { return 2; }
  STDMETHOD_(ULONG, Release)() override { return 1; }
  STDMETHOD(Ping)() override {
    ++pings;
    return answer;
  }
  STDMETHOD(Changed)(VARIANT first, VARIANT second) override {
    // Reads lVal without looking at vt, so tests must pass VT_I4 values only. An empty vector
    // means that Changed was not called.
    received = {first.lVal, second.lVal};
    return answer;
  }
  int pings = 0;
  std::vector<LONG> received;
  HRESULT answer = S_OK;
};

VARIANT i4(LONG value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = value;
  return v;
}

TEST(Dispatch, NamesGiveTheMembersAndParametersIds) {
  struct Case {
    const char* name;
    std::vector<const OLECHAR*> names;
    HRESULT hr;
    std::vector<DISPID> ids;
  };
  // Names match without regard to case. An unknown parameter does not stop the lookup: the names
  // after it still get their ids, although the call reports DISP_E_UNKNOWNNAME. When the member
  // itself is unknown, no parameter can be resolved and every id is DISPID_UNKNOWN.
  const std::array<Case, 6> cases{{
      {"a method", {u"Changed"}, S_OK, {kChanged}},
      {"any case", {u"cHANGED"}, S_OK, {kChanged}},
      {"with its parameters", {u"Changed", u"second", u"FIRST"}, S_OK, {kChanged, 1, 0}},
      {"an unknown parameter", {u"Changed", u"third", u"first"}, DISP_E_UNKNOWNNAME, {kChanged, DISPID_UNKNOWN, 0}},
      {"an unknown member", {u"Change", u"first"}, DISP_E_UNKNOWNNAME, {DISPID_UNKNOWN, DISPID_UNKNOWN}},
      {"another member", {u"ping"}, S_OK, {kPing}},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<LPOLESTR> names;
    for (const OLECHAR* n : c.names) names.push_back(const_cast<LPOLESTR>(n));
    // Prefilled with 99, which no row expects, so an entry the call left untouched is noticed.
    std::vector<DISPID> ids(names.size(), 99);
    EXPECT_EQ(g_sinkTypeInfo.GetIDsOfNames(names.data(), static_cast<UINT>(names.size()), ids.data()), c.hr);
    EXPECT_EQ(ids, c.ids);
  }
  DISPID id = 0;
  EXPECT_EQ(g_sinkTypeInfo.GetIDsOfNames(nullptr, 1, &id), E_INVALIDARG);
}

// Positional arguments come last to first, named ones first with their parameters' ids.
TEST(Dispatch, InvokeCallsTheMethodWithItsArgumentsInOrder) {
  struct Case {
    const char* name;
    std::vector<LONG> args;  // as rgvarg holds them
    std::vector<DISPID> named;
  };
  // All three rows mean first = 10 and second = 20. Positionally, the last element, 10, is the
  // first argument. With ids {1, 0}, 20 goes to parameter 1 and 10 to parameter 0. With only {1},
  // 20 is named as the second parameter and the remaining 10 fills the first.
  const std::array<Case, 3> cases{{
      {"positional", {20, 10}, {}},
      {"named", {20, 10}, {1, 0}},
      {"one named", {20, 10}, {1}},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sink sink;
    std::vector<VARIANT> args;
    for (LONG a : c.args) args.push_back(i4(a));
    std::vector<DISPID> named = c.named;
    DISPPARAMS params{args.data(), named.empty() ? nullptr : named.data(), static_cast<UINT>(args.size()),
                      static_cast<UINT>(named.size())};
    // Starts as a number so that VT_EMPTY afterwards proves the call wrote the result of a method
    // that returns no value.
    VARIANT result = i4(5);
    ASSERT_EQ(g_sinkTypeInfo.dispatchInvoke(static_cast<ITestSink*>(&sink), kChanged, IID_NULL, DISPATCH_METHOD,
                                            &params, &result, nullptr, nullptr),
              S_OK);
    EXPECT_EQ(sink.received, (std::vector<LONG>{10, 20}));
    EXPECT_EQ(result.vt, VT_EMPTY);
  }
}

TEST(Dispatch, InvokeAnswersAsTheStandardDispatchForWhatDoesNotFit) {
  VARIANT args[2] = {i4(2), i4(1)};
  DISPID unknownParam = 5;
  DISPID twice[2] = {0, 0};
  struct Case {
    const char* name;
    DISPID id;
    GUID riid;
    WORD flags;
    DISPPARAMS params;
    HRESULT hr;
    // Index into rgvarg of the argument at fault, not a parameter id. For one parameter named
    // twice it is 1, the second mention.
    UINT argErr;  // 77: not set
  };
  const std::array<Case, 7> cases{{
      {"an unknown id", 42, IID_NULL, DISPATCH_METHOD, {args, nullptr, 2, 0}, DISP_E_MEMBERNOTFOUND, 77},
      {"a property read of a method", kChanged, IID_NULL, DISPATCH_PROPERTYGET, {args, nullptr, 2, 0},
       DISP_E_MEMBERNOTFOUND, 77},
      {"an interface id", kChanged, uuidof<ITypeInfo>(), DISPATCH_METHOD, {args, nullptr, 2, 0},
       DISP_E_UNKNOWNINTERFACE, 77},
      {"too few arguments", kChanged, IID_NULL, DISPATCH_METHOD, {args, nullptr, 1, 0}, DISP_E_BADPARAMCOUNT, 77},
      {"too many arguments", kPing, IID_NULL, DISPATCH_METHOD, {args, nullptr, 1, 0}, DISP_E_BADPARAMCOUNT, 77},
      {"a named argument of no parameter", kChanged, IID_NULL, DISPATCH_METHOD, {args, &unknownParam, 2, 1},
       DISP_E_PARAMNOTFOUND, 0},
      {"one parameter named twice", kChanged, IID_NULL, DISPATCH_METHOD, {args, twice, 2, 2}, DISP_E_PARAMNOTFOUND,
       1},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sink sink;
    // A copy, because the row is const and the call takes a pointer to modifiable parameters.
    DISPPARAMS params = c.params;
    UINT argErr = 77;
    EXPECT_EQ(g_sinkTypeInfo.dispatchInvoke(static_cast<ITestSink*>(&sink), c.id, c.riid, c.flags, &params, nullptr,
                                            nullptr, &argErr),
              c.hr);
    EXPECT_EQ(argErr, c.argErr);
    // A refused call must be stopped before either method runs.
    EXPECT_TRUE(sink.received.empty());
    EXPECT_EQ(sink.pings, 0);
  }
}

// A failing method is the caller's exception, its answer in the exception's code.
TEST(Dispatch, AFailingMethodIsReportedAsAnException) {
  Sink sink;
  sink.answer = E_ACCESSDENIED;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  EXCEPINFO excep{};
  // A stale value that the call has to clear: EXCEPINFO carries its error in either wCode or
  // scode, and the other one must be zero.
  excep.wCode = 3;
  EXPECT_EQ(g_sinkTypeInfo.Invoke(static_cast<ITestSink*>(&sink), kPing, DISPATCH_METHOD, &none, nullptr, &excep,
                                  nullptr),
            DISP_E_EXCEPTION);
  // The method did run, which sets this failure apart from the refusals in the test above.
  EXPECT_EQ(sink.pings, 1);
  EXPECT_EQ(excep.scode, E_ACCESSDENIED);
  EXPECT_EQ(excep.wCode, 0);
}

TEST(Dispatch, OneTypeInformationAtIndexZero) {
  ITypeInfo* info = nullptr;
  ASSERT_EQ(g_sinkTypeInfo.dispatchTypeInfo(0, &info), S_OK);
  EXPECT_EQ(info, static_cast<ITypeInfo*>(&g_sinkTypeInfo));
  // Set to a valid pointer again, so the null after the bad index shows that the call cleared it.
  info = static_cast<ITypeInfo*>(&g_sinkTypeInfo);
  EXPECT_EQ(g_sinkTypeInfo.dispatchTypeInfo(1, &info), DISP_E_BADINDEX);
  EXPECT_EQ(info, nullptr);
  EXPECT_EQ(g_sinkTypeInfo.dispatchTypeInfo(0, nullptr), E_POINTER);
  void* asked = nullptr;
  EXPECT_EQ(g_sinkTypeInfo.QueryInterface(uuidof<ITypeInfo>(), &asked), S_OK);
  EXPECT_EQ(asked, static_cast<ITypeInfo*>(&g_sinkTypeInfo));
}

}  // namespace
