/*
 * Draws the pilot's report overlays: flight telemetry, a rotating target map, vehicle labels, the
 * weapons list and the aimed-at target's details. The map and weapons panels gather their data in
 * Refresh and only paint it in Draw, so what they show is as old as the last Refresh; the other
 * panels read the flight anew at each Draw. Objects are looked up again from handles on each call
 * instead of being held between frames. Each Draw returns false when its panel is hidden or lacks
 * what it needs. Apart from the telemetry text, drawing happens inside a COverlayBracket, in a
 * unit frame whose y grows downward.
 */
#include "views/reportpanels.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/gameengine.h"
#include "engine/gameobject.h"
#include "flight/aircraft.h"
#include "flight/vehicle.h"
#include "foundation/preferences.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "g3/g3.h"
#include "missions/mission.h"
#include "scene/sm.h"
#include "scene/smchannel.h"
#include "scene/smmath.h"
#include "scene/smobject.h"
#include "views/player.h"
#include "views/mapmarks.h"
#include "views/textrenderer.h"
#include "views/viewprocessor.h"
#include "weapons/crewpos.h"
#include "weapons/gun.h"
#include "weapons/ordnance.h"

namespace {

// World positions are in feet, so distances are divided by this for miles; it is also the
// threshold at which the distance readouts change unit.
constexpr double kFeetPerMile = 5280.0;

// The player's model (even in slew mode), or null.
CGameObject* Model() {
  CGameEngine* engine = CGameEngine::m_geDefault;
  CFlightPlayer* player = engine ? engine->GetPlayer() : nullptr;
  SmHandle h = player ? player->GetObjectID(true) : 0;
  return CGameObject::FromHandle(h);
}

// The player's view manager, or null.
CViewProcessor* PlayerViews() {
  CGameEngine* engine = CGameEngine::m_geDefault;
  auto* player = engine ? dynamic_cast<CPlayer*>(engine->GetPlayer()) : nullptr;
  return player ? player->GetViewProcessor() : nullptr;
}

// Unbinds the texture and, on devices other than the software one, fills
// a black box of the given intensity behind a panel (upper unit frame).
void BackBox(double left, double top, double right, double bottom, uint8_t intensity) {
  // The texture is unbound before the device test because the lines that callers draw next need it
  // off on the software device too. The current colour changes only when the box is drawn, so
  // callers must set their own colour afterwards.
  g3texbind(0);
  if (g3issoftwaredevice()) return;
  const OverlayColour back{0, 0, 0, intensity};
  OverlaySetColour(&back);
  g3draw2dsegment(left, top, 0, right, bottom, 0);
}

// A heading from a world matrix: 360 less the turn about the vertical,
// within 0..360.
double HeadingOf(const SmMatrix* m) {
  double pitch = 0, roll = 0, heading = 0;
  smDecompose(m, &pitch, &roll, &heading);
  // fmod keeps the sign of its argument, so a negative turn is lifted by 360 first: -90 becomes
  // 270 and returns 90. A turn of exactly 0 returns 360, not 0.
  heading = std::fmod(heading, 360.0);
  if (heading < 0) heading += 360.0;
  return 360.0 - heading;
}

// half is the horizontal reach and aspectHalf the vertical one, both in the unit frame. The cross
// takes the colour that is current at the call.
void Cross(double x, double y, double half, double aspectHalf) {
  g3draw2dline(x, y - aspectHalf, 0, x, y + aspectHalf, 0);
  g3draw2dline(x - half, y, 0, x + half, y, 0);
}

}  // namespace

// ---- TelemetryPanel ---------------------------------------------------------

