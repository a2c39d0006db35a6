// Calls through the ordinal table with no list, file or handle give the
// negative answer and touch nothing.
#include <gtest/gtest.h>

#include "engine/ordinals.h"
#include "foundation/filemgr.h"
#include "foundation/propfile.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "scene/smexports.h"

namespace {

// Calls library functions by their number in KorvelOrdinals, first with null lists and zero
// handles, then with a real property list. Each table entry is cast back to the type of the
// function expected there, taken with decltype from its declaration. The compiler cannot check
// that number and function belong together: a wrong pairing would call through a mismatched type,
// so both must change together.
template <typename F>
F* Ordinal(int n) {
  return reinterpret_cast<F*>(KorvelOrdinals[n]);
}

TEST(OrdinalCalls, NullArgumentsGiveTheNegativeAnswer) {
  char buffer[8] = {};
  EXPECT_EQ(Ordinal<decltype(mfRead)>(11)(0, buffer, sizeof buffer), 0u);
  EXPECT_FALSE(Ordinal<decltype(mfClose)>(14)(0));
  EXPECT_EQ(Ordinal<decltype(mfGetLength)>(15)(0), 0u);
  EXPECT_EQ(Ordinal<decltype(mfWrite)>(16)(0, buffer, sizeof buffer), 0u);
  EXPECT_FALSE(Ordinal<decltype(WritePropertyFile)>(32)(nullptr));
  // No value is returned here, so the check is simply that the call comes back.
  Ordinal<decltype(DeletePropertyFile)>(33)(nullptr);
  EXPECT_EQ(Ordinal<decltype(GetProps)>(34)(nullptr), nullptr);
  EXPECT_EQ(Ordinal<decltype(GetNextProps)>(35)(nullptr, nullptr), nullptr);
  EXPECT_EQ(Ordinal<decltype(SM_DeletePropList)>(56)(nullptr), 0);
  EXPECT_EQ(Ordinal<decltype(SM_CopyPropList)>(57)(nullptr), nullptr);
  EXPECT_EQ(Ordinal<decltype(SM_GetPropCount)>(58)(nullptr), 0);
  SmPropValue value;
  EXPECT_EQ(Ordinal<decltype(SM_GetProperty)>(59)(nullptr, SM_StrToID("x"), &value), 0u);
  EXPECT_EQ(Ordinal<decltype(SM_SetProperty)>(61)(nullptr, SM_StrToID("x"), SM_PROP_FLOAT,
                                                  SmPropValue::Float(1)),
            0);
  EXPECT_EQ(Ordinal<decltype(SM_FirstPropRef)>(63)(nullptr), nullptr);
  EXPECT_EQ(Ordinal<decltype(SM_NextPropRef)>(64)(nullptr), nullptr);
  EXPECT_EQ(Ordinal<decltype(SM_AddIDList)>(66)(nullptr, nullptr), 0);
  EXPECT_EQ(Ordinal<decltype(SM_StrToID)>(67)(nullptr), 0);
  EXPECT_EQ(Ordinal<decltype(SM_IDToStr)>(68)(0), nullptr);
  EXPECT_FALSE(Ordinal<decltype(SM_GetObjXY)>(69)(0, nullptr, nullptr));
  EXPECT_EQ(Ordinal<decltype(SM_GetObjNameID)>(70)(0), 0);
}

TEST(OrdinalCalls, APropertyListRoundTripThroughTheTable) {
  CSmPropList* list = Ordinal<decltype(SM_ParsePropList)>(53)("(gain 2.5 name 'wing)");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(Ordinal<decltype(SM_GetPropCount)>(58)(list), 2);
  SmPropValue value;
  ASSERT_EQ(Ordinal<decltype(SM_GetProperty)>(59)(list, SM_StrToID("gain"), &value), SM_PROP_FLOAT);
  EXPECT_EQ(value.f, 2.5f);
  // The atom 'wing is written back in double quotes, so the text differs from the input though it
  // names the same value. The list must still exist for this call, which is why deletion comes
  // last; it answers 1 here and 0 for null.
  EXPECT_STREQ(Ordinal<decltype(SM_UnParsePropList)>(54)(list), "(gain 2.5 name \"wing\")");
  EXPECT_EQ(Ordinal<decltype(SM_DeletePropList)>(56)(list), 1);
}

}  // namespace
