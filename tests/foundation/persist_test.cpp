#include "foundation/persist.h"
#include "foundation/platform.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <set>

#include "foundation/commands.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"

// Test classes have external linkage, as registered classes do.
namespace persist_test {

class CTestProcessor : public CCommandProcessor {
  SM_DECLARE_PERSIST(CTestProcessor)

 public:
  void ProcessCommands(CSmPropList* commands) override { seen += SM_GetPropCount(commands); }
  int seen = 0;
};
SM_IMPLEMENT_PERSIST(CTestProcessor, CCommandProcessor)

class CTestOther : public CPersistObject {
  SM_DECLARE_PERSIST(CTestOther)
};
SM_IMPLEMENT_PERSIST(CTestOther, CPersistObject)

class CTestAbstract : public CPersistObject {
  SM_DECLARE_PERSIST(CTestAbstract)
};
SM_IMPLEMENT_PERSIST_ABSTRACT(CTestAbstract, CPersistObject)

}  // namespace persist_test

namespace {

using persist_test::CTestOther;
using persist_test::CTestProcessor;

CPersistObject* MakeReplacement() { return new CTestOther(); }

// Other tests of this binary destroy platform objects, which take the class
// map with them; each registry test starts with the map present.
class ClassRegistry : public testing::Test {
 protected:
  void SetUp() override { CPersistInfo::RestoreClassMap(); }
};

TEST_F(ClassRegistry, CreatesByExactName) {
  std::unique_ptr<CPersistObject> p(CPersistInfo::CreateInstanceOf("CTestProcessor", 1));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->GetPersistInfo(), &CTestProcessor::s_persistInfo);
  EXPECT_EQ(CPersistInfo::CreateInstanceOf("ctestprocessor"), nullptr);
  EXPECT_EQ(CPersistInfo::CreateInstanceOf("CPersistObject"), nullptr);
  EXPECT_EQ(CPersistInfo::CreateInstanceOf("CTestAbstract"), nullptr);
  EXPECT_EQ(CPersistInfo::CreateInstanceOf("CNoSuchClass"), nullptr);
  EXPECT_EQ(CPersistInfo::CreateInstanceOf(nullptr), nullptr);

  std::unique_ptr<CPersistObject> base(CPersistInfo::CreateInstanceOf("CCommandProcessor"));
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(base->GetPersistInfo(), &CCommandProcessor::s_persistInfo);
  EXPECT_STREQ(base->GetPersistInfo()->className, "CCommandProcessor");
  EXPECT_EQ(base->GetPersistInfo()->reserved, 0u);
}

TEST_F(ClassRegistry, KindTestsWalkUpByRecord) {
  CTestProcessor p;
  EXPECT_TRUE(p.IsKindOf(&CTestProcessor::s_persistInfo));
  EXPECT_TRUE(p.IsKindOf(&CCommandProcessor::s_persistInfo));
  EXPECT_TRUE(p.IsKindOf(&CPersistObject::s_persistInfo));
  EXPECT_FALSE(p.IsKindOf(&CTestOther::s_persistInfo));
  EXPECT_FALSE(p.IsKindOf(nullptr));
  // A record with the same name text is another class. In a child process:
  // the record takes the name over, and when it goes the name creates
  // nothing, which the other registry tests of this binary need.
  EXPECT_EXIT(
      {
        CPersistInfo lookalike(CTestProcessor::s_persistInfo.factory, "CTestProcessor2");
        CPersistInfo sameText(nullptr, CTestProcessor::s_persistInfo.className);
        std::exit(!p.IsKindOf(&sameText) && !p.IsKindOf(&lookalike) ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

// In a child process: afterwards the name creates nothing, which the other
// registry tests of this binary need.
TEST_F(ClassRegistry, SecondRegistrationReplaces) {
  EXPECT_EXIT(
      {
        const int before = CPersistInfo::RegistrationCount();
        bool ok = true;
        {
          CPersistInfo again(&MakeReplacement, "CTestProcessor");
          ok = CPersistInfo::RegistrationCount() == before + 1 && CPersistInfo::Find("CTestProcessor") == &again;
          std::unique_ptr<CPersistObject> p(CPersistInfo::CreateInstanceOf("CTestProcessor"));
          ok = ok && p && p->IsKindOf(&CTestOther::s_persistInfo);
        }
        // The replacing record is gone: its name no longer creates anything.
        ok = ok && CPersistInfo::Find("CTestProcessor") == nullptr;
        std::exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(ClassRegistry, ProcessorsTakeCommandLists) {
  std::unique_ptr<CSmPropList> cmds(SM_ParsePropList("(inpFireGuns 1 sysPauseGame)"));
  CCommandProcessor base;
  base.ProcessCommands(cmds.get());
  CTestProcessor p;
  CCommandProcessor* asBase = &p;
  asBase->ProcessCommands(cmds.get());
  EXPECT_EQ(p.seen, 2);
}

TEST_F(ClassRegistry, FreedMapCreatesNothing) {
  // In a child process, so that the other tests keep their map.
  EXPECT_EXIT(
      {
        CPersistInfo::FreeClassMap();
        bool none = CPersistInfo::CreateInstanceOf("CCommandProcessor") == nullptr &&
                    CPersistInfo::Find("CTestOther") == nullptr;
        std::exit(none ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(ClassRegistry, GoesWithThePlatformObject) {
  EXPECT_EXIT(
      {
        { CPlatform platform; }
        bool gone = CPersistInfo::CreateInstanceOf("CTestOther") == nullptr;
        CPlatform again;
        std::unique_ptr<CPersistObject> back(CPersistInfo::CreateInstanceOf("CTestOther"));
        std::exit(gone && back ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST(CommandNames, ResolveLikeAnyName) {
  EXPECT_EQ(kSmCommandCount, 242);
  int32_t id = strid_inpFireGuns.GetID();
  EXPECT_EQ(SM_GetStrID(&strid_inpFireGuns), id);
  EXPECT_EQ(SM_StrToID("inpFireGuns"), id);
  EXPECT_EQ(SM_StrToID("inpfireguns"), id);
  EXPECT_NE(SM_StrToID("InpFireGuns"), id);
  EXPECT_STREQ(strid_inpCmdCrew01.name, "inpCmdCrew01");
  EXPECT_STREQ(strid_inpCmdCrew14.name, "inpCmdCrew14");
  EXPECT_STREQ(strid_sysTogglePartOrigins.name, "sysTogglePartOrigins");
  EXPECT_STREQ(strid_inpRudderCenterDigital.name, "inpRudderCenterDigital");

  // Every holder resolves to an identifier of its own text; no two share.
  std::set<int32_t> ids;
  for (CSmStrID* h : smCommandHolders) {
    int32_t v = h->GetID();
    EXPECT_STREQ(SM_IDToStr(v), h->name);
    ids.insert(v);
  }
  EXPECT_EQ(ids.size(), size_t(kSmCommandCount));
  EXPECT_STREQ(smCommandHolders[0]->name, "inpStickXAnalog");
  EXPECT_STREQ(smCommandHolders[kSmCommandCount - 1]->name, "ssStopped");
}

}  // namespace
