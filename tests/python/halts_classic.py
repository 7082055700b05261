"""What the classic items owe a halted market: the tables that test_halts.py reads."""

import math
import unittest

import lumenfold_python as lf

INF = math.inf
NAN = math.nan


def _same_value(c, a):
    return c


def _macd_slow(a):
    return max(a["fast"], a["slow"])


FLAT = {
    "Sma": {"value": lambda c, a: c, "window": lambda a: max(a["period"], 1)},
    "Ema": {"value": lambda c, a: c, "settles": lambda a: 20 * a["period"] + 400},
    # Means of equal values.
    "Wma": {"value": _same_value, "window": lambda a: a["period"]},
    # Chained averages of a constant are that constant; fed a halt, each stage
    # reaches it in turn.
    "Dema": {"value": _same_value, "start": lambda a: 2 * (a["period"] - 1),
             "settles": lambda a: 40 * a["period"] + 600},
    "Tema": {"value": _same_value, "settles": lambda a: 40 * a["period"] + 600},
    "T3": {"value": _same_value, "start": lambda a: 6 * (a["period"] - 1),
           "settles": lambda a: 40 * a["period"] + 600},
    "Kama": {"value": _same_value, "start": lambda a: a["period"], "settles": lambda a: 20000},
    "Macd": {"value": lambda c, a: {"macd": 0.0, "signal": 0.0, "histogram": 0.0},
             "start": lambda a: _macd_slow(a) + a["signal"] - 2,
             "settles": lambda a: 400 * a["signal"] + 40 * _macd_slow(a) + 1500},
    # A zero average loss reads 100; on a halt both averages reach 0.
    "Rsi": {"value": lambda c, a: 100.0, "start": lambda a: a["period"],
            "settles": lambda a: 800 * a["period"] + 1000},
    # A flat range gives fast %K 50, and means of 50s are 50.
    "Stoch": {"value": lambda c, a: {"k": 50.0, "d": 50.0},
              "window": lambda a: a["fastk"] + a["slowk"] + a["slowd"] - 2},
    "Willr": {"value": lambda c, a: 0.0, "window": lambda a: a["period"]},
    "Cci": {"value": lambda c, a: 0.0, "window": lambda a: a["period"]},
    # Zero true ranges leave no DX on any bar.
    "Adx": {"value": lambda c, a: NAN},
    # The newest of equal extremes stands: both on the current bar.
    "Aroon": {"value": lambda c, a: {"up": 100.0, "down": 100.0}, "window": lambda a: a["period"] + 1},
    "Mom": {"value": lambda c, a: 0.0, "window": lambda a: a["period"] + 1},
    "Roc": {"value": lambda c, a: 0.0, "window": lambda a: a["period"] + 1},
    # An average of zero ranges.
    "Atr": {"value": lambda c, a: 0.0, "settles": lambda a: 420 * a["period"] + 600},
    # Both averages of a constant A/D line are that line.
    "Adosc": {"value": lambda c, a: 0.0, "start": lambda a: max(a["fast"], a["slow"]) - 1,
              "settles": lambda a: 40 * max(a["fast"], a["slow"]) + 600},
}

RANGES = {
    "Rsi": (0.0, 100.0),
    "Stoch": {"*": (0.0, 100.0)},
    "Willr": (-100.0, 0.0),
    # The newest typical price deviates from the mean by at most half the
    # window's absolute deviations.
    "Cci": (lambda a: -a["period"] / 0.03, lambda a: a["period"] / 0.03),
    "Adx": (0.0, 100.0),
    "Aroon": {"*": (0.0, 100.0)},
    "HtSine": {"*": (-1.0, 1.0)},
    "HtTrendMode": (0.0, 1.0),
}

PARAMS = {
    "Sma": [{"period": 20}],
    "Ema": [{"period": 20}],
    "Wma": [{"period": 20}],
    "Dema": [{"period": 20}],
    "Tema": [{"period": 20}],
    "T3": [{"period": 5, "v_factor": 0.7}],
    "Kama": [{"period": 10}],
    "Macd": [{"fast": 12, "slow": 26, "signal": 9}],
    "Rsi": [{"period": 14}],
    "Stoch": [{"fastk": 14, "slowk": 3, "slowd": 3}],
    "Willr": [{"period": 14}],
    "Cci": [{"period": 14}, {"period": 20}],
    "Adx": [{"period": 14}],
    # 100/11 * 11 and 100/97 * 97 round off 100.
    "Aroon": [{"period": 11}, {"period": 97}],
    "Mom": [{"period": 10}],
    "Roc": [{"period": 10}],
    "Sar": [{"acceleration": 0.02, "maximum": 0.2}],
    "Atr": [{"period": 14}],
    "Adosc": [{"fast": 3, "slow": 10}],
}

NONFINITE = set()


def _bars(n, high, low, close):
    return [high] * n, [low] * n, [close] * n


