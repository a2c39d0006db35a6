// Impulse solvers for contacts and collisions of rigid bodies.
//
// Each solver gets a contact frame (d1 and d2 in the contact plane, n the
// normal: orthonormal unit vectors, world axes; for a wheel d1 is lateral
// and d2 the rolling direction), the contact velocity v (feet per tick: the
// first body's point velocity, minus the second's for a pair), the bodies
// with the contact point's offsets from their world centres of gravity, and
// the material constants of the pair: restitution e, static and sliding
// friction. It answers the impulse along d1, d2 and n that stops the
// contact (J for the first body, -J for the second) and 1 when friction
// saturated (the contact slides), else 0. The solvers apply nothing.
//
// The response of a body B at offset r to a unit impulse along d is
//   K_B(r) d = d/m + (W (r x d)) x r
// with m its mass and W its world inverse tensor. Every solver rebuilds a
// dirty body first. The systems are solved in closed form on doubles and
// allocate nothing. A degenerate system (parallel directions, bodies that
// do not respond) gives zero impulses, never an infinite or undefined one.
#pragma once

#include <cstdint>

class CInertia;

// One body against a fixed surface: J = (J1, J2, Jn).
uint8_t SolveContact(double e, double muS, double muK, const double d1[3], const double d2[3],
                     const double n[3], const double v[3], CInertia* body, const double r[3],
                     double J[3]);

// Two bodies; v is A's point velocity minus B's.
uint8_t SolveContactPair(double e, double muS, double muK, const double d1[3], const double d2[3],
                         const double n[3], const double v[3], CInertia* bodyA, const double rA[3],
                         CInertia* bodyB, const double rB[3], double J[3]);

// The tangential impulse alone for a given normal load N. With gravityFlag
// the friction also holds against the gravity of the coming tick.
uint8_t LimitContactFriction(double muS, double muK, double N, const double d1[3], const double d2[3],
                             const double v[3], bool gravityFlag, CInertia* body, const double r[3],
                             double* J1, double* J2);

// Wheel solvers. wheel is the wheel's body (a merged part spinning about
// its own z axis), rWheel the contact point's offset from the wheel's world
// centre of gravity, a the impulse of the wheel's drive at the contact, b
// (>= 0) the largest impulse the brake holds; x is the impulse the wheel
// transmits to the body along d2.

// Tangential impulses at a wheel for a given normal load N.
uint8_t SolveTireContact(double a, double b, double muS, double muK, double N, const double d1[3],
                         const double d2[3], const double v[3], bool gravityFlag, CInertia* body,
                         CInertia* wheel, const double rBody[3], const double rWheel[3], double* J1,
                         double* J2, double* x);

// The full contact of a wheel against a fixed surface.
uint8_t SolveTireSpin(double a, double b, double e, double muS, double muK, const double d1[3],
                      const double d2[3], const double n[3], const double v[3], CInertia* body,
                      CInertia* wheel, const double rBody[3], const double rWheel[3], double J[3],
                      double* x);

// The full contact of a wheel of body A against body B.
uint8_t SolveTireSpinPair(double a, double b, double e, double muS, double muK, const double d1[3],
                          const double d2[3], const double n[3], const double v[3], CInertia* bodyA,
                          CInertia* wheel, const double rA[3], const double rWheel[3],
                          CInertia* bodyB, const double rB[3], double J[3], double* x);
