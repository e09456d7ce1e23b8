/*
 * Maps a progress of 0..1 to an eased value through numbered curves. Numbers 0-28 and 41-44
 * resolve to plain functions in PlainEasingFunction, while 29-40 become objects from
 * MakeCurveObject that combine a type with parameters. EasingCurve ties both together: SetKind
 * swaps the function or object under a mutex, and Value clamps the progress, takes the same mutex,
 * and tries the function first, then the object, then falls back to the progress itself. The
 * curves do not check their range and rely on that clamp.
 */
#include "common/Easing.h"

#include <cmath>

namespace Yul {
namespace {

constexpr double kPi = 3.14159265358979323846;

double Linear(double t) {
    return t;
}
double InQuad(double t) {
    return t * t;
}
double OutQuad(double t) {
    return -t * (t - 2);
}
double InOutQuad(double t) {
    const double u = 2 * t;
    if (u < 1) return u * u / 2;
    return -((u - 1) * (u - 3) - 1) / 2;
}
double OutInQuad(double t) {
    // Doubling t stretches each half to 0..1. Both halves meet at 0.5: at t = 0.25, u is 0.5 and
    // the first gives 0.375.
    const double u = 2 * t;
    if (t < 0.5) return -u * (u - 2) / 2;
    return (u - 1) * (u - 1) / 2 + 0.5;
}
double InCubic(double t) {
    return t * t * t;
}
double OutCubic(double t) {
    const double u = t - 1;
    return u * u * u + 1;
}
double InOutCubic(double t) {
    double u = 2 * t;
    if (u < 1) return u * u * u / 2;
    // Shifts the second half to u = -1..0, so the cubic rises to 0 at the end: t = 0.75 gives u =
    // -0.5 and (-0.125 + 2) / 2 = 0.9375.
    u -= 2;
    return (u * u * u + 2) / 2;
}
double OutInCubic(double t) {
    const double u = 2 * t - 1;
    return u * u * u / 2 + 0.5;
}
double InQuart(double t) {
    return t * t * t * t;
}
double OutQuart(double t) {
    const double u = t - 1;
    return -(u * u * u * u - 1);
}
double InOutQuart(double t) {
    double u = 2 * t;
    if (u < 1) return u * u * u * u / 2;
    u -= 2;
    return -(u * u * u * u - 2) / 2;
}
double OutInQuart(double t) {
    const double v = 2 * t - 1;
    // The even power loses the sign of v, so the halves need separate formulas; the cubic and
    // quintic versions keep the sign and need only one.
    const double u = v * v * v * v;
    if (t < 0.5) return -(u - 1) / 2;
    return u / 2 + 0.5;
}
double InQuint(double t) {
    return t * t * t * t * t;
}
double OutQuint(double t) {
    const double u = t - 1;
    return u * u * u * u * u + 1;
}
double InOutQuint(double t) {
    double u = 2 * t;
    if (u < 1) return u * u * u * u * u / 2;
    u -= 2;
    return (u * u * u * u * u + 2) / 2;
}
double OutInQuint(double t) {
    const double u = 2 * t - 1;
    return u * u * u * u * u / 2 + 0.5;
}
double InSine(double t) {
    // In double, cos(kPi / 2) is about 6e-17 rather than 0, so the end is returned exactly.
    return t == 1.0 ? 1.0 : 1 - std::cos(t * kPi / 2);
}
double OutSine(double t) {
    return std::sin(t * kPi / 2);
}
double InOutSine(double t) {
    return -(std::cos(kPi * t) - 1) / 2;
}
double OutInSine(double t) {
    const double u = 2 * t;
    if (t < 0.5) return std::sin(u * kPi / 2) / 2;
    if (u - 1 == 1.0) return 1.0;
    return (1 - std::cos((u - 1) * kPi / 2)) / 2 + 0.5;
}
double InExpo(double t) {
    // The formula misses both ends slightly: at 0 it gives 2^-10 - 0.001, about -0.00002, and at 1
    // it gives 0.999. The exact ends are therefore returned directly.
    if (t == 0.0 || t == 1.0) return t;
    return std::pow(2.0, 10 * (t - 1)) - 0.001;
}
double OutExpo(double t) {
    if (t == 1.0) return 1.0;
    // The factor 1.001 makes up for 2^-10 still being left at t = 1; the product there is about
    // 1.00002, hence the separate exact end.
    return 1.001 * (1 - std::pow(2.0, -10 * t));
}
double InOutExpo(double t) {
    if (t == 0.0) return 0.0;
    if (t == 1.0) return 1.0;
    const double u = 2 * t;
    if (u < 1) return std::pow(2.0, 10 * (u - 1)) / 2 - 0.0005;
    return 0.50025 * (2 - std::pow(2.0, -10 * (u - 1)));
}
double OutInExpo(double t) {
    const double u = 2 * t;
    if (t < 0.5) return u == 1.0 ? 0.5 : 1.001 * (1 - std::pow(2.0, -10 * u)) / 2;
    return InExpo(u - 1) / 2 + 0.5;
}
double InCirc(double t) {
    // Needs t within -1..1, or the root is NaN; EasingCurve::Value guarantees this by clamping.
    return -(std::sqrt(1 - t * t) - 1);
}
double OutCirc(double t) {
    const double u = t - 1;
    return std::sqrt(1 - u * u);
}
double InOutCirc(double t) {
    double u = 2 * t;
    if (u < 1) return -(std::sqrt(1 - u * u) - 1) / 2;
    u -= 2;
    return (std::sqrt(1 - u * u) + 1) / 2;
}
double OutInCirc(double t) {
    const double u = 2 * t - 1;
    if (t < 0.5) return std::sqrt(1 - u * u) / 2;
    return 0.5 - (std::sqrt(1 - u * u) - 1) / 2;
}
// Blends the straight line (m = 0) with the in-out sine (m = 1). The callers pass weights outside
// 0..1, so the clamp creates stretches of pure sine or pure line.
double SineMix(double t, double m) {
    if (m < 0) m = 0;
    if (m > 1) m = 1;
    return (1 - m) * t + m * (std::sin(kPi * t - kPi / 2) / 2 + 0.5);
}
double SineBlendIn(double t) {
    // The weight is 1.3 - 2t: pure sine up to t = 0.15, pure line from t = 0.65.
    return SineMix(t, 1 - 2 * t + 0.3);
}
double SineBlendOut(double t) {
    // The weight is 2t - 0.7: pure line up to t = 0.35, pure sine from t = 0.85.
    return SineMix(t, 1 - 2 * (1 - t) + 0.3);
}
double SineWave(double t) {
    // One full wave that returns to its start: 0 at t = 0, 1 at 0.5 and 0 again at 1.
    return (std::sin(2 * kPi * t - kPi / 2) + 1) / 2;
}
// Starts and ends at 0.5, with the peak 1 at t = 0.25 and the trough 0 at t = 0.75.
double CosineWave(double t) {
    return (std::cos(2 * kPi * t - kPi / 2) + 1) / 2;
}

// The elastic-in step from b to b + c.
double ElasticIn(double t, double b, double c, double a, double p) {
    if (t == 0.0) return b;
    if (t == 1.0) return b + c;
    double amplitude, phase;
    // asin(c / a) exists only while |c| <= a, so a smaller amplitude is raised to c. The phase p /
    // 4 is what asin(1) would give, so the two cases join smoothly.
    if (a < std::fabs(c)) {
        amplitude = c;
        phase = p / 4;
    } else {
        amplitude = a;
        phase = p / (2 * kPi) * std::asin(c / a);
    }
    return b - amplitude * std::pow(2.0, 10 * (t - 1)) * std::sin((t - 1 - phase) * (2 * kPi) / p);
}

// Amplitude and phase of the out-going elastic steps towards a change of c.
void ElasticShape(double c, double a, double p, double* amplitude, double* phase) {
    // Compares without fabs because the callers pass a positive c, 1 or 0.5. The phase makes
    // amplitude * sin(-phase * 2 * kPi / p) equal -c, so an out step starts at 0.
    if (a < c) {
        *amplitude = c;
        *phase = p / 4;
    } else {
        *amplitude = a;
        *phase = p / (2 * kPi) * std::asin(c / a);
    }
}

// The out-bounce step towards c.
double BounceOut(double t, double c, double a) {
    if (t == 1.0) return c;
    // 7.5625 is (11 / 4)^2, so this arc reaches c exactly at t = 4/11. The later arcs are centred
    // on 6/11, 9/11 and 21/22.
    if (t < 4 / 11.0) return c * (7.5625 * t * t);
    if (t < 8 / 11.0) {
        t -= 6 / 11.0;
        // The amplitude a scales only the depth of the rebounds, not the first rise. With c = 1
        // and a = 1 the dips reach 0.75, 0.9375 and 0.984375; with a = 0 the value stays at c.
        return -a * (1 - (7.5625 * t * t + 0.75)) + c;
    }
    if (t < 10 / 11.0) {
        t -= 9 / 11.0;
        return -a * (1 - (7.5625 * t * t + 0.9375)) + c;
    }
    t -= 21 / 22.0;
    return -a * (1 - (7.5625 * t * t + 0.984375)) + c;
}

double Clamp01(double t) {
    if (!(t > 0)) return 0.0; // also NaN
    return t > 1 ? 1.0 : t;
}

// Subtracting the first number of the family leaves the Type: 31 gives ElasticEase with 2, InOut.
// A number outside 29-40 gives the linear base object, which SetKind uses to carry the parameters
// along.
std::unique_ptr<YXEasingCurveFunction> MakeCurveObject(int number) {
    if (number >= 29 && number <= 32) return std::make_unique<ElasticEase>(number - 29);
    if (number >= 33 && number <= 36) return std::make_unique<BackEase>(number - 33);
    if (number >= 37 && number <= 40) return std::make_unique<BounceEase>(number - 37);
    return std::make_unique<YXEasingCurveFunction>();
}

} // namespace

double YXEasingCurveFunction::Value(double t) const {
    return t;
}

// Each subclass overrides this, since the base version would turn any curve into a linear one.
std::unique_ptr<YXEasingCurveFunction> YXEasingCurveFunction::Copy() const {
    auto copy = std::make_unique<YXEasingCurveFunction>(type);
    copy->period = period;
    copy->amplitude = amplitude;
    copy->overshoot = overshoot;
    return copy;
}

double ElasticEase::Value(double t) const {
    const double a = UsedAmplitude(), p = UsedPeriod();
    double amplitude, phase;
    switch (type) {
    case In:
        return ElasticIn(t, 0, 1, a, p);
    case Out:
        if (t == 0.0) return 0.0;
        if (t == 1.0) return 1.0;
        ElasticShape(1, a, p, &amplitude, &phase);
        // The sine decays by 2^-10 until t = 1, which leaves a small remainder; the end is
        // therefore returned exactly above.
        return amplitude * std::pow(2.0, -10 * t) * std::sin((t - phase) * (2 * kPi) / p) + 1;
    case InOut: {
        if (t == 0.0) return 0.0;
        const double u = 2 * t;
        if (u == 2.0) return 1.0;
        ElasticShape(1, a, p, &amplitude, &phase);
        if (u < 1)
            return -0.5 *
                   (amplitude * std::pow(2.0, 10 * (u - 1)) * std::sin((u - 1 - phase) * (2 * kPi) / p));
        return amplitude * std::pow(2.0, -10 * (u - 1)) * std::sin((u - 1 - phase) * (2 * kPi) / p) * 0.5 + 1;
    }
    case OutIn:
        if (t < 0.5) {
            const double u = 2 * t;
            if (u == 0.0) return 0.0;
            if (u == 1.0) return 0.5;
            // Each half covers a change of 0.5, so the amplitude is compared with 0.5 here. With
            // the default amplitude 1 the phase comes from asin(0.5) and is p / 12.
            ElasticShape(0.5, a, p, &amplitude, &phase);
            return amplitude * std::pow(2.0, -10 * u) * std::sin((u - phase) * (2 * kPi) / p) + 0.5;
        }
        return ElasticIn(2 * t - 1, 0.5, 0.5, a, p);
    default:
        return t;
    }
}

std::unique_ptr<YXEasingCurveFunction> ElasticEase::Copy() const {
    auto copy = std::make_unique<ElasticEase>(type);
    copy->period = period;
    copy->amplitude = amplitude;
    return copy;
}

double BackEase::Value(double t) const {
    const double s = UsedOvershoot();
    switch (type) {
    case In:
        // Negative while t < s / (s + 1). The default overshoot 1.70158 dips to about -0.1 near t
        // = 0.42 before rising to 1.
        return t * t * ((s + 1) * t - s);
    case Out: {
        const double u = t - 1;
        return u * u * ((s + 1) * u + s) + 1;
    }
    case InOut: {
        // The factor goes through float, so its float rounding is part of the result; a plain
        // double 1.525 would change the values slightly.
        const double s2 = s * static_cast<double>(1.525f);
        double u = 2 * t;
        if (u < 1) return u * u * ((s2 + 1) * u - s2) / 2;
        u -= 2;
        return (u * u * ((s2 + 1) * u + s2) + 2) / 2;
    }
    case OutIn: {
        const double u = 2 * t - 1;
        // u runs from -1 to 1. The first half overshoots above 0.5 before settling there, and the
        // second dips below 0.5 before rising to 1.
        if (t < 0.5) return u * u * ((s + 1) * u + s) / 2 + 0.5;
        return u * u * ((s + 1) * u - s) / 2 + 0.5;
    }
    default:
        return t;
    }
}

std::unique_ptr<YXEasingCurveFunction> BackEase::Copy() const {
    auto copy = std::make_unique<BackEase>(type);
    copy->overshoot = overshoot;
    return copy;
}

double BounceEase::Value(double t) const {
    const double a = UsedAmplitude();
    switch (type) {
    case In:
        // The in form is the out bounce turned around in both time and value; the first half of
        // InOut does the same at half scale.
        return 1 - BounceOut(1 - t, 1, a);
    case Out:
        return BounceOut(t, 1, a);
    case InOut:
        if (t < 0.5) return (1 - BounceOut(1 - 2 * t, 1, a)) / 2;
        if (t == 1.0) return 1.0;
        return BounceOut(2 * t - 1, 1, a) / 2 + 0.5;
    case OutIn:
        if (t < 0.5) return BounceOut(2 * t, 0.5, a);
        return 1 - BounceOut(2 - 2 * t, 0.5, a);
    default:
        return t;
    }
}

std::unique_ptr<YXEasingCurveFunction> BounceEase::Copy() const {
    auto copy = std::make_unique<BounceEase>(type);
    copy->amplitude = amplitude;
    return copy;
}

EasingFunction PlainEasingFunction(int number) {
    // The index is the curve number, so the order is fixed: reordering or inserting an entry
    // changes what existing numbers mean.
    static const EasingFunction kCurves[] = {
        Linear,     InQuad,  OutQuad,  InOutQuad,  OutInQuad,  InCubic, OutCubic, InOutCubic,
        OutInCubic, InQuart, OutQuart, InOutQuart, OutInQuart, InQuint, OutQuint, InOutQuint,
        OutInQuint, InSine,  OutSine,  InOutSine,  OutInSine,  InExpo,  OutExpo,  InOutExpo,
        OutInExpo,  InCirc,  OutCirc,  InOutCirc,  OutInCirc};
    if (number >= 0 && number <= 28) return kCurves[number];
    switch (number) {
    case 41:
        return SineBlendIn;
    case 42:
        return SineBlendOut;
    case 43:
        return SineWave;
    case 44:
        return CosineWave;
    default:
        return nullptr;
    }
}

EasingCurve::EasingCurve() : function_(PlainEasingFunction(0)) {}

EasingCurve::~EasingCurve() = default;

void EasingCurve::SetKind(int number) {
    std::lock_guard<std::mutex> lock(mutex_);
    double amplitude = YXEasingCurveFunction::kDefaultAmplitude;
    double period = YXEasingCurveFunction::kDefaultPeriod;
    double overshoot = YXEasingCurveFunction::kDefaultOvershoot;
    const bool hadObject = object_ != nullptr;
    // The parameters must be read before the reset destroys the object. They survive a change of
    // family, such as from 29 to 37.
    if (hadObject) {
        amplitude = object_->amplitude;
        period = object_->period;
        overshoot = object_->overshoot;
        object_.reset();
    }
    if ((number >= 29 && number <= 40) || hadObject) {
        object_ = MakeCurveObject(number);
        object_->amplitude = amplitude;
        object_->period = period;
        object_->overshoot = overshoot;
        // Value asks function_ first, so a leftover function would hide the new object.
        function_ = nullptr;
    } else if (number != 45) {
        function_ = PlainEasingFunction(number);
    }
    number_ = number;
}

int EasingCurve::Kind() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return number_;
}

double EasingCurve::Value(double progress) const {
    const double t = Clamp01(progress);
    // Held during the evaluation too, so SetKind cannot destroy the object while its Value runs.
    std::lock_guard<std::mutex> lock(mutex_);
    if (function_) return function_(t);
    if (object_) return object_->Value(t);
    return t;
}

} // namespace Yul
