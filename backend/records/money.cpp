#include "records/money.h"

#include <cmath>
#include <cstdlib>

namespace pelmora::reports {

std::optional<Paise> to_paise(double rupees) {
  if (!std::isfinite(rupees)) return std::nullopt;
  double a = std::fabs(rupees);
  if (a >= 9e15) return std::nullopt;
  // a * 100 = p + e exactly: p is the rounded product and fma gives the part
  // rounding dropped. Only a product that lands exactly on a half can be
  // pushed either way by e; elsewhere e is far too small to cross it.
  double p = a * 100.0;
  double e = std::fma(a, 100.0, -p);
  double whole = std::floor(p);
  double frac = p - whole;
  Paise n = static_cast<Paise>(whole);
  // An exact tie (e == 0) goes away from zero.
  if (frac > 0.5 || (frac == 0.5 && e >= 0)) n += 1;
  return rupees < 0 ? -n : n;
}

std::string paise_text(Paise p) {
  std::string sign = p < 0 ? "-" : "";
  std::uint64_t a = p < 0 ? 0 - static_cast<std::uint64_t>(p) : static_cast<std::uint64_t>(p);
  std::string cents = std::to_string(a % 100);
  if (cents.size() < 2) cents.insert(0, "0");
  return sign + std::to_string(a / 100) + "." + cents;
}

RateKey rate_key(double percent) {
  if (!std::isfinite(percent) || std::fabs(percent) > 1e12) return 0;
  return static_cast<RateKey>(std::llround(percent * 100.0));
}

std::string rate_text(RateKey key) {
  std::string sign = key < 0 ? "-" : "";
  std::int64_t a = std::llabs(key);
  std::string out = sign + std::to_string(a / 100);
  std::int64_t rest = a % 100;
  if (rest != 0) {
    out += rest % 10 == 0 ? "." + std::to_string(rest / 10) : (rest < 10 ? ".0" : ".") + std::to_string(rest);
  }
  return out;
}

}  // namespace pelmora::reports
