// The pause of the host's sequential access: switched off and on again only when it was on,
// failures kept and traced, an object without the interface left alone.
#include "bo/boframe/frame/seqacc_helper.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "platform/com_object.h"

namespace {

// Both methods return S_OK and report failure only through ret, so the cases reach the guard's
// check of that second code.
class SeqAccDouble : public CComObjectRootEx<CComSingleThreadModel>, public IMC_SequentialAccess {
 public:
  BEGIN_COM_MAP(SeqAccDouble)
    COM_INTERFACE_ENTRY(IMC_SequentialAccess)
  END_COM_MAP()

  STDMETHOD(setSeqAccState)(DWORD enable, DWORD* ret) override {
    calls.push_back(enable);
    *ret = setResult;
    // A refused switch is still recorded in calls but leaves the state alone: with setResult 9,
    // calls holds OFF while enabled stays ON.
    if (setResult == 0) enabled = enable;
    return S_OK;
  }
  STDMETHOD(getSeqAccState)(DWORD* enable, DWORD* ret) override {
    *enable = enabled;
    *ret = getResult;
    return S_OK;
  }
  DWORD enabled = QVX_SEQACC_ON;
  DWORD getResult = 0;
  DWORD setResult = 0;
  std::vector<DWORD> calls;
};

TEST(SeqAccPauseTest, SwitchesOffForItsLifeAndBackOnOnlyWhenItWasOn) {
  struct Case {
    const char* name;
    DWORD enabled;
    DWORD getResult;
    DWORD setResult;
    bool paused;
    DWORD kept;
    std::vector<DWORD> calls;  // after the guard's end
  };
  const std::array<Case, 4> cases{{
      {"on: off, then on", QVX_SEQACC_ON, 0, 0, true, 0, {QVX_SEQACC_OFF, QVX_SEQACC_ON}},
      {"off: left off", QVX_SEQACC_OFF, 0, 0, false, 0, {}},
      {"state unreadable: untouched", QVX_SEQACC_ON, 7, 0, false, 7, {}},
      {"refused: not switched on", QVX_SEQACC_ON, 0, 9, false, 9, {QVX_SEQACC_OFF}},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CComObject<SeqAccDouble>* made = nullptr;
    ASSERT_EQ(CComObject<SeqAccDouble>::CreateInstance(&made), S_OK);
    // CreateInstance hands the object out with a reference count of zero. This pointer takes the
    // first reference and keeps made valid until the iteration ends.
    CComPtr<IUnknown> object(made->GetUnknown());
    made->enabled = c.enabled;
    made->getResult = c.getResult;
    made->setResult = c.setResult;
    {
      // The inner scope ends the guard before calls and enabled are checked, because switching
      // back on happens in its destructor.
      CSeqAccPause pause(object);
      EXPECT_EQ(pause.paused(), c.paused);
      EXPECT_EQ(pause.result(), c.kept);
      if (c.paused) {
        EXPECT_EQ(made->enabled, QVX_SEQACC_OFF);
      }
    }
    EXPECT_EQ(made->calls, c.calls);
    // Where switching is refused, OFF never took effect, so the state is still ON. The other cases
    // must end in the state they began with.
    EXPECT_EQ(made->enabled, c.setResult == 0 ? c.enabled : QVX_SEQACC_ON);
  }
}

TEST(SeqAccPauseTest, AnObjectWithoutTheInterfaceIsLeftAlone) {
  // A null object counts as nothing to pause, not as a failure, so the result stays 0.
  CSeqAccPause none(nullptr);
  EXPECT_FALSE(none.paused());
  EXPECT_EQ(none.result(), 0u);
}

}  // namespace
