"""What the cycles items owe a halted market: the tables that test_halts.py reads."""

import math

INF = math.inf


def _lags(a):
    """1 at lag 0 and 0 elsewhere: a segment without variance."""
    return [1.0] + [0.0] * (a["num_lags"] - 1) if a["num_lags"] else []


def _griffiths_start(a):
    """The bar by which a constant has walked the cycle down to lower_bound
    (2 a bar from the middle of the band, from bar `length` on)."""
    lb, ub = a["lower_bound"], a["upper_bound"]
    return a["length"] - 1 + math.ceil(((lb + ub) * 0.5 - lb) / 2)


FLAT = {
    "Mama": {"value": lambda c, a: {"mama": c, "fama": c}, "settles": lambda a: int(40 / a["slowlimit"]) + 400},
    "CorrelationCycle": {"value": lambda c, a: {"in_phase": 0.0, "quadrature": 0.0},
                         "window": lambda a: max(a["period"], 1)},
    # Two flat windows in a row have the same angle (90, or the larger one held).
    "MarketState": {"value": lambda c, a: 1.0 if a["threshold"] > 0 else 0.0,
                    "window": lambda a: a["period"] + 1},
    "CyberCycle": {"value": lambda c, a: {"value": 0.0, "trigger": 0.0}, "start": lambda a: 3},
    "ChannelCycle": {"value": lambda c, a: {"value": 0.0, "trigger": 0.0}},
    "GriffithsDominantCycle": {"value": lambda c, a: float(a["lower_bound"]), "start": _griffiths_start},
    "GriffithsSpectrum": {"value": lambda c, a: [1.0] * (a["upper_bound"] - a["lower_bound"] + 1),
                          "start": lambda a: a["length"] - 1},
    "GriffithsPredictor": {"value": lambda c, a: 0.0},
    "FourierDominantCycle": {"value": lambda c, a: 0.0, "settles": lambda a: 5000},
    "EhlersAutocorrelation": {"value": lambda c, a: _lags(a), "start": lambda a: max(a["length"], 1) - 1,
                              "settles": lambda a: 1500 + a["length"]},
    "HurstExponent": {"value": lambda c, a: 0.5, "window": lambda a: max(a["length"], 2)},
    "HurstFeatureExtractor": {"value": lambda c, a: {"persistence": 0.5}, "window": lambda a: max(a["period"], 2)},
    "SimplePredictor": {"value": lambda c, a: 0.0},
    "AmDetector": {"value": lambda c, a: 0.0, "window": lambda a: max(a["highest_len"] + a["avg_len"] - 1, 1)},
    "FmDemodulator": {"value": lambda c, a: 0.0},
    "CycleTrendAnalytics": {"value": lambda c, a: {"cycle": 0.0, "trend": 0.0},
                            "window": lambda a: a["min_length"] + 1},
    "ContinuationIndex": {"value": lambda c, a: 0.0, "settles": lambda a: 1000},
}

RANGES = {
    # From bar 7 on between 6 and 50 up to rounding in the last place; 0 before.
    "HomodyneDiscriminator": (0.0, math.nextafter(50.0, INF)),
    "SineWave": {"*": (-1.0, 1.0)},
    "CorrelationCycle": {"*": (-1.0, 1.0)},
    "MarketState": (-1.0, 1.0),
    "GriffithsDominantCycle": lambda a: (a["lower_bound"], a["upper_bound"]),
    "GriffithsSpectrum": {"*": (0.0, 1.0)},
    "FourierDominantCycle": (0.0, 50.0),
    "EhlersAutocorrelation": {"*": (-1.0, 1.0)},
    # R/S lies between 1 and n, so the exponent in [0, 1] (0.5 when flat).
    "HurstExponent": (0.0, 1.0),
    "HurstFeatureExtractor": {"persistence": (0.0, 1.0)},
    "SyntheticOscillator": (-1.0, 1.0),
    "AmDetector": (0.0, INF),
    "ContinuationIndex": (-1.0, 1.0),
}

PARAMS = {
    "Mama": [{"fastlimit": 0.3, "slowlimit": 0.03}],
    "CorrelationCycle": [{"period": 14}],
    "MarketState": [{"period": 14, "threshold": 5.0}],
    "CyberCycle": [{"length": 20}],
    "ChannelCycle": [{"period": 14}],
    "GriffithsDominantCycle": [{"lower_bound": 8, "upper_bound": 40, "length": 14}],
    "GriffithsSpectrum": [{"lower_bound": 8, "upper_bound": 40, "length": 14}],
    "GriffithsPredictor": [{"lower_bound": 8, "upper_bound": 40, "length": 14, "bars_fwd": 3}],
    "FourierDominantCycle": [{"window_len": 20}],
    "FourierSeries": [{"fundamental": 14}],
    "EhlersAutocorrelation": [{"length": 14, "num_lags": 20}],
    "Emd": [{"period": 14, "delta": 0.5, "fraction": 0.1}],
    "HurstExponent": [{"length": 20}, {"length": 14}],
    "HurstFeatureExtractor": [{"period": 100}],
    "SyntheticOscillator": [{"lower_bound": 8, "upper_bound": 40}],
    "VossPredictor": [{"period": 14, "predict": 2}],
    "SimplePredictor": [{"hp_len": 40, "lp_len": 14, "q": 0.5}],
    "AmDetector": [{"highest_len": 14, "avg_len": 20}],
    "FmDemodulator": [{"period": 14}],
    "CycleTrendAnalytics": [{"min_length": 14, "max_length": 20}],
    "ContinuationIndex": [{"gamma": 0.5, "order": 4, "length": 20}],
}

