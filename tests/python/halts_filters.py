"""What the filters items owe a halted market: the tables that test_halts.py reads."""

import math
import unittest

import lumenfold_python as lf

INF = math.inf


def level(c, a):
    return c


def zero(c, a):
    return 0.0


def even(length):
    return length + length % 2


FLAT = {
    # Recursions fed a constant: exact from bar 0, and after a history once the
    # halt is long enough (periods up to 500 settle within about 12 periods for
    # the two-pole family, 18 for the three-pole filter).
    "SuperSmoother": {"value": level, "settles": lambda a: 15 * a["period"] + 100},
    "UltimateSmoother": {"value": level, "settles": lambda a: 15 * a["period"] + 100},
    "Butterworth2": {"value": level, "settles": lambda a: 15 * a["period"] + 100},
    "Butterworth3": {"value": level, "settles": lambda a: 20 * a["period"] + 200},
    "Gaussian": {"value": level, "settles": lambda a: 10 * a["period"] + 200},
    "ClassicLaguerre": {"value": level, "settles": lambda a: int(100 / (1.0 - a["gamma"])) + 200},
    "LaguerreFilter": {"value": level, "settles": lambda a: 15 * a["length"] + int(100 / (1.0 - a["gamma"])) + 200},
    "GeneralizedLaguerre": {
        "value": level,
        "settles": lambda a: 15 * a["length"] + int(100 / (1.0 - a["gamma"])) * a["order"] + 200,
    },
    "KalmanFilter": {"value": level, "settles": lambda a: 3000},
    "OneEuroFilter": {"value": level, "settles": lambda a: 10 * a["period_min"] + 500},
    "ZeroLag": {"value": lambda c, a: {"value": c, "trigger": c}, "settles": lambda a: 30 * a["length"] + 500},
    "RecursiveMedian": {"value": level, "settles": lambda a: 10 * a["length"] + 200},
    # High-pass outputs of a constant: exactly 0 (after a history they decay).
    "HighPass": {"value": zero},
    "RoofingFilter": {"value": zero},
    # Every mode's constant series; band-pass decays, so it is not listed in PARAMS.
    "SwissArmyKnife": {"value": lambda c, a: 0.0 if a["mode"] in (6, 7) else c},
    # Windows: a mean of two or more equal values is their value.
    "Hann": {"value": level, "window": lambda a: max(a["period"], 2)},
    "Hamming": {"value": level, "window": lambda a: max(a["period"], 2)},
    "TriangleFilter": {"value": level, "window": lambda a: max(a["length"], 2)},
    "EhlersWma4": {"value": level, "window": lambda a: 4},
    # The cycle length is at most 50 prices, then four bars of the smoother.
    "InstantaneousTrendline": {"value": level, "window": lambda a: 53},
    "EhlersFilter": {"value": level, "window": lambda a: max(a["length"], 1)},
    # The sample of the halt is held within samp_per - 1 bars, then fills both windows.
    "UndersampledDoubleMa": {
        "value": lambda c, a: {"fast": c, "slow": c},
        "window": lambda a: a["samp_per"] - 1 + max(a["fast_len"], a["slow_len"], 1) if a["samp_per"] else 10**9,
    },
    # Slope 0 and the mean on a flat window; predict once the slope two bars back is 0 too.
    "ProjectedMovingAverage": {"value": lambda c, a: {"pma": c, "predict": c}, "window": lambda a: a["period"] + 2},
    # The momentum window all zeros: factor 0, and the average takes the price.
    "Dsma": {"value": level, "window": lambda a: a["period"] + 2},
    # The newer half without range gives the factor 1.
    "Frama": {"value": level, "window": lambda a: max(even(a["length"]) // 2, 1)},
    "NoiseElimination": {"value": zero, "window": lambda a: a["period"]},
    "TruncatedBandpass": {"value": zero, "window": lambda a: a["length"] + 2},
}

RANGES = {
    "NoiseElimination": (-1.0, 1.0),
}

PARAMS = {
    "SuperSmoother": [{"period": 20}, {"period": 48}],
    "HighPass": [{"period": 48}],
    "UltimateSmoother": [{"period": 20}],
    "Butterworth2": [{"period": 20}],
    "Butterworth3": [{"period": 20}, {"period": 48}],
    "Bandpass": [{"period": 20, "bandwidth": 0.3}],
    "RoofingFilter": [{"hp_period": 48, "ss_period": 10}],
    "ClassicLaguerre": [{"gamma": 0.8}, {"gamma": 0.2}],
    "LaguerreFilter": [{"length": 20, "gamma": 0.8}],
    "GeneralizedLaguerre": [{"length": 20, "gamma": 0.8, "order": 4}],
    "Hann": [{"period": 20}],
    "Hamming": [{"period": 20, "pedestal": 10.0}],
    "TriangleFilter": [{"length": 20}],
    "KalmanFilter": [{"gain": 0.1, "noise": 1.0}],
    "OneEuroFilter": [{"period_min": 5, "beta": 2.0}],
    "ZeroLag": [{"length": 9, "gain_limit": 5.0}],
    "Gaussian": [{"period": 20, "poles": 4}, {"period": 48, "poles": 2}],
    "SwissArmyKnife": [{"mode": m, "period": 20, "delta": 0.1} for m in (1, 3, 4, 5, 6, 7, 9)],
    "RecursiveMedian": [{"length": 20}],
    "RecursiveMedianOscillator": [{"lp_period": 5, "hp_period": 20}],
    "Dsma": [{"period": 14}, {"period": 20}],
    "Frama": [{"length": 20}],
    "NoiseElimination": [{"period": 10}],
    "EhlersFilter": [{"length": 5}],
    "UndersampledDoubleMa": [{"fast_len": 10, "slow_len": 30, "samp_per": 5}, {"fast_len": 4, "slow_len": 10, "samp_per": 0}],
    "ProjectedMovingAverage": [{"period": 10}],
    "TruncatedBandpass": [{"period": 20, "bandwidth": 0.1, "length": 20}],
}

NONFINITE = set()


class DsmaOnHalts(unittest.TestCase):
    """The deviation-scaled average of a constant is the constant, and a halt
    gives the halted price once its momentum window holds only zeros,
    instead of freezing off it when the smoothed momentum underflows."""

    def test_constant_series_every_bar(self):
        for period in (20, 40, 14):
            out = lf.dsma(period, [1.1] * 30)
            self.assertEqual(out, [1.1] * 30)

    def test_halt_reaches_the_price(self):
        prices = [100.0, 110.0, 95.0, 105.0] + [105.0] * 2000
        out = lf.dsma(14, prices)
        self.assertEqual(out[-1], 105.0)
        # The last 16 inputs equal from bar 18 (the 105 of bar 3 included).
        self.assertTrue(all(v == 105.0 for v in out[18:]))
        self.assertNotEqual(out[17], 105.0)
        o = lf.Dsma(14)
        self.assertEqual([o.next(x) for x in prices], out)


class SwissArmyKnifeHalts(unittest.TestCase):
    """After a history, the low-pass modes reach a halted price exactly; the
    SMA mode holds its running sum (seeded with an input, not a mean) once the
    window is flat, as it does in exact arithmetic."""

    def history(self, level):
        xs, p = [], level
        for i in range(200):
            p *= 1.0 + 0.01 * math.sin(i * 1.7) * math.cos(i * 0.3)
            xs.append(p)
        return xs

    def test_low_pass_modes_settle(self):
        for mode in (1, 3, 4, 5, 9):
            for level in (100.37, 0.1, 5e4):
                xs = self.history(level)
                c = xs[-1]
                out = lf.swiss_army_knife(xs + [c] * 6000, lf.SwissMode(mode), 20, 0.1)
                with self.subTest(mode=mode, level=level):
                    self.assertEqual(out[-1], c)

    def test_sma_mode_holds_on_a_flat_window(self):
        xs = self.history(100.37)
        c = xs[-1]
        out = lf.swiss_army_knife(xs + [c] * 50, lf.SwissMode(2), 10, 0.0)
        # Eleven equal inputs from bar 209 (the last of the history included).
        self.assertEqual(set(out[209:]), {out[208]})


class FlatFromTheFirstBar(unittest.TestCase):
    """Flat promises that the generic test reads only after a window of flat
    bars, checked where they hold from the start."""

    def test_trendline_of_a_constant_is_the_constant(self):
        for c in (10.0, 100.37, 0.1, 1.3, 5e4, 1e-4):
            self.assertEqual(lf.instantaneoustrendline([c] * 200), [c] * 200)

    def test_held_first_input_settles_both_fields(self):
        out = lf.undersampleddoublema(4, 10, 0, [3.0] + [1.0, 7.0, 2.5] * 10)
        self.assertEqual((out[-1].fast, out[-1].slow), (3.0, 3.0))

    def test_projected_mean_of_a_flat_window(self):
        xs = [1.0, 3.0, 2.0, 5.0, 4.0] + [1.3] * 10
        out = lf.projectedmovingaverage(10, xs)
        # The first window of ten equal values: its mean, and the slope 0.
        self.assertEqual(out[14].pma, 1.3)
        self.assertEqual(lf.projectedmovingaverage(20, [100.37] * 20)[-1].predict, 100.37)
