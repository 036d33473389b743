#pragma once

// A level's difficulty parameters from its difficulty d (0 easiest, 1 hardest) and its drop: each
// field a straight line between its value at 0 and at 1, some rounded half to even, then the
// level's extra settings by field name.

#include "ostrel/dropper/records.hpp"
#include "ostrel/util/pyvalue.hpp"

namespace ostrel::dropper {

// d is clamped to [0, 1]. `extra` is a dictionary of Params field names (or None): each setting
// replaces its field in the order given; a name that is not a field changes nothing. A value that
// cannot be its field's kind (an integer, a double, a pair of integers, a flag) throws
// std::invalid_argument naming the field.
Params params_for(double d, int drop, const py::Value& extra = {});

// Python's truth value of a setting: False, None, 0, 0.0 and empty texts, lists, tuples and
// dictionaries are false.
bool truthy(const py::Value& v);

// How many floors in a row a straight fall may pass: one, never two, at every difficulty.
int max_straight(double d);

}  // namespace ostrel::dropper
