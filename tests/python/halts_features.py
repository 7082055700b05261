"""What the features items owe a halted market: the tables that test_halts.py reads."""

import math
import random
import unittest

import lumenfold_python as lf
from halts_oscillators import FLEX

INF = math.inf

FLAT = {
    "TrendflexFeatureExtractor": {"value": lambda c, a: {"trendflex": 0.0}, "settles": lambda a: 20 * a["length"] + 200},
    # Order 0 passes the series through, order 1 gives its first difference;
    # orders between owe nothing to a flat window.
    "FracDiff": {"value": lambda c, a: c if a["d"] <= 0.0 else 0.0,
                 "window": lambda a: 2 if a["d"] <= 0.0 or a["d"] >= 1.0 else INF},
}

RANGES = {
    "CyberCycleFeatureExtractor": {"trigger_signal": (-1.0, 1.0)},
    "GriffithsDominantCycleFeatureExtractor": {"dominant_cycle": (lambda a: a["lower"], lambda a: a["upper"])},
    "InstantaneousTrendlineFeatureExtractor": {"strength": (0.0, 1.0)},
    "TrendflexFeatureExtractor": {"trendflex": (-FLEX, FLEX)},
    "SystemEvaluator": {"percent_winners": (0.0, 1.0)},
}

PARAMS = {
    "CyberCycleFeatureExtractor": [{"length": 20}],
    "GriffithsDominantCycleFeatureExtractor": [{"lower": 8, "upper": 40, "length": 30}],
    "TrendflexFeatureExtractor": [{"length": 14}],
    "FracDiff": [{"d": 1.0, "threshold": 1e-4}, {"d": 0.0, "threshold": 1e-4}, {"d": 0.4, "threshold": 1e-4}],
}

NONFINITE = set()


def halted_history(level, seed, spike, n=200, halt=600):
    """A random walk around `level` (steps of about 1%), optionally with one
    close of 1e9, then a halt at its last close."""
    rng = random.Random(seed)
    out, price = [], level
    for _ in range(n):
        price *= 1.0 + 0.01 * rng.gauss(0.0, 1.0)
        out.append(price)
    if spike:
        out[n // 2] = 1e9
    return out + [out[-1]] * halt


class FeatureHaltCases(unittest.TestCase):
    """What the regime model and the evaluators give a halted market, whose
    returns and trade results are 0 bar after bar."""

    def series(self):
        for level in (100.0, 0.1, 1e-4, 5e4):
            for seed, spike in ((1, False), (2, True)):
                prices = halted_history(level, seed, spike)
                changes = [b - a for a, b in zip(prices, prices[1:])]
                returns = [b / a - 1.0 for a, b in zip(prices, prices[1:])]
                yield (level, spike), (prices, changes, returns)

    def test_the_regime_model_answers_bull_or_bear(self):
        for what, columns in self.series():
            for xs in columns:
                hmm = lf.BullBearHMM.bull_bear()
                self.assertLessEqual({hmm.next(x) for x in xs}, {1, 2}, what)

    def test_the_evaluators_stay_finite(self):
        for what, columns in self.series():
            for xs in columns:
                for r in lf.systemevaluator(xs):
                    # Without a winning trade the run of losers grows without bound.
                    fields = [getattr(r, k) for k in r.__dataclass_fields__
                              if k != "theoretical_consecutive_losers" or r.percent_winners > 0]
                    self.assertTrue(all(math.isfinite(v) for v in fields), (what, r))
                robustness = lf.RobustnessEvaluator()
                for x in xs:
                    robustness.add_test_result(x)
                    score = robustness.calculate_score()
                    self.assertTrue(math.isfinite(score) and score <= 1.0, (what, score))
