"""What the oscillators items owe a halted market: the tables that test_halts.py reads."""

import math
import unittest

import lumenfold_python as lf

INF = math.inf



def rounded(b):
    """A bound that a ratio of a value to the root of a mean square holding
    its square reaches on the first computed bar "to within floating-point
    error": a few ulps of slack."""
    return b * (1.0 + 2.0**-50)


# The Fisher transform of the clamp 0.999, its largest magnitude.
FISHER = 0.5 * math.log((0.999 + 1.0) / (1.0 - 0.999))
# A value over the root of an exponential mean square that weighs its own
# square by 0.04 (Reflex, Trendflex) or 0.0242 (loops, pairs rotation).
FLEX = rounded(5.0)
LOOPS = rounded(1.0 / math.sqrt(0.0242))


def zero(c, a):
    return 0.0


def underflow(period, a=None):
    """The bars after which a two-pole filter's response to a history with a
    1e9 tick has underflowed (it shrinks by about exp(-4.44/period) a bar):
    its window is then exactly flat, and the flat branch is taken."""
    return 200 * period + 400


FLAT = {
    # Where a recursion's response decays on a halt, the window only becomes
    # flat once that response underflows ("settles").
    "FisherHighPass": {"value": zero, "settles": lambda a: underflow(a["hp_len"])},
    "RocketRsi": {"value": zero, "settles": lambda a: underflow(a["smooth_length"])},
    "Rsih": {"value": zero, "window": lambda a: a["length"] + 1},
    "OcPriceRsi": {"value": lambda c, a: 100.0, "start": lambda a: a["period"]},
    "Mad": {"value": zero, "window": lambda a: max(a["short_period"], a["long_period"], 1)},
    "Madh": {"value": zero, "window": lambda a: max(a["short_length"] + a["dominant_cycle"] // 2, 1)},
    # The super smoother reaches the halt's price, and the measure is then 0.
    "Reflex": {"value": zero, "settles": lambda a: 20 * a["length"] + 200},
    "Trendflex": {"value": zero, "settles": lambda a: 20 * a["length"] + 200},
    # A range within 1e-10 reads as flat.
    "MesaStochastic": {"value": zero, "settles": lambda a: underflow(a["hp"]) // 3},
    "EhlersStochastic": {"value": lambda c, a: 50.0, "settles": lambda a: underflow(a["hp_period"])},
    # A root mean square of 1e-10 or less reads 0.
    "EhlersUltimateOscillator": {
        "value": zero,
        "settles": lambda a: underflow(int(a["band_edge"] * max(a["bandwidth"], 1.0))) // 2,
    },
    "UniversalOscillator": {"value": zero},
    "CyberneticOscillator": {"value": zero, "settles": lambda a: underflow(a["hp_length"])},
    "Cg": {"value": lambda c, a: -(a["period"] + 1) / 2 if a["period"] else 0.0,
           "window": lambda a: max(a["period"], 1)},
    "CorrelationTrend": {"value": zero, "window": lambda a: max(a["length"], 1)},
    "Usi": {"value": zero},
    # The average of the zero differences reaches 0, shrinking by 1 - 1/length a bar.
    "Dmh": {"value": zero, "settles": lambda a: 800 * a["length"] + 400},
    # A flat window of changes gives the ratio 0, which both smoothers reach
    # from at most 1.66 in magnitude.
    "ReversionIndex": {"value": lambda c, a: {"trend": 0.0, "roc": 0.0}, "settles": lambda a: underflow(8) + a["period"]},
    "PrecisionTrend": {"value": lambda c, a: {"trend": 0.0, "roc": 0.0}},
    "EhlersLoops": {"value": lambda c, a: {"price_rms": 0.0, "vol_rms": 0.0}},
    "PairsRotation": {"value": lambda c, a: {"ratio": 0.0, "angle": 0.0}},
}

RANGES = {
    "Fisher": (-FISHER, FISHER),
    "InverseFisher": (-1.0, 1.0),
    "FisherHighPass": (-FISHER, FISHER),
    "RocketRsi": (-FISHER, FISHER),
    "Rsih": (-1.0, 1.0),
    "OcPriceRsi": (0.0, 100.0),
    # Means of positive prices: the short one stands at least 100 % below the long one.
    "Mad": (-100.0, INF),
    "Madh": (-100.0, INF),
    "Reflex": (-FLEX, FLEX),
    "Trendflex": (-FLEX, FLEX),
    # The newest value is in the window; its scaling, ((filt - low)·100) /
    # (high - low) in that order, can round one ulp past 100.
    "EhlersStochastic": (0.0, rounded(100.0)),
    # The window of squares holds the signal's own, over at most 100 values.
    "EhlersUltimateOscillator": (-rounded(10.0), rounded(10.0)),
    "UniversalOscillator": (-1.0, 1.0),
    # ... over rms_len values.
    "CyberneticOscillator": lambda a: (-rounded(math.sqrt(a["rms_len"])), rounded(math.sqrt(a["rms_len"]))),
    # Positive prices: the mean position of the window's bars.
    "Cg": lambda a: (-a["period"], -1.0) if a["period"] else (0.0, 0.0),
    "CorrelationTrend": (-1.0, 1.0),
    # A ratio in [-1, 1] through super smoothers of periods 8 and 4 (passing
    # bars 1 to 3): the sums of the magnitudes of their responses.
    "ReversionIndex": {"trend": (-1.66, 1.66), "roc": (-1.22, 1.22)},
    "EhlersLoops": {"*": (-LOOPS, LOOPS)},
    "PairsRotation": {"*": (-LOOPS, LOOPS)},
}

PARAMS = {
    "FisherHighPass": [{"hp_len": 48, "norm_len": 20}],
    "RocketRsi": [{"rsi_length": 8, "smooth_length": 10}],
    "Rsih": [{"length": 10}],
    "OcPriceRsi": [{"period": 10}],
    "Mad": [{"short_period": 5, "long_period": 20}],
    "Madh": [{"short_length": 6, "dominant_cycle": 20}],
    "Reflex": [{"length": 14}],
    "Trendflex": [{"length": 14}],
    "MesaStochastic": [{"len": 14, "hp": 40, "ss": 8}],
    "EhlersStochastic": [{"hp_period": 40, "ss_period": 8, "stoch_period": 14}],
    "EhlersUltimateOscillator": [{"band_edge": 14, "bandwidth": 1.5}],
    "UniversalOscillator": [{"band_edge": 14}],
    "CyberneticOscillator": [{"hp_length": 20, "lp_length": 8, "rms_len": 14}],
    "Cg": [{"period": 20}, {"period": 3}],
    "CorrelationTrend": [{"length": 14}],
    "Usi": [{"length": 20}],
    "Dmh": [{"length": 10}],
    "ReversionIndex": [{"period": 3}, {"period": 10}],
    "PrecisionTrend": [{"length1": 8, "length2": 30}],
    "EhlersLoops": [{"lp_period": 8, "hp_period": 30}],
    "PairsRotation": [{"hp_len": 30, "lp_len": 8}],
}

NONFINITE = set()


class OscillatorHaltCases(unittest.TestCase):
    """The halted-market reproducers of the oscillators."""

    def test_equal_prices_balance_at_their_middle_bar(self):
        self.assertEqual(lf.cg(10, [0.1] * 10), [-(k + 1) / 2 for k in range(1, 11)])
        history = [100.0, 1e9, 97.3, 99.1] + [0.7] * 12
        self.assertEqual(lf.cg(10, history)[-3:], [-5.5] * 3)

    def test_a_window_without_variance_correlates_as_0(self):
        for c in (0.1, 99.7, 100.37):
            self.assertEqual(set(lf.correlationtrend(20, [c] * 600)), {0.0}, c)
        self.assertEqual(lf.correlationtrend(5, [1.0, 3.0, 1e9, 2.0] + [1.3] * 10)[-6:], [0.0] * 6)

    def test_the_rms_window_holds_the_bars_own_square(self):
        out = lf.cyberneticoscillator(30, 10, 20, [1.1, 0.9, 1.3] + [1.3] * 500)
        self.assertLessEqual(max(map(abs, out)), math.sqrt(20))

    def test_a_flat_window_of_changes_is_not_one_sided(self):
        # Its changes sum to 0 over their magnitudes' 0: the smoothers decay
        # from the history's ratios, and keep to the range of a ratio in [-1, 1].
        out = lf.reversionindex(2, [10.1, 1.3, 2.3] + [2.3] * 40)
        self.assertLess(abs(out[-1].trend), 1e-8)
        self.assertLess(abs(out[-1].roc), 1e-12)
        spike = [0.000101, 9.939e-05, 9.915e-05, 1e9, 9.962e-05, 0.00010071, 0.00010061] + [0.00010061] * 40
        for r in lf.reversionindex(3, spike):
            self.assertLessEqual(abs(r.trend), 1.66)
            self.assertLessEqual(abs(r.roc), 1.22)
        self.assertLess(abs(lf.reversionindex(3, spike)[-1].trend), 1e-8)

    def test_the_strength_index_holds_once_the_averages_have_decayed(self):
        # The four-bar means of a halt are 0, not the leftover of the 1e9
        # step: the smoothed averages decay below the guards and the index
        # holds, instead of recomputing a ratio of leftovers on every bar.
        out = lf.usi(10, [1.7, 1e9, 1.1, 0.9, 1.3] + [1.3] * 3000)
        held = out[200]
        self.assertTrue(all(v == held for v in out[200:]))
        self.assertNotEqual(out[10], held)