bool TelemetryPanel::Draw(double, double) {
  if (!m_visible) return false;
  CGameObject* model = Model();
  CSmObject* object = model ? model->GetSceneObject() : nullptr;
  if (!object) return false;
  SetTextLayout(0.006f, 0.65f, 0.0f, 0.025f, -1.0f);
  const float box[4] = {0.676f, 0.005f, 0.55f, 0.2f};
  const uint8_t boxColour[4] = {200, 200, 200, 128};
  // No box on the software device, as behind every panel: its half-strength
  // grey would be a stipple drawn over the lines.
  if (!g3issoftwaredevice()) CTextRenderer::QueueBox(box, boxColour);
  AddLine("%s %3.0f %s", OverlayTableText("strTelemetryAirspeed1"), model->GetForwardAirspeedMPH(),
          OverlayTableText("strTelemetryAirspeed2"));
  AddLine("%s %3.0f %s", OverlayTableText("strTelemetryTruespeed1"), model->GetSpeedMPH(),
          OverlayTableText("strTelemetryTruespeed2"));
  // Heading and distance both come from this one matrix, so the two readouts describe the same
  // moment.
  const SmMatrix* m = object->GetPrevMatrix();
  AddLine("%s %3.0f", OverlayTableText("strTelemetryHeading"), HeadingOf(m));
  // Only aircraft get this line. The size of the wheel reference is taken off so that the height
  // is that of the wheels: 12 above ground with a reference of -5 reads 7.
  if (auto* aircraft = dynamic_cast<CAircraft*>(model))
    AddLine("%6.0f %s", double(aircraft->GetHeightAboveGround()) - std::fabs(WheelReferenceZ(model->GetHandle())),
            OverlayTableText("strTelemetryAboveGround"));
  CGameEngine* engine = CGameEngine::m_geDefault;
  const double* eye = engine ? engine->GetEyePoint() : nullptr;
  // Stays 0 without an eye point, in which case the last line reads 0.00 in feet.
  double d = 0.0;
  if (eye) {
    const double v[3] = {m->t[0] - eye[0], m->t[1] - eye[1], m->t[2] - eye[2]};
    d = smLength3(v);
  }
  // The switch is at exactly one mile: 5279 is shown in feet, 5280 as 1.00 in miles.
  if (d >= kFeetPerMile) AddLine("%.02f %s", d / kFeetPerMile, OverlayTableText("strTelemetryMilesToPlane"));
  else AddLine("%.02f %s", d, OverlayTableText("strTelemetryFeetToPlane"));
  return true;
}

// ---- CTargetMapPanel --------------------------------------------------------

CTargetMapPanel::CTargetMapPanel() {
  m_colour = &g_overlayGreen;
  m_font.SetCharSize(5, 9);
  // The order matters: MakeRangeLabel formats m_range with the font size set above, and Refresh
  // tests m_showCoordinates.
  m_range = int(prefReadInt("TgtMapScale", 5, "Prefs"));
  m_showCoordinates = int(prefReadInt("DisplayCoords", 0, "Prefs"));
  MakeRangeLabel();
  Refresh();
}

// Only the range is written back, so the range chosen in flight is what the next panel starts
// with; the coordinates setting is just read.
CTargetMapPanel::~CTargetMapPanel() { prefWriteInt("TgtMapScale", m_range, "Prefs"); }

// Renders the range in miles once, for Draw to reuse. It must be called after every change of
// m_range or the label shows the old value.
void CTargetMapPanel::MakeRangeLabel() {
  char text[32];
  std::snprintf(text, sizeof text, "%d", m_range);
  m_rangeLabel.reset(m_font.MakeTextImage(text, int(std::strlen(text))));
  if (m_rangeLabel) m_rangeLabel->m_colour = g_currentOverlayColour;
}

void CTargetMapPanel::CycleRange() {
  // Steps 5, 10, 2 and back to 5. A value read from the preferences that is none of these also
  // goes to 5 on the first step.
  m_range = m_range == 5 ? 10 : m_range == 10 ? 2 : 5;
  MakeRangeLabel();
}

