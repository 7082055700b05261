"""Halted markets, for every exported item: random bars at several price
levels (some with one bad tick of 1e9), then a halt, where open = high = low =
close bar after bar; and constant series from the first bar. Halts, stale
feeds, illiquid symbols and forward-filled bars all look like this.

- Where an item owes an output to a flat window or a constant series (the
  tables of the halts_<family> modules), that output holds exactly on every
  bar it is owed, after any history and at every price level.
- Every output stays finite once it has been finite, and in its range.
- Batch equals stepping on every such series.

The tables of each halts_<family> module:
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
import random
import unittest

import lumenfold_python as lf
from support import INTERFACE, same

import halts_channels
import halts_classic
import halts_cycles
import halts_features
import halts_filters
import halts_oscillators
from halts_classic import *  # noqa: F401,F403  (the families' regression cases)
from halts_channels import *  # noqa: F401,F403
from halts_cycles import *  # noqa: F401,F403
from halts_features import *  # noqa: F401,F403
from halts_filters import *  # noqa: F401,F403
from halts_oscillators import *  # noqa: F401,F403

FAMILIES = (halts_classic, halts_channels, halts_filters, halts_cycles, halts_oscillators, halts_features)
FLAT = {k: v for m in FAMILIES for k, v in m.FLAT.items()}
RANGES = {k: v for m in FAMILIES for k, v in m.RANGES.items()}
# Items whose outputs may turn NaN or infinite after finite ones, as their help says.
NONFINITE = {k for m in FAMILIES for k in getattr(m, "NONFINITE", ())}
# Constructor arguments per item, beside the interface's test values.
PARAMS = {}
for m in FAMILIES:
    for k, v in getattr(m, "PARAMS", {}).items():
        PARAMS[k] = v

LEVELS = (100.0, 0.1, 1e-4, 5e4)
HISTORY = 200
HALT = 600
SPIKE = 1e9


def walk(level, seed, spike, n=HISTORY):
    """Bars of a random walk around `level` (steps of about 1%), high and low
    around open and close; with `spike`, one bar whose high and close are 1e9."""
    rng = random.Random(seed * 7919 + int(level * 1000) + spike)
    bars = {k: [] for k in ("open", "high", "low", "close", "volume")}
    price = level
    for _ in range(n):
        o = price
        c = o * (1.0 + 0.01 * rng.gauss(0.0, 1.0))
        bars["open"].append(o)
        bars["close"].append(c)
        bars["high"].append(max(o, c) * (1.0 + 0.004 * rng.random()))
        bars["low"].append(min(o, c) * (1.0 - 0.004 * rng.random()))
        bars["volume"].append(float(rng.randint(1000, 5000)))
        price = c
    if spike:
        at = n // 2 + seed
        bars["high"][at] = bars["close"][at] = SPIKE
    return bars


def halted(bars, n, volume):
    """bars followed by n bars of a halt at the last close."""
    c = bars["close"][-1]
    out = {k: list(v) for k, v in bars.items()}
    for k in ("open", "high", "low", "close"):
        out[k] += [c] * n
    out["volume"] += [volume] * n
    return out


def constant(c, n, volume=1000.0):
    return {"open": [c] * n, "high": [c] * n, "low": [c] * n, "close": [c] * n, "volume": [volume] * n}


def family(obj):
    return obj["include"].split("/")[2]


def columns(obj, bars):
    n = len(bars["close"])
    cols = []
    for name, t in obj["methods"][0]["args"]:
        if t == "bool":
            cols.append([i % 7 == 0 for i in range(n)])
        else:
            cols.append(bars[name] if name in bars else bars["close"])
    return cols


def parameter_sets(obj):
    names = [name for name, _ in obj["new"]]
    sets = [dict(zip(names, obj["test_new"]))]
    sets += PARAMS.get(obj["name"], [])
    return sets


def construct(obj, args):
    cls = getattr(lf, obj["name"])
    values = [lf.SwissMode(args[n]) if t == "SwissMode" else args[n] for n, t in obj["new"]]
    return cls(*values) if obj["constructor"] == "new" else getattr(cls, obj["constructor"])(*values)


def stream(obj, args, cols):
    o = construct(obj, args)
    return [o.next(*row) for row in zip(*cols)]


def batch(obj, args, cols):
    fn = getattr(lf, obj["batch"]["name"])
    it = iter(cols)
    return fn(*[next(it) if t.startswith("vec<") else lf.SwissMode(args[n]) if t == "SwissMode" else args[n]
                for n, t in obj["batch"]["args"]])


def fields(out):
    """An output as named fields: a float as {'': v}, a record by its fields,
    a vector by position."""
    if isinstance(out, (float, int)):
        return {"": out}
    if isinstance(out, (list, tuple)):
        return {str(i): v for i, v in enumerate(out)}
    return {f: getattr(out, f) for f in out.__dataclass_fields__}


def numbers(fs):
    """The float fields (records nested in optional fields left out)."""
    return {k: v for k, v in fs.items() if isinstance(v, float)}


def trailing_equal(cols):
    """For each bar, how many bars up to it have inputs equal to its own."""
    run, prev, out = 0, None, []
    for row in zip(*cols):
        run = run + 1 if row == prev else 1
        prev = row
        out.append(run)
    return out


def owed(spec, c, args):
    v = spec["value"](c, args)
    return {"": v} if isinstance(v, float) else ({str(i): x for i, x in enumerate(v)} if isinstance(v, list) else v)


def bounds(obj, args):
    r = RANGES.get(obj["name"])
    if r is None:
        return {}
    r = r(args) if callable(r) else r
    return {"": r} if isinstance(r, tuple) else r


class Halts(unittest.TestCase):
    def check(self, obj, args, bars, c, what):
        cols = columns(obj, bars)
        out = stream(obj, args, cols)
        if obj["batch"]:
            self.assertTrue(same(out, batch(obj, args, cols), nans_alike=True), f"batch differs from stepping: {what}")
        spec = FLAT.get(obj["name"])
        runs = trailing_equal(cols)
        rng = bounds(obj, args)
        seen = set()
        for t, o in enumerate(out):
            fs = numbers(fields(o))
            for k, v in fs.items():
                if k in seen and obj["name"] not in NONFINITE:
                    self.assertTrue(math.isfinite(v), f"bar {t} field {k!r}: {v} after finite outputs: {what}")
                if math.isfinite(v):
                    seen.add(k)
                    lo, hi = rng.get(k, rng.get("*", (-math.inf, math.inf)))
                    lo, hi = (lo(args) if callable(lo) else lo), (hi(args) if callable(hi) else hi)
                    self.assertTrue(lo <= v <= hi, f"bar {t} field {k!r}: {v!r} outside [{lo}, {hi}]: {what}")
            if spec is None or spec.get("window") is None:
                continue
            if runs[t] >= spec["window"](args) and t >= spec.get("start", lambda a: 0)(args):
                for k, want in owed(spec, c, args).items():
                    self.assertTrue(same(fs.get(k), want), f"bar {t} field {k!r}: {fs.get(k)!r}, owed {want!r}: {what}")
        return out

    def test_histories_then_halts(self):
        for obj in OBJECTS:
            for args in parameter_sets(obj):
                for level in LEVELS:
                    for seed, spike in ((1, False), (2, True), (3, False), (4, True)):
                        bars = walk(level, seed, spike)
                        bars = halted(bars, HALT, bars["volume"][-1] if seed < 3 else 0.0)
                        with self.subTest(obj["name"], args=args, level=level, spike=spike):
                            self.check(obj, args, bars, bars["close"][-1], f"{obj['name']}{args} level {level}")

    def test_constant_series(self):
        for obj in OBJECTS:
            spec = FLAT.get(obj["name"])
            for args in parameter_sets(obj):
                for c in (0.1, 0.125, 0.7, 1.1, 1.3, 100.37, 5e4, 1e-4):
                    with self.subTest(obj["name"], args=args, c=c):
                        out = self.check(obj, args, constant(c, 300), c, f"{obj['name']}{args} constant {c}")
                        if spec is not None and spec.get("window") is None:
                            start = spec.get("start", lambda a: 0)(args)
                            for t in range(start, len(out)):
                                for k, want in owed(spec, c, args).items():
                                    got = numbers(fields(out[t])).get(k)
                                    self.assertTrue(same(got, want), f"bar {t} field {k!r}: {got!r}, owed {want!r}")

    def test_long_halts_settle(self):
        """A recursion fed a constant reaches what it owes a constant series
        exactly, after any history, where its table says within how many
        bars."""
        for obj in OBJECTS:
            spec = FLAT.get(obj["name"])
            if spec is None or "settles" not in spec:
                continue
            for args in parameter_sets(obj):
                for level in LEVELS:
                    for seed, spike in ((5, False), (6, True)):
                        bars = walk(level, seed, spike)
                        c = bars["close"][-1]
                        bars = halted(bars, spec["settles"](args), bars["volume"][-1])
                        with self.subTest(obj["name"], args=args, level=level, spike=spike):
                            last = numbers(fields(stream(obj, args, columns(obj, bars))[-1]))
                            for k, want in owed(spec, c, args).items():
                                self.assertTrue(same(last.get(k), want), f"field {k!r}: {last.get(k)!r}, owed {want!r}")


OBJECTS = [o for o in INTERFACE["objects"] if o["methods"] and o["methods"][0]["name"] == "next"]


class Tables(unittest.TestCase):
    def test_every_entry_names_an_item(self):
        names = {o["name"] for o in OBJECTS}
        for table in (FLAT, RANGES, PARAMS):
            self.assertLessEqual(set(table), names)


if __name__ == "__main__":
    unittest.main()
