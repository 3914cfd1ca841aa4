#include "DriftFigures.h"

#include <algorithm>
#include <cmath>

namespace {

// The factor after Factor in 1, 2, 5, 10, 20, 50, ...
size_t FactorAfter(size_t Factor) {
  size_t decade = 1;
  while (decade * 10 <= Factor) {
    decade *= 10;
  }
  const size_t step = Factor / decade;
  return decade * (step == 1 ? 2 : step == 2 ? 5 : 10);
}

TAllanPoint PointOf(size_t Factor, double TauSeconds, double Variance, size_t Terms, double Mean) {
  const double deviation = std::sqrt(Variance);
  return {Factor,    TauSeconds,
          deviation, Mean != 0 ? deviation / std::abs(Mean) : TDriftFigures::kNone,
          Terms,     deviation / std::sqrt(static_cast<double>(Terms))};
}

}  // namespace

std::vector<size_t> AllanFactors(size_t Count) {
  std::vector<size_t> factors;
  for (size_t factor = 1; factor <= Count / 3; factor = FactorAfter(factor)) {
    factors.push_back(factor);
  }
  return factors;
}

void TCompensatedSum::Add(double Value) {
  // Knuth's two-sum: what the rounding of the addition lost, exactly, with no branch.
  const double sum = FSum + Value;
  const double taken = sum - FSum;
  FCompensation += (FSum - (sum - taken)) + (Value - taken);
  FSum = sum;
}

void TRunningFigures::Follow(const TReadingSeries& Series) {
  if (Series.Generation() != FGeneration) {
    Rebuild(Series);
    return;
  }
  for (size_t index = FCount; index < Series.Count(); ++index) {
    Take(Series.Offset(index), Series.Seconds(index));
  }
}

void TRunningFigures::Rebuild(const TReadingSeries& Series) {
  *this = TRunningFigures();
  FGeneration = Series.Generation();
  FReference = Series.Reference();
  if (Series.Empty()) {
    return;
  }
  const std::vector<double>& offsets = Series.Offsets();
  const std::vector<double>& times = Series.Times();
  FCount = offsets.size();
  FPrefix.reserve(FCount + 1);
  FMinimum = offsets.front();
  FMaximum = offsets.front();
  for (size_t index = 0; index < FCount; ++index) {
    FOffsetSum.Add(offsets[index]);
    FSecondsSum.Add(times[index]);
    FPrefix.push_back(FOffsetSum.Value());
    FMinimum = std::min(FMinimum, offsets[index]);
    FMaximum = std::max(FMaximum, offsets[index]);
  }
  FLastOffset = offsets.back();
  FFirstSeconds = times.front();
  FLastSeconds = times.back();

  // Second pass about the means: the squares are of small deviations only.
  const double meanOffset = FOffsetSum.Value() / static_cast<double>(FCount);
  const double meanTime = FSecondsSum.Value() / static_cast<double>(FCount);
  TCompensatedSum squares;
  TCompensatedSum timeSquares;
  TCompensatedSum products;
  for (size_t index = 0; index < FCount; ++index) {
    const double deviation = offsets[index] - meanOffset;
    const double time = times[index] - meanTime;
    squares.Add(deviation * deviation);
    timeSquares.Add(time * time);
    products.Add(time * deviation);
  }
  FSquares = squares.Value();
  FTimeSquares = timeSquares.Value();
  FProducts = products.Value();

  StartFactors();
  for (TFactorSums& sums : FFactors) {
    // Summed in a local copy, which the compiler keeps in registers: the sums in the vector
    // might, for all it knows, be among the prefix sums the terms read.
    TFactorSums local = sums;
    for (size_t count = 2 * sums.Factor; count <= FCount; ++count) {
      AddTerms(local, count);
    }
    sums = local;
  }
}

void TRunningFigures::Take(double Offset, double Seconds) {
  if (FCount == 0) {
    FFirstSeconds = Seconds;
    FMinimum = Offset;
    FMaximum = Offset;
  }
  // Welford's updates about the means before and after the reading: no square of a large
  // number is formed.
  const double meanBefore = FCount > 0 ? FOffsetSum.Value() / static_cast<double>(FCount) : 0;
  const double timeBefore = FCount > 0 ? FSecondsSum.Value() / static_cast<double>(FCount) : 0;
  ++FCount;
  FOffsetSum.Add(Offset);
  FSecondsSum.Add(Seconds);
  const double meanAfter = FOffsetSum.Value() / static_cast<double>(FCount);
  const double timeAfter = FSecondsSum.Value() / static_cast<double>(FCount);
  FSquares += (Offset - meanBefore) * (Offset - meanAfter);
  FTimeSquares += (Seconds - timeBefore) * (Seconds - timeAfter);
  FProducts += (Seconds - timeBefore) * (Offset - meanAfter);
  FMinimum = std::min(FMinimum, Offset);
  FMaximum = std::max(FMaximum, Offset);
  FLastOffset = Offset;
  FLastSeconds = Seconds;
  FPrefix.push_back(FOffsetSum.Value());

  StartFactors();
  for (TFactorSums& sums : FFactors) {
    AddTerms(sums, FCount);
  }
}