// Takes a snapshot of the map's centre, targets and aircraft. Draw reads the heading itself, so
// between two calls the map turns with the player but its points and centre stay where they were.
void CTargetMapPanel::Refresh() {
  m_targets.clear();
  m_aircraft.clear();
  CGameEngine* engine = CGameEngine::m_geDefault;
  CGameObject* model = Model();
  CSmObject* object = model ? model->GetSceneObject() : nullptr;
  int squadron = -1, position = 0;
  if (object) {
    // squadron is put back to -1 on failure because its sign alone picks the target list below: a
    // squadron's enemies, or both sides' targets.
    if (!MissionFindAircraft(model, &squadron, &position)) squadron = -1;
    for (int c = 0; c < 3; ++c) m_centre[c] = object->GetPrevMatrix()->t[c];
  } else if (CViewProcessor* views = PlayerViews()) {
    const SmMatrix& eye = views->GetEyeMatrix();
    for (int c = 0; c < 3; ++c) m_centre[c] = eye.t[c];
  }
  const OverlayColour red{255, 0, 0, 0}, green{0, 255, 0, 0}, black{0, 0, 0, 0};
  if (squadron >= 0) {
    mapmarks::ForEachEnemyTarget(squadron, [&](const double* where, bool destroyed) {
      m_targets.push_back({destroyed ? black : red, where[0], where[1], where[2]});
    });
  } else {
    // Without a squadron there is no own side to judge by, so both sides are listed, side 1 green
    // and side 2 red. Each side's indices run from 0 until MissionGetTargetInfo returns false.
    for (int side = 1; side <= 2; ++side)
      for (int i = 0;; ++i) {
        int kind = 0, factor = 0;
        char name[128];
        uint8_t destroyed = 0;
        if (!MissionGetTargetInfo(i, side, &kind, name, int(sizeof name), &factor, &destroyed)) break;
        double x = 0, y = 0, z = 0;
        MissionGetTargetPosition(i, side, &x, &y, &z);
        m_targets.push_back({side == 1 ? green : red, x, y, z});
      }
  }
  if (engine)
    mapmarks::ForEachClassMember(engine, "aircraft_set", [&](SmHandle h) {
      CSmObject* other = h ? CSmObject::findAux(h) : nullptr;
      // Skips handles that no longer lead to a scene object, objects without user data, and the
      // player's own object, which is the centre of the map.
      if (!other || !other->userData || other == object) return;
      // An allegiance of 3 is treated as hostile here and in the target panel. Without an own
      // object nothing can be compared, so every aircraft is green.
      const bool hostile = object && engine->GetAllegiance(object->handle, h) == 3;
      const double* t = other->GetPrevMatrix()->t;
      m_aircraft.push_back({hostile ? red : green, t[0], t[1], t[2]});
    });
  if (m_showCoordinates) {
    char text[96];
    // Prints the centre stored above and not a live position, so the text agrees with the points
    // plotted around it.
    std::snprintf(text, sizeof text, "%.0f,%.0f,%.0f", m_centre[0], m_centre[1], m_centre[2]);
    m_coordinates.reset(m_font.MakeTextImage(text, int(std::strlen(text))));
    if (m_coordinates) m_coordinates->m_colour = g_currentOverlayColour;
  }
}

