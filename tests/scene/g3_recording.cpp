// The recording render device of the 3D library tests, shared with these.
#include "tests/g3/recording_device.cpp"
