// The referee of the lessons that are flown as free flights (controls,
// taxiing, take-off): the free-flight referee, counted as training, so that
// the training screen's pre-flight switch decides whether the lesson starts
// with the checkout, and a broken aircraft counts even without
// disqualifications.
#pragma once

#include "missions/eventfreefly.h"

class KORVEL_API CTrainingFreeFlyAI : public CEventFreeFlyAI {
  SM_DECLARE_PERSIST(CTrainingFreeFlyAI)

 public:
  CTrainingFreeFlyAI() = default;
  bool IsTraining() const override { return true; }
};
