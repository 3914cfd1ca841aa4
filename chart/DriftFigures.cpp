#include "DriftFigures.h"

#include <algorithm>
#include <cmath>

std::vector<size_t> AllanFactors(size_t Count) {
  std::vector<size_t> factors;
  for (size_t decade = 1; decade <= Count / 3; decade *= 10) {
    for (const size_t step : {1, 2, 5}) {
      if (decade * step <= Count / 3) {
        factors.push_back(decade * step);
      }
    }
  }
  return factors;
}

namespace {

// Overlapping Allan deviation of the readings y at factor m, from the prefix sums
// S[k] = y[0] + ... + y[k-1]: the difference of two neighbouring means of m readings, times m,
// is S[j + 2m] - 2 S[j + m] + S[j], so each factor costs one pass whatever m is.
size_t AllanTerms(size_t Readings, size_t Factor) {
  return Readings - 2 * Factor + 1;
}

double AllanDeviation(const std::vector<double>& Prefix, size_t Factor) {
  const size_t terms = AllanTerms(Prefix.size() - 1, Factor);
  const double* sum = Prefix.data();
  // Two sums, so that the additions of one do not wait for the other's.
  double even = 0;
  double odd = 0;
  size_t j = 0;
  for (; j + 1 < terms; j += 2) {
    const double first = sum[j + 2 * Factor] - 2 * sum[j + Factor] + sum[j];
    const double second = sum[j + 1 + 2 * Factor] - 2 * sum[j + 1 + Factor] + sum[j + 1];
    even += first * first;
    odd += second * second;
  }
  if (j < terms) {
    const double last = sum[j + 2 * Factor] - 2 * sum[j + Factor] + sum[j];
    even += last * last;
  }
  const double m = static_cast<double>(Factor);
  return std::sqrt((even + odd) / (2 * m * m * static_cast<double>(terms)));
}

}  // namespace

TDriftFigures FiguresOf(const TReadingSeries& Series) {
  TDriftFigures figures;
  const size_t count = Series.Count();
  figures.Count = count;
  if (count == 0) {
    return figures;
  }
  const std::vector<double>& offsets = Series.Offsets();
  const std::vector<double>& times = Series.Times();

  // Prefix sums, added up in long double and each rounded once: for whole-number offsets they
  // are exact, otherwise none is further than half a unit of the last place from the truth.
  std::vector<double> prefix(count + 1);
  long double sum = 0;
  long double timeSum = 0;
  double minimum = offsets[0];
  double maximum = offsets[0];
  for (size_t index = 0; index < count; ++index) {
    sum += offsets[index];
    prefix[index + 1] = static_cast<double>(sum);
    timeSum += times[index];
    minimum = std::min(minimum, offsets[index]);
    maximum = std::max(maximum, offsets[index]);
  }
  const double meanOffset = static_cast<double>(sum / count);
  const double meanTime = static_cast<double>(timeSum / count);

  // Second pass about the means: the squares are of small deviations only.
  long double squares = 0;
  long double timeSquares = 0;
  long double products = 0;
  for (size_t index = 0; index < count; ++index) {
    const double deviation = offsets[index] - meanOffset;
    const double time = times[index] - meanTime;
    squares += deviation * deviation;
    timeSquares += time * time;
    products += time * deviation;
  }

  const double reference = Series.Reference();
  figures.Last = reference + offsets.back();
  figures.Mean = reference + meanOffset;
  figures.MeanSeconds = meanTime;
  figures.Minimum = reference + minimum;
  figures.Maximum = reference + maximum;
  figures.PeakToPeak = maximum - minimum;
  if (count > 1) {
    figures.StandardDeviation = std::sqrt(static_cast<double>(squares / (count - 1)));
  }
  if (timeSquares > 0) {
    const double perSecond = static_cast<double>(products / timeSquares);
    figures.DriftPerMinute = perSecond * 60;
    figures.DriftPerHour = perSecond * 3600;
    if (count > 2) {
      // The residuals' sum of squares about the line, and with it the slope's standard error.
      const long double residuals = std::max(0.0L, squares - products * products / timeSquares);
      const double error = std::sqrt(static_cast<double>(residuals / (count - 2) / timeSquares));
      figures.DriftErrorPerMinute = error * 60;
      figures.DriftErrorPerHour = error * 3600;
    }
  }

  const double meanInterval = count > 1 ? (times.back() - times.front()) / (count - 1) : 0;
  for (const size_t factor : AllanFactors(count)) {
    const double deviation = AllanDeviation(prefix, factor);
    const size_t terms = AllanTerms(count, factor);
    figures.Allan.push_back(
        {factor, factor * meanInterval, deviation,
         figures.Mean != 0 ? deviation / std::abs(figures.Mean) : TDriftFigures::kNone, terms,
         deviation / std::sqrt(static_cast<double>(terms))});
  }
  return figures;
}
