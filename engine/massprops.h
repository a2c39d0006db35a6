// Mass elements: the pieces from which a rigid body's mass, centre of
// gravity and inertia tensor are put together.
//
// Every object of a model states its own share of the body as a chain of
// elements read from its "phy" properties: a weight, a relative density, a
// shape with its extents, a centre of gravity, and further elements in
// nested "plus" lists. Units: feet, slugs (pounds x 0.03105590062111801),
// the owning object's axes with its origin as reference point.
//
// Kinds of element (mass > 0 is a mass in slugs, mass <= 0 is minus a
// relative density still waiting for its share of a weight):
//   shaped            mass > 0,  volume != 0
//   weight-only       mass > 0,  volume == 0
//   relative-density  mass <= 0, volume != 0
//   empty             mass <= 0, volume == 0
// While an element is shaped its tensor holds mass x moments; otherwise it
// holds moments per unit mass.
#pragma once

#include <cstdint>

class CSmPropNode;

// Pounds to slugs.
constexpr double kPoundsToSlugs = 0.03105590062111801;

struct MassProps {
  float mass;
  float volume;       // cubic feet; 0 = no shape
  float cg[3];        // centre of gravity, owner axes
  double tensor[3][3];  // about the element's own centre of gravity, row-major
  MassProps* next;    // the rest of the chain (owned)

  MassProps() { Reset(); }
  ~MassProps() = default;  // the chain is freed by FreeChain, never here
  MassProps(const MassProps&) = delete;
  MassProps& operator=(const MassProps&) = delete;

  bool IsShaped() const { return mass > 0.0f && volume != 0.0f; }
  bool IsWeightOnly() const { return mass > 0.0f && volume == 0.0f; }
  bool IsRelativeDensity() const { return mass <= 0.0f && volume != 0.0f; }
  bool IsEmpty() const { return mass <= 0.0f && volume == 0.0f; }

  // The unset element: mass -1, volume 0, centre of gravity 0, the identity
  // tensor and no next. Does not free a chain.
  void Reset();
  // Copies the values of another element (mass, volume, centre of gravity,
  // tensor); the next link stays.
  void CopyValues(const MassProps& other);
  // Frees every element after this one; this one keeps its values.
  void FreeChain();
  // Number of elements in the chain from this one.
  int ChainLength() const;

  // A new mass. A positive old mass is taken out of the tensor first; a
  // positive new mass goes into it when the element has a volume.
  void SetMass(float m);
  // tensor = [[n0, n3, n5], [n3, n1, n4], [n5, n4, n2]] (Ixx, Iyy, Izz, Ixy,
  // Iyz, Ixz per unit mass); with seven numbers the seventh is the volume.
  // Numbers past count are 0. Then the mass goes into the tensor.
  void SetTensor(int count, const double* numbers);

  // Reads the mass keys of a property list, node by node in list order.
  void Parse(const CSmPropNode* list);
  // A new unset element parsed from a nested list, at the end of the chain.
  void AddPart(const CSmPropNode* list);

  // Merges the chain in place: shaped elements into the first shaped one,
  // runs of weight-only elements into their first, empty elements dropped,
  // and bare weights dropped when the chain also has shaped ones. The head
  // itself is never freed.
  static void Consolidate(MassProps* head);

  // A rotate-and-add sum over every word of every element of the chain; a
  // change of any field changes it.
  uint32_t Checksum() const;
};
