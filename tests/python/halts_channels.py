"""What the channels items owe a halted market: the tables that test_halts.py reads."""

import math
import unittest

import lumenfold_python as lf

INF = math.inf


def bands(c, a, names=("upper", "middle", "lower")):
    return {k: c for k in names}


def fade(period, ratio=70.0):
    """Bars after which an exponential average of alpha 2/(period + 1) has
    shrunk a deviation by e**ratio (the 1e9 tick against the ulp of 1e-4)."""
    return int(ratio * (period + 1) / 2) + 100


FLAT = {
    # A flat window: the extremes and their midpoints are the price.
    "Donchian": {"value": bands, "window": lambda a: max(a["period"], 1)},
    "Ichimoku": {
        "value": lambda c, a: {"tenkan": c, "kijun": c, "senkou_a": c, "senkou_b": c},
        "window": lambda a: max(a["tenkan"], a["kijun"], a["senkou_b"], 1),
    },
    # Stops and bands at the price once the ATR no longer moves it.
    "SuperTrend": {"value": lambda c, a: {"value": c}, "settles": lambda a: fade(a["period"])},
    "AtrTs": {"value": lambda c, a: {"stop": c}, "settles": lambda a: fade(a["period"])},
    "Keltner": {"value": bands, "settles": lambda a: fade(max(a["ema_period"], a["atr_period"]))},
    # A flat window of closes deviates by 0; the deltas then are 0, and so is
    # their regression line once its window holds only them.
    "TtmSqueeze": {"value": lambda c, a: {"value": 0.0}, "window": lambda a: 2 * a["period"] - 1},
    "ChoppinessIndex": {"value": lambda c, a: 100.0, "window": lambda a: a["period"]},
    # Every true range of the window 0 (the first halt bar's range still spans
    # the step to the halt price).
    "Vortex": {"value": lambda c, a: {"plus": 1.0, "minus": 1.0}, "window": lambda a: a["period"] + 1},
    "UltimateBands": {"value": bands, "settles": lambda a: 20 * a["length"] + 200},
    "UltimateChannel": {
        "value": lambda c, a: bands(c, a, ("upper", "center", "lower")),
        "settles": lambda a: 20 * max(a["length"], a["str_length"]) + 200,
    },
    "Alma": {"value": lambda c, a: c, "window": lambda a: max(a["period"], 2)},
    "Hma": {"value": lambda c, a: c, "window": lambda a: a["period"] + math.isqrt(a["period"]) - 1},
    "Alligator": {
        "value": lambda c, a: {"jaw": c, "teeth": c, "lips": c},
        "start": lambda a: 20,
        "settles": lambda a: 1200,
    },
    "HeikinAshi": {"value": lambda c, a: {"open": c, "high": c, "low": c, "close": c}, "settles": lambda a: 200},
    # The levels come from the bar before.
    "PivotPoints": {"value": lambda c, a: {k: c for k in ("p", "r1", "s1", "r2", "s2")}, "window": lambda a: 2},
    # macd exactly 0, the stages' flat windows give 0, their smoothing halves to 0.
    "Stc": {
        "value": lambda c, a: 0.0,
        "settles": lambda a: fade(max(a["fast_period"], a["slow_period"])) + 3 * a["cycle_period"] + 2400,
    },
    # esa reaches the price, so ci is 0, and wt1 decays to 0 through the subnormals.
    "WaveTrend": {
        "value": lambda c, a: {"wt1": 0.0, "wt2": 0.0},
        "settles": lambda a: fade(a["n1"]) + fade(a["n2"], 760.0) + a["n3"],
    },
    "VolumeProfile": {"value": lambda c, a: {"poc": c}, "window": lambda a: a["period"]},
    # One price over two bars or more since the anchor (the generic series
    # anchor every seventh bar, so only constant series are owed it here; see
    # the cases below).
    "AnchoredVwap": {"value": lambda c, a: c, "start": lambda a: 1},
}


def wavetrend_bound(a):
    # |ap - esa| <= dd / alpha, so |ci| <= (n1 + 1) / 0.03; wt1 and wt2 average ci.
    return (a["n1"] + 1) / 0.03 * (1.0 + 1e-12)


RANGES = {
    # Ratios of sums of absolute values.
    "Vortex": {"*": (0.0, INF)},
    "Stc": (0.0, 100.0),
    "WaveTrend": {"*": (lambda a: -wavetrend_bound(a), wavetrend_bound)},
}

PARAMS = {
    "Donchian": [{"period": 20}],
    "SuperTrend": [{"period": 14, "multiplier": 3.0}],
    "AtrTs": [{"period": 14, "multiplier": 3.0}],
    "Keltner": [{"ema_period": 20, "atr_period": 14, "multiplier": 1.5}],
    "TtmSqueeze": [{"period": 14, "mult_bb": 2.0, "mult_kc": 1.5}],
    "ChoppinessIndex": [{"period": 20}],
    "Vortex": [{"period": 21}],
    "UltimateBands": [{"length": 14, "num_sds": 2.0}],
    "UltimateChannel": [{"length": 14, "str_length": 10, "num_strs": 2.0}],
    "Alma": [{"period": 20, "offset": 0.85, "sigma": 6.0}],
    "Hma": [{"period": 16}],
    "Stc": [{"cycle_period": 10, "fast_period": 12, "slow_period": 26}],
    "WaveTrend": [{"n1": 9, "n2": 12, "n3": 3}],
    "VolumeProfile": [{"period": 50, "bins": 24}],
    "MarketStructure": [{"swing_strength": 5}],
    "GeometricPatternScanner": [{"swing_strength": 3}],
}