bool CTargetMapPanel::Draw(double, double) {
  if (!m_visible) return false;
  // Centre and half sizes of the plotting area, which spans 0.8 to 0.995 across and 0 to 0.2 down.
  constexpr double kCx = 0.8975, kCy = 0.1, kHalfW = 0.0975, kHalfH = 0.1;
  const double c = CellWidth();
  CGameObject* model = Model();
  CSmObject* object = model ? model->GetSceneObject() : nullptr;
  double heading = 0.0;
  if (object) {
    // The model is asked for its heading through a parsed command; if parsing or the query fails,
    // the heading stays 0 and the map has +y at the top.
    std::unique_ptr<CSmPropList> query(CSmPropList::Parse("(qryHeading)"));
    float h = 0.0f;
    if (query && model->Query(query.get(), &h)) heading = h;
  } else if (CViewProcessor* views = PlayerViews()) {
    heading = HeadingOf(&views->GetEyeMatrix());
  }
  // The bracket lasts to the end of the function, so all drawing that belongs to the panel must
  // come after this line.
  COverlayBracket bracket(0, 1, 1, 0, 0, 1);
  BackBox(0.8, 0, 1.0, 0.195, 192);
  if (m_rangeLabel) {
    m_rangeLabel->SetPosition(1.0 - 3.0 * c, 1.5 * CellHeight(), 0);
    m_rangeLabel->Draw();
  }
  OverlaySetColour(&g_overlayGreen);
  Cross(kCx, kCy, c, c);
  OverlaySetColour(&g_overlayWhite);
  // Marks along the two axes, at the edges and about halfway. 0.84875 is 0.04875 left of the
  // centre, half of kHalfW, so at a range of 10 it stands for 5 miles.
  for (double y : {0.0, 0.05, 0.145, 0.195}) g3draw2dline(kCx - c, y, 0, kCx + c, y, 0);
  for (double x : {0.8, 0.84875, 0.95125, 1.0}) g3draw2dline(x, kCy - c, 0, x, kCy + c, 0);
  if (m_coordinates && m_showCoordinates) {
    m_coordinates->SetPosition(0.8, 0.195, 0);
    m_coordinates->Draw();
  }
  const double range = m_range * kFeetPerMile;
  // The heading in radians, negated so that the world turns against the player and what lies ahead
  // is at the top.
  const double a = -heading * 0.017453292519944444;
  // Rotates a point about the centre and scales it by the range. With heading 90, a point half the
  // range away along +x gives u = 0 and v = -0.5, so it is drawn at y = 0.05, straight above the
  // centre.
  auto plot = [&](const Point& p, double half) {
    const double dx = p.x - m_centre[0], dy = p.y - m_centre[1];
    // Anything plotted is horizontally nearer than the range, so u and v stay between -1 and 1 and
    // the middle of the cross stays within the half sizes.
    if (std::sqrt(dx * dx + dy * dy + p.z * p.z) >= range) return;
    const double u = (std::cos(a) * dx - std::sin(a) * -dy) / range;
    const double v = (std::sin(a) * dx + std::cos(a) * -dy) / range;
    OverlaySetColour(&p.colour);
    Cross(kCx + u * kHalfW, kCy + v * kHalfH, half, half);
  };
  for (const Point& p : m_targets) plot(p, c);
  // Aircraft are drawn after the targets and at half their size, so an aircraft over a target
  // remains distinguishable.
  for (const Point& p : m_aircraft) plot(p, c / 2.0);
  return true;
}

// ---- CVehicleLabelPanel -----------------------------------------------------

namespace {

// The scene object's world pose at the frame's fraction between the last
// two ticks, as the channel drew it.
void PoseAt(CSmObject* object, double fraction, SmMatrix* out) {
  // The cast is unchecked: it relies on IsMoving being true only for objects that really are
  // CSmMovingObject.
  if (object->IsMoving()) static_cast<CSmMovingObject*>(object)->GetMatrixAt(out, fraction);
  else *out = *object->GetMatrix();
}

// The text of a string-identifier property of the scene object, or null.
const char* IdProperty(CSmObject* object, const char* key) {
  SmPropValue value;
  // An object with no property list, without this key, or with a value of another type gives null,
  // for which callers supply their own text.
  if (!object->properties || SM_GetProperty(object->properties, SM_StrToID(key), &value) != SM_PROP_STRING)
    return nullptr;
  return SM_IDToStr(value.id);
}

// Gives the identifier itself, so that sides can be compared as numbers without fetching strings;
// 0 stands for no such property.
int32_t IdPropertyId(CSmObject* object, const char* key) {
  SmPropValue value;
  if (!object->properties || SM_GetProperty(object->properties, SM_StrToID(key), &value) != SM_PROP_STRING)
    return 0;
  return value.id;
}

}  // namespace

