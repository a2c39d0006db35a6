#include "missions/trainingfreefly.h"

SM_IMPLEMENT_PERSIST(CTrainingFreeFlyAI, CEventFreeFlyAI)
