"""What the oscillators items owe a halted market (see test_halts.py).

FLAT[item]: "value"(c, args), the output owed to a flat level c (a float, a
dict of some record fields, or a list of vector entries); "window"(args), the
number of trailing bars of equal inputs after which it is owed, after any
history (absent: owed on a constant series only, from bar "start"(args), 0 by
default); "settles"(args), where present, the length of a halt after which a
recursion owes it after any history.
RANGES[item]: (lo, hi) for a float output, or {field: (lo, hi)} ("*" for every
field), bounds that may be functions of args.
PARAMS[item]: constructor argument sets beside the interface's test values.
NONFINITE: items whose outputs may leave the finite numbers after finite ones.
"""

import math

INF = math.inf

FLAT = {}

RANGES = {}

PARAMS = {}

NONFINITE = set()