NONFINITE = set()


def _stream(obj, *cols):
    return [obj.next(*row) for row in zip(*cols)]


class ChannelsFlatMarkets(unittest.TestCase):
    """The reproducers of a halted market, stepped and batched."""

    def test_vortex_after_a_wide_bar(self):
        h, l, c = [0.8, 10.2, 0.8] + [0.7] * 4, [0.5, 9.9, 0.5] + [0.7] * 4, [0.7, 10.1, 0.7] + [0.7] * 4
        for out in (lf.vortex(2, h, l, c)[-1], _stream(lf.Vortex(2), h, l, c)[-1]):
            self.assertEqual((out.plus, out.minus), (1.0, 1.0))

    def test_wavetrend_constant_and_long_flat_series(self):
        for c, n in ((0.7, 2), (1.3, 600), (1e-4, 600)):
            out = lf.wavetrend(10, 21, 4, [c] * n, [c] * n, [c] * n)
            self.assertTrue(all((r.wt1, r.wt2) == (0.0, 0.0) for r in out), c)

    def test_ttm_squeeze_of_a_flat_series(self):
        # After one wide bar: sd is 0, so the squeeze is on exactly while the
        # ATR still moves the Keltner band off the price, whatever its last bits.
        for c in (100.37, 0.7, 0.75, 1e-4):
            h, l, cl = [c + 0.1] + [c] * 600, [c - 0.1] + [c] * 600, [c] * 601
            atr = lf.atr(20, h, l, cl)
            out = lf.ttmsqueeze(20, 2.0, 1.5, h, l, cl)
            self.assertEqual(out, _stream(lf.TtmSqueeze(20, 2.0, 1.5), h, l, cl))
            for t, (r, a) in enumerate(zip(out, atr)):
                self.assertEqual(r.direction, int(c + a * 1.5 > c and c - a * 1.5 < c), (c, t))
                if t >= 39:  # the deltas' window of 20 once the channel's holds only flat bars
                    self.assertEqual(r.value, 0.0, (c, t))
        self.assertEqual(*[[r.direction for r in lf.ttmsqueeze(20, 2.0, 1.5, [c + 0.1] + [c] * 600,
                                                                [c - 0.1] + [c] * 600, [c] * 601)].index(0, 25)
                           for c in (0.7, 0.75)])
        # A constant series: bands that coincide, no squeeze, momentum 0.
        for c in (0.1, 0.7, 100.37, 1e-4):
            out = lf.ttmsqueeze(20, 2.0, 1.5, [c] * 60, [c] * 60, [c] * 60)
            self.assertTrue(all(r.value == 0.0 and r.direction == 0 for r in out), c)

    def test_ultimate_bands_after_a_bad_tick(self):
        x = [0.101, 0.1, 1e9] + [0.1] * 3000
        for out in (lf.ultimate_bands(x, 20, 1.0)[-1], _stream(lf.UltimateBands(20, 1.0), x)[-1]):
            self.assertEqual((out.upper, out.middle, out.lower), (0.1, 0.1, 0.1))

    def test_heikin_ashi_body_closes_on_a_halt(self):
        o = h = [1.313] + [1.3] * 200
        l = c = [1.3] * 201
        for out in (lf.heikin_ashi(o, h, l, c)[-1], _stream(lf.HeikinAshi(), o, h, l, c)[-1]):
            self.assertEqual((out.open, out.high, out.low, out.close), (1.3,) * 4)

    def test_pivot_levels_of_a_flat_bar_keep_their_order(self):
        for c in (0.1, 0.7, 1.1, 5e4):
            for r in lf.pivot_points([c] * 3, [c] * 3, [c] * 3)[1:]:
                self.assertEqual((r.p, r.r1, r.s1, r.r2, r.s2), (c,) * 5)

    def test_anchored_vwap_of_one_price_since_the_anchor(self):
        # A history, then a halt anchored at its first bar: the price itself
        # from its second bar, and 0 while no volume has traded.
        price = [100.0 + 0.37 * i for i in range(50)] + [1e-4 * 1.37] * 300
        for volume in ([1234.0] * 350, [1234.0] * 50 + [0.0] * 300):
            anchor = [i == 50 for i in range(350)]
            out = lf.anchored_vwap(price, volume, anchor)
            self.assertEqual(out, _stream(lf.AnchoredVwap(), price, volume, anchor))
            want = price[-1] if volume[-1] else 0.0
            self.assertTrue(all(v == want for v in out[51:]), volume[-1])

    def test_hma_and_alma_of_equal_values(self):
        for c in (0.1, 1e-4, 5e4):
            self.assertEqual(lf.hma(16, [c] * 18)[-1], c)
            self.assertTrue(all(v == c for v in lf.alma(20, 0.85, 6.0, [c] * 40)[1:]), c)
