// The mission account written by MissionDump.
#include "missions/missiondump.h"

#include <charconv>
#include <cstring>
#include <string>

#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "missions/mission.h"

namespace {

// Numbers in the C locale: shortest form, or fixed with `decimals`.
std::string Num(double v, int decimals = -1) {
  // to_chars writes no terminator, so the string is built up to r.ptr. A negative decimals gives
  // the shortest text that reads back as the same double (0.5 gives "0.5"), otherwise that many
  // places are padded out (0.5 with 6 gives "0.500000").
  char buf[64];
  std::to_chars_result r = decimals < 0
                               ? std::to_chars(buf, buf + sizeof buf, v)
                               : std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed,
                                               decimals);
  return std::string(buf, r.ptr);
}
// A float needs its own overload: 0.1f prints as "0.1" here, but widened to double it would print
// as 0.10000000149011612. Callers holding a double that should print this short cast it to float
// first.
std::string Num(float v) {
  char buf[64];
  std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}
// Also takes the uint8_t colour parts, which promote to int in preference to converting to float
// or double, so 255 prints as "255".
std::string Num(int v) { return std::to_string(v); }

// Null and empty differ: null gives (none) without quotes, an empty string gives a pair of quotes.
// Callers that want an empty value shown as (none) pass null themselves. Quotes inside the text
// are not escaped.
std::string Text(const char* s) { return s ? "\"" + std::string(s) + "\"" : "(none)"; }

// The count must not exceed the table's length, since it is the only guard on the index. An index
// outside it prints (none) instead of reading past the table.
std::string TableText(const char* const* table, int count, int index) {
  return index >= 0 && index < count ? table[index] : "(none)";
}

// Indexed by the cloud cover, 0 to 3; the 4 passed with it to TableText must follow any change in
// length.
const char* const kClouds[] = {"strClear", "strPartlyCloudy", "strCloudy", "strOvercast"};
const char* const kWinds[] = {"Calm", "Light", "Gusting", "Medium", "Strong"};

// Collects the whole account in memory. Each call adds one line with two spaces per indent level,
// so indent 3 starts with six spaces. The indent must not be negative, as it is cast to an
// unsigned size.
struct Line {
  std::string out;
  Line& operator()(int indent, const std::string& text) {
    out.append(static_cast<size_t>(indent) * 2, ' ');
    out += text;
    out += '\n';
    return *this;
  }
};

// MsnEventOptions holds the fields of every event class at once, so the class name picks which
// ones mean anything for this mission. StrCompareNoCase gives 0 on a match, hence the negations.
// An empty or unlisted class name falls through to the last branch.
void EventOptions(Line& L, const char* cls, const MsnEventOptions& o) {
  auto b = [](uint8_t v) { return std::to_string(static_cast<int>(v)); };
  std::string s;
  if (!StrCompareNoCase(cls, "CEventGlideAI"))
    s = "climb time " + Num(o.climbTime) + ", user controls engine " + b(o.userControlsEngine) +
        ", must land on runway " + b(o.mustLandOnRunway);
  else if (!StrCompareNoCase(cls, "CEventTouchAndGoAI"))
    s = "time " + Num(o.time) + ", length " + Num(o.length) + ", angle " + Num(o.angle);
  else if (!StrCompareNoCase(cls, "CEventPylonRaceAI"))
    s = "pylons " + Num(o.numPylons) + ", laps " + Num(o.laps) + ", turn hint " + b(o.turnHint);
  else if (!StrCompareNoCase(cls, "CEventBalloonPopAI"))
    s = "balloons " + Num(o.balloonNumber) + ", time " + Num(o.balloonTime);
  else if (!StrCompareNoCase(cls, "CEventTargetDropAI"))
    s = "targets " + Num(o.targetDropNumber) + ", time " + Num(o.targetDropTime) + ", size " +
        Num(o.targetDropSize);
  else if (!StrCompareNoCase(cls, "CEventLimboAI"))
    s = "time " + Num(o.limboTime) + ", top " + Num(o.limboTop) + ", bottom " +
        Num(o.limboBottom) + ", width " + Num(o.limboWidth);
  else if (!StrCompareNoCase(cls, "CTrainingAIFirstFlights"))
    s = "start " + Num(o.start) + ", random " + b(o.random) + ", advanced " + b(o.advanced);
  else if (!StrCompareNoCase(cls, "CTrainingAIFlying"))
    s = "toward " + b(o.toward);
  else if (!StrCompareNoCase(cls, "CTrainingAILanding"))
    s = "touch and go " + b(o.tng);
  else
    s = "(none for this class)";
  L(1, "options: " + s);
}

std::string Levels(const CMsnObject& u) {
  int side, skill, loyalty, aggression, morale, sanity;
  u.GetLevels(&side, &skill, &loyalty, &aggression, &morale, &sanity);
  // The name can be null for a side without one, and a std::string must not be built from null.
  const char* sideName = MsnSideName(side);
  return "side " + std::string(sideName ? sideName : "(none)") + ", skill " + Num(skill) +
         ", loyalty " + Num(loyalty) + ", aggression " + Num(aggression) + ", morale " +
         Num(morale) + ", sanity " + Num(sanity);
}