// The list is not copied. It must outlive the panel, and Draw sees whatever it holds at that
// moment; null is accepted and draws nothing.
CVehicleLabelPanel::CVehicleLabelPanel(const std::vector<SmHandle>* frameVehicles) : m_vehicles(frameVehicles) {
  m_colour = g_currentOverlayColour;
  m_font.SetCharSize(4, 7);
}

namespace {

// The vehicle the labels mark: the aim target of the watched vehicle's
// current crew station. The watched one is what the fixed views (tower,
// pilot's station, drop camera) look at, else what the view follows.
SmHandle MarkedTarget(CFlightPlayer* player) {
  // Any missing link, from player to view manager to vehicle to crew station, gives 0, and then no
  // vehicle gets the diamond.
  auto* flying = dynamic_cast<CPlayer*>(player);
  CViewProcessor* views = flying ? flying->GetViewProcessor() : nullptr;
  if (!views) return 0;
  const CCameraView* current = views->GetCurrentView();
  const bool fixed = current && (current == views->GetView(CViewProcessor::kTower) ||
                                 current == views->GetView(CViewProcessor::kStation) ||
                                 current == views->GetView(CViewProcessor::kDropCam));
  auto* watched = dynamic_cast<CVehicle*>(CGameObject::FromHandle(fixed ? views->GetLookAtId() : views->GetObjectId()));
  CCrewPos* station = watched ? watched->GetCurrentCrewPos() : nullptr;
  return station ? station->GetAimTarget() : 0;
}

}  // namespace