NONFINITE = set()


import random  # noqa: E402
import unittest  # noqa: E402

import lumenfold_python as lf  # noqa: E402
from support import same  # noqa: E402


def _walk(n, seed, level=100.0):
    rng = random.Random(seed)
    out, p = [], level
    for _ in range(n):
        p *= 1.0 + 0.01 * rng.gauss(0.0, 1.0)
        out.append(p)
    return out


class CyclesHaltCases(unittest.TestCase):
    def test_a_flat_segment_correlates_as_one_at_lag_zero_only(self):
        self.assertEqual(lf.ehlersautocorrelation(20, 48, [10.1] * 23)[-1], [1.0] + [0.0] * 47)

    def test_fourier_series_stays_finite_on_a_constant(self):
        out = lf.fourierseries(20, [0.1] * 400)
        self.assertTrue(all(math.isfinite(v) for v in out))

    def test_equal_values_have_no_hurst_persistence_whatever_their_sum(self):
        for c in (0.1, 0.125):
            last = lf.hurst_features(20, [c] * 20)[-1]
            self.assertEqual((last.persistence, last.regime_label), (0.5, 0), c)
        # n = 3: the mean of the rounded sum of three 0.1 is not 0.1.
        self.assertEqual(lf.hurstexponent(3, [0.1] * 3)[-1], 0.5)

    def test_market_state_of_a_constant_does_not_hang_on_its_last_bits(self):
        self.assertEqual(lf.marketstate(20, 9.0, [0.1] * 60)[-1], lf.marketstate(20, 9.0, [0.125] * 60)[-1])
        self.assertEqual(lf.marketstate(20, 9.0, [0.1] * 60)[-1], 1.0)

    def test_continuation_index_of_a_constant_and_after_a_long_halt(self):
        self.assertEqual(lf.continuationindex(0.8, 8, 40, [0.1] * 3), [0.0, 0.0, 0.0])
        xs = _walk(200, 4)
        self.assertEqual(lf.continuationindex(0.8, 8, 40, xs + [xs[-1]] * 1000)[-1], 0.0)

    def test_fourier_dominant_cycle_keeps_to_its_periods_and_stays_finite(self):
        # 50.00000000000001 on bar 102 of this walk: (3 - db)·50 / (3 - db).
        self.assertEqual(lf.fourierdominantcycle(40, _walk(300, 0))[102], 50.0)
        # About 3400 bars into a halt the high-passed values underflow; the
        # powers, subnormal, once gave NaN for a few bars.
        xs = _walk(200, 3)
        out = lf.fourierdominantcycle(40, xs + [xs[-1]] * 4000)
        self.assertTrue(all(v == 0.0 or 8.0 <= v <= 50.0 for v in out))
        self.assertEqual(out[-1], 0.0)

    def test_mama_of_a_constant_is_that_constant(self):
        for c in (1.3, 1e-4, 100.37):
            last = lf.mama(0.5, 0.05, [c] * 20)[-1]
            self.assertEqual((last.mama, last.fama), (c, c))

    def test_short_windows_correlate_within_minus_one_and_one(self):
        # Two or three prices correlate as +-1 with a wave only in exact
        # arithmetic; rounded sums gave up to 1.002 on a walk.
        xs = _walk(5000, 5)
        for period in (2, 3, 4, 5):
            o = lf.CorrelationCycle(period)
            stepped = [(r.in_phase, r.quadrature) for r in map(o.next, xs)]
            batched = [(r.in_phase, r.quadrature) for r in lf.correlationcycle(period, xs)]
            self.assertEqual(stepped, batched, period)
            self.assertTrue(all(-1.0 <= v <= 1.0 for pair in batched for v in pair), period)
        for length in (2, 3):
            rows = lf.ehlersautocorrelation(length, 5, xs)
            self.assertTrue(all(-1.0 <= v <= 1.0 for row in rows for v in row), length)

    def test_flat_windows_across_chunks_of_the_batch_forms(self):
        """Halts straddling the batch forms' chunk boundaries (every 2048
        bars): batch equals stepping and every flat window gets its value."""
        xs = _walk(6200, 9)
        for start, length in ((2030, 40), (4090, 7), (4095, 120)):
            xs[start:start + length] = [xs[start]] * length
        for period in (2, 7, 20):
            n = max(period, 2)
            h = lf.hurstexponent(period, xs)
            o = lf.HurstExponent(period)
            self.assertTrue(same(h, [o.next(x) for x in xs], nans_alike=True), period)
            c = lf.correlationcycle(period, xs)
            o = lf.CorrelationCycle(period)
            self.assertEqual([(r.in_phase, r.quadrature) for r in c],
                             [(r.in_phase, r.quadrature) for r in map(o.next, xs)], period)
            run = 0
            for t in range(len(xs)):
                run = run + 1 if t and xs[t] == xs[t - 1] else 1
                if run >= n:
                    self.assertEqual(h[t], 0.5, (period, t))
                if run >= period:
                    self.assertEqual((c[t].in_phase, c[t].quadrature), (0.0, 0.0), (period, t))
