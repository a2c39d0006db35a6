// The run-time class registry: classes created by name from data.
//
// Every registrable class derives from CPersistObject and has one static
// CPersistInfo {factory, reserved 0, class name}; building the record enters
// the name into the process-wide class map (a name registered again is
// replaced). CPersistInfo::CreateInstanceOf makes an object by exact,
// case-sensitive name. The kind test compares record identity, never texts.
//
// In a class:        SM_DECLARE_PERSIST(CMyClass)
// In its source:     SM_IMPLEMENT_PERSIST(CMyClass, CBase)
//                    (or SM_IMPLEMENT_PERSIST_ABSTRACT for no factory)
//
// Registration runs during library start-up; creation and kind tests run on
// the thread that runs the flight. The map has no lock.
#pragma once

#include <cstdint>

#include "foundation/korvel_api.h"
#include "foundation/str.h"

class CPersistObject;
class CSmPropList;

struct KORVEL_API CPersistInfo {
  typedef CPersistObject* (*Factory)();

  Factory factory;
  uint32_t reserved;
  const char* className;

  // Fills the record and enters (or replaces) the name in the class map.
  CPersistInfo(Factory make, const char* name);
  // The same; the middle word is the reserved one and is stored as 0.
  CPersistInfo(Factory make, uint32_t reserved, const char* name) : CPersistInfo(make, name) {
    (void)reserved;
  }
  // The record is gone: its name leaves the map when the map still holds it.
  ~CPersistInfo();
  CPersistInfo(const CPersistInfo&) = delete;
  CPersistInfo& operator=(const CPersistInfo&) = delete;

  // A new instance of the named class; null when the name is not registered
  // or its record has no factory. The flag has no effect.
  static CPersistObject* CreateInstanceOf(const char* name, uint8_t flag = 0);
  // The record registered under a name, or null.
  static const CPersistInfo* Find(const char* name);
  // Number of registrations so far (replacements included).
  static int RegistrationCount();
  // Empties and frees the class map (at shut-down, by the platform object);
  // nothing can be created by name afterwards.
  static void FreeClassMap();
  // Builds the class map again from the records that still exist, in their
  // order of registration, once a freed map is wanted again (a new platform
  // object in the same process). Does nothing while the map exists.
  static void RestoreClassMap();
};

class KORVEL_API CPersistObject {
 public:
  virtual const CPersistInfo* GetPersistInfo() const;
  // True when the record is this class's or an ancestor's.
  virtual bool IsKindOf(const CPersistInfo* info) const;
  virtual ~CPersistObject();

  static CPersistInfo s_persistInfo;

 protected:
  // Whether a record is the very record `own` (same factory and name).
  static bool SameRecord(const CPersistInfo* info, const CPersistInfo& own) {
    return info && info->factory == own.factory && info->className == own.className;
  }
};

#define SM_DECLARE_PERSIST(Class)                                        \
 public:                                                                 \
  static CPersistInfo s_persistInfo;                                     \
  static CPersistObject* CreateObject();                                 \
  const CPersistInfo* GetPersistInfo() const override;                   \
  bool IsKindOf(const CPersistInfo* info) const override;                \
                                                                         \
 private:

#define SM_IMPLEMENT_PERSIST_COMMON(Class, Base)                         \
  const CPersistInfo* Class::GetPersistInfo() const { return &s_persistInfo; } \
  bool Class::IsKindOf(const CPersistInfo* info) const {                 \
    return SameRecord(info, s_persistInfo) || Base::IsKindOf(info);      \
  }

#define SM_IMPLEMENT_PERSIST(Class, Base)                                \
  CPersistObject* Class::CreateObject() { return new Class(); }          \
  CPersistInfo Class::s_persistInfo(&Class::CreateObject, #Class);       \
  SM_IMPLEMENT_PERSIST_COMMON(Class, Base)

#define SM_IMPLEMENT_PERSIST_ABSTRACT(Class, Base)                       \
  CPersistObject* Class::CreateObject() { return nullptr; }              \
  CPersistInfo Class::s_persistInfo(nullptr, #Class);                    \
  SM_IMPLEMENT_PERSIST_COMMON(Class, Base)

// The registrable base of everything that takes the simulation's per-tick
// command lists.
class KORVEL_API CCommandProcessor : public CPersistObject {
  SM_DECLARE_PERSIST(CCommandProcessor)

 public:
  // Handles one command list; the base does nothing.
  virtual void ProcessCommands(CSmPropList* commands);

 protected:
  // Two words for the processors' own use; this class leaves them alone.
  uint32_t m_word0 = 0;
  uint32_t m_word1 = 0;
};