void UnitCommon(Line& L, CMsnObject& u) {
  double x, y, z;
  u.GetPosition(&x, &y, &z);
  const int vis = u.GetVisibility();
  L(2, "display name " + Text(u.GetDisplayName()) + ", count " + Num(u.GetCount()) + ", " +
           (u.IsPresent() ? "present" : "absent") + " (visibility " +
           TableText(g_msnVisibilityTable, 3, vis) + ")");
  L(2, Levels(u));
  L(2, "position " + Num(x) + " " + Num(y) + " " + Num(z) + " ft");
  int factor = 0;
  if (u.IsTarget(&factor)) L(2, "target: destruction factor " + Num(factor) + "%");
  // A country of 0 means none, and the line is left out.
  if (int32_t c = u.GetCountry()) L(2, "country " + Text(SM_IDToStr(c)));
}

}  // namespace

// The rate, in ticks per second, affects only the wind and gust figures per tick. The mission is
// taken as non-const because lookups such as GetSquadron and GetUnit are non-const.
std::string MissionDump(CMission& m, int rate) {
  Line L;
  L(0, "mission " + Text(m.GetFileName()));
  L(1, "scene file " + Text(m.GetSMFileName()));
  L(1, "music track " + Num(static_cast<int>(m.GetMusicTrack())));

  L(0, "environment");
  L(1, "date " + Text(m.GetDate()));
  L(1, "cloud cover " + Num(m.GetCloudCover()) + " " + TableText(kClouds, 4, m.GetCloudCover()));
  L(1, "weather " + Text(m.GetWeather().length() ? m.GetWeather().c_str() : nullptr));
  // Speeds come back in feet per tick, so they depend on the rate: 15 mph is 22 ft/s, which at 20
  // ticks/s is 1.1 ft/tick and prints as 1.100000.
  double wind, direction, gust;
  m.GetWorldWind(rate, &wind, &direction, &gust);
  L(1, "winds " + Num(m.GetWindLevel()) + " " + TableText(kWinds, 5, m.GetWindLevel()));
  L(1, "wind " + Num(m.GetWindVelocity()) + " mph = " + Num(wind, 6) + " ft/tick at " +
           Num(rate) + " ticks/s, from " + Num(direction) + " deg");
  L(1, "gust " + Num(m.GetGustVelocity()) + " mph = " + Num(gust, 6) + " ft/tick");
  uint8_t rgb[3];
  // The buffer is read only when the getter returned true; otherwise the text names what applies
  // instead. The clear colour below reuses the same buffer in the same way.
  L(1, "fog colour " + (m.GetFogColor(rgb) ? Num(rgb[0]) + " " + Num(rgb[1]) + " " + Num(rgb[2])
                                            : std::string("(3D library's)")));
  L(1, "clear colour " + (m.GetClearColor(rgb)
                              ? Num(rgb[0]) + " " + Num(rgb[1]) + " " + Num(rgb[2])
                              : std::string("(fog colour)")));
  // Zero stands for "not given", so it is never printed as a distance of 0 ft.
  L(1, "fog distance " + (m.GetFogDistance() != 0 ? Num(m.GetFogDistance()) + " ft"
                                                  : std::string("(not given)")));
  L(1, "view distance " + (m.GetViewDistance() != 0 ? Num(m.GetViewDistance()) + " ft"
                                                    : std::string("(not given)")));
  double ambient, infinite;
  L(1, "lighting " + (m.GetLighting(&ambient, &infinite)
                          ? "ambient " + Num(static_cast<float>(ambient)) + ", infinite " +
                                Num(static_cast<float>(infinite))
                          : std::string("(configuration's)")));
  double g;
  // Called in its own statement because + does not fix the order of its operands, and g must be
  // filled before the line below reads it. The value is printed in both cases, marked as the
  // default when the mission gives none.
  const bool hasGravity = m.GetGravity(&g);
  L(1, "gravity " + Num(static_cast<float>(g)) + " ft/s^2" + (hasGravity ? "" : " (default)"));

  // The getter returns by value, so this copy must live as long as the c_str() pointers taken from
  // it, down to the EventOptions call.
  const str cls = m.GetEventClassName();
  L(0, "event " + Text(cls.length() ? cls.c_str() : nullptr));
  L(1, "engine on " + Num(static_cast<int>(m.GetEngineOn())));
  float origin[3];
  m.GetEquipmentOrigin(origin);
  L(1, "equipment origin " + Num(origin[0]) + " " + Num(origin[1]) + " " + Num(origin[2]) + " ft");
  EventOptions(L, cls.c_str(), m.GetEventOptions());

  L(0, "squadrons " + Num(m.GetNumSquadrons()));
  for (int i = 0; i < m.GetNumSquadrons(); ++i) {
    CMsnAircraft& s = *m.GetSquadron(i);
    L(1, "squadron " + Num(i) + " " + Text(s.GetListName()));
    UnitCommon(L, s);
    const char* scene = s.GetSceneFile();
    L(2, "aircraft " + Text(s.GetTypeName()) + ", scene file " + Text(scene));
    int formation = 0;
    int32_t description = 0;
    std::string loadout;
    float gas = 0;
    s.GetLoadout(&formation, &description, &loadout, &gas);
    L(2, "loadout " + Text(loadout.empty() ? nullptr : loadout.c_str()) + ", description " +
             Text(s.GetDescription()) + ", gas level " + Num(gas));
    int altitude, velocity, heading;
    // Chooses only the wording; altitude, velocity and heading are printed for parked squadrons
    // too.
    const bool flying = s.GetStartState(&altitude, &velocity, &heading);
    L(2, std::string(flying ? "starts flying" : "starts parked at " + Text(s.GetAirfieldName())) +
             ": altitude " + Num(altitude) + " ft, velocity " + Num(velocity) + " mph, heading " +
             Num(heading) + " deg");
    L(2, "formation " + TableText(g_msnFormationTable, 5, formation) + ", throw modifier " +
             Num(s.GetThrowModifier()));
    if (s.HasEscortee()) L(2, "escortee " + Text(s.GetEscorteeName()));
    L(2, "way points " + Num(s.GetNumWayPoints()));
    for (int k = 0; k < s.GetNumWayPoints(); ++k) {
      double x, y, alt;
      int a, v, zone, duration;
      float width;
      s.GetWayPoint(k, &x, &y, &alt);
      s.GetWayPointOrders(k, &a, &v, &zone, &duration, &width);
      L(3, Num(k) + ": " + Num(x) + " " + Num(y) + ", altitude " + Num(a) + " ft, " + Num(v) +
               " mph, zone " + TableText(g_msnZoneTable, 4, zone) + ", duration " +
               Num(duration) + ", width " + Num(width));
    }
    // The list belongs to the caller, so it is deleted here, after its text has been copied into
    // the account. It is null for a squadron without way points, which then gets no path line.
    if (CSmPropList* path = m.GetSquadWayPointList(i)) {
      L(2, std::string("AI path ") + SM_UnParsePropList(path));
      SM_DeletePropList(path);
    }
  }

  // The count and the kind must belong together: GetUnit uses the kind to choose the array and
  // returns null past its end, and the result is dereferenced unchecked.
  auto others = [&](const char* title, int count, int kind) {
    L(0, std::string(title) + " " + Num(count));
    for (int i = 0; i < count; ++i) {
      CMsnObject& u = *m.GetUnit(i, kind);
      L(1, std::string(MsnUnitKindName(u.GetKind())) + " " + Num(i) + " " + Text(u.GetListName()));
      UnitCommon(L, u);
      if (kind == kMsnGroundUnit) {
        // The cast holds because units of this kind are stored as CMsnUnit; the other kinds passed
        // here are not, so the extra fields are printed for ground units alone.
        auto& g = static_cast<CMsnUnit&>(u);
        L(2, "unit type " + Text(g.GetUnitType()) + ", scene file " + Text(g.GetSceneFile()) +
                 ", description " + Text(g.GetDescription()));
        L(2, "altitude " + Num(g.GetAltitude()) + " ft, velocity " + Num(g.GetVelocity()) +
                 " mph, heading " + Num(g.GetHeading()) + " deg");
      }
    }
  };
  others("airfields", m.GetNumAirfields(), kMsnAirfield);
  others("towns", m.GetNumTowns(), kMsnTown);
  others("targets", m.GetNumTargetUnits(), kMsnTarget);
  others("ground units", m.GetNumGroundUnits(), kMsnGroundUnit);

  L(0, "side targets");
  // Side 0 asks for the targets of all sides other than 1 and 2; it comes last to match the titles
  // below.
  const int sides[3] = {1, 2, 0};
  const char* const sideTitles[3] = {"Allied", "Axis", "other sides"};
  for (int k = 0; k < 3; ++k) {
    const int n = m.GetNumTargets(sides[k]);
    L(1, std::string(sideTitles[k]) + " " + Num(n));
    for (int i = 0; i < n; ++i) {
      int kind = -1, factor = 0;
      uint8_t destroyed = 0;
      char name[64] = "";
      m.GetTargetInfo(i, sides[k], &kind, name, sizeof name, &factor, &destroyed);
      // The number printed is the unit's position in the array of its kind, not its place in this
      // list, so it matches the unit's own entry above. The first target of a side may thus read
      // "squadron 2".
      const MsnSideTarget& e = m.GetSideTargets(sides[k])[static_cast<size_t>(i)];
      L(2, std::string(MsnUnitKindName(kind)) + " " + Num(e.index) + " " +
               Text(name[0] ? name : nullptr) + ", factor " + Num(factor) + "%" +
               (destroyed ? ", destroyed" : ""));
    }
  }
  L(0, "hidden units " + Num(static_cast<int>(m.GetHiddenUnitNames().size())));
  for (const std::string& n : m.GetHiddenUnitNames()) L(1, Text(n.c_str()));
  return L.out;
}