void TRunningFigures::StartFactors() {
  for (size_t factor = FFactors.empty() ? 1 : FactorAfter(FFactors.back().Factor);
       2 * factor <= FCount; factor = FactorAfter(factor)) {
    FFactors.push_back({factor, 0, 0, 0, {}});
  }
}

void TRunningFigures::AddTerms(TFactorSums& Sums, size_t Count) const {
  // With the prefix sums S, m times the difference of the means of m readings that end at k and
  // of the m before them is S[k] - 2 S[k - m] + S[k - 2m].
  const size_t m = Sums.Factor;
  const double* sum = FPrefix.data();
  const double latest = sum[Count] - 2 * sum[Count - m] + sum[Count - 2 * m];
  Sums.AllanSquares += latest * latest;
  if (Count >= 3 * m) {
    // The window of the latest m D's gains this one and loses the one m readings before.
    const double leaving = sum[Count - m] - 2 * sum[Count - 2 * m] + sum[Count - 3 * m];
    const double hadamard = latest - leaving;
    Sums.HadamardSquares += hadamard * hadamard;
    Sums.LatestTerms.Add(hadamard);
  } else {
    Sums.LatestTerms.Add(latest);
  }
  if (Count + 1 >= 3 * m) {
    const double modified = Sums.LatestTerms.Value();
    Sums.ModifiedSquares += modified * modified;
  }
}

TDriftFigures TRunningFigures::Figures() const {
  TDriftFigures figures;
  figures.Count = FCount;
  if (FCount == 0) {
    return figures;
  }
  const double count = static_cast<double>(FCount);
  const double meanOffset = FOffsetSum.Value() / count;
  figures.Last = FReference + FLastOffset;
  figures.Mean = FReference + meanOffset;
  figures.MeanSeconds = FSecondsSum.Value() / count;
  figures.Minimum = FReference + FMinimum;
  figures.Maximum = FReference + FMaximum;
  figures.PeakToPeak = FMaximum - FMinimum;
  if (FCount > 1) {
    figures.StandardDeviation = std::sqrt(std::max(0.0, FSquares) / (count - 1));
  }
  if (FTimeSquares > 0) {
    const double perSecond = FProducts / FTimeSquares;
    figures.DriftPerMinute = perSecond * 60;
    figures.DriftPerHour = perSecond * 3600;
    if (FCount > 2) {
      // The residuals' sum of squares about the line, and with it the slope's standard error.
      const double residuals = std::max(0.0, FSquares - FProducts * perSecond);
      const double error = std::sqrt(residuals / (count - 2) / FTimeSquares);
      figures.DriftErrorPerMinute = error * 60;
      figures.DriftErrorPerHour = error * 3600;
    }
  }

  const double meanInterval = FCount > 1 ? (FLastSeconds - FFirstSeconds) / (count - 1) : 0;
  for (const TFactorSums& sums : FFactors) {
    const size_t m = sums.Factor;
    if (3 * m > FCount) {
      break;
    }
    const double factor = static_cast<double>(m);
    const double tau = factor * meanInterval;
    const size_t allanTerms = FCount - 2 * m + 1;
    const size_t hadamardTerms = FCount - 3 * m + 1;
    const size_t modifiedTerms = FCount - 3 * m + 2;
    figures.Allan.push_back(PointOf(m, tau, sums.AllanSquares / (2 * factor * factor * allanTerms),
                                    allanTerms, figures.Mean));
    figures.Hadamard.push_back(PointOf(m, tau,
                                       sums.HadamardSquares / (6 * factor * factor * hadamardTerms),
                                       hadamardTerms, figures.Mean));
    figures.ModifiedAllan.push_back(PointOf(
        m, tau, sums.ModifiedSquares / (2 * factor * factor * factor * factor * modifiedTerms),
        modifiedTerms, figures.Mean));
  }
  return figures;
}

TDriftFigures FiguresOf(const TReadingSeries& Series) {
  TRunningFigures figures;
  figures.Follow(Series);
  return figures.Figures();
}