bool CVehicleLabelPanel::Draw(double, double) {
  if (!m_visible || !m_vehicles || m_vehicles->empty()) return false;
  // The panel owns the label images of one Draw until the next one clears them here.
  m_speeds.clear();
  m_names.clear();
  m_placed.clear();
  CGameEngine* engine = CGameEngine::m_geDefault;
  CFlightPlayer* player = engine ? engine->GetPlayer() : nullptr;
  CSmChannel* channel = player ? player->GetChannel() : nullptr;
  if (!channel) return false;
  // The pilot's own model gets no label, unless another pilot flies it.
  SmHandle model = player->GetObjectID(false);
  if (auto* vehicle = dynamic_cast<CVehicle*>(CGameObject::FromHandle(model)))
    if (vehicle->GetPlayerID() != player->GetPlayerID()) model = 0;
  // The channel's camera and projection as the scene was drawn.
  const double fraction = smGetFrameFraction();
  SmMatrix view, toEye;
  channel->GetViewMatrixAt(fraction, &view);
  // The view matrix places the camera in the world, so its inverse takes world points into the
  // eye's frame.
  smInvert(&view, &toEye);
  double P[16], nearPlane = 0, farPlane = 0;
  g3getprojection(P, &nearPlane, &farPlane);
  int32_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  g3getviewport(&x0, &x1, &y0, &y1);
  // An empty viewport would make the divisions below divide by zero.
  if (x1 <= x0 || y1 <= y0) return false;
  // Four pixels of width and seven of height as fractions of the viewport, matching the font cell
  // set in the constructor. In a viewport 800 wide, c is 0.005.
  const double c = 4.0 / double(x1 - x0), r = 7.0 / double(y1 - y0);
  const SmHandle marked = MarkedTarget(player);
  const int32_t side = player->GetSide();
  const OverlayColour friendly{0, 192, 0, 255}, hostile{192, 0, 0, 255};
  COverlayBracket bracket(0, 1, 1, 0, 0, 1);
  g3texbind(0);
  for (SmHandle h : *m_vehicles) {
    if (h == model) continue;
    CGameObject* game = CGameObject::FromHandle(h);
    CSmObject* object = game ? game->GetSceneObject() : nullptr;
    if (!object) continue;
    SmMatrix pose;
    PoseAt(object, fraction, &pose);
    double e[3];
    smTransformPoint(&toEye, pose.t, e);
    // The homogeneous divisor of the projected point, with the point as a row vector times P. The
    // negated test below also rejects a w that is not a number.
    const double w = e[0] * P[3] + e[1] * P[7] + e[2] * P[11] + P[15];
    if (!(w > 0.0)) continue;  // behind the eye
    // The projected result is used directly as a position in the unit frame, with y turned over
    // because the overlay counts downward: 0.25 from the bottom becomes 0.75.
    const double sx = (e[0] * P[0] + e[1] * P[4] + e[2] * P[8] + P[12]) / w;
    const double sy = 1.0 - (e[0] * P[1] + e[1] * P[5] + e[2] * P[9] + P[13]) / w;
    // Recorded before drawing and without a test against the screen edges, so vehicles off to the
    // side are listed too.
    m_placed.push_back({h, sx, sy, h == marked});
    const OverlayColour* colour = IdPropertyId(object, "obSide") == side ? &friendly : &hostile;
    OverlaySetColour(colour);
    if (h == marked) {
      // The aimed-at vehicle: a diamond through the four sides' middles.
      g3draw2dline(sx, sy - c, 0, sx + c, sy, 0);
      g3draw2dline(sx + c, sy, 0, sx, sy + c, 0);
      g3draw2dline(sx, sy + c, 0, sx - c, sy, 0);
      g3draw2dline(sx - c, sy, 0, sx, sy - c, 0);
    } else {
      g3draw2dline(sx - c, sy - c, 0, sx + c, sy - c, 0);
      g3draw2dline(sx + c, sy - c, 0, sx + c, sy + c, 0);
      g3draw2dline(sx + c, sy + c, 0, sx - c, sy + c, 0);
      g3draw2dline(sx - c, sy + c, 0, sx - c, sy - c, 0);
    }
    // The text starts one c to the right of the box's edge; the speed comes first and the name one
    // text row lower.
    const double x = sx + 2.0 * c, yText = sy + r / 2.0;
    char speed[48];
    // The conversion to int cuts the fraction off: 312.9 is shown as 312.
    std::snprintf(speed, sizeof speed, "%d%s", int(game->GetForwardAirspeedMPH()), OverlayTableText("strMPH"));
    const char* name = IdProperty(object, "obName");
    const std::string nameText = name ? name : OverlayTableText("strUnknown");
    // Draws one text beside the box and hands its image to the given list, which keeps it after
    // this call. If no image can be made, that text is left out.
    auto label = [&](const char* text, double y, std::vector<std::unique_ptr<COverlayTextImage>>* keep) {
      std::unique_ptr<COverlayTextImage> image(m_font.MakeTextImage(text, int(std::strlen(text))));
      if (!image) return;
      image->m_colour = colour;
      image->SetPosition(x, y, 0);
      image->Draw();
      keep->push_back(std::move(image));
    };
    label(speed, yText, &m_speeds);
    label(nameText.c_str(), yText + r, &m_names);
  }
  return true;
}

// ---- weapons

CWeaponsPanel::CWeaponsPanel() {
  m_colour = g_currentOverlayColour;
  m_font.SetCharSize(5, 9);
  // Comes after SetCharSize because Refresh already renders its lines with the font.
  Refresh();
}

namespace {

// Whether a station's stores are armed: a bay by its arming switch, a
// pylon by any store still hanging on it.
bool StationArmed(COrdPylon* station) {
  if (auto* bay = dynamic_cast<COrdBay*>(station)) return bay->m_armOnRelease != 0;
  // Attach points whose store is gone are passed over, so an empty pylon counts as unarmed.
  for (size_t i = 0; i < station->GetAttachPoints().size(); ++i)
    if (COrdnance* store = station->GetStore(int(i)))
      if (store->m_armed) return true;
  return false;
}

}  // namespace