class ClassicFlatWindows(unittest.TestCase):
    """Constant windows read their stated values exactly, batch and stepping."""

    def test_cci_of_a_constant_window_is_zero(self):
        for period, c in ((6, 1.1), (20, 0.1), (14, 0.7)):
            with self.subTest(period=period, c=c):
                self.assertEqual(lf.cci(period, *_bars(period, c, c, c))[-1], 0.0)
                o = lf.Cci(period)
                self.assertEqual([o.next(c, c, c) for _ in range(period)][-1], 0.0)

    def test_cci_after_a_bad_tick_reads_zero_once_the_window_is_flat(self):
        h = [1.2, 1e9, 1.1] + [1.3] * 10
        out = lf.cci(5, h, h, h)
        self.assertEqual(out[-1], 0.0)
        self.assertTrue(all(v == 0.0 for v in out[7:]))

    def test_macd_of_a_constant_series_is_zero(self):
        for fast, slow, signal, c in ((12, 26, 9, 100.37), (5, 9, 13, 0.1), (12, 26, 9, 0.1)):
            with self.subTest(fast=fast, slow=slow, signal=signal, c=c):
                r = lf.macd(fast, slow, signal, [c] * 40)[-1]
                self.assertEqual((r.macd, r.signal, r.histogram), (0.0, 0.0, 0.0))

    def test_chained_averages_of_a_constant(self):
        self.assertEqual(lf.dema(14, [1.1] * 30)[-1], 1.1)
        self.assertEqual(lf.tema(5, [1.3] * 3)[-1], 1.3)
        self.assertEqual(lf.t3(5, 0.5, [1.3] * 30)[-1], 1.3)
        self.assertEqual(lf.t3(14, 0.7, [0.7] * 80)[-1], 0.7)
        self.assertEqual(lf.wma(5, [100.37] * 10)[-1], 100.37)


class ClassicRanges(unittest.TestCase):
    """Values that rounding or a running sum would carry out of range are read
    at the bound; in-range values are the formula's own."""

    def test_aroon_reads_100_for_an_extreme_on_the_current_bar(self):
        for period in (11, 22, 97, 161):
            with self.subTest(period=period):
                rising = [float(i) for i in range(period + 5)]
                r = lf.aroon(period, rising, rising)[-1]
                self.assertEqual(r.up, 100.0)
                self.assertEqual(r.down, 0.0)
                # One bar after the extreme: the plain factor.
                h = rising[:-1] + [0.0]
                self.assertEqual(lf.aroon(period, h, h)[-1].up, (100.0 / period) * (period - 1))

    def test_a_close_at_the_edge_of_the_range(self):
        # ((h - l) * 100) / (h - l) rounds above 100 for these ranges.
        for h, l in ((1.7, 0.3), (107.1, 101.9), (0.00071, 0.00013)):
            with self.subTest(h=h, l=l):
                self.assertEqual(lf.willr(2, [h, h], [l, l], [h, l])[-1], -100.0)
                k = lf.stoch([h] * 3, [l] * 3, [h, h, h], 2, 1, 1)[-1]
                self.assertEqual((k.k, k.d), (100.0, 100.0))

    def test_cci_stays_within_its_bound_after_a_bad_tick(self):
        close = [1e-4 * (1.0 + 0.01 * ((i * 37) % 11 - 5)) for i in range(60)]
        close[20] = 1e9
        out = lf.cci(5, close, close, close)
        bound = 5 / 0.03
        self.assertTrue(all(-bound <= v <= bound for v in out[4:]))
        o = lf.Cci(5)
        self.assertEqual([o.next(c, c, c) for c in close][4:], out[4:])


class ClassicLongHalts(unittest.TestCase):
    """Recursions fed a halt reach its value exactly rather than stalling an
    ulp or a few away (or at the smallest subnormal)."""

    def test_atr_of_a_long_halt_reaches_zero(self):
        h = [101.0, 103.0, 99.0, 104.0] + [100.0] * 6000
        l = [99.0, 100.0, 97.0, 100.0] + [100.0] * 6000
        out = lf.atr(14, h, l, h)
        self.assertEqual(out[-1], 0.0)
        o = lf.Atr(14)
        self.assertEqual([o.next(a, b, a) for a, b in zip(h, l)][-1], 0.0)

    def test_rsi_of_a_long_halt_reads_100(self):
        x = [1.0, 1.3, 0.9, 1.2, 1.1] + [1.1] * 6000
        self.assertEqual(lf.rsi(5, x)[-1], 100.0)

    def test_macd_after_a_halt(self):
        x = [100.0 + (i % 7) * 0.3 for i in range(60)] + [101.3] * 5000
        r = lf.macd(12, 26, 9, x)[-1]
        self.assertEqual((r.macd, r.signal, r.histogram), (0.0, 0.0, 0.0))
