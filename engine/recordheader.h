// The mission's name as the first line of a flight record holds it: a line
// break or a '%' in the name is written as '%' and two hexadecimal digits,
// so that the name stays one line and reads back as it was.
#pragma once

#include <string>

#include "foundation/korvel_api.h"

KORVEL_API std::string RecordHeaderName(const std::string& mission);
// The mission's name from a record's first line.
KORVEL_API std::string RecordMissionName(const std::string& line);