// Rebuilds the list in the order guns, pylons, bays, then renders every line once for Draw.
// Without a vehicle it returns before clearing, so the previous list stays.
void CWeaponsPanel::Refresh() {
  auto* vehicle = dynamic_cast<CVehicle*>(Model());
  if (!vehicle) return;
  m_lines.clear();
  m_images.clear();
  // The store selection: 0 rockets, 1 bombs, 2 bays; bombs without a crew
  // station.
  CCrewPos* station = vehicle->GetCurrentCrewPos();
  const int stores = station ? station->m_storesKind : 1;
  // The station's guns with rounds left, green for the gun selection: all
  // guns, the cannon (a group other than 0) or the machine guns (group 0).
  if (station) {
    const int guns = station->m_mainWeapon;
    // Counts only the guns that are listed. If the first of three guns is empty, the second is
    // shown as Gun 1, and numbers move down as guns run dry.
    int number = 0;
    for (const CrewGunRecord& record : station->GetGuns()) {
      auto* gun = dynamic_cast<CGun*>(CGameObject::FromHandle(record.gun));
      if (!gun || gun->m_ammo <= 0) continue;
      char text[48];
      std::snprintf(text, sizeof text, "Gun %d: %d", ++number, int(gun->m_ammo));
      m_lines.push_back({text, guns == 2 || (guns == 1 && record.chain != 0) || (guns == 0 && record.chain == 0)});
    }
  }
  // Serves pylons and bays alike. A line such as "Pylon 3: 2  A S" means two stores left, armed,
  // and m_singleRelease equal to 1; any other release value shows R.
  auto add = [&](const char* what, int number, COrdPylon* s, bool selected) {
    char text[64];
    std::snprintf(text, sizeof text, "%s %d: %d  %s %s", what, number, int(s->CountStores()),
                  StationArmed(s) ? "A" : "U", s->m_singleRelease == 1 ? "S" : "R");
    m_lines.push_back({text, selected});
  };
  for (int i = 0; i < vehicle->GetPylons().count; ++i) {
    COrdPylon* pylon = vehicle->GetPylon(i);
    if (!pylon || pylon->CountStores() <= 0) continue;
    COrdnance* loaded = pylon->GetLoadedOrdnance();
    // m_kind is a set of bits, so the rocket bit is masked out instead of compared. A pylon
    // without loaded ordnance counts as not a rocket and goes with the bomb selection.
    const bool rocket = loaded && (loaded->m_kind & COrdnance::kRocket) != 0;
    // Unlike the guns, pylons and bays are numbered by their place on the vehicle, so an emptied
    // one leaves a gap and the others keep their numbers.
    add("Pylon", i + 1, pylon, (stores == 1 && !rocket) || (stores == 0 && rocket));
  }
  for (int i = 0; i < vehicle->GetBays().count; ++i) {
    COrdBay* bay = vehicle->GetBay(i);
    if (!bay || bay->CountStores() <= 0) continue;
    add("Bay", i + 1, bay, stores == 2);
  }
  for (const Line& line : m_lines) {
    std::unique_ptr<COverlayTextImage> image(m_font.MakeTextImage(line.text.c_str(), int(line.text.size())));
    // A line that cannot be rendered leaves no blank row, since Draw moves down only for images
    // that exist.
    if (!image) continue;
    image->m_colour = line.selected ? &g_overlayGreen : &g_overlayRed;
    m_images.push_back(std::move(image));
  }
}

bool CWeaponsPanel::Draw(double, double) {
  if (!m_visible || !Model()) return false;
  COverlayBracket bracket(0, 1, 1, 0, 0, 1);
  BackBox(0.8, 0.75, 1.0, 1.0, 180);
  const double c = CellWidth(), r = CellHeight();
  // The first row sits one and a half text rows below the box's top edge, and each image moves
  // down one more.
  double y = 0.75 + 1.5 * r;
  for (auto& image : m_images) {
    image->SetPosition(0.8 + c, y, 0);
    image->Draw();
    y += r;
  }
  return true;
}

// ---- target information

CTargetInfoPanel::CTargetInfoPanel() {
  m_colour = &g_overlayGreen;
  m_font.SetCharSize(5, 9);
}

// Returns either nothing, when one of the two scene objects is missing, or exactly two lines:
// name, then distance. Texts depends on that count.
std::vector<std::string> CTargetInfoPanel::Lines(CGameObject* model, CGameObject* target) {
  std::vector<std::string> lines;
  CSmObject* a = model ? model->GetSceneObject() : nullptr;
  CSmObject* b = target ? target->GetSceneObject() : nullptr;
  if (!a || !b) return lines;
  const char* name = IdProperty(b, "obName");
  lines.push_back(name ? name : OverlayTableText("strUnknown"));
  const double* p = a->GetMatrix()->t;
  const double* q = b->GetMatrix()->t;
  // The straight-line distance in feet, height included, between the current positions.
  const double d = std::sqrt((q[0] - p[0]) * (q[0] - p[0]) + (q[1] - p[1]) * (q[1] - p[1]) + (q[2] - p[2]) * (q[2] - p[2]));
  char text[48];
  // Here m stands for miles and f for feet: 7920 feet gives "1.50 m", 500 feet gives "500.00 f".
  if (d >= kFeetPerMile) std::snprintf(text, sizeof text, "%.02f m", d / kFeetPerMile);
  else std::snprintf(text, sizeof text, "%.02f f", d);
  lines.push_back(text);
  return lines;
}

namespace {

// The text colours of a target: hostile red, else green.
const OverlayColour kHostileText{192, 0, 0, 255}, kFriendlyText{0, 192, 0, 255};

}  // namespace

std::vector<std::string> CTargetInfoPanel::Texts(CGameObject* model, CGameObject* target) {
  std::vector<std::string> lines = Lines(model, target);
  int squadron = -1, position = -1;
  CMission* mission = CMission::GetCurrent();
  // Two lines prove that the target exists, so it can be looked up in the mission. The squadron
  // name then goes between name and distance; an unnamed squadron adds no line.
  if (lines.size() == 2 && mission && MissionFindAircraft(target, &squadron, &position)) {
    const char* name = mission->GetSquadName(squadron);
    if (name && *name) lines.insert(lines.begin() + 1, name);
  }
  return lines;
}

bool CTargetInfoPanel::Draw(double, double) {
  // Cleared before the visibility test, so no images remain when the panel is hidden or there is
  // no target.
  m_images.clear();
  if (!m_visible) return false;
  CGameObject* model = Model();
  auto* vehicle = dynamic_cast<CVehicle*>(model);
  CCrewPos* station = vehicle ? vehicle->GetCurrentCrewPos() : nullptr;
  // Only a vehicle with a current crew station can have a target, so past the check below the
  // model is known to exist and its handle can be used.
  CGameObject* target = station ? CGameObject::FromHandle(station->GetAimTarget()) : nullptr;
  if (!target) return false;
  COverlayBracket bracket(0, 1, 1, 0, 0, 1);
  BackBox(0, 0.75, 0.2, 0.85, 180);
  CGameEngine* engine = CGameEngine::m_geDefault;
  const bool hostile = engine && engine->GetAllegiance(target->GetHandle(), model->GetHandle()) == 3;
  const double c = CellWidth(), r = CellHeight();
  double y = 0.75 + 1.5 * r;
  // The texts are built and rendered again at every Draw, which keeps the distance current.
  for (const std::string& line : Texts(model, target)) {
    std::unique_ptr<COverlayTextImage> image(m_font.MakeTextImage(line.c_str(), int(line.size())));
    if (!image) continue;
    image->m_colour = hostile ? &kHostileText : &kFriendlyText;
    image->SetPosition(c, y, 0);
    image->Draw();
    m_images.push_back(std::move(image));
    y += r;
  }
  return true;
}
